#pragma once
// Asks for the password before the program comes back from the notification area: "Ok" accepts
// (1), "Cancel" rejects (0).
#include <QDialog>

#include <memory>
#include <string>

namespace Ui {
class TFormRestore;
}

namespace harlowen {

class TFormRestore : public QDialog {
  Q_OBJECT

 public:
  explicit TFormRestore(QWidget* owner = nullptr);
  ~TFormRestore() override;
  // The typed bytes, cut like the stored password.
  std::string Password() const;

 private:
  std::unique_ptr<Ui::TFormRestore> ui_;
};

}  // namespace harlowen
