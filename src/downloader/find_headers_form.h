#pragma once
// TFormFindHeaders ("Find Headers"): finds the next row of a headers window's Available list
// whose subject or author holds a text. Owned by that window; "Hide" only hides it.
#include <QDialog>

#include <memory>

namespace Ui {
class TFormFindHeaders;
}

namespace harlowen {

class TFormHeaders;

class TFormFindHeaders : public QDialog {
  Q_OBJECT

 public:
  explicit TFormFindHeaders(TFormHeaders* headers);
  ~TFormFindHeaders() override;

 private:
  void Find(bool first);

  std::unique_ptr<Ui::TFormFindHeaders> ui_;
  TFormHeaders* headers_;
};

}  // namespace harlowen
