#pragma once
// A category's two indexes of its folder: by lower-cased file name and by file size. The
// category table holds one per slot; the scans fill them and the duplicate lookup reads them,
// always under the category lock.
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace harlowen {

struct IndexedFile {
  std::string name;       // the real name, letter case kept
  std::int64_t size = 0;  // as indexed; the lookup compares it with the current size
  std::int64_t writeTime = 0;
};

struct CategoryIndexes {
  // Key: the name lower-cased (ASCII); the real names under that key.
  std::unordered_map<std::string, std::vector<IndexedFile>> byName;
  // Key: the size; its files in the order entered, so read from the back for newest first.
  // Empty files are not entered here. A file entered again under a new size stays under its
  // old one too until the next full scan.
  std::unordered_map<std::int64_t, std::vector<IndexedFile>> bySize;

  void Clear() {
    byName.clear();
    bySize.clear();
  }
  bool Empty() const { return byName.empty() && bySize.empty(); }

  // Enters one file under its real name: a name entered again updates its entry, and is added
  // under its size unless it is already there.
  void Enter(const std::string& name, std::int64_t size, std::int64_t writeTime);
};

// The name index's key: the name with ASCII letters lower-cased.
std::string NameKey(std::string_view name);

}  // namespace harlowen
