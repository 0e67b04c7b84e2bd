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

// An entry as the keyword lists keep it: at most 255 bytes, cut on a character boundary when
// the text is UTF-8 (other texts are one byte a character).
std::string KeywordEntryText(std::string text);

}  // namespace harlowen
