#include "downloader/about_form.h"

#include <QIcon>
#include <QStyle>

#include "ui_about_form.h"

namespace harlowen {

TFormAboutHarlowen::TFormAboutHarlowen(QWidget* owner)
    : QDialog(owner), ui_(std::make_unique<Ui::TFormAboutHarlowen>()) {
  ui_->setupUi(this);
  ui_->LabelVersion->setText("version 5.0");
  const QIcon icon = QIcon::fromTheme("image-x-generic", style()->standardIcon(QStyle::SP_DesktopIcon));
  ui_->ImageIcon->setPixmap(icon.pixmap(48, 48));
  connect(ui_->ButtonOk, &QPushButton::clicked, this, [this] { done(1); });
}

TFormAboutHarlowen::~TFormAboutHarlowen() = default;

}  // namespace harlowen
