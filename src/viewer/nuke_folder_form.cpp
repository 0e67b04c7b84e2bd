#include "viewer/nuke_folder_form.h"

#include <unistd.h>

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cerrno>
#include <cstring>

#include "platform/file_utils.h"
#include "platform/settings_store.h"
#include "ui/prompter.h"
#include "ui/text_conversions.h"
#include "ui/window_helpers.h"

namespace harlowen {

TFormNukeFolder::TFormNukeFolder(QWidget* owner, Prompter& prompter, std::string subKey, std::string folder)
    : QDialog(owner), prompter_(prompter), subKey_(std::move(subKey)), folder_(std::move(folder)) {
  setObjectName("TFormNukeFolder");
  setWindowTitle("Delete Files and Folder - Confirmation");
  auto* layout = new QVBoxLayout(this);
  auto* text = new QLabel(
      "The folder that you are trying to delete contains files. In order to delete the folder, those files must "
      "be deleted.",
      this);
  text->setWordWrap(true);
  layout->addWidget(text);
  auto* warning = new QLabel("WARNING: Multiple files may be deleted. Please be sure this is what you intend to do.", this);
  warning->setWordWrap(true);
  QFont bold = warning->font();
  bold.setBold(true);
  warning->setFont(bold);
  layout->addWidget(warning);
  auto* folderRow = new QHBoxLayout;
  folderRow->addWidget(new QLabel("Folder:", this));
  editFolder_ = new QLineEdit(BytesToText(folder_), this);
  editFolder_->setObjectName("EditFolder");
  editFolder_->setReadOnly(true);
  folderRow->addWidget(editFolder_, 1);
  layout->addLayout(folderRow);
  checkRecycle_ = new QCheckBox("Send files to recycle bin rather than permanently deleting", this);
  checkRecycle_->setObjectName("CheckBoxRecycle");
  layout->addWidget(checkRecycle_);
  checkRecurse_ = new QCheckBox("Recursively delete folders inside of this folder", this);
  checkRecurse_->setObjectName("CheckBoxRecurse");
  layout->addWidget(checkRecurse_);
  auto* buttons = new QHBoxLayout;
  auto* remove = new QPushButton("Ok -- DELETE files and folder", this);
  remove->setObjectName("ButtonDelete");
  auto* cancel = new QPushButton("Cancel - do not delete files and folder", this);
  cancel->setObjectName("ButtonCancel");
  buttons->addWidget(remove);
  buttons->addStretch();
  buttons->addWidget(cancel);
  layout->addLayout(buttons);
  cancel->setDefault(true);
  cancel->setFocus();
  setMinimumWidth(480);

  bool recycle = true;
  bool recurse = false;
  if (!subKey_.empty()) {
    ProfileKey key;
    ProfileOpen(nullptr, subKey_, key, true);
    recycle = ProfileReadInt(key, "nukedir_recycle", 1) != 0;
    recurse = ProfileReadInt(key, "nukedir_recurse", 0) != 0;
    ProfileClose(key);
  }
  checkRecycle_->setChecked(recycle);
  checkRecurse_->setChecked(recurse);
  ApplyRecycleRule();
  connect(checkRecycle_, &QCheckBox::clicked, this, &TFormNukeFolder::ApplyRecycleRule);
  connect(remove, &QPushButton::clicked, this, &TFormNukeFolder::ButtonDeleteClick);
  connect(cancel, &QPushButton::clicked, this, &TFormNukeFolder::ButtonCancelClick);
}

void TFormNukeFolder::ApplyRecycleRule() { checkRecurse_->setEnabled(!checkRecycle_->isChecked()); }

void TFormNukeFolder::SaveOptions() {
  if (subKey_.empty()) return;
  SettingsBatch batch;
  ProfileKey key;
  ProfileOpen(nullptr, subKey_, key, true);
  ProfileWriteInt(key, "nukedir_recurse", checkRecurse_->isChecked() ? 1 : 0);
  ProfileWriteInt(key, "nukedir_recycle", checkRecycle_->isChecked() ? 1 : 0);
  ProfileClose(key);
}

void TFormNukeFolder::ButtonDeleteClick() {
  if (!folder_.empty()) {
    if (checkRecycle_->isChecked()) {
      std::string reason;
      if (!RecycleFile(folder_, &reason)) {
        // Nothing is deleted permanently in its place; the person may choose that instead.
        MessageBoxF(prompter_, this, {MessageButtons::Ok, MessageIcon::Error}, "Error",
                    "Unable to move %s to the Trash: %s", folder_.c_str(), reason.c_str());
        return;
      }
    } else {
      NukeFolder(folder_, checkRecurse_->isChecked(), false);
      if (removeFolder_ && rmdir(folder_.c_str()) != 0) {
        const int error = errno;
        MessageBoxF(prompter_, this, {MessageButtons::Ok, MessageIcon::Error}, "Error",
                    "An error (%d) occurred while trying to delete the folder.\n%s", error, std::strerror(error));
      }
    }
  }
  SaveOptions();
  done(QDialog::Accepted);
}

void TFormNukeFolder::ButtonCancelClick() {
  SaveOptions();
  done(QDialog::Rejected);
}

}  // namespace harlowen
