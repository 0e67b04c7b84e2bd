#include "sorter/crc_table.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iterator>
#include <set>
#include <utility>
#include <vector>
#include <charconv>
#include <mutex>
#include <string_view>
#include <map>

#include "articles/checksum.h"
#include "platform/atomic_file.h"
#include "platform/file_utils.h"
#include "platform/line_reader.h"

namespace harlowen {

namespace {

struct Slot {
  CrcEntry entry;
  // Changes whenever the entry starts wanting another size or is replaced, so a checksum
  // computed for an older want is not stored over it.
  uint64_t ticket = 0;
};

struct Cache {
  std::mutex mutex;
  bool created = false;
  uint64_t nextTicket = 1;
  // Ordered by path in byte order, as crc.lst is: a load inserts at the end and a save
  // walks it without sorting.
  std::map<std::string, Slot, std::less<>> map;
  // Files whose load failed (and why), and files whose load passed over lines.
  std::map<std::string, std::string> unread;
  std::set<std::string> damaged;
};

// Far past the longest line a save writes: the numbers and a path the file system opens.
constexpr size_t kMaxCrcLine = size_t{64} << 10;

Cache& TheCache() {
  static Cache cache;
  return cache;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

template <typename T>
bool TakeNumber(std::string_view& rest, T* value) {
  auto [ptr, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), *value);
  if (ec != std::errc() || ptr == rest.data()) return false;
  rest.remove_prefix(static_cast<size_t>(ptr - rest.data()));
  // A number ends at a blank.
  if (rest.empty() || !IsBlank(rest.front())) return false;
  while (!rest.empty() && IsBlank(rest.front())) rest.remove_prefix(1);
  return true;
}

}  // namespace

bool CrcParseLine(std::string_view line, std::string* path, CrcEntry* entry) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  while (!line.empty() && IsBlank(line.front())) line.remove_prefix(1);
  int64_t first = 0, size = 0, valid = 0;
  uint32_t checksum = 0;
  if (!TakeNumber(line, &first) || !TakeNumber(line, &size) || !TakeNumber(line, &checksum) ||
      !TakeNumber(line, &valid)) {
    return false;
  }
  if ((valid != 0 && valid != 1) || line.empty() || line.find('\0') != std::string_view::npos) return false;
  path->assign(line);
  entry->size = size;
  entry->checksum = checksum;
  entry->valid = valid == 1;
  return true;
}

bool CrcTableInit() {
  Cache& c = TheCache();
  std::lock_guard lock(c.mutex);
  if (c.created) return false;
  c.created = true;
  return true;
}

bool CrcTableLoad(const std::string& fileName) {
  Cache& c = TheCache();
  {
    std::lock_guard lock(c.mutex);
    c.unread.erase(fileName);
    c.damaged.erase(fileName);
  }
  const int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno != ENOENT) {
      std::lock_guard lock(c.mutex);
      c.unread[fileName] = std::strerror(errno);
    }
    return false;
  }
  // Read outside the cache's lock: viewers ask it meanwhile.
  std::vector<std::pair<std::string, CrcEntry>> read;
  BoundedLineReader reader(fd, kMaxCrcLine);
  BoundedLineReader::Result result;
  int64_t passedOver = 0;
  std::string path;
  CrcEntry entry;
  while ((result = reader.Next()) == BoundedLineReader::Result::kLine ||
         result == BoundedLineReader::Result::kTooLong) {
    if (result == BoundedLineReader::Result::kTooLong) {
      ++passedOver;
    } else if (CrcParseLine(reader.Line(), &path, &entry)) {
      read.emplace_back(path, entry);
    } else if (reader.Line().find_first_not_of(" \t\r") != std::string_view::npos) {
      ++passedOver;
    }
  }
  ::close(fd);
  std::lock_guard lock(c.mutex);
  if (result == BoundedLineReader::Result::kError) {
    c.unread[fileName] = std::strerror(reader.Error());
    return false;
  }
  for (auto& [readPath, readEntry] : read) {
    // A sorted file goes in at the end in constant time.
    auto hint = c.map.end();
    if (!c.map.empty() && std::prev(hint)->first >= readPath) hint = c.map.lower_bound(readPath);
    if (hint == c.map.end() || hint->first != readPath) hint = c.map.emplace_hint(hint, std::move(readPath), Slot{});
    hint->second.entry = readEntry;
    hint->second.ticket = c.nextTicket++;
  }
  if (passedOver > 0) c.damaged.insert(fileName);
  return true;
}

