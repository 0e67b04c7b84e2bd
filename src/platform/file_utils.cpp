#include "platform/file_utils.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <spawn.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <thread>
#include <mutex>
#include <set>
#include <vector>
#include <ctime>

#include "platform/temp_files.h"

extern char** environ;

namespace harlowen {

namespace {

std::string Errno(const std::string& what) { return what + ": " + std::strerror(errno); }

void SetError(std::string* error, const std::string& text) {
  if (error != nullptr) *error = text;
}

}  // namespace

std::string JoinPath(std::string_view folder, std::string_view name) {
  if (folder.empty()) return std::string(name);
  std::string out(folder);
  if (folder.back() != '/' && (name.empty() || name.front() != '/')) out += '/';
  out.append(name);
  return out;
}

std::string ExpandHomeFolder(std::string_view path) {
  if (path.empty() || path[0] != '~' || (path.size() > 1 && path[1] != '/')) return std::string(path);
  std::string home;
  if (const char* env = std::getenv("HOME"); env != nullptr && env[0] == '/') {
    home = env;
  } else if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_dir != nullptr) {
    home = entry->pw_dir;
  }
  if (home.empty()) return std::string(path);
  while (home.size() > 1 && home.back() == '/') home.pop_back();
  path.remove_prefix(1);
  if (home == "/" && !path.empty()) return std::string(path);
  return home + std::string(path);
}

namespace {

std::atomic<bool> renameFlagsMissing{false};
std::atomic<bool> linksMissing{false};

std::function<void(TransferStep, const std::string&)>& TransferHook() {
  static std::function<void(TransferStep, const std::string&)> hook;
  return hook;
}

void RunTransferHook(TransferStep step, const std::string& path) {
  if (TransferHook()) TransferHook()(step, path);
}

}  // namespace

bool RenameWithFlags(const std::string& from, const std::string& to, unsigned flags) {
  if (renameFlagsMissing) {
    errno = EINVAL;
    return false;
  }
  return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), flags) == 0;
}

void SetRenameLimitsForTests(bool noFlags, bool noLinks) {
  renameFlagsMissing = noFlags;
  linksMissing = noLinks;
}

bool RenameNoReplace(const std::string& from, const std::string& to) {
  if (RenameWithFlags(from, to, RENAME_NOREPLACE)) return true;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return false;
  // A file system without the flag: a hard link never replaces either.
  if (linksMissing) {
    errno = EPERM;
    return false;
  }
  if (::link(from.c_str(), to.c_str()) != 0) return false;
  RunTransferHook(TransferStep::kLinked, from);
  // The old name goes only while it is the file linked: unlinked by name, it could be a file
  // that took the name meanwhile. So it is taken out of the way first, and one that differs
  // goes back.
  struct stat linked, taken;
  const bool known = ::lstat(to.c_str(), &linked) == 0;
  const std::string out = TakeOut(from);
  if (out.empty()) return true;  // (Gone meanwhile; or it stays, a second name of the file.)
  if (known && ::lstat(out.c_str(), &taken) == 0 && taken.st_dev == linked.st_dev && taken.st_ino == linked.st_ino) {
    ::unlink(out.c_str());
  } else {
    PutBack(out, from);
  }
  return true;
}

bool RenameToFreeName(const std::string& from, const std::string& to) {
  if (RenameNoReplace(from, to)) return true;
  if (errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP && errno != ENOSYS && errno != EINVAL) return false;
  struct stat st;
  if (::lstat(to.c_str(), &st) == 0) {
    errno = EEXIST;
    return false;
  }
  return errno == ENOENT && ::rename(from.c_str(), to.c_str()) == 0;
}

std::string CurrentFolder(std::string_view fallback) {
  std::vector<char> buffer(4096);
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE || buffer.size() > (1u << 20)) return std::string(fallback);
    buffer.resize(buffer.size() * 2);
  }
  return buffer.data();
}

