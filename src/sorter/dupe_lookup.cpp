#include "sorter/dupe_lookup.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/ascii.h"
#include "platform/file_utils.h"
#include "sorter/category_table.h"
#include "sorter/crc_table.h"

namespace harlowen {

namespace {

std::atomic<int64_t> gIndexedFiles{0};
std::atomic<int64_t> gHolds{0};
std::atomic<int64_t> gLongestHold{0};
std::atomic<int64_t> gTotalHold{0};
std::atomic<int64_t> gLongHolds{0};

// The category lock, with how long it was held recorded.
class TimedCatLock {
 public:
  TimedCatLock() {
    CatLock();
    start_ = std::chrono::steady_clock::now();
  }
  ~TimedCatLock() {
    const int64_t held =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start_).count();
    CatUnlock();
    gHolds.fetch_add(1, std::memory_order_relaxed);
    gTotalHold.fetch_add(held, std::memory_order_relaxed);
    if (held > 1000000) gLongHolds.fetch_add(1, std::memory_order_relaxed);
    int64_t longest = gLongestHold.load(std::memory_order_relaxed);
    while (held > longest && !gLongestHold.compare_exchange_weak(longest, held, std::memory_order_relaxed)) {
    }
  }
  TimedCatLock(const TimedCatLock&) = delete;
  TimedCatLock& operator=(const TimedCatLock&) = delete;

 private:
  std::chrono::steady_clock::time_point start_;
};

// A live category's fields, valid while the category lock is held.
struct LiveCategory {
  const std::string* bank = nullptr;
  const std::string* name = nullptr;
  const std::string* folder = nullptr;
  CategoryIndexes* indexes = nullptr;
  uint64_t serial = 0;
};

// Under the category lock.
bool LiveCategoryAt(int slot, LiveCategory* out) {
  CategoryRecord* record = CatLiveRecord(slot);
  if (record == nullptr) return false;
  *out = {&record->bank, &record->name, &record->path, &record->indexes, record->serial};
  return true;
}

// Only absolute folders are scanned: a path from a Windows .cat ("C:\...") names nothing here.
bool Scannable(const std::string& folder) { return !folder.empty() && folder[0] == '/'; }

// Byte order of the two names lower-cased: <0, 0 or >0.
int CompareNoCase(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const auto ca = static_cast<unsigned char>(ToLowerAscii(a[i]));
    const auto cb = static_cast<unsigned char>(ToLowerAscii(b[i]));
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// Enters one file into the slot, unless the slot no longer holds the category it held when the
// folder was read (`serial`): answers false then.
bool EnterFile(int slot, uint64_t serial, const std::string& name, const struct stat& st) {
  TimedCatLock lock;
  LiveCategory category;
  if (!LiveCategoryAt(slot, &category) || category.serial != serial) return false;
  category.indexes->Enter(name, static_cast<int64_t>(st.st_size), static_cast<int64_t>(st.st_mtime));
  gIndexedFiles.fetch_add(1, std::memory_order_relaxed);
  return true;
}

}  // namespace

int64_t CatIndexedFiles() { return gIndexedFiles.load(std::memory_order_relaxed); }
void CatResetIndexedFiles() { gIndexedFiles.store(0, std::memory_order_relaxed); }
CatLockHoldStats CatLockHolds() {
  return {gHolds.load(std::memory_order_relaxed), gLongestHold.load(std::memory_order_relaxed),
          gTotalHold.load(std::memory_order_relaxed), gLongHolds.load(std::memory_order_relaxed)};
}

void CatResetLockHolds() {
  gHolds.store(0, std::memory_order_relaxed);
  gLongestHold.store(0, std::memory_order_relaxed);
  gTotalHold.store(0, std::memory_order_relaxed);
  gLongHolds.store(0, std::memory_order_relaxed);
}

int64_t CatScanFolder(int slot, const std::atomic<bool>* stop) {
  std::string folder;
  uint64_t serial = 0;
  size_t byNameCapacity = 0;
  size_t bySizeCapacity = 0;
  {
    TimedCatLock lock;
    LiveCategory category;
    if (!LiveCategoryAt(slot, &category)) return 0;
    folder = *category.folder;
    serial = category.serial;
    // Capacities, not sizes: a scan stopped part way leaves tables that hold only what it reached.
    byNameCapacity = std::max(category.indexes->byName.size(), category.indexes->byName.bucket_count());
    bySizeCapacity = std::max(category.indexes->bySize.size(), category.indexes->bySize.bucket_count());
  }
  // The new tables are made large enough for the folder's names before the lock is taken: a
  // table of 10^5 entries growing while a file goes in holds it for milliseconds.
  DIR* dir = Scannable(folder) ? ::opendir(folder.c_str()) : nullptr;
  size_t names = 0;
  if (dir != nullptr) {
    while (::readdir(dir) != nullptr) ++names;
    ::rewinddir(dir);
  }
  CategoryIndexes fresh;
  fresh.byName.reserve(std::max(names, byNameCapacity));
  fresh.bySize.reserve(std::max(names, bySizeCapacity));
  {
    // The old entries are taken out under the lock and freed after it: freeing 10^5 of them
    // would hold it for milliseconds.
    CategoryIndexes old;
    TimedCatLock lock;
    LiveCategory category;
    if (!LiveCategoryAt(slot, &category) || category.serial != serial) {
      if (dir != nullptr) ::closedir(dir);
      return 0;
    }
    std::swap(old, *category.indexes);
    std::swap(fresh, *category.indexes);
  }
  if (dir == nullptr) return 0;
  const int dirFd = ::dirfd(dir);
  int64_t entered = 0;
  while (stop == nullptr || !stop->load(std::memory_order_relaxed)) {
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) break;
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    // Links count as what they point at; folders and other kinds are no pictures.
    struct stat st;
    if (::fstatat(dirFd, name.c_str(), &st, 0) != 0 || !S_ISREG(st.st_mode)) continue;
    if (!EnterFile(slot, serial, name, st)) break;
    ++entered;
  }
  ::closedir(dir);
  return entered;
}

