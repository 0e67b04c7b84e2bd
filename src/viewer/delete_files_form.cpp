/*
 * Carries out the confirmed delete for the duplicate search. Setup sorts the pairs by path and
 * flags any path containing "special/", which makes Yes ask a second time. Yes reads every row's
 * file object (device and inode) once, then walks the rows in order. A file is deleted only when
 * its listed copy is a different object with the same bytes and is not among the rows still ahead.
 * Each deleted path is dropped from the CRC table, and the files that remain are listed in a
 * warning before the dialog closes.
 */
#include "viewer/delete_files_form.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QPushButton>
#include <QTreeWidget>

#include <algorithm>
#include <map>
#include <optional>
#include <utility>

#include "platform/file_utils.h"
#include "sorter/auto_dupe.h"
#include "sorter/crc_table.h"
#include "ui/prompter.h"
#include "ui/text_conversions.h"
#include "ui/window_helpers.h"
#include "ui_delete_files_form.h"

namespace harlowen {

namespace {

using FileId = std::pair<dev_t, ino_t>;

// A file that cannot be stat'ed, such as one already gone, has no identity.
std::optional<FileId> FileIdOf(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileId{st.st_dev, st.st_ino};
}

}  // namespace

TFormDeleteFiles::TFormDeleteFiles(QWidget* owner, Prompter& prompter, bool useRecycleBin)
    : QDialog(owner),
      ui_(std::make_unique<Ui::TFormDeleteFiles>()),
      prompter_(prompter),
      useRecycleBin_(useRecycleBin) {
  ui_->setupUi(this);
  ui_->ButtonYes->setText(ReplyButtonText(MessageReply::Yes));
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
  // The file objects still to go, each read once rather than once for every earlier row.
  std::vector<std::optional<FileId>> ids;
  ids.reserve(items_.size());
  std::map<FileId, int64_t> toGo;
  for (const DeleteFileItem& item : items_) {
    ids.push_back(FileIdOf(item.path));
    // Counts how many rows from here on name each object; rows naming the same object through
    // different paths share one count.
    if (ids.back()) ++toGo[*ids.back()];
  }
  for (size_t i = 0; i < items_.size(); ++i) {
    const DeleteFileItem& item = items_[i];
    // A row first removes itself from the count, so it never blocks itself. Example: rows a (copy
    // b) and b (copy a). At a, b is still ahead, so a stays; at b nothing is ahead and a exists,
    // so b goes and one copy remains.
    if (ids[i] && --toGo[*ids[i]] == 0) toGo.erase(*ids[i]);
    bool safe = !item.duplicate.empty() && !IsSameFile(item.path, item.duplicate) &&
                SameFileBytes(item.path, item.duplicate);
    // The copy that stays must not be one of those still to go.
    if (safe) {
      const std::optional<FileId> kept = FileIdOf(item.duplicate);
      if (kept && toGo.count(*kept) != 0) safe = false;
    }
    if (safe) {
      const bool gone = useRecycleBin_ ? RecycleFile(item.path) : ::unlink(item.path.c_str()) == 0;
      if (gone) {
        CrcTableForget(item.path);
        continue;
      }
    }
    // A row that was not removed is reported only if the file still exists.
    if (FileExists(item.path)) kept_.push_back(item.path);
  }
  if (!kept_.empty()) {
    std::string names;
    for (const std::string& path : kept_) names += "\n" + path;
    MessageBoxF(prompter_, this, {MessageButtons::Ok, MessageIcon::Warning}, "Error",
                "These files were not deleted (their duplicate is gone or differs, or they could not be removed):%s",
                names.c_str());
  }
  // Accepted even when some files stayed; the caller rebuilds from what exists.
  accept();
}

}  // namespace harlowen