std::string ParentFolder(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool WriteAll(int fd, const void* data, size_t size, size_t* written) {
  const char* p = static_cast<const char*>(data);
  size_t done = 0;
  bool ok = true;
  while (done < size) {
    ssize_t n = ::write(fd, p + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      ok = false;
      break;
    }
    done += static_cast<size_t>(n);
  }
  if (written != nullptr) *written = done;
  return ok;
}

namespace {

// What a file was when it was looked at.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec mtime{};
  bool operator==(const FileIdentity& o) const {
    return device == o.device && inode == o.inode && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
           mtime.tv_nsec == o.mtime.tv_nsec;
  }
};

FileIdentity IdentityOf(const struct stat& st) { return {st.st_dev, st.st_ino, st.st_size, st.st_mtim}; }

// `follow`: of what a link points at; else of the directory entry itself.
bool IdentityAt(const std::string& path, bool follow, FileIdentity* id) {
  struct stat st;
  if ((follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0) return false;
  *id = IdentityOf(st);
  return true;
}

// A copy to another file system. Both descriptors stay open until the transfer ends, so that
// their files keep their inode numbers (a file system that makes them up may give an evicted
// file another) and the source its lock.
struct CopiedFile {
  std::string temp;     // The complete, synced copy; "" on failure.
  int source = -1;      // The file copied.
  int copy = -1;        // The copy.
  FileIdentity copied;  // The source as it was opened.
  FileIdentity written; // The copy as it was finished.
  CopiedFile() = default;
  CopiedFile(const CopiedFile&) = delete;
  CopiedFile& operator=(const CopiedFile&) = delete;
  ~CopiedFile() {
    if (source >= 0) ::close(source);
    if (copy >= 0) ::close(copy);
  }
};

// Copies source into a new hidden temporary file beside `destination`; `temp` is empty on
// failure, with `error` set.
void CopyToTemp(const std::string& destination, const std::string& source, CopiedFile* result, std::string* error) {
  // Not blocked by a pipe that took the source's name.
  const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (in < 0) {
    SetError(error, Errno("open " + source));
    return;
  }
  result->source = in;
  struct stat st;
  if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    SetError(error, "not a regular file: " + source);
    return;
  }
  result->copied = IdentityOf(st);
  // Keeps a clean-up of taken-out files in another process away from it once a move takes it
  // out (advisory; a lock that someone else holds already changes nothing here).
  ::flock(in, LOCK_EX | LOCK_NB);
  TempFile created = CreateTempBeside(ParentFolder(destination), destination.substr(destination.rfind('/') + 1));
  const int out = created.fd;
  const std::string temp = created.path;
  if (out < 0) {
    SetError(error, created.error);
    return;
  }
  result->copy = out;
  bool ok = true;
  std::vector<char> buf(1 << 16);
  for (;;) {
    ssize_t n = ::read(in, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      SetError(error, Errno("read " + source));
      ok = false;
      break;
    }
    if (n == 0) break;
    if (!WriteAll(out, buf.data(), static_cast<size_t>(n))) {
      SetError(error, Errno("write " + destination));
      ok = false;
      break;
    }
  }
  if (ok && ::fchmod(out, st.st_mode & 07777) != 0) {
    SetError(error, Errno("chmod " + destination));
    ok = false;
  }
  if (ok && ::fsync(out) != 0) {
    SetError(error, Errno("sync " + destination));
    ok = false;
  }
  struct stat written;
  if (ok && (::fstat(out, &written) != 0 || written.st_size != st.st_size)) {
    SetError(error, "copy of " + source + " is incomplete");
    ok = false;
  }
  if (!ok) {
    ::unlink(temp.c_str());
    return;
  }
  result->written = IdentityOf(written);
  result->temp = temp;
}

void SyncFolderOf(const std::string& path) {
  int dir = ::open(ParentFolder(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}

}  // namespace

bool FileExists(const std::string& path) {
  struct stat st;
  return !path.empty() && ::lstat(path.c_str(), &st) == 0;
}

bool FileOrDirectoryExists(const std::string& path) {
  struct stat st;
  return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

bool PathExists(const std::string& path) { return FileOrDirectoryExists(path); }

bool IsDirectory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool ReadLine(FILE* file, std::string& line) {
  line.clear();
  char* buf = nullptr;
  size_t cap = 0;
  ssize_t n = ::getline(&buf, &cap, file);
  if (n < 0) {
    std::free(buf);
    return false;
  }
  line.assign(buf, static_cast<size_t>(n));
  std::free(buf);
  if (!line.empty() && line.back() == '\n') {
    line.pop_back();
    if (!line.empty() && line.back() == '\r') line.pop_back();
  }
  return true;
}

namespace {

std::function<int64_t(const std::string& path)>& DiskFreeHook() {
  static std::function<int64_t(const std::string& path)> hook;
  return hook;
}

}  // namespace

void SetDiskFreeHookForTests(std::function<int64_t(const std::string& path)> hook) { DiskFreeHook() = std::move(hook); }

bool DiskFreeBytes(const std::string& path, uint64_t& bytes) {
  if (DiskFreeHook()) {
    if (const int64_t answer = DiskFreeHook()(path); answer >= 0) {
      bytes = static_cast<uint64_t>(answer);
      return true;
    }
  }
  std::string p = path.empty() ? "." : path;
  for (;;) {
    struct statvfs vfs;
    if (::statvfs(p.c_str(), &vfs) == 0) {
      bytes = static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize;
      return true;
    }
    if (errno != ENOENT && errno != ENOTDIR) return false;
    std::string parent = ParentFolder(p);
    if (parent == p) return false;
    p = parent;
  }
}

bool DeleteInFolder(const std::string& folder, const std::string& name) {
  if (folder.size() + name.size() >= 1001) return false;
  return ::unlink(JoinPath(folder, name).c_str()) == 0;
}

std::string NumberedFileName(const std::string& name, long n) {
  const size_t dot = name.rfind('.');
  std::string numbered = name.substr(0, dot);
  numbered += "(" + std::to_string(n) + ")";
  if (dot != std::string::npos) numbered += name.substr(dot);
  return numbered;
}

ReservedFile UniqueFileName(const std::string& folder, const std::string& name, bool rename, bool keepOpen) {
  ReservedFile result;
  result.name = name;
  for (long n = 1;; ++n) {
    result.path = JoinPath(folder, result.name);
    int fd = ::open(result.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
      result.status = ReservedFile::kFree;
      if (keepOpen) {
        result.fd = fd;
      } else {
        ::close(fd);
      }
      return result;
    }
    if (errno != EEXIST) {
      result.status = ReservedFile::kError;
      result.error = Errno("create " + result.path);
      return result;
    }
    if (!rename) {
      result.status = ReservedFile::kTaken;
      return result;
    }
    if (n == LONG_MAX) break;
    result.name = NumberedFileName(name, n);
  }
  result.status = ReservedFile::kError;
  result.error = "no free name for " + name;
  return result;
}

bool IsSameFile(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

void SetTransferStepHookForTests(std::function<void(TransferStep step, const std::string& path)> hook) {
  TransferHook() = std::move(hook);
}

void SetTransferHookForTests(std::function<void(const std::string& temp)> hook) {
  if (!hook) {
    TransferHook() = nullptr;
    return;
  }
  TransferHook() = [hook = std::move(hook)](TransferStep step, const std::string& path) {
    if (step == TransferStep::kCopied) hook(path);
  };
}

namespace {

enum class Naming { kNamed, kNotReplaced, kFailed, kCrossDevice };
enum class Replacing { kReplaced, kGone, kOther, kCrossDevice, kFailed };

// Puts `from` at `destination` in place of the confirmed file, and only of it. An exchange keeps
// both files whole at every moment: when the file it swapped out is not the confirmed one (it
// took the name since the question), both go back.
Replacing ReplaceConfirmed(const std::string& from, const std::string& destination, const FileIdentity& confirmed,
                           std::string* error) {
  if (RenameWithFlags(from, destination, RENAME_EXCHANGE)) {
    FileIdentity out;
    if (IdentityAt(from, false, &out) && out == confirmed) {
      ::unlink(from.c_str());
      return Replacing::kReplaced;
    }
    if (!RenameWithFlags(from, destination, RENAME_EXCHANGE)) {
      SetError(error, Errno("the file that took the name " + destination + " is now " + from + "; put it back"));
      return Replacing::kFailed;
    }
    return Replacing::kOther;
  }
  if (errno == EXDEV) return Replacing::kCrossDevice;
  if (errno == ENOENT && FileExists(from)) return Replacing::kGone;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) {
    SetError(error, Errno("rename " + from + " to " + destination));
    return Replacing::kFailed;
  }
  // A file system without exchanges: the file confirmed is taken out of the way, so that the
  // file checked is the one replaced; one that differs goes back.
  const std::string out = TakeOut(destination);
  if (out.empty()) {
    if (errno == ENOENT) return Replacing::kGone;
    SetError(error, Errno("rename " + destination));
    return Replacing::kFailed;
  }
  RunTransferHook(TransferStep::kTakenOut, out);
  FileIdentity taken;
  Replacing result = Replacing::kOther;
  if (IdentityAt(out, false, &taken) && taken == confirmed) {
    if (RenameToFreeName(from, destination)) {
      ::unlink(out.c_str());
      return Replacing::kReplaced;
    }
    if (errno == EXDEV) {
      result = Replacing::kCrossDevice;
    } else if (errno != EEXIST) {
      SetError(error, Errno("rename " + from + " to " + destination));
      result = Replacing::kFailed;
    }
  }
  // (Under a numbered name when another file took the name meanwhile.)
  PutBack(out, destination);
  return result;
}

struct Transfer {
  const std::string& destination;
  const std::string& source;
  const MayReplace& mayReplace;
  std::string* error;
  FileIdentity confirmed;
  bool haveConfirmed = false;

  // Asks about the file at the destination. kNamed: the name is free now; kNotReplaced: the
  // answer was no; kFailed: a folder or the source itself is there. With a yes the file asked
  // about is `confirmed`.
  Naming Ask() {
    struct stat st;
    if (::lstat(destination.c_str(), &st) != 0) {
      if (errno == ENOENT) return Naming::kNamed;
      SetError(error, Errno("stat " + destination));
      return Naming::kFailed;
    }
    if (IsDirectory(destination) || IsSameFile(destination, source)) {
      SetError(error, destination + " is a folder or the file itself");
      return Naming::kFailed;
    }
    const FileIdentity asked = IdentityOf(st);
    if (!mayReplace || !mayReplace(destination)) {
      SetError(error, destination + " already exists");
      return Naming::kNotReplaced;
    }
    confirmed = asked;
    haveConfirmed = true;
    return Naming::kNamed;
  }

  // Gives `from` the destination's name, replacing nothing but a confirmed file.
  Naming Name(const std::string& from) {
    // Bounded: each round either names the file or finds the name taken again by another.
    for (int round = 0; round < 1000; ++round) {
      if (!haveConfirmed) {
        if (RenameNoReplace(from, destination)) return Naming::kNamed;
        if (errno == EXDEV) return Naming::kCrossDevice;
        if (errno != EEXIST) {
          SetError(error, Errno("rename " + from + " to " + destination));
          return Naming::kFailed;
        }
        const Naming asked = Ask();
        if (asked != Naming::kNamed) return asked;
        continue;
      }
      switch (ReplaceConfirmed(from, destination, confirmed, error)) {
        case Replacing::kReplaced:
          return Naming::kNamed;
        case Replacing::kGone:
        case Replacing::kOther:
          haveConfirmed = false;
          continue;
        case Replacing::kCrossDevice:
          return Naming::kCrossDevice;
        case Replacing::kFailed:
          return Naming::kFailed;
      }
    }
    SetError(error, destination + " keeps changing");
    return Naming::kFailed;
  }
};

// Our temporary files that a cut-short run left in a folder are removed the first time a file
// goes there in a run: the start-up clean-up reaches only the program's own folders.
void RemoveStaleTempFilesOnce(const std::string& folder) {
  static std::mutex mutex;
  static std::set<std::string> swept;
  {
    std::lock_guard hold(mutex);
    if (!swept.insert(folder).second) return;
  }
  RemoveStaleTempFiles(folder);
}

// The end of a move to another file system: the source goes only while it is the file that was
// copied and the copy still holds the destination's name. Removing it by its name could remove
// a file that took the name since it was checked; so it is first taken out of the way, the file
// taken out is the one checked, and one that differs goes back without replacing anything.
TransferResult RemoveMovedSource(const std::string& destination, const std::string& source, const CopiedFile& copy,
                                 std::string* error, std::string* keptAt) {
  const std::string kept = "copied to " + destination + ", but ";
  if (keptAt != nullptr) *keptAt = source;
  FileIdentity now;
  struct stat held;
  const bool unchanged = ::fstat(copy.source, &held) == 0 && IdentityOf(held) == copy.copied;
  // A source that changed is left where it is: not even out of sight for a moment.
  if (!unchanged || (IdentityAt(source, true, &now) && !(now == copy.copied))) {
    SetError(error, kept + source + " changed meanwhile and was kept");
    return TransferResult::kCopiedSourceKept;
  }
  RunTransferHook(TransferStep::kNamed, source);
  const std::string out = TakeOut(source);
  if (out.empty()) {
    // Removed meanwhile: the copy is all there is, as after a move.
    if (errno == ENOENT) return TransferResult::kDone;
    SetError(error, Errno(kept + "could not remove " + source));
    return TransferResult::kCopiedSourceKept;
  }
  RunTransferHook(TransferStep::kTakenOut, out);
  const bool copied = IdentityAt(out, true, &now) && now == copy.copied;
  FileIdentity there;
  const bool stays = IdentityAt(destination, false, &there) && there == copy.written;
  std::string why;
  if (copied && stays) {
    if (::unlink(out.c_str()) == 0) return TransferResult::kDone;
    why = Errno("could not remove " + source);
  } else if (!stays) {
    why = destination + " was replaced meanwhile; " + source + " was kept";
  } else {
    why = source + " changed meanwhile and was kept";
  }
  const std::string back = PutBack(out, source);
  const int notBack = back.empty() ? errno : 0;
  if (!back.empty() && back != source) {
    why += " (now " + back + ")";
  } else if (back.empty() && notBack != ENOENT) {  // (ENOENT: a clean-up put it back first.)
    why += " (left as " + out + ": " + std::strerror(notBack) + ")";
  }
  if (keptAt != nullptr) *keptAt = !back.empty() ? back : notBack != ENOENT ? out : "";
  SetError(error, kept + why);
  return TransferResult::kCopiedSourceKept;
}

}  // namespace

TransferResult TransferFile(const std::string& destination, const std::string& source, bool move,
                            const MayReplace& mayReplace, std::string* error, std::string* kept) {
  if (IsSameFile(destination, source)) {
    SetError(error, std::string(move ? "cannot move " : "cannot copy ") + source + " onto itself");
    return TransferResult::kFailed;
  }
  RemoveStaleTempFilesOnce(ParentFolder(destination));
  // Where a move cut short left its source taken out, it is put back.
  if (move) RemoveStaleTempFilesOnce(ParentFolder(source));
  Transfer transfer{destination, source, mayReplace, error, {}, false};
  // The question comes before a copy that may take long.
  if (FileExists(destination)) {
    const Naming asked = transfer.Ask();
    if (asked == Naming::kNotReplaced) return TransferResult::kNotReplaced;
    if (asked == Naming::kFailed) return TransferResult::kFailed;
  }
  if (move) {
    const Naming renamed = transfer.Name(source);
    if (renamed == Naming::kNamed) {
      SyncFolderOf(destination);
      return TransferResult::kDone;
    }
    if (renamed == Naming::kNotReplaced) return TransferResult::kNotReplaced;
    if (renamed == Naming::kFailed) return TransferResult::kFailed;
  }
  CopiedFile copy;
  CopyToTemp(destination, source, &copy, error);
  if (copy.temp.empty()) return TransferResult::kFailed;
  RunTransferHook(TransferStep::kCopied, copy.temp);
  const Naming named = transfer.Name(copy.temp);
  if (named != Naming::kNamed) {
    ::unlink(copy.temp.c_str());
    if (named == Naming::kCrossDevice) SetError(error, "rename " + copy.temp + ": another file system");
    return named == Naming::kNotReplaced ? TransferResult::kNotReplaced : TransferResult::kFailed;
  }
  SyncFolderOf(destination);
  if (!move) return TransferResult::kDone;
  return RemoveMovedSource(destination, source, copy, error, kept);
}

bool FileCopy(const std::string& destination, const std::string& source, std::string* error) {
  return TransferFile(destination, source, false, {}, error) == TransferResult::kDone;
}

bool FileMove(const std::string& destination, const std::string& source, std::string* error) {
  return TransferFile(destination, source, true, {}, error) == TransferResult::kDone;
}

int64_t FileSizeByFind(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return 0;
  return static_cast<int64_t>(st.st_size);
}

bool FileSizeAndTime(const std::string& path, int64_t* size, time_t* lastWrite) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    if (size != nullptr) *size = 0;
    return false;
  }
  if (size != nullptr) *size = static_cast<int64_t>(st.st_size);
  if (lastWrite != nullptr) *lastWrite = st.st_mtime;
  return true;
}

bool CreateDirectoryPath(const std::string& path, bool create) {
  for (size_t i = 1; i < path.size(); ++i) {
    if (path[i] != '/') continue;
    std::string prefix = path.substr(0, i);
    if (prefix.back() == '.' || prefix.back() == '/') continue;  // "./", "../", "//"
    if (IsDirectory(prefix)) continue;
    if (!create) return false;
    if (::mkdir(prefix.c_str(), 0755) == 0) continue;
    if (errno != EEXIST) return false;
    if (IsDirectory(prefix)) continue;
    // Something that is no folder stands there: errno says what (a dangling or looping link,
    // else a file), not "exists".
    struct stat st;
    if (::stat(prefix.c_str(), &st) == 0) errno = ENOTDIR;
    return false;
  }
  return true;
}

bool FolderWritable(const std::string& folder, std::string* reason, int* error) {
  auto refuse = [&](int why) {
    if (reason != nullptr) *reason = std::strerror(why);
    if (error != nullptr) *error = why;
    return false;
  };
  std::string probe = folder.empty() ? std::string(".") : folder;
  while (probe.size() > 1 && probe.back() == '/') probe.pop_back();
  // Up to the nearest path that exists; the rest would be made by the first save.
  // ParentFolder ends at "." or "/", which exist.
  while (!PathExists(probe) && probe != "/" && probe != ".") probe = ParentFolder(probe);
  if (!IsDirectory(probe)) return refuse(ENOTDIR);
  // A temporary file's name: one left by a kill is swept as the others are.
  TempFile temp = CreateTempBeside(probe, "harlowen-probe", 0600);
  if (temp.fd < 0) return refuse(temp.errorNumber);
  ::close(temp.fd);
  ::unlink(temp.path.c_str());
  if (error != nullptr) *error = 0;
  return true;
}

namespace {

std::string TrashHome() {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && xdg[0] == '/')
    return std::string(xdg) + "/Trash";
  const char* home = std::getenv("HOME");
  return std::string(home != nullptr ? home : "") + "/.local/share/Trash";
}

// A path as a URL's path: bytes past ASCII (whatever the locale) and reserved ones percent-encoded.
std::string UrlEncodePath(const std::string& path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : path) {
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (alnum || (c != 0 && std::strchr("/-_.~!$&'()*+,;=:@", c) != nullptr)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string AbsolutePath(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  const std::string cwd = CurrentFolder();
  return cwd.empty() ? path : JoinPath(cwd, path);
}

// The top folder of the file system that holds `path`.
std::string MountTop(const std::string& path) {
  struct stat st;
  std::string dir = ParentFolder(path);
  if (::stat(dir.c_str(), &st) != 0) return "/";
  dev_t dev = st.st_dev;
  while (dir != "/") {
    std::string up = ParentFolder(dir);
    struct stat su;
    if (::stat(up.c_str(), &su) != 0 || su.st_dev != dev) break;
    dir = up;
  }
  return dir;
}

bool TrashInto(const std::string& trash, const std::string& absolute, std::string* error) {
  std::string files = trash + "/files";
  std::string info = trash + "/info";
  ::mkdir(trash.c_str(), 0700);
  ::mkdir(files.c_str(), 0700);
  ::mkdir(info.c_str(), 0700);
  std::string name(absolute.substr(absolute.rfind('/') + 1));
  time_t now = ::time(nullptr);
  struct tm tm;
  localtime_r(&now, &tm);
  char date[32];
  std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &tm);
  std::string record = "[Trash Info]\nPath=" + UrlEncodePath(absolute) + "\nDeletionDate=" + date + "\n";
  for (int n = 1; n < 100000; ++n) {
    std::string candidate = n == 1 ? name : name + "." + std::to_string(n);
    std::string infoPath = info + "/" + candidate + ".trashinfo";
    // The info file reserves the name.
    int fd = ::open(infoPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      SetError(error, Errno("create " + infoPath));
      return false;
    }
    bool ok = WriteAll(fd, record.data(), record.size()) && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    std::string target = files + "/" + candidate;
    if (ok && !FileExists(target) && ::rename(absolute.c_str(), target.c_str()) == 0) return true;
    int saved = errno;
    ::unlink(infoPath.c_str());
    if (ok && FileExists(target)) continue;
    errno = saved;
    SetError(error, Errno("move " + absolute + " to the trash"));
    return false;
  }
  SetError(error, "no free name in the trash for " + absolute);
  return false;
}

// A folder (not a link to one) that belongs to `uid`.
bool OwnFolder(const std::string& path, uid_t uid) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == uid;
}

// The trash folder at the top of another file system: the user's folder in a shared ".Trash"
// that is a real folder with the sticky bit (so nobody can take another's), else the user's own
// ".Trash-UID", which must not be a link or anyone else's. Empty with the reason when neither.
std::string TopTrashFolder(const std::string& top, std::string* error) {
  const uid_t uid = ::getuid();
  const std::string base = top == "/" ? "" : top;
  const std::string shared = base + "/.Trash";
  struct stat st;
  if (::lstat(shared.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) != 0) {
    const std::string mine = shared + "/" + std::to_string(uid);
    ::mkdir(mine.c_str(), 0700);
    if (OwnFolder(mine, uid)) return mine;
  }
  const std::string own = base + "/.Trash-" + std::to_string(uid);
  if (::mkdir(own.c_str(), 0700) != 0 && errno != EEXIST) {
    SetError(error, Errno("create " + own));
    return {};
  }
  if (!OwnFolder(own, uid)) {
    SetError(error, own + " is not a folder of this user's (or is a link); nothing is moved into it");
    return {};
  }
  return own;
}

}  // namespace

