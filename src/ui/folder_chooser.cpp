/*
 * A folder chooser shows the path from "/" down to the current folder as nested rows, with that
 * folder's sub-folders beneath, and an edit box holds the chosen path. Activating a row moves
 * there. The create button asks for a name with TFormMkdir, makes that folder inside the one in
 * the edit box and moves into it. OK copies the edit box into the caller's string; Cancel leaves
 * that string as it was.
 */
#include "ui/folder_chooser.h"

#include <QIcon>
#include <QStyle>
#include <QTreeWidget>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "articles/string_helpers.h"
#include "platform/file_utils.h"
#include "ui/text_conversions.h"
#include "ui/window_helpers.h"
#include "ui_folder_chooser_browse.h"
#include "ui_folder_chooser_mkdir.h"

namespace harlowen {
namespace {

// Each row keeps its full path as raw bytes, so a name that is not valid text still leads back to
// the right folder.
constexpr int kPathRole = Qt::UserRole + 1;

// Absolute, without ".", ".." or doubled and trailing "/"; symbolic links are kept as named.
std::string NormalFolder(const std::string& path) {
  const std::string absolute = !path.empty() && path[0] == '/' ? path : harlowen::CurrentFolder("/") + "/" + path;
  std::vector<std::string> parts;
  size_t i = 0;
  // Running up to the size itself handles the part after the last "/". "/a/./b/../c/" keeps "a"
  // and "c" and gives "/a/c"; ".." at the top is dropped, so "/../x" gives "/x".
  while (i <= absolute.size()) {
    size_t slash = absolute.find('/', i);
    if (slash == std::string::npos) slash = absolute.size();
    std::string part = absolute.substr(i, slash - i);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(std::move(part));
    }
    i = slash + 1;
  }
  std::string out;
  for (const auto& p : parts) out += "/" + p;
  return out.empty() ? "/" : out;
}

// Built with the size, so the bytes are copied as they are rather than up to a first null.
QByteArray Bytes(const std::string& s) { return QByteArray(s.data(), static_cast<qsizetype>(s.size())); }

}  // namespace

std::string FormatByteSize(double value) {
  char text[64];
  // The thresholds are strict and values are rounded: 1048576 gives "1024 KB" and 1600 gives "2
  // KB".
  if (value > 1048576.0) {
    std::snprintf(text, sizeof text, "%0.0f MB", value / 1024 / 1024);
  } else if (value > 1024.0) {
    std::snprintf(text, sizeof text, "%0.0f KB", value / 1024);
  } else {
    std::snprintf(text, sizeof text, "%0.0f B", value);
  }
  return text;
}

