/*
 * Keeps the "showquickstart" setting in step with the checkbox: the constructor reads it (0 when
 * absent), and the destructor writes the box's state back, each opening and closing its own key.
 */
#include "downloader/quick_start_form.h"

#include "platform/settings_store.h"
#include "ui_quick_start_form.h"

namespace harlowen {

namespace {
constexpr std::string_view kFixedKey = "harlowen";
}

TFormQuickStartHarlowen::TFormQuickStartHarlowen(QWidget* owner)
    : QDialog(owner), ui_(std::make_unique<Ui::TFormQuickStartHarlowen>()) {
  ui_->setupUi(this);
  ProfileKey key;
  ProfileOpen(nullptr, kFixedKey, key, true);
  ui_->CheckBoxShowForm->setChecked(ProfileReadInt(key, "showquickstart", 0) != 0);
  ProfileClose(key);
  // The button only closes the window; the setting is written when the object is destroyed.
  connect(ui_->Button1, &QPushButton::clicked, this, &QWidget::close);
}

TFormQuickStartHarlowen::~TFormQuickStartHarlowen() {
  ProfileKey key;
  ProfileOpen(nullptr, kFixedKey, key, true);
  ProfileWriteInt(key, "showquickstart", ui_->CheckBoxShowForm->isChecked() ? 1 : 0);
  ProfileClose(key);
}

}  // namespace harlowen