bool RecycleFile(const std::string& path, std::string* error) {
  if (path.size() >= 1023 || !FileExists(path)) {
    SetError(error, "cannot move " + path + " to the trash: it does not exist");
    return false;
  }
  std::string absolute = AbsolutePath(path);
  std::string home = TrashHome();
  CreateDirectoryPath(home + "/", true);
  struct stat sf, sh;
  if (::lstat(absolute.c_str(), &sf) == 0 && ::stat(home.c_str(), &sh) == 0 && sf.st_dev == sh.st_dev)
    return TrashInto(home, absolute, error);
  // Another file system: its own trash folder at its top, as desktops do.
  const std::string trash = TopTrashFolder(MountTop(absolute), error);
  return !trash.empty() && TrashInto(trash, absolute, error);
}

bool NukeFolder(const std::string& folder, bool recurse, bool recycle) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return false;
  bool ok = true;
  std::vector<std::string> names;
  while (dirent* e = ::readdir(dir)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
  }
  ::closedir(dir);
  for (const auto& name : names) {
    std::string path = JoinPath(folder, name);
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      if (!recurse) continue;
      ok = NukeFolder(path, true, recycle) && ok;
      ok = (::rmdir(path.c_str()) == 0) && ok;
    } else if (recycle) {
      ok = RecycleFile(path) && ok;
    } else {
      ok = (::unlink(path.c_str()) == 0) && ok;  // A link goes, its target stays.
    }
  }
  return ok;
}

