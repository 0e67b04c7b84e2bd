/*
 * Password prompt: OK accepts and Cancel rejects. Password() reads the edit field's bytes, cut
 * with kHideTaskPasswordBuffer, the limit used for the stored password.
 */
#include "downloader/restore_dialog.h"

#include "downloader/shrink_dialog.h"
#include "ui/text_conversions.h"
#include "ui_restore_dialog.h"

namespace harlowen {

TFormRestore::TFormRestore(QWidget* owner) : QDialog(owner), ui_(std::make_unique<Ui::TFormRestore>()) {
  ui_->setupUi(this);
  connect(ui_->ButtonOk, &QPushButton::clicked, this, &QDialog::accept);
  connect(ui_->ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
}

TFormRestore::~TFormRestore() = default;

std::string TFormRestore::Password() const { return GetEditTextA(ui_->EditPassword, kHideTaskPasswordBuffer); }

}  // namespace harlowen
