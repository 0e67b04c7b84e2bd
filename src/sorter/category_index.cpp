/*
 * Keeps a category's two file indexes current one file at a time. Enter updates or adds the name
 * entry, then files the name under its size without listing it twice in one size bucket.
 */
#include "sorter/category_index.h"

#include <algorithm>

#include "articles/string_helpers.h"

namespace harlowen {

std::string NameKey(std::string_view name) { return StrLowerCopy(name); }

void CategoryIndexes::Enter(const std::string& name, std::int64_t size, std::int64_t writeTime) {
  std::vector<IndexedFile>& sameKey = byName[NameKey(name)];
  auto entry = std::find_if(sameKey.begin(), sameKey.end(), [&](const IndexedFile& f) { return f.name == name; });
  const bool known = entry != sameKey.end();
  if (known) {
    entry->size = size;
    entry->writeTime = writeTime;
  } else {
    sameKey.push_back({name, size, writeTime});
  }
  // Sizes of zero or below stay out of the size index.
  if (size <= 0) return;
  std::vector<IndexedFile>& sameSize = bySize[size];
  // Only a name already known can be in this bucket, so a new name is appended without searching.
  if (known) {
    // Back to a size it was entered under before: that record is brought up to date.
    auto listed = std::find_if(sameSize.begin(), sameSize.end(), [&](const IndexedFile& f) { return f.name == name; });
    if (listed != sameSize.end()) {
      listed->writeTime = writeTime;
      return;
    }
  }
  sameSize.push_back({name, size, writeTime});
}

}  // namespace harlowen
