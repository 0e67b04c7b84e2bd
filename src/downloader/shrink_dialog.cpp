/*
 * Lets the user set the restore password, its switch and the boss key, and ends the dialog only
 * when both password fields agree. SetValues fills the controls before the dialog is shown.
 * Password, UsePassword and UseBossKey read them back after it ends, and the result code tells
 * whether to shrink now or only save.
 */
#include "downloader/shrink_dialog.h"

#include "ui/text_conversions.h"
#include "ui_shrink_dialog.h"

namespace harlowen {

TFormShrink::TFormShrink(Prompter& prompter, QWidget* owner)
    : QDialog(owner), ui_(std::make_unique<Ui::TFormShrink>()), prompter_(prompter) {
  ui_->setupUi(this);
  // Shrink Now and Ok each end through EndIfSame with their own result code; Cancel alone ends
  // without comparing the fields.
  connect(ui_->ButtonShrinkNow, &QPushButton::clicked, this, [this] { EndIfSame(kShrinkNow); });
  // "Ok" saves the first field as the password: a typo in it would lock the user out, so it is
  // checked like "Shrink Now".
  connect(ui_->ButtonOk, &QPushButton::clicked, this, [this] { EndIfSame(kSaveOnly); });
  connect(ui_->ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
}

TFormShrink::~TFormShrink() = default;

void TFormShrink::SetValues(const std::string& password, bool usePassword, bool useBossKey) {
  SetEditTextA(ui_->EditPassword1, password);
  SetEditTextA(ui_->EditPassword2, password);
  ui_->CheckBoxUsePassword->setChecked(usePassword);
  ui_->CheckBoxBossKey->setChecked(useBossKey);
}

std::string TFormShrink::Password() const { return GetEditTextA(ui_->EditPassword1, kHideTaskPasswordBuffer); }
bool TFormShrink::UsePassword() const { return ui_->CheckBoxUsePassword->isChecked(); }
bool TFormShrink::UseBossKey() const { return ui_->CheckBoxBossKey->isChecked(); }

void TFormShrink::EndIfSame(int result) {
  // Both fields are cut to the same buffer size that Password uses, so two texts that differ only
  // past that cut count as the same.
  if (GetEditTextA(ui_->EditPassword1, kHideTaskPasswordBuffer) !=
      GetEditTextA(ui_->EditPassword2, kHideTaskPasswordBuffer)) {
    prompter_.Message(this, {MessageButtons::Ok, MessageIcon::Error}, "Error",
                      "Please enter the same text for both password fields");
    return;
  }
  done(result);
}

}  // namespace harlowen
