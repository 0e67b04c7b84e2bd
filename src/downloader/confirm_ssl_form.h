#pragma once
// Asked before encrypted (TLS) news connections are switched on: answers 1 for Yes, 2 for No.
#include <QDialog>

#include <memory>
#include <string>
#include <vector>

namespace Ui {
class TFormConfirmSSL;
}

namespace harlowen {

class TFormConfirmSSL : public QDialog {
  Q_OBJECT

 public:
  explicit TFormConfirmSSL(QWidget* owner = nullptr);
  ~TFormConfirmSSL() override;
  // The explanation, as marked-up lines.
  static const std::vector<std::string>& ExplanationLines();

 private:
  std::unique_ptr<Ui::TFormConfirmSSL> ui_;
};

}  // namespace harlowen