bool CrcTableSave(const std::string& fileName, std::string* error) {
  std::string text;
  {
    Cache& c = TheCache();
    std::lock_guard lock(c.mutex);
    text.reserve(c.map.size() * 64);
    char number[64];
    for (const auto& [path, slot] : c.map) {
      // A line end inside the path would split the line.
      if (path.find_first_of("\r\n") != std::string::npos) continue;
      const CrcEntry& e = slot.entry;
      text += "0 ";
      text.append(number, std::to_chars(number, number + sizeof number, e.size).ptr);
      text += ' ';
      text.append(number, std::to_chars(number, number + sizeof number, e.checksum).ptr);
      text += e.valid ? " 1 " : " 0 ";
      text += path;
      text += '\n';
    }
  }
  {
    // Never over a file that could not be read; the lines a load passed over are kept in a
    // copy of the file as it was before anything replaces it.
    Cache& c = TheCache();
    std::lock_guard lock(c.mutex);
    if (auto it = c.unread.find(fileName); it != c.unread.end()) {
      if (error != nullptr) *error = fileName + " could not be read (" + it->second + "); it is left as it is";
      return false;
    }
    if (c.damaged.count(fileName) != 0) {
      if (!KeepDamagedFile(fileName, error)) return false;
      c.damaged.erase(fileName);
    }
  }
  return WriteFileAtomic(fileName, text, 0644, error);
}

bool CrcTableGetCrc(const std::string& path, uint32_t* checksum, int64_t* size) {
  *checksum = 0;
  if (*size == -1 && !FileSizeAndTime(path, size, nullptr)) {
    *size = -1;
    return false;
  }
  Cache& c = TheCache();
  uint64_t ticket = 0;
  {
    std::lock_guard lock(c.mutex);
    auto it = c.map.find(path);
    if (it != c.map.end() && it->second.entry.size == *size && it->second.entry.valid) {
      *checksum = it->second.entry.checksum;
      return true;
    }
    if (it == c.map.end()) {
      it = c.map.emplace(path, Slot{}).first;
      it->second.entry.size = *size;
      it->second.ticket = c.nextTicket++;
    } else if (it->second.entry.size != *size) {
      it->second.entry.size = *size;
      it->second.entry.valid = false;
      it->second.ticket = c.nextTicket++;
    }
    ticket = it->second.ticket;
  }
  // Reading the file may take long: others use the cache meanwhile.
  uint32_t crc = 0;
  const bool ok = CrcFileChecked(path, &crc);
  std::lock_guard lock(c.mutex);
  auto it = c.map.find(path);
  // Forgotten, or wanting another size since: leave it as it is now.
  if (it == c.map.end() || it->second.ticket != ticket) {
    if (ok) *checksum = crc;
    return ok;
  }
  if (!ok) {
    c.map.erase(it);
    return false;
  }
  it->second.entry.checksum = crc;
  it->second.entry.valid = true;
  *checksum = crc;
  return true;
}

void CrcTableForget(const std::string& path) {
  if (path.empty()) return;
  Cache& c = TheCache();
  std::lock_guard lock(c.mutex);
  c.map.erase(path);
}

size_t CrcTableEntryCount() {
  Cache& c = TheCache();
  std::lock_guard lock(c.mutex);
  return c.map.size();
}

bool CrcTableLookup(const std::string& path, CrcEntry* entry) {
  Cache& c = TheCache();
  std::lock_guard lock(c.mutex);
  auto it = c.map.find(path);
  if (it == c.map.end()) return false;
  *entry = it->second.entry;
  return true;
}

void CrcTableClear() {
  Cache& c = TheCache();
  std::lock_guard lock(c.mutex);
  c.map.clear();
  c.unread.clear();
  c.damaged.clear();
}

}  // namespace harlowen
