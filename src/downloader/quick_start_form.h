#pragma once
// First steps, with a box to stop showing them. Its one setting lives under the fixed key
// "harlowen", whatever key "-regkey" chose. Made at start-up and kept; nothing shows it.
#include <QDialog>

#include <memory>

namespace Ui {
class TFormQuickStartHarlowen;
}

namespace harlowen {

class TFormQuickStartHarlowen : public QDialog {
  Q_OBJECT

 public:
  explicit TFormQuickStartHarlowen(QWidget* owner = nullptr);
  // Writes "showquickstart" back.
  ~TFormQuickStartHarlowen() override;

 private:
  std::unique_ptr<Ui::TFormQuickStartHarlowen> ui_;
};

}  // namespace harlowen
