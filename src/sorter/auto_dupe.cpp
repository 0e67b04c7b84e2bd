/*
 * Scans a list of files on a worker thread, asks a lookup for each file's candidate duplicates,
 * and keeps one candidate whose bytes match. Execute walks the sorted paths and calls the lookup
 * and then ChooseDuplicate for each one. It hands progress and the final list to the window
 * through Post, which queues work on the bridge and runs it only while the shared link still has a
 * view. Stop sets a flag that the loop checks between files.
 */
#include "sorter/auto_dupe.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "platform/file_utils.h"
#include "platform/ui_bridge.h"
#include "sorter/dupe_lookup.h"

namespace harlowen {

namespace {

struct FileKey {
  dev_t device = 0;
  ino_t inode = 0;
  bool ok = false;
  // A key whose stat failed equals nothing, not even itself, so an unreadable folder is never
  // taken for the searched file's folder.
  bool operator==(const FileKey& o) const { return ok && o.ok && device == o.device && inode == o.inode; }
};

FileKey KeyOf(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return {};
  return {st.st_dev, st.st_ino, true};
}

bool ReadFull(int fd, char* buffer, size_t size, size_t& got) {
  got = 0;
  while (got < size) {
    const ssize_t n = ::read(fd, buffer + got, size - got);
    // An interrupted read is retried. A zero-byte read means end of file, so a true return with
    // got below size means the file ran out before the buffer filled.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

bool SameFileBytes(const std::string& a, const std::string& b) {
  const int fa = ::open(a.c_str(), O_RDONLY | O_CLOEXEC);
  if (fa < 0) return false;
  const int fb = ::open(b.c_str(), O_RDONLY | O_CLOEXEC);
  if (fb < 0) {
    ::close(fa);
    return false;
  }
  bool same = false;
  struct stat sa, sb;
  // Only two regular files of equal size are compared, and two empty files count as the same.
  if (::fstat(fa, &sa) == 0 && ::fstat(fb, &sb) == 0 && S_ISREG(sa.st_mode) && S_ISREG(sb.st_mode) &&
      sa.st_size == sb.st_size) {
    std::vector<char> ba(1 << 16), bb(1 << 16);
    same = true;
    while (true) {
      size_t na = 0, nb = 0;
      if (!ReadFull(fa, ba.data(), ba.size(), na) || !ReadFull(fb, bb.data(), bb.size(), nb) || na != nb ||
          std::memcmp(ba.data(), bb.data(), na) != 0) {
        same = false;
        break;
      }
      // A short read means both files ended together. A file of exactly 65536 bytes needs one more
      // round, which reads 0 bytes from each.
      if (na < ba.size()) break;
    }
  }
  ::close(fa);
  ::close(fb);
  return same;
}

TThreadAutoDupe::Lookup TThreadAutoDupe::Categories(const ViewerOptions& options, std::string bank,
                                                    std::string category) {
  // The user's Dup Checker switches decide which kinds are looked for.
  return [own = options, bank = std::move(bank), category = std::move(category)](DupeList& result,
                                                                                 const std::string& path) {
    CatFindDupes(result, path, own, bank, category, 0);
  };
}

TThreadAutoDupe::TThreadAutoDupe(UiBridge& bridge, std::shared_ptr<AutoDupeLink> link,
                                 std::vector<std::string> paths, Lookup lookup)
    : bridge_(bridge), link_(std::move(link)), paths_(std::move(paths)), lookup_(std::move(lookup)) {}

TThreadAutoDupe::~TThreadAutoDupe() {
  // Join comes after Stop so that the thread, which runs Execute on this object, finishes before
  // the members go.
  Stop();
  Join();
}

void TThreadAutoDupe::Start() {
  if (thread_.joinable()) return;
  thread_ = std::thread([this] { Execute(); });
}

void TThreadAutoDupe::Join() {
  if (thread_.joinable()) thread_.join();
}

void TThreadAutoDupe::Post(std::function<void(AutoDupeView&)> fn) {
  // The shared link is captured rather than this, so a call still queued after the object is gone
  // finds the link and does nothing once the view has detached.
  bridge_.Post([link = link_, fn = std::move(fn)] {
    if (AutoDupeView* view = link->View()) fn(*view);
  });
}

bool TThreadAutoDupe::ChooseDuplicate(const std::string& path, DupeList& found, DupeEntry& chosen) {
  found.Sort(CompareDupeRecords);
  const FileKey folder = KeyOf(ParentFolder(path));
  const std::string_view name = PathFileName(path);
  const DupeEntry* other = nullptr;
  const DupeEntry* same = nullptr;
  for (const DupeEntry& candidate : found.Entries()) {
    if (candidate.kind != DupeKind::kDuplicate && candidate.kind != DupeKind::kSameContents) continue;
    if (KeyOf(ParentFolder(candidate.path)) == folder) {
      const std::string_view theirs = PathFileName(candidate.path);
      // Of two equal copies in one folder, only one lists the other. The check of b.jpg lists
      // a.jpg, and photo1.jpg (10 characters) lists photo.jpg (9).
      if (name.size() > theirs.size() || (name.size() == theirs.size() && name >= theirs)) {
        if (SameFileBytes(path, candidate.path)) same = &candidate;
      }
    } else if (SameFileBytes(path, candidate.path)) {
      other = &candidate;
    }
  }
  // Each match overwrites the previous one, so within each group the last in sort order wins.
  const DupeEntry* pick = other != nullptr ? other : same;
  if (pick == nullptr) return false;
  chosen = *pick;
  return true;
}

void TThreadAutoDupe::Execute() {
  std::sort(paths_.begin(), paths_.end());
  std::vector<AutoDupeResult> results;
  int64_t examined = 0;
  DupeList found;
  for (const std::string& path : paths_) {
    if (stop_.load()) break;
    found.Clear();
    lookup_(found, path);
    DupeEntry chosen;
    if (!found.Empty() && ChooseDuplicate(path, found, chosen)) results.push_back({path, std::move(chosen)});
    ++examined;
    // Progress goes out only on every tenth file: 10, 20, and so on.
    if (examined % 10 == 0) Post([examined](AutoDupeView& view) { view.ShowProgress(examined); });
  }
  // This is sent after the loop, also after Stop, so the final count shows even when it is not a
  // multiple of 10.
  Post([examined](AutoDupeView& view) { view.ShowProgress(examined); });
  Post([results = std::move(results), examined](AutoDupeView& view) mutable {
    view.ScanFinished(std::move(results), examined);
  });
}

}  // namespace harlowen
