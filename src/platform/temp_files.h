#pragma once
// Files being written live under a temporary name beside the name they will have, and take
// that name only when they are whole: a program killed at any moment leaves either the old
// file, or the finished one, or a temporary file that the next start removes.
//
// Temporary names are "." + name + ".tmpXXXXXX". The leading "." keeps them out of sight and
// apart from every name a post can give, so only files of ours are ever removed as stale.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace harlowen {

struct TempFile {
  std::string name;   // The temporary file's name in its folder.
  std::string path;   // Folder + name.
  int fd = -1;        // Open for writing; -1 on failure.
  std::string error;  // Why, on failure.
  int errorNumber = 0;  // Its errno.
};
// Creates a new temporary file in `folder` for a file to be called `name` (mode 0644 & `mode`).
// Its descriptor holds a lock on it (flock) that keeps the clean-ups below away while it is open.
TempFile CreateTempBeside(const std::string& folder, std::string_view name, unsigned mode = 0644);
// Tests: a creation fails with the errno `hook` answers for it (0: created as usual). Set and
// cleared while no other thread creates one.
void SetTempCreateHookForTests(std::function<int(const std::string& folder, std::string_view name)> hook);

// `name` has the form of our temporary files.
bool IsTempFileName(std::string_view name);
// The name a temporary file stands for (possibly shortened); any other name as it is.
std::string_view TempTargetName(std::string_view name);

// fsync of one file or folder (`flags` added to O_RDONLY for the open); errno says why on failure.
bool SyncPath(const std::string& path, int flags);

// Gives the finished temporary file `tempName` in `folder` its name: `name`, or base + "(N)" +
// extension for the first N that is free; never replaces a file. A regular file already there
// with the same contents is this one (the same post fetched again after the program was cut
// short): the temporary file goes and that name is answered, with `existed` set. Anything else
// there, an empty file too, keeps its name. The file is synced before it is named and its
// folder after, so a file answered ok is on the disk, bytes and name: only then may anything
// record it. On failure nothing may record it; the temporary file stays, unless only the sync
// of the folder failed (`name` then says where it is).
// `synced`: the caller has synced the temporary file already (and holds it so that nobody
// writes it since).

struct PublishedFile {
  bool ok = false;
  bool existed = false;
  std::string name;
  std::string error;
};
PublishedFile PublishFile(const std::string& folder, const std::string& tempName, const std::string& name,
                          bool synced = false);

// Two regular files (symbolic links not followed) hold the same bytes.
bool SameFileContents(const std::string& a, const std::string& b);

// Removes our temporary files in `folder`, and with `depth` > 0 in its sub-folders that deep
// (symbolic links are not followed), but none that an open descriptor holds locked: another
// copy of the program (another settings key) may be writing it. Answers how many went.
int64_t RemoveTempFiles(const std::string& folder, int depth = 0);
// Removes the temporary files left beside `path` by an interrupted replacement of it (none that
// a replacement under way holds locked).
int64_t RemoveTempFilesOf(const std::string& path);
// Removes our temporary files in `folder` (not below it) that were last written before this
// process started and that no open descriptor holds locked: what a cut-short run left in a
// folder where this run, or another program run, may be writing. Answers how many went.
int64_t RemoveStaleTempFiles(const std::string& folder);

}  // namespace harlowen
