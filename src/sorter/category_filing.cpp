// Filing a picture into a category folder.
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "articles/string_helpers.h"
#include "platform/file_utils.h"
#include "sorter/category_table.h"
#include "sorter/crc_table.h"
#include "sorter/dupe_lookup.h"

namespace harlowen {

int CatMoveCopyFile(int slot, const std::string& source, bool move, const ViewerOptions& options,
                    const ConfirmOverwrite& confirm, std::string* error, std::string* kept) {
  const int failed = move ? kCatMoveFailed : kCatCopyFailed;
  std::string folder;
  {
    // The folder path is copied under the lock, and the lock is released before any file work
    // starts.
    CatLockHold hold;
    const CategoryRecord* record = CatLiveRecord(slot);
    if (record == nullptr) return kCatNoCategory;
    folder = record->path;
  }
  if (options.addbackslash) AddBackslash(folder);
  // A relative path (a Windows .cat holds "C:\...") would file into the current folder.
  if (folder.empty() || folder[0] != '/') return kCatNoFolder;
  std::string withSlash = folder;
  // The copy with the separator added is what gets created. The check then confirms that the plain
  // folder path is a directory.
  if (!CreateDirectoryPath(AddBackslash(withSlash), options.dircreate != 0) || !IsDirectory(folder)) return kCatNoFolder;

  const std::string name(PathFileName(source));
  // An empty name, as from a source ending in a separator, or a source that FileSizeAndTime
  // rejects, fails before any transfer.
  if (name.empty() || !FileSizeAndTime(source, nullptr, nullptr)) {
    if (error != nullptr) {
      // errno is read right after the stat within the same expression, before another call can
      // change it.
      struct stat st {};
      *error = source + ": " + (::stat(source.c_str(), &st) != 0 ? std::strerror(errno) : "not a regular file");
    }
    return failed;
  }
  const std::string destination = JoinPath(folder, name);
  // Asked again when another file takes the name before the copy is named.
  const MayReplace mayReplace = [&](const std::string&) {
    // With no confirm callback the answer is no, so the existing file stays and the result is
    // kCatNotConfirmed.
    return confirm && confirm("Confirm", "File '" + destination + "' already exists. Do you wish to overwrite it?");
  };
  const TransferResult result = TransferFile(destination, source, move, mayReplace, error, kept);
  if (result == TransferResult::kNotReplaced) return kCatNotConfirmed;
  if (result == TransferResult::kFailed) return failed;
  // The CRC table entries for both paths are dropped, since the file under each name has changed
  // or gone.
  CrcTableForget(source);
  CrcTableForget(destination);
  return result == TransferResult::kDone ? kCatFiled : kCatCopiedOriginalKept;
}

}  // namespace harlowen