TFormMkdir::TFormMkdir(QWidget* owner, std::string* name)
    : QDialog(owner), ui_(std::make_unique<Ui::TFormMkdir>()), name_(name) {
  ui_->setupUi(this);
  connect(ui_->ButtonOk, &QPushButton::clicked, this, &TFormMkdir::ButtonOkClick);
  connect(ui_->ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
  if (name_) SetEditTextA(ui_->EditCreateDir, *name_);
  CenterForm(owner, this);
}

TFormMkdir::~TFormMkdir() = default;

void TFormMkdir::ButtonOkClick() {
  // Only OK writes the name; a cancelled dialog leaves the caller's string alone.
  if (name_) *name_ = GetEditTextA(ui_->EditCreateDir);
  accept();
}

TFormBrowse::TFormBrowse(QWidget* owner, std::string* path, Prompter& prompter)
    : QDialog(owner), ui_(std::make_unique<Ui::TFormBrowse>()), path_(path), prompter_(prompter) {
  ui_->setupUi(this);
  connect(ui_->ButtonOk, &QPushButton::clicked, this, &TFormBrowse::ButtonOkClick);
  connect(ui_->ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(ui_->ButtonCreateDir, &QPushButton::clicked, this, &TFormBrowse::ButtonCreateDirClick);
  connect(ui_->DirListBrowse, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem* item, int) { RowActivated(item); });
  CenterForm(owner, this);

  bool placed = false;
  // The order of tries is the given path if it is a folder, then the current folder, then "/".
  if (path_ && !path_->empty() && IsDirectory(*path_)) placed = SetFolder(*path_);
  if (!placed && !SetFolder(harlowen::CurrentFolder("/"))) SetFolder("/");
}

TFormBrowse::~TFormBrowse() = default;

bool TFormBrowse::SetFolder(const std::string& folder) {
  const std::string normal = NormalFolder(folder);
  DIR* dir = ::opendir(normal.c_str());
  // Nothing has changed yet, so a folder that cannot be read leaves the view as it was.
  if (!dir) return false;
  std::vector<std::string> children;
  while (const dirent* entry = ::readdir(dir)) {
    const char* name = entry->d_name;
    // This also skips "." and "..".
    if (name[0] == '.') continue;  // Hidden folders are reached by typing their path.
    const std::string child = normal == "/" ? "/" + std::string(name) : normal + "/" + name;
    if (IsDirectory(child)) children.emplace_back(name);
  }
  ::closedir(dir);
  std::sort(children.begin(), children.end());

  folder_ = normal;
  QTreeWidget* list = ui_->DirListBrowse;
  list->clear();
  const QIcon openIcon = QIcon::fromTheme("folder-open", style()->standardIcon(QStyle::SP_DirOpenIcon));
  const QIcon closedIcon = QIcon::fromTheme("folder", style()->standardIcon(QStyle::SP_DirClosedIcon));
  // The path from the root down to the folder, one level under the other, then its sub-folders.
  auto addRow = [&](QTreeWidgetItem* parent, const std::string& label, const std::string& full, const QIcon& icon) {
    auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(list);
    item->setText(0, BytesToText(label));
    item->setIcon(0, icon);
    item->setData(0, kPathRole, Bytes(full));
    return item;
  };
  QTreeWidgetItem* current = addRow(nullptr, "/", "/", openIcon);
  size_t i = 1;
  // For "/a/b" this adds "a" under "/" and "b" under "a", each with its full path, and leaves
  // `current` on "b".
  while (i < normal.size()) {
    size_t slash = normal.find('/', i);
    if (slash == std::string::npos) slash = normal.size();
    current = addRow(current, normal.substr(i, slash - i), normal.substr(0, slash), openIcon);
    i = slash + 1;
  }
  for (const auto& name : children) addRow(current, name, normal == "/" ? "/" + name : normal + "/" + name, closedIcon);
  list->expandAll();
  list->setCurrentItem(current);
  list->scrollToItem(current);
  // The edit box is rewritten with the normal path, replacing whatever was typed.
  SetEditTextA(ui_->EditBrowseName, folder_);
  return true;
}

void TFormBrowse::RowActivated(QTreeWidgetItem* item) {
  if (!item) return;
  const QByteArray bytes = item->data(0, kPathRole).toByteArray();
  SetFolder(std::string(bytes.constData(), static_cast<size_t>(bytes.size())));
}

void TFormBrowse::ButtonCreateDirClick() {
  std::string name;
  TFormMkdir mkdir(this, &name);
  if (prompter_.Exec(mkdir) != QDialog::Accepted) return;
  // The edit box, not the shown folder, names the parent, so a typed path is used.
  std::string target = GetEditTextA(ui_->EditBrowseName);
  AddBackslash(target);
  target += name;
  // A folder that already exists counts as made, and the chooser simply moves into it.
  if (::mkdir(target.c_str(), 0777) != 0 && !(errno == EEXIST && IsDirectory(target))) {
    // errno is copied before anything else runs, so the message reports the mkdir failure.
    const int error = errno;
    MessageBoxF(prompter_, this, {MessageButtons::Ok, MessageIcon::Error}, "Error", "Unable to create directory %s\n%s",
                target.c_str(), std::strerror(error));
    return;
  }
  if (!SetFolder(target)) {
    MessageBoxF(prompter_, this, {MessageButtons::Ok, MessageIcon::Error}, "Error", "Unable to open directory %s\n%s",
                target.c_str(), std::strerror(errno));
  }
}

void TFormBrowse::ButtonOkClick() {
  // The text goes back as typed, not normalised.
  if (path_) *path_ = GetEditTextA(ui_->EditBrowseName);
  accept();
}

}  // namespace harlowen
