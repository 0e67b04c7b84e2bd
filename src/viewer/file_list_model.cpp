/*
 * Reads a folder's entries into sorted name lists: files whose extension matches a
 * semicolon-separated mask, and subfolders. FileListModel wraps the masked file list as a flat Qt
 * list model. Load rereads a folder and resets the model, and rows map to names by index.
 */
#include "viewer/file_list_model.h"

#include <dirent.h>
#include <fnmatch.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>

#include "platform/file_utils.h"
#include "ui/text_conversions.h"

namespace harlowen {
namespace {

bool LessWithoutCase(const std::string& a, const std::string& b) {
  const int c = strcasecmp(a.c_str(), b.c_str());
  // Case-insensitive order, with ties broken by byte order so that "A" and "a" always come out the
  // same way round.
  return c != 0 ? c < 0 : a < b;
}

enum class EntryType { kFile, kFolder, kOther };

EntryType TypeOf(const std::string& folder, const dirent& entry) {
  if (entry.d_type == DT_REG) return EntryType::kFile;
  if (entry.d_type == DT_DIR) return EntryType::kFolder;
  // Regular files and folders are taken from d_type; links and unknown types are stat'ed, which
  // follows the link, so a link to a file counts as a file.
  if (entry.d_type != DT_LNK && entry.d_type != DT_UNKNOWN) return EntryType::kOther;
  struct stat st {};
  if (stat(JoinPath(folder, entry.d_name).c_str(), &st) != 0) return EntryType::kOther;
  if (S_ISREG(st.st_mode)) return EntryType::kFile;
  return S_ISDIR(st.st_mode) ? EntryType::kFolder : EntryType::kOther;
}

template <typename Take>
bool ReadFolder(const std::string& folder, Take take) {
  // An empty folder string opens "/"; closedir runs however the loop ends.
  std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.empty() ? "/" : folder.c_str()), closedir);
  if (!dir) return false;
  while (const dirent* entry = readdir(dir.get())) take(*entry);
  return true;
}

}  // namespace

bool MatchesMask(std::string_view fileName, std::string_view mask) {
  // The extension runs from the last dot: "a.b.JPG" gives ".JPG", and a name with no dot never
  // matches.
  const size_t dot = fileName.rfind('.');
  if (dot == std::string_view::npos) return false;
  const std::string extension(fileName.substr(dot));
  while (!mask.empty()) {
    const size_t semicolon = mask.find(';');
    std::string_view entry = mask.substr(0, semicolon);
    mask = semicolon == std::string_view::npos ? std::string_view() : mask.substr(semicolon + 1);
    // "*.jpg" becomes ".jpg". With FNM_CASEFOLD it matches ".JPG"; an entry that was just "*", or
    // the empty entry after a trailing ';', is skipped.
    if (entry.starts_with('*')) entry.remove_prefix(1);
    if (entry.empty()) continue;
    if (fnmatch(std::string(entry).c_str(), extension.c_str(), FNM_CASEFOLD | FNM_PERIOD) == 0) return true;
  }
  return false;
}

bool ReadMaskedFiles(const std::string& folder, std::string_view mask, std::vector<std::string>& names) {
  names.clear();
  const bool read = ReadFolder(folder, [&](const dirent& entry) {
    // Only "." and ".." are skipped; other names starting with a dot are kept if they match.
    if (entry.d_name[0] == '.' && (entry.d_name[1] == 0 || (entry.d_name[1] == '.' && entry.d_name[2] == 0))) return;
    if (!MatchesMask(entry.d_name, mask)) return;
    // The type is checked last, so the stat for links and unknown entries runs only on names that
    // already match.
    if (TypeOf(folder, entry) == EntryType::kFile) names.emplace_back(entry.d_name);
  });
  std::sort(names.begin(), names.end(), LessWithoutCase);
  return read;
}

std::vector<std::string> ReadSubFolders(const std::string& folder) {
  std::vector<std::string> names;
  ReadFolder(folder, [&](const dirent& entry) {
    // Every name starting with a dot is skipped, hidden folders included. A folder that cannot be
    // read yields an empty list.
    if (entry.d_name[0] == '.') return;
    if (TypeOf(folder, entry) == EntryType::kFolder) names.emplace_back(entry.d_name);
  });
  std::sort(names.begin(), names.end(), LessWithoutCase);
  return names;
}

FileListModel::FileListModel(std::string mask, QObject* parent) : QAbstractListModel(parent), mask_(std::move(mask)) {}

bool FileListModel::Load(const std::string& folder) {
  std::vector<std::string> names;
  // Read before the reset, so views keep the old list until the new one is ready. On failure the
  // model is reset to an empty list and false is returned.
  const bool read = ReadMaskedFiles(folder, mask_, names);
  beginResetModel();
  folder_ = folder;
  names_ = std::move(names);
  endResetModel();
  return read;
}

std::string FileListModel::PathAt(int64_t row) const { return JoinPath(folder_, NameAt(row)); }

// An exact match wins; otherwise the first name of the same length that is equal apart from case;
// -1 if neither.
int64_t FileListModel::Find(std::string_view name) const {
  for (size_t i = 0; i < names_.size(); ++i) {
    if (names_[i] == name) return static_cast<int64_t>(i);
  }
  for (size_t i = 0; i < names_.size(); ++i) {
    if (names_[i].size() == name.size() && strncasecmp(names_[i].c_str(), name.data(), name.size()) == 0) {
      return static_cast<int64_t>(i);
    }
  }
  return -1;
}

int FileListModel::rowCount(const QModelIndex& parent) const {
  // A valid parent gets no rows, which keeps the model flat; the count is capped to fit an int.
  return parent.isValid() ? 0 : static_cast<int>(std::min<size_t>(names_.size(), INT32_MAX));
}

QVariant FileListModel::data(const QModelIndex& index, int role) const {
  // Only display text is served; other roles and rows out of range give an empty QVariant.
  if (role != Qt::DisplayRole || !index.isValid() || index.row() >= rowCount()) return {};
  return BytesToText(names_[static_cast<size_t>(index.row())]);
}

}  // namespace harlowen
