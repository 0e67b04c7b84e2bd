/*
 * Builds the about dialog from its generated form, shows the version and the application icon at
 * 48 pixels, and ends with result 1 when Ok is clicked.
 */
#include "downloader/about_form.h"

#include "harlowen_version.h"
#include "ui/app_icon.h"
#include "ui_about_form.h"

namespace harlowen {

TFormAboutHarlowen::TFormAboutHarlowen(QWidget* owner)
    : QDialog(owner), ui_(std::make_unique<Ui::TFormAboutHarlowen>()) {
  ui_->setupUi(this);
  ui_->LabelVersion->setText("version " HARLOWEN_VERSION);
  setWindowIcon(ApplicationIcon());
  ui_->ImageIcon->setPixmap(ApplicationIcon().pixmap(48, 48));
  connect(ui_->ButtonOk, &QPushButton::clicked, this, [this] { done(1); });
}

TFormAboutHarlowen::~TFormAboutHarlowen() = default;

}  // namespace harlowen
