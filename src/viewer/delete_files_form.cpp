#include "viewer/delete_files_form.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QPushButton>
#include <QTreeWidget>

#include <algorithm>

#include "platform/file_utils.h"
#include "sorter/auto_dupe.h"
#include "sorter/crc_table.h"
#include "ui/prompter.h"
#include "ui/text_conversions.h"
#include "ui/window_helpers.h"
#include "ui_delete_files_form.h"

namespace harlowen {

TFormDeleteFiles::TFormDeleteFiles(QWidget* owner, Prompter& prompter, bool useRecycleBin)
    : QDialog(owner),
      ui_(std::make_unique<Ui::TFormDeleteFiles>()),
      prompter_(prompter),
      useRecycleBin_(useRecycleBin) {
  ui_->setupUi(this);
  connect(ui_->ButtonYes, &QPushButton::clicked, this, &TFormDeleteFiles::ButtonYesClick);
  connect(ui_->ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
}

TFormDeleteFiles::~TFormDeleteFiles() = default;

void TFormDeleteFiles::Setup(std::vector<DeleteFileItem> items) {
  std::sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
  items_ = std::move(items);
  special_ = false;
  ui_->ListViewFiles->clear();
  for (const DeleteFileItem& item : items_) {
    ui_->ListViewFiles->addTopLevelItem(new QTreeWidgetItem(QStringList{BytesToText(item.path)}));
    if (item.path.find("special/") != std::string::npos) special_ = true;
  }
}

void TFormDeleteFiles::ButtonYesClick() {
  if (special_ && prompter_.Message(this, {MessageButtons::YesNo, MessageIcon::Question}, "Confirm",
                                    "Are you really really sure?") != MessageReply::Yes)
    return;
  kept_.clear();
  for (size_t i = 0; i < items_.size(); ++i) {
    const DeleteFileItem& item = items_[i];
    bool safe = !item.duplicate.empty() && !SameFileObject(item.path, item.duplicate) &&
                SameFileBytes(item.path, item.duplicate);
    // The copy that stays must not be one of those still to go.
    for (size_t j = i + 1; safe && j < items_.size(); ++j)
      if (SameFileObject(items_[j].path, item.duplicate)) safe = false;
    if (safe) {
      const bool gone = useRecycleBin_ ? RecycleFile(item.path) : ::unlink(item.path.c_str()) == 0;
      if (gone) {
        CrcTableForget(item.path);
        continue;
      }
    }
    if (FileExists(item.path)) kept_.push_back(item.path);
  }
  if (!kept_.empty()) {
    std::string names;
    for (const std::string& path : kept_) names += "\n" + path;
    MessageBoxF(prompter_, this, {MessageButtons::Ok, MessageIcon::Warning}, "Error",
                "These files were not deleted (their duplicate is gone or differs, or they could not be removed):%s",
                names.c_str());
  }
  accept();
}

}  // namespace harlowen