bool OpenUrl(const std::string& target) {
  pid_t pid;
  const char* argv[] = {"xdg-open", target.c_str(), nullptr};
  if (::posix_spawnp(&pid, "xdg-open", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0)
    return false;
  // Usually xdg-open hands over to the desktop's handler and ends at once; with no program for
  // the target it ends with a failure within a fraction of a second, which the caller says. Where
  // it runs the handler itself it stays: taken as opened, and reaped off this thread.
  const auto verdictBy = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
  do {
    int status = 0;
    const pid_t ended = ::waitpid(pid, &status, WNOHANG);
    if (ended == pid) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (ended < 0) return true;  // reaped elsewhere: nothing more to learn
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  } while (std::chrono::steady_clock::now() < verdictBy);
  std::thread([pid] {
    int status;
    ::waitpid(pid, &status, 0);
  }).detach();
  return true;
}

bool OpenIfExists(const std::string& path) { return FileExists(path) && OpenUrl(path); }

std::string ProgramFolder() {
  char buf[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return ".";
  return ParentFolder(std::string(buf, static_cast<size_t>(n)));
}

namespace {
// file:// and the absolute path, percent-encoded.
std::string FileUrl(const std::string& path) {
  std::string absolute = path;
  if (absolute.empty() || absolute[0] != '/') absolute = JoinPath(CurrentFolder("/"), path);
  return "file://" + UrlEncodePath(absolute);
}
}  // namespace

bool ViewDocumentation(const std::string& name, const std::string& folder, bool quiet,
                       const std::function<void(const std::string&)>& showError,
                       const std::function<bool(const std::string&)>& open) {
  // "harlowen#config": the document "harlowen", opened at its section "config".
  const size_t hash = name.find('#');
  const std::string document = name.substr(0, hash);
  const std::string page = hash == std::string::npos ? std::string() : name.substr(hash + 1);
  const std::string found = FindDocumentation(document, folder);
  if (!found.empty()) {
    const std::string target = page.empty() ? found : FileUrl(found) + "#" + page;
    // The first one found is the manual; when it cannot be opened the opener has said why.
    return open ? open(target) : OpenUrl(target);
  }
  if (!quiet && showError) showError("Unable to find documentation");
  return false;
}

std::string FindDocumentation(const std::string& document, const std::string& folder,
                              const std::string& programFolder) {
  // Installed, the manuals sit in share/doc/harlowen beside the program's bin folder.
  const std::string installed = JoinPath(ParentFolder(programFolder), "share/doc/harlowen");
  for (const std::string& where : {folder, std::string(), programFolder, installed}) {
    for (const char* extension : {".html", ".htm"}) {
      const std::string candidate = JoinPath(where, document + extension);
      // Absolute, so that the path printed or opened still leads there from anywhere.
      if (FileExists(candidate)) return AbsolutePath(candidate);
    }
  }
  return {};
}

bool KeepDamagedFile(const std::string& path, std::string* error, std::string* keptAs) {
  const std::string kept = path + ".damaged";
  auto keep = [&](const std::string& name) {
    if (keptAs != nullptr) *keptAs = name;
    return true;
  };
  for (long n = 0; n < 10000; ++n) {
    const std::string name = n == 0 ? kept : NumberedFileName(kept, n);
    if (::link(path.c_str(), name.c_str()) == 0) return keep(name);
    if (errno == ENOENT && !FileExists(path)) return true;  // gone: nothing left to keep
    if (errno == EEXIST) {
      // Kept already, by a run that ended before the file was replaced.
      if (IsSameFile(name, path) || SameFileContents(name, path)) return keep(name);
      continue;
    }
    std::string why;
    if (FileCopy(name, path, &why)) return keep(name);
    if (FileExists(name)) {
      if (SameFileContents(name, path)) return keep(name);
      continue;
    }
    if (error != nullptr) *error = "could not keep " + path + " as " + name + ": " + why;
    return false;
  }
  if (error != nullptr) *error = "no free name to keep " + path + " as " + kept;
  return false;
}

}  // namespace harlowen
