#pragma once
// File-system and desktop operations shared by the downloader, the windows and the viewer.
// None of them throws; none of them deletes a user's file unless a complete copy exists.
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>

namespace harlowen {

// Folder + "/" + name; no separator added when the folder ends in "/" or the name starts with
// one; an empty folder gives the name alone.
std::string JoinPath(std::string_view folder, std::string_view name);
// A path as a person types it: a leading "~" or "~/" becomes the home folder ($HOME, else the
// user's entry); anything else, "~name" included, is returned as it is.
std::string ExpandHomeFolder(std::string_view path);
// Renames `from` to `to` unless something is already there (errno EEXIST then); false with
// errno set on failure.
bool RenameNoReplace(const std::string& from, const std::string& to);
// renameat2 with `flags` (RENAME_NOREPLACE, RENAME_EXCHANGE); false with errno set, EINVAL (or
// ENOSYS, ENOTSUP) where the file system has no such renames.
bool RenameWithFlags(const std::string& from, const std::string& to, unsigned flags);
// RenameNoReplace; where the file system has neither renames that refuse to replace nor hard
// links, a plain rename once `to` is seen free (a file that takes the name in between is
// replaced). Only for putting a file of ours, or one taken out of the way, in its place: left
// out of sight it would be worse.
bool RenameToFreeName(const std::string& from, const std::string& to);
// Tests: act as on a file system without renameat2's flags (RenameWithFlags answers EINVAL)
// and, with `noLinks`, without hard links either (RenameNoReplace's link answers EPERM).
void SetRenameLimitsForTests(bool noFlags, bool noLinks);
// The folder part of a path: "." without one, "/" for a file at the root.
std::string ParentFolder(const std::string& path);
// Writes every byte, retrying short writes and EINTR. `written` (when given) gets how many
// bytes went out, also on failure (errno then says why).
bool WriteAll(int fd, const void* data, size_t size, size_t* written = nullptr);

// Something (file, folder, link) exists at exactly this path; no wildcards.
bool FileExists(const std::string& path);
// A file or a folder exists at the path (a link counts as what it points at).
bool FileOrDirectoryExists(const std::string& path);
bool PathExists(const std::string& path);
bool IsDirectory(const std::string& path);

// Reads one line; removes a trailing "\n" and a "\r" before it, nothing else. False at the end
// of the file.
bool ReadLine(FILE* file, std::string& line);

// Free bytes for an unprivileged user on the file system of the path, or of its nearest
// existing parent.
bool DiskFreeBytes(const std::string& path, uint64_t& bytes);
// Tests: a nearly full disk where they want one. The hook answers a path's free bytes, or -1
// to ask the file system. Set while no other thread asks.
void SetDiskFreeHookForTests(std::function<int64_t(const std::string& path)> hook);

// Deletes folder + "/" + name; nothing when the two together reach 1001 characters.
bool DeleteInFolder(const std::string& folder, const std::string& name);

// The N-th other name for `name` when it is taken: base + "(N)" + extension ("a(2).jpg").
std::string NumberedFileName(const std::string& name, long n);

// Finds a free name in `folder` for `name` and reserves it by creating the file with
// O_CREAT|O_EXCL, so two threads never get one name. With `rename` a taken name becomes
// NumberedFileName(name, N) for N = 1, 2, ...
struct ReservedFile {
  enum Status { kFree = 0, kTaken = 1, kError = -1 } status = kError;
  std::string name;   // The free name (or the taken one).
  std::string path;   // Folder + name.
  int fd = -1;        // The new, empty file, open for writing, when `keepOpen`; else closed.
  std::string error;  // Why, with kError.
};
ReservedFile UniqueFileName(const std::string& folder, const std::string& name, bool rename,
                            bool keepOpen = false);

// What TransferFile did.
enum class TransferResult {
  kDone,              // The destination holds the file; a move's source is gone.
  kNotReplaced,       // The name is taken and replacing what is there was not confirmed.
  kFailed,            // Nothing changed; `error` says why.
  kCopiedSourceKept,  // A move to another file system: the copy was named, but the source
                      // stays: it could not be removed, it is no longer the file that was
                      // copied (device, inode, size, modification time), or the copy no longer
                      // holds the destination's name. `error` says which, and the source's name
                      // when it had to take another (its own was taken meanwhile).
};
// Asked whether the file now at `destination` may be replaced; true replaces it.
using MayReplace = std::function<bool(const std::string& destination)>;
// Copies or moves `source` to `destination`. A move within one file system is a rename; else the
// bytes go to one of our hidden temporary files beside the destination (named to fit 255
// bytes), synced, and that file is named without replacing anything. A name that is taken,
// before the copy or meanwhile, is asked about through `mayReplace` (none: never replaced);
// only the very file that was confirmed (device, inode, size, modification time) is replaced,
// and when another has taken its place the question is asked again. A folder in the way, or
// the source itself, fails without a question. A move's source is then taken out of the way
// (TakeOut) and removed only when it is the file copied; else it goes back. The first transfer
// into a folder (or a move out of it) in a run removes the stale temporary files a cut-short run
// left there and puts back the sources it left taken out (RemoveStaleTempFiles). With
// kCopiedSourceKept, `kept` says where the source is now: its own name, the numbered name it
// went back under, or the hidden name it could not leave; "" when a clean-up put it back first.
TransferResult TransferFile(const std::string& destination, const std::string& source, bool move,
                            const MayReplace& mayReplace = {}, std::string* error = nullptr,
                            std::string* kept = nullptr);
// TransferFile's copy, replacing nothing: false when the destination exists.
bool FileCopy(const std::string& destination, const std::string& source, std::string* error = nullptr);
// Keeps the file at `path` as it is under the first free name of "<path>.damaged",
// "<path>(1).damaged", ...: a second name for the same file where the file system allows it,
// else a copy. A name met on the way that already holds the same bytes is kept instead: one
// copy per damaged file, however often this is called. Nothing is replaced. `keptAs` gets the
// copy's path. True also when the file is gone (`keptAs` untouched).
bool KeepDamagedFile(const std::string& path, std::string* error = nullptr, std::string* keptAs = nullptr);
// TransferFile's move, replacing nothing. False also when a move to another file system kept
// its source (TransferResult::kCopiedSourceKept).
bool FileMove(const std::string& destination, const std::string& source, std::string* error = nullptr);
// The steps of a transfer at which tests may act.
enum class TransferStep {
  kCopied,    // The copy is complete, not yet named; the path is the temporary file.
  kNamed,     // The copy holds the destination's name; a move's source (the path) was last
              // seen as the file copied and is not yet taken out of the way.
  kTakenOut,  // A file was taken out of the way to the path, not yet compared: a move's
              // source, or where renames cannot exchange, the file confirmed for replacing.
  kLinked,    // Where renames cannot refuse to replace, RenameNoReplace linked the file to its
              // new name; the old name (the path) is not yet removed.
};
// Tests: called at each step (one hook; either setter replaces the other's).
void SetTransferStepHookForTests(std::function<void(TransferStep step, const std::string& path)> hook);
// Tests: called with the temporary file's path once a copy is complete, before it is named.
void SetTransferHookForTests(std::function<void(const std::string& temp)> hook);

// Size of the file (64-bit), 0 when there is none.
int64_t FileSizeByFind(const std::string& path);
bool FileSizeAndTime(const std::string& path, int64_t* size, time_t* lastWrite);
// Both paths name one file object (same device and inode).
bool IsSameFile(const std::string& a, const std::string& b);

// Checks (and with `create`, creates) each folder of the path that ends before a "/"; a folder
// path must end with "/" to have its last folder handled. "Already exists" is success. On
// failure errno says why (ENOTDIR where a file stands in the way).
bool CreateDirectoryPath(const std::string& path, bool create);
// Whether files can be made in `folder`, or in the nearest folder above it that exists when
// it is not there yet (it is made when the first file is saved): a probe file is created
// there and removed. False with the reason (the system's words, and its errno) otherwise.
bool FolderWritable(const std::string& folder, std::string* reason, int* error = nullptr);

// Moves a file or folder to the freedesktop.org Trash with its .trashinfo record: the home trash
// ($XDG_DATA_HOME/Trash) for a file on its file system, else at the top of the file's own file
// system .Trash/$UID (when .Trash is a real folder with the sticky bit) or .Trash-$UID (refused
// when it is a link or not the user's folder). A failed move is reported and never turned into a
// permanent delete.
bool RecycleFile(const std::string& path, std::string* error = nullptr);
// Deletes (or trashes) everything inside the folder; sub-folders only with `recurse`. Symbolic
// links are removed themselves, never followed. The folder itself stays.
bool NukeFolder(const std::string& folder, bool recurse, bool recycle);

// There is no redirected program folder here: the path is its own view.
inline std::string CheckVirtualStore(const std::string& path) { return path; }

// Opens a document, folder or web address with the desktop's handler (xdg-open, started
// directly, never through a shell). False when it could not be started, or when it soon ended
// with a failure (it found no program for the target). One still running after that short wait
// is the handler at work: true.
bool OpenUrl(const std::string& target);
// Opens the file when it exists.
bool OpenIfExists(const std::string& path);
// Finds "<name>.html" or "<name>.htm" in `folder`, the current folder, the program's folder and
// the installed doc folder (../share/doc/harlowen from the program's), and opens the first that exists (with `open`, OpenUrl when none is given). Otherwise, unless
// `quiet`, `showError` gets "Unable to find documentation". A name "<name>#<page>" opens the
// document at that section, as a file:// address ending in "#<page>".
bool ViewDocumentation(const std::string& name, const std::string& folder, bool quiet,
                       const std::function<void(const std::string&)>& showError = {},
                       const std::function<bool(const std::string&)>& open = {});

// The current folder (no "/" at the end), or `fallback` when it cannot be read.
std::string CurrentFolder(std::string_view fallback = "");
// Folder of the running program (from /proc/self/exe), with no trailing "/".
std::string ProgramFolder();

// The absolute path of the first document found as ViewDocumentation looks (name without
// "#page"), or "". Tests name another program folder.
std::string FindDocumentation(const std::string& document, const std::string& folder,
                              const std::string& programFolder = ProgramFolder());

}  // namespace harlowen
