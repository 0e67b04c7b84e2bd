// Filing a picture into a category folder.
#include <cerrno>
#include <cstdio>

#include "articles/string_helpers.h"
#include "platform/file_utils.h"
#include "sorter/category_table.h"
#include "sorter/crc_table.h"
#include "sorter/dupe_lookup.h"

namespace harlowen {

int CatMoveCopyFile(int slot, const std::string& source, bool move, const ViewerOptions& options,
                    const ConfirmOverwrite& confirm) {
  const int failed = move ? -3 : -4;
  std::string folder;
  {
    CatLockHold hold;
    const CategoryRecord* record = CatLiveRecord(slot);
    if (record == nullptr) return -1;
    folder = record->path;
  }
  if (options.addbackslash) AddBackslash(folder);
  // A relative path (a Windows .cat holds "C:\...") would file into the current folder.
  if (folder.empty() || folder[0] != '/') return -5;
  std::string withSlash = folder;
  if (!CreateDirectoryPath(AddBackslash(withSlash), options.dircreate != 0) || !IsDirectory(folder)) return -5;

  const std::string name(PathFileName(source));
  if (name.empty() || !FileSizeAndTime(source, nullptr, nullptr)) return failed;
  const std::string destination = JoinPath(folder, name);
  bool overwrite = false;
  if (FileExists(destination)) {
    // The category folder is the picture's own (or leads there through a link): replacing
    // the file by itself would destroy it.
    if (IsSameFile(destination, source) || IsDirectory(destination)) return failed;
    if (!confirm || !confirm("Confirm", "File '" + destination + "' already exists. Do you wish to overwrite it?")) {
      return -2;
    }
    overwrite = true;
  }
  CrcTableForget(source);
  CrcTableForget(destination);
  if (!move) return FileCopy(destination, source) ? 0 : failed;
  if (!overwrite) {
    if (FileMove(destination, source)) return 0;
    // The copy reached the category (nothing was there before) and the source stayed.
    int64_t copied = -1, kept = -2;
    const bool bothThere = FileSizeAndTime(destination, &copied, nullptr) && FileSizeAndTime(source, &kept, nullptr);
    return bothThere && copied == kept && !IsSameFile(destination, source) ? kCatCopiedSourceKept : failed;
  }
  // A rename replaces the old file in one step; across file systems a complete copy replaces
  // it first and only then is the source removed.
  if (std::rename(source.c_str(), destination.c_str()) == 0) return 0;
  if (errno != EXDEV || !FileCopy(destination, source)) return failed;
  return std::remove(source.c_str()) == 0 ? 0 : kCatCopiedSourceKept;
}

}  // namespace harlowen
