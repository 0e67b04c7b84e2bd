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

// A move to another file system takes its source out of the way before removing it, so that the
// file it compares is the file it removes: the source is renamed to "." + name + ".outXXXXXX"
// beside it. No clean-up ever removes such a file: one that no move holds locked (a run cut
// short between the steps) is put back under its name, or the first free numbered name.
bool IsTakenOutName(std::string_view name);
// Renames the file (or whatever is) at `path` to a new taken-out name beside it, replacing
// nothing; answers that name's path, or "" with errno set (ENOENT: nothing was there).
std::string TakeOut(const std::string& path);
// Gives a taken-out file the name `path` back, or when that is taken the first free
// NumberedFileName beside it; never replaces anything. Answers where it is now, or "" with errno
// set when it could not be moved.
std::string PutBack(const std::string& takenOut, const std::string& path);

// Removes our temporary files in `folder`, and with `depth` > 0 in its sub-folders that deep
// (symbolic links are not followed), but none that an open descriptor holds locked: another
// copy of the program (another settings key) may be writing it. Answers how many went.
// Taken-out files there that nothing holds are put back, never removed (nor counted); so they
// are by RemoveStaleTempFiles.
int64_t RemoveTempFiles(const std::string& folder, int depth = 0);
// Removes the temporary files left beside `path` by an interrupted replacement of it (none that
// a replacement under way holds locked).
int64_t RemoveTempFilesOf(const std::string& path);
// Removes our temporary files in `folder` (not below it) that were last written before this
// process started and that no open descriptor holds locked: what a cut-short run left in a
// folder where this run, or another program run, may be writing. Answers how many went.
int64_t RemoveStaleTempFiles(const std::string& folder);

}  // namespace harlowen
