/*
 * A confirmation dialog that acts on Delete in one of two ways. It either moves the whole folder
 * to the Trash, or empties it through NukeFolder and then, when SetRemoveFolder asked for it,
 * removes the folder with rmdir. The Recycle and Recurse boxes are read from the settings sub-key
 * when the dialog is built and written back when either button closes it. Recurse can only be
 * changed while Recycle is off, since the Trash takes the folder whole.
 */
#include "viewer/nuke_folder_form.h"

#include <unistd.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>

#include <cerrno>
#include <cstring>

#include "platform/file_utils.h"
#include "platform/settings_store.h"
#include "ui/prompter.h"
#include "ui/text_conversions.h"
#include "ui/window_helpers.h"
#include "ui_nuke_folder_form.h"

namespace harlowen {

TFormNukeFolder::TFormNukeFolder(QWidget* owner, Prompter& prompter, std::string subKey, std::string folder)
    : QDialog(owner),
      ui_(std::make_unique<Ui::TFormNukeFolder>()),
      prompter_(prompter),
      subKey_(std::move(subKey)),
      folder_(std::move(folder)) {
  ui_->setupUi(this);
  ui_->EditFolder->setText(BytesToText(folder_));
  ui_->ButtonCancel->setFocus();

  bool recycle = true;
  bool recurse = false;
  if (!subKey_.empty()) {
    ProfileKey key;
    ProfileOpen(nullptr, subKey_, key, true);
    // Values never stored fall back to Trash on and recursion off.
    recycle = ProfileReadInt(key, "nukedir_recycle", 1) != 0;
    recurse = ProfileReadInt(key, "nukedir_recurse", 0) != 0;
    ProfileClose(key);
  }
  ui_->CheckBoxRecycle->setChecked(recycle);
  ui_->CheckBoxRecurse->setChecked(recurse);
  ApplyRecycleRule();
  connect(ui_->CheckBoxRecycle, &QCheckBox::clicked, this, &TFormNukeFolder::ApplyRecycleRule);
  connect(ui_->ButtonDelete, &QPushButton::clicked, this, &TFormNukeFolder::ButtonDeleteClick);
  connect(ui_->ButtonCancel, &QPushButton::clicked, this, &TFormNukeFolder::ButtonCancelClick);
}

TFormNukeFolder::~TFormNukeFolder() = default;

// Runs once after loading and again on each click of Recycle.
void TFormNukeFolder::ApplyRecycleRule() { ui_->CheckBoxRecurse->setEnabled(!ui_->CheckBoxRecycle->isChecked()); }

void TFormNukeFolder::SaveOptions() {
  if (subKey_.empty()) return;
  SettingsBatch batch;
  ProfileKey key;
  ProfileOpen(nullptr, subKey_, key, true);
  ProfileWriteInt(key, "nukedir_recurse", ui_->CheckBoxRecurse->isChecked() ? 1 : 0);
  ProfileWriteInt(key, "nukedir_recycle", ui_->CheckBoxRecycle->isChecked() ? 1 : 0);
  ProfileClose(key);
}

void TFormNukeFolder::ButtonDeleteClick() {
  // An empty folder path deletes nothing but still saves the options and accepts.
  if (!folder_.empty()) {
    if (ui_->CheckBoxRecycle->isChecked()) {
      std::string reason;
      if (!RecycleFile(folder_, &reason)) {
        // Nothing is deleted permanently in its place; the person may choose that instead.
        MessageBoxF(prompter_, this, {MessageButtons::Ok, MessageIcon::Error}, "Error",
                    "Unable to move %s to the Trash: %s", folder_.c_str(), reason.c_str());
        return;
      }
    } else {
      NukeFolder(folder_, ui_->CheckBoxRecurse->isChecked(), false);
      // rmdir fails on a folder that still holds anything. The error is shown, but the dialog
      // still accepts.
      if (removeFolder_ && rmdir(folder_.c_str()) != 0) {
        const int error = errno;
        MessageBoxF(prompter_, this, {MessageButtons::Ok, MessageIcon::Error}, "Error",
                    "An error (%d) occurred while trying to delete the folder.\n%s", error, std::strerror(error));
      }
    }
  }
  // Options are stored only when the deletion went ahead or was skipped. A Trash failure has
  // already returned above and leaves the dialog open.
  SaveOptions();
  done(QDialog::Accepted);
}

void TFormNukeFolder::ButtonCancelClick() {
  SaveOptions();
  done(QDialog::Rejected);
}

}  // namespace harlowen