bool CatIndexOneFile(int slot, const std::string& name) {
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) return false;
  std::string folder;
  uint64_t serial = 0;
  {
    TimedCatLock lock;
    LiveCategory category;
    if (!LiveCategoryAt(slot, &category)) return false;
    folder = *category.folder;
    serial = category.serial;
  }
  if (!Scannable(folder)) return false;
  struct stat st;
  if (::stat(JoinPath(folder, name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  return EnterFile(slot, serial, name, st);
}

bool CatFindDupes(DupeList& result, const std::string& path, const ViewerOptions& options, const std::string& bank,
                  const std::string& category, int flags) {
  result.Clear();
  struct stat self;
  const bool selfKnown = ::stat(path.c_str(), &self) == 0;
  const bool selfIsFile = selfKnown && S_ISREG(self.st_mode);
  const int64_t selfSize = selfIsFile ? static_cast<int64_t>(self.st_size) : 0;
  const std::string key = NameKey(PathFileName(path));

  // The candidates are copied under the lock, one category at a time; every file is opened and
  // read after it is released.
  struct Candidate {
    int32_t slot;
    size_t folder;  // in `folders`
    std::string name;
    int64_t indexedSize;
  };
  std::vector<std::string> folders;
  std::vector<Candidate> byName;
  std::vector<Candidate> bySize;
  // A file found by name is a Same Name or a Duplicate, one found by size a Same Size or Same
  // Contents: the candidates of kinds none of which are wanted are neither copied nor read.
  const bool wantByName = options.dupesamename != 0 || options.dupeexactname != 0;
  const bool wantBySize = selfSize > 0 && (options.dupesamesize != 0 || options.dupeexactsize != 0);
  for (int slot = 0;; ++slot) {
    TimedCatLock lock;
    if (slot >= CatCount()) break;
    LiveCategory live;
    if (!LiveCategoryAt(slot, &live)) continue;
    if (!bank.empty() && *live.bank != bank) continue;
    if (!category.empty() && *live.name != category) continue;
    const auto named = wantByName ? live.indexes->byName.find(key) : live.indexes->byName.end();
    const auto sized = wantBySize ? live.indexes->bySize.find(selfSize) : live.indexes->bySize.end();
    const bool anyNamed = named != live.indexes->byName.end();
    const bool anySized = sized != live.indexes->bySize.end();
    if (!anyNamed && !anySized) continue;
    folders.push_back(*live.folder);
    const size_t folder = folders.size() - 1;
    const int32_t s = slot;
    if (anyNamed) {
      for (const IndexedFile& f : named->second) byName.push_back({s, folder, f.name, f.size});
    }
    if (anySized) {
      // Newest first.
      for (auto f = sized->second.rbegin(); f != sized->second.rend(); ++f) {
        bySize.push_back({s, folder, f->name, f->size});
      }
    }
  }

  const bool cachedOnly = (flags & kDupesCachedOnly) != 0;
  bool unfinished = false;
  // Through the cache, or (cachedOnly) only what it already holds for that size.
  auto crcOf = [&](const std::string& file, int64_t size, uint32_t* crc) {
    if (!cachedOnly) return CrcTableGetCrc(file, crc, &size);
    CrcEntry cached;
    if (!CrcTableLookup(file, &cached) || !cached.valid || cached.size != size) {
      unfinished = true;
      return false;
    }
    *crc = cached.checksum;
    return true;
  };
  bool selfCrcTried = false;
  bool selfCrcKnown = false;
  uint32_t selfCrc = 0;
  auto check = [&](const Candidate& c, DupeKind kind) {
    if (unfinished) return;
    DupeEntry entry;
    entry.path = JoinPath(folders[c.folder], c.name);
    struct stat st;
    if (::stat(entry.path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
    const bool isSelf = selfKnown && st.st_dev == self.st_dev && st.st_ino == self.st_ino;
    if (isSelf && (flags & kDupesKeepSelf) == 0) return;
    if (result.Contains(st.st_dev, st.st_ino)) return;
    entry.size = static_cast<int64_t>(st.st_size);
    // A file whose size changed since it was indexed keeps the kind it was found as.
    if (entry.size == c.indexedSize) {
      if (!selfCrcTried && selfIsFile) {
        selfCrcTried = true;
        selfCrcKnown = crcOf(path, selfSize, &selfCrc);
      }
      uint32_t crc = 0;
      if (selfCrcKnown && crcOf(entry.path, entry.size, &crc) && crc == selfCrc) {
        kind = kind == DupeKind::kSameName ? DupeKind::kDuplicate : DupeKind::kSameContents;
      }
      if (unfinished) return;
    }
    const bool keep = (kind == DupeKind::kSameSize && options.dupesamesize != 0) ||
                      (kind == DupeKind::kSameName && options.dupesamename != 0) ||
                      (kind == DupeKind::kDuplicate && options.dupeexactname != 0) ||
                      (kind == DupeKind::kSameContents && options.dupeexactsize != 0);
    if (!keep) return;
    entry.category = c.slot;
    entry.writeTime = static_cast<int64_t>(st.st_mtime);
    entry.kind = kind;
    entry.device = st.st_dev;
    entry.inode = st.st_ino;
    result.Add(std::move(entry));
  };
  for (const Candidate& c : byName) check(c, DupeKind::kSameName);
  for (const Candidate& c : bySize) check(c, DupeKind::kSameSize);
  if (unfinished) result.Clear();
  return !unfinished;
}

std::string_view PathFileName(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool CompareDupeRecords(const DupeEntry& a, const DupeEntry& b) {
  if (a.kind != b.kind) return static_cast<int32_t>(a.kind) < static_cast<int32_t>(b.kind);
  const int byName = CompareNoCase(PathFileName(a.path), PathFileName(b.path));
  if (byName != 0) return byName < 0;
  return a.path < b.path;
}

}  // namespace harlowen
