#pragma once
// TFormFilterSearch ("Search String"): edits the Available list's search filter. "Clear" empties
// the text and ends with OK. Run modally through the Prompter.
#include <QDialog>

#include <memory>
#include <string>

namespace Ui {
class TFormFilterSearch;
}

namespace harlowen {

class TFormFilterSearch : public QDialog {
  Q_OBJECT

 public:
  explicit TFormFilterSearch(QWidget* owner);
  ~TFormFilterSearch() override;

  void SetText(const std::string& text);
  // The text as bytes, at most 1023 of them.
  std::string Text() const;

 private:
  std::unique_ptr<Ui::TFormFilterSearch> ui_;
};

}  // namespace harlowen
