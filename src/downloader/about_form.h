#pragma once
// The program's name and version; Ok answers 1. Made, shown modally and freed by the main window.
#include <QDialog>

#include <memory>

namespace Ui {
class TFormAboutHarlowen;
}

namespace harlowen {

class TFormAboutHarlowen : public QDialog {
  Q_OBJECT

 public:
  explicit TFormAboutHarlowen(QWidget* owner = nullptr);
  ~TFormAboutHarlowen() override;

 private:
  std::unique_ptr<Ui::TFormAboutHarlowen> ui_;
};

}  // namespace harlowen
