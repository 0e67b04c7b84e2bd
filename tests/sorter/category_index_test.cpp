/*
 * Checks how CategoryIndexes files entries by name and by size as one name is entered again with
 * new sizes and write times, and how CompareDupeRecords orders duplicate entries. The table cases
 * enter files into a fresh index, then compare the list under one name key and one size key,
 * written as "name:size" strings, along with the number of size keys. The order test checks every
 * pair against a listed order, then sorts a scrambled copy back into that order.
 */
#include "sorter/category_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "sorter/dupe_lookup.h"

namespace harlowen {
namespace {

// One call to Enter: a name, a size in bytes and a write time, passed as they are.
struct Entered {
  std::string name;
  int64_t size;
  int64_t writeTime;
};

// "name:size" of each file, in index order.
std::vector<std::string> Listed(const std::vector<IndexedFile>& files) {
  std::vector<std::string> out;
  for (const IndexedFile& f : files) out.push_back(f.name + ":" + std::to_string(f.size));
  return out;
}

TEST(CategoryIndexTest, EnteringFiles) {
  // nameKey and size pick which list of byName and which list of bySize to compare; sizeKeys is
  // the expected number of distinct sizes in bySize.
  struct Case {
    const char* what;
    std::vector<Entered> entered;
    std::string nameKey;
    std::vector<std::string> byName;
    int64_t size;
    std::vector<std::string> bySize;
    size_t sizeKeys;
  };
  const Case cases[] = {
      {"empty file: name index only", {{"empty.jpg", 0, 1}}, "empty.jpg", {"empty.jpg:0"}, 0, {}, 0},
      {"same size: files in the order entered",
       {{"a.jpg", 10, 1}, {"b.jpg", 10, 2}, {"c.jpg", 10, 3}}, "b.jpg", {"b.jpg:10"}, 10,
       {"a.jpg:10", "b.jpg:10", "c.jpg:10"}, 1},
      {"letter case kept, one key", {{"A.JPG", 5, 1}, {"a.jpg", 6, 2}}, "a.jpg", {"A.JPG:5", "a.jpg:6"}, 5,
       {"A.JPG:5"}, 2},
      {"entered again, same size: updated in place", {{"a.jpg", 10, 1}, {"a.jpg", 10, 9}}, "a.jpg",
       {"a.jpg:10"}, 10, {"a.jpg:10"}, 1},
      {"entered again, new size: the old size keeps it", {{"a.jpg", 10, 1}, {"a.jpg", 20, 2}}, "a.jpg",
       {"a.jpg:20"}, 10, {"a.jpg:10"}, 2},
      {"back to an earlier size: listed there once", {{"a.jpg", 10, 1}, {"a.jpg", 20, 2}, {"a.jpg", 10, 3}},
       "a.jpg", {"a.jpg:10"}, 10, {"a.jpg:10"}, 2},
      {"emptied and filled again", {{"a.jpg", 10, 1}, {"a.jpg", 0, 2}, {"a.jpg", 10, 3}}, "a.jpg",
       {"a.jpg:10"}, 10, {"a.jpg:10"}, 1},
      {"wildcard characters are plain name bytes", {{"*?.jpg", 3, 1}}, "*?.jpg", {"*?.jpg:3"}, 3,
       {"*?.jpg:3"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CategoryIndexes indexes;
    for (const Entered& e : c.entered) indexes.Enter(e.name, e.size, e.writeTime);
    EXPECT_EQ(Listed(indexes.byName[c.nameKey]), c.byName);
    EXPECT_EQ(indexes.bySize.size(), c.sizeKeys);
    // The lookup runs only when a size key is expected. The empty-file case has none, and size 0
    // must stay absent for the check below.
    if (c.sizeKeys > 0) {
      EXPECT_EQ(Listed(indexes.bySize[c.size]), c.bySize);
    }
    // Size 0 is never a key, even for a file that was emptied and then filled again. An empty file
    // goes into the name index only.
    EXPECT_EQ(indexes.bySize.count(0), 0u);
  }
}

// Tracing sizes 10, 20, 10: the name entry and the size-10 entry both take write time 3. The
// size-20 entry is left behind when the size changes back, so it keeps write time 2.
TEST(CategoryIndexTest, EnteredAgainKeepsTheNewestWriteTime) {
  CategoryIndexes indexes;
  indexes.Enter("a.jpg", 10, 1);
  indexes.Enter("a.jpg", 20, 2);
  indexes.Enter("a.jpg", 10, 3);
  EXPECT_EQ(indexes.byName["a.jpg"][0].writeTime, 3);
  EXPECT_EQ(indexes.bySize[10][0].writeTime, 3);
  EXPECT_EQ(indexes.bySize[20][0].writeTime, 2);
  indexes.Clear();
  EXPECT_TRUE(indexes.Empty());
}

TEST(CompareDupeRecordsTest, KindThenNameWithoutCaseThenPath) {
  auto entry = [](DupeKind kind, const char* path) {
    DupeEntry e;
    e.kind = kind;
    e.path = path;
    return e;
  };
  // Already in the expected order.
  const std::vector<DupeEntry> ordered = {
      entry(DupeKind::kDuplicate, "/z/b.jpg"),
      entry(DupeKind::kSameContents, "/a/_.jpg"),  // '_' (0x5F) before 'a', though after 'B' raw
      entry(DupeKind::kSameContents, "/a/a.jpg"),
      entry(DupeKind::kSameContents, "/b/A.jpg"),  // same name without case: by path
      entry(DupeKind::kSameContents, "/b/a.jpg"),
      entry(DupeKind::kSameContents, "/a/B.jpg"),  // "b" after "a" although 'B' < 'a'
      entry(DupeKind::kSameName, "/a/\xC3\xA9.jpg"),  // bytes above 0x7F after ASCII
      entry(DupeKind::kSameName, "/b/\xC3\xA9.jpg"),
      entry(DupeKind::kSameSize, "/a/a.jpg"),
  };
  // Every ordered pair is checked, including an entry against itself. The comparator must
  // therefore be a strict order: true only when i is before j.
  for (size_t i = 0; i < ordered.size(); ++i) {
    for (size_t j = 0; j < ordered.size(); ++j) {
      EXPECT_EQ(CompareDupeRecords(ordered[i], ordered[j]), i < j) << ordered[i].path << " / " << ordered[j].path;
    }
  }
  // Reversed and then rotated by four, the copy starts with the entry at index 4. A sort that kept
  // or reversed its input would fail.
  std::vector<DupeEntry> shuffled(ordered.rbegin(), ordered.rend());
  std::rotate(shuffled.begin(), shuffled.begin() + 4, shuffled.end());
  std::sort(shuffled.begin(), shuffled.end(), CompareDupeRecords);
  for (size_t i = 0; i < ordered.size(); ++i) EXPECT_EQ(shuffled[i].path, ordered[i].path);
}

}  // namespace
}  // namespace harlowen
