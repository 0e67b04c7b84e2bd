#pragma once
// The add-to-list dialog: puts a header's subject and/or poster on a keyword list (black by
// default; callers retitle it for the white list). Opened modally through the Prompter.
#include <QDialog>

#include <memory>
#include <vector>
#include <string>

namespace Ui {
class TFormAddList;
}  // namespace Ui

namespace harlowen {

struct HeaderRecord;
class FilterFormLink;
class Prompter;
class TReStringManager;

class TFormAddList : public QDialog {
  Q_OBJECT

 public:
  // The header's subject and poster are copied at once under the group lock, so the record may
  // change or go after this returns. A null header leaves both fields empty.
  TFormAddList(QWidget* owner, const HeaderRecord* header, TReStringManager* list);
  ~TFormAddList() override;

  // The white-list variant reads "Add Selected Fields to White List".
  void SetOkText(const QString& text);

  // What OK added, in order (empty after Cancel).
  const std::vector<std::string>& Added() const { return added_; }

 private:
  void ButtonOkClick();

  std::unique_ptr<Ui::TFormAddList> ui_;
  TReStringManager* list_;
  std::vector<std::string> added_;
};

// What the status, main and headers windows do: opens the dialog for `header` on the black
// list, or with its white-list caption and button text on the white list, through `prompter`,
// then has the filter window (when given) refresh that list. Answers the dialog's result.
int OpenAddToList(QWidget* owner, Prompter& prompter, const HeaderRecord* header, bool white,
                  FilterFormLink* filterForm);

}  // namespace harlowen
