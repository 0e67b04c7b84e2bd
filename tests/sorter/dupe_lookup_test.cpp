/*
 * Tests duplicate lookup over categories. Each category folder is scanned into a by-name index and
 * a by-size index. CatFindDupes then compares a looked-up file with the indexed files and labels
 * each match Duplicate, Same Contents, Same Name or Same Size, filtered by ViewerOptions, bank,
 * category and flags. The fixture resets the category table and the checksum cache and registers
 * three categories over subfolders of a temporary folder. Its Find helper turns sorted results
 * into "<kind> <relative path>" strings. Further tests cover the cached-only mode, one-file
 * reindexing, scan counts, and the background scan thread stopping partway through a scan.
 */
#include "sorter/dupe_lookup.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/file_utils.h"
#include "sorter/all_scan.h"
#include "sorter/category_table.h"
#include "sorter/crc_table.h"
#include "support/eventually.h"
#include "support/temp_dir.h"
#include "platform/ui_bridge.h"

namespace harlowen {
namespace {

// Three categories: "one" and "two" of bank "b1", "three" of bank "b2"; the looked-up files
// lie in "new", outside them.
class DupeLookupTest : public ::testing::Test {
 protected:
  // The checksum cache is cleared as well, because lookups fill it and several tests count its
  // entries. "new" is created but never registered, so the looked-up files lie outside every
  // category.
  void SetUp() override {
    CatInit();
    CrcTableInit();
    CrcTableClear();
    ResetCategories();
    for (const char* folder : {"one", "two", "three", "new"}) ::mkdir(dir_.File(folder).c_str(), 0755);
    one_ = Add("b1", "one");
    two_ = Add("b1", "two");
    three_ = Add("b2", "three");
  }
  void TearDown() override {
    ResetCategories();
    CrcTableClear();
  }
  static void ResetCategories() { CatReset(); }
  // The folder defaults to the category name and is passed with a trailing slash. The return value
  // is the category's slot.
  int Add(const std::string& bank, const std::string& name, std::string folder = "") {
    if (folder.empty()) folder = name;
    return CatAdd(bank, name, dir_.File(folder) + "/", 0, 0);
  }
  void Write(const std::string& relative, const std::string& bytes) { dir_.Write(relative, bytes); }
  // The count is read under the category lock, and then each slot from 0 to count-1 is scanned in
  // turn.
  void ScanAll() {
    CatLock();
    const int count = CatCount();
    CatUnlock();
    for (int slot = 0; slot < count; ++slot) CatScanFolder(slot);
  }
  // "<kind> <path below the temporary folder>", in result order.
  std::vector<std::string> Find(const std::string& relative, const ViewerOptions& options, const std::string& bank = "",
                                const std::string& category = "", int flags = 0) {
    // Sorting with CompareDupeRecords makes the order fixed. Each path is checked to lie under the
    // temporary folder before its prefix is cut off with substr.
    DupeList list;
    CatFindDupes(list, dir_.File(relative), options, bank, category, flags);
    list.Sort(CompareDupeRecords);
    std::vector<std::string> out;
    for (const DupeEntry& e : list.Entries()) {
      EXPECT_EQ(e.path.rfind(dir_.path() + "/", 0), 0u) << e.path;
      out.push_back(std::string(DupeKindText(e.kind)) + " " + e.path.substr(dir_.path().size() + 1));
    }
    return out;
  }

  test::TempDir dir_;
  int one_ = -1, two_ = -1, three_ = -1;
};

// Only the four duplicate switches are set. Every other option keeps its default.
ViewerOptions Options(bool sameSize, bool sameName, bool exactName, bool exactSize) {
  ViewerOptions options;
  options.dupesamesize = sameSize;
  options.dupesamename = sameName;
  options.dupeexactname = exactName;
  options.dupeexactsize = exactSize;
  return options;
}

using Strings = std::vector<std::string>;

// Only '/' separates folders, so a backslash stays part of the name, and a path ending in '/' has
// an empty name.
TEST(PathFileNameTest, OnlyASlashEndsAFolder) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"/p/a.jpg", "a.jpg"}, {"a.jpg", "a.jpg"}, {"/p/a\\b.jpg", "a\\b.jpg"}, {"/p/", ""}, {"/", ""}, {"", ""}};
  for (const auto& [path, name] : cases) EXPECT_EQ(PathFileName(path), name) << path;
}

TEST_F(DupeLookupTest, LookupCases) {
  const ViewerOptions standard;  // same name, exact name and exact size on; same size off
  const ViewerOptions all = Options(true, true, true, true);
  struct Case {
    const char* what;
    std::function<void()> before;  // files written before the scan
    std::function<void()> after;   // changes after it
    std::string lookedUp;
    ViewerOptions options;
    std::string bank, category;
    int flags;
    Strings expected;
  };
  // Each case gives a name, the files to write before the scan, the changes made after it, the
  // file looked up, the options, the bank and category, the flags, and the expected sorted
  // results.
  const Case cases[] = {
      {"size 0: the name index only",
       [&] {
         Write("one/empty.jpg", "");
         Write("two/other.jpg", "");
         Write("new/empty.jpg", "");
       },
       {}, "new/empty.jpg", all, "", "", 0, {"Duplicate one/empty.jpg"}},
      {"the file itself: not listed with flags 0", [&] { Write("one/a.jpg", "abc"); }, {}, "one/a.jpg", all, "", "",
       0, {}},
      {"the file itself: listed with flags 1", [&] { Write("one/a.jpg", "abc"); }, {}, "one/a.jpg", standard, "", "",
       1, {"Duplicate one/a.jpg"}},
      {"equal size and checksum under two names: Same Contents",
       [&] {
         Write("one/x.jpg", "hello");
         Write("three/y.jpg", "hello");
         Write("two/w.jpg", "jello");
         Write("new/z.jpg", "hello");
       },
       {}, "new/z.jpg", standard, "", "", 0, {"Same Contents one/x.jpg", "Same Contents three/y.jpg"}},
      {"the refined kind decides the filter",
       [&] {
         Write("one/x.jpg", "hello");
         Write("two/w.jpg", "jello");
         Write("new/z.jpg", "hello");
       },
       {}, "new/z.jpg", Options(true, true, true, false), "", "", 0, {"Same Size two/w.jpg"}},
      {"a looked-up file that cannot be read matches no checksum, not even the empty file's 0",
       [&] { Write("one/missing.jpg", ""); }, {}, "new/missing.jpg", all, "", "", 0, {"Same Name one/missing.jpg"}},
      {"a deleted file is never listed",
       [&] {
         Write("one/gone.jpg", "abc");
         Write("new/gone.jpg", "abc");
       },
       [&] { ::unlink(dir_.File("one/gone.jpg").c_str()); }, "new/gone.jpg", all, "", "", 0, {}},
      {"a file that changed size is listed without a checksum",
       [&] {
         Write("one/grow.jpg", "abc");
         Write("two/s.jpg", "abc");
         Write("new/grow.jpg", "abcdef");
         Write("new/t.jpg", "abc");
       },
       [&] {
         Write("one/grow.jpg", "abcdef");
         Write("two/s.jpg", "abcde");
       },
       "new/grow.jpg", all, "", "", 0, {"Same Name one/grow.jpg"}},
      {"... and by its stale size",
       [&] {
         Write("two/s.jpg", "abc");
         Write("new/t.jpg", "abc");
       },
       [&] { Write("two/s.jpg", "abcde"); }, "new/t.jpg", all, "", "", 0, {"Same Size two/s.jpg"}},
      {"bank restriction",
       [&] {
         for (const char* f : {"one/k.jpg", "two/k.jpg", "three/k.jpg", "new/k.jpg"}) Write(f, "k");
       },
       {}, "new/k.jpg", standard, "b1", "", 0, {"Duplicate one/k.jpg", "Duplicate two/k.jpg"}},
      {"bank and category restriction",
       [&] {
         for (const char* f : {"one/k.jpg", "two/k.jpg", "three/k.jpg", "new/k.jpg"}) Write(f, "k");
       },
       {}, "new/k.jpg", standard, "b1", "two", 0, {"Duplicate two/k.jpg"}},
      {"category of another bank",
       [&] {
         for (const char* f : {"one/k.jpg", "two/k.jpg", "three/k.jpg", "new/k.jpg"}) Write(f, "k");
       },
       {}, "new/k.jpg", standard, "b2", "two", 0, {}},
      {"mixed case: found under the real names",
       [&] {
         Write("one/Photo.JPG", "data1");
         Write("two/PHOTO.jpg", "other");
         Write("new/photo.jpg", "data1");
       },
       {}, "new/photo.jpg", standard, "", "", 0, {"Duplicate one/Photo.JPG", "Same Name two/PHOTO.jpg"}},
      {"two names differing in case in one folder",
       [&] {
         Write("one/A.jpg", "same");
         Write("one/a.jpg", "diff");
         Write("new/a.JPG", "same");
       },
       {}, "new/a.JPG", standard, "", "", 0, {"Duplicate one/A.jpg", "Same Name one/a.jpg"}},
      {"a folder named like the file is never listed",
       [&] {
         ::mkdir(dir_.File("one/dir.jpg").c_str(), 0755);
         struct stat st;
         ::stat(dir_.File("one/dir.jpg").c_str(), &st);
         Write("new/dir.jpg", std::string(static_cast<size_t>(st.st_size), 'd'));
       },
       {}, "new/dir.jpg", all, "", "", 0, {}},
  };
  // Every case starts from empty folders and an empty checksum cache, so files from one case never
  // match in another.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* folder : {"one", "two", "three", "new"}) {
      NukeFolder(dir_.File(folder), true, false);
    }
    CrcTableClear();
    c.before();
    // The scan runs between before() and after(), so after() leaves the index out of step with the
    // disk, as in the deleted-file and changed-size cases.
    ScanAll();
    if (c.after) c.after();
    EXPECT_EQ(Find(c.lookedUp, c.options, c.bank, c.category, c.flags), c.expected);
  }
}

TEST_F(DupeLookupTest, ASymlinkedCategoryDoesNotListTheFileAsItsOwnDuplicate) {
  // "alias" is a link to "new", so the looked-up file is also the file alias/pic.jpg in a
  // category.
  ASSERT_EQ(::symlink(dir_.File("new").c_str(), dir_.File("alias").c_str()), 0);
  const int alias = Add("b1", "alias");
  Write("new/pic.jpg", "picture");
  Write("one/pic.jpg", "picture");
  ScanAll();
  // With flags 0, the file reached through the alias is recognised as the looked-up file itself
  // and is left out.
  EXPECT_EQ(Find("new/pic.jpg", ViewerOptions()), Strings{"Duplicate one/pic.jpg"});
  // Through the alias, with flags 1, it is listed once, under the category's spelling.
  EXPECT_EQ(Find("new/pic.jpg", ViewerOptions(), "b1", "alias", 1), Strings{"Duplicate alias/pic.jpg"});
  // Without a restriction and with flags 1, the list holds one/pic.jpg and the alias entry.
  // Unsorted, the second entry belongs to the alias category.
  DupeList list;
  CatFindDupes(list, dir_.File("new/pic.jpg"), ViewerOptions(), "", "", 1);
  EXPECT_EQ(list.Size(), 2u);
  EXPECT_EQ(alias, list[1].category);
}

TEST_F(DupeLookupTest, CachedOnlyReadsNoFileAndFinishesOnceTheChecksumsAreKnown) {
  Write("new/pic.jpg", "picture");
  Write("one/pic.jpg", "picture");
  Write("two/other.jpg", "pictura");  // same size, other bytes
  ScanAll();
  DupeList list;
  // Same-size candidates need both checksums: unfinished, and nothing read for them.
  EXPECT_FALSE(CatFindDupes(list, dir_.File("new/pic.jpg"), ViewerOptions(), "", "", kDupesCachedOnly));
  EXPECT_TRUE(list.Empty());
  // Cached-only mode computed no checksum, so the cache stays empty.
  EXPECT_EQ(CrcTableEntryCount(), 0u);
  // A full lookup reads the files and caches their checksums. After that, cached-only mode gives
  // the same result and reports itself finished.
  const Strings full = Find("new/pic.jpg", Options(true, true, true, true));
  EXPECT_EQ(full, (Strings{"Duplicate one/pic.jpg", "Same Size two/other.jpg"}));
  EXPECT_EQ(Find("new/pic.jpg", Options(true, true, true, true), "", "", kDupesCachedOnly), full);
  EXPECT_TRUE(CatFindDupes(list, dir_.File("new/pic.jpg"), ViewerOptions(), "", "", kDupesCachedOnly));
  // Nothing of its name or size in the categories: nothing to read.
  Write("new/lonely.jpg", "lonely picture");
  EXPECT_TRUE(CatFindDupes(list, dir_.File("new/lonely.jpg"), Options(true, true, true, true), "", "", kDupesCachedOnly));
  // A file rewritten at another size is not answered from its old checksum.
  Write("new/pic.jpg", "pictures");
  Write("one/pic.jpg", "pictures");
  ScanAll();
  // The cached checksums belong to the old sizes, so after the rewrite cached-only mode cannot
  // finish.
  EXPECT_FALSE(CatFindDupes(list, dir_.File("new/pic.jpg"), ViewerOptions(), "", "", kDupesCachedOnly));
}

TEST_F(DupeLookupTest, KindsNoneOfWhichAreWantedReadNoFile) {
  Write("new/pic.jpg", "picture");
  Write("one/other.jpg", "pictura");  // same size only
  Write("two/pic.jpg", "another");    // same size and name
  ScanAll();
  DupeList list;
  // By name only: the same-size file is never read, and the named one is listed.
  EXPECT_EQ(Find("new/pic.jpg", Options(false, true, true, false)), Strings{"Same Name two/pic.jpg"});
  // The two entries are the looked-up file and two/pic.jpg, which are read to tell Duplicate from
  // Same Name. one/other.jpg is not read.
  EXPECT_EQ(CrcTableEntryCount(), 2u);
  CrcTableClear();
  // By size only: the named file is a same-size candidate too, and read for that.
  EXPECT_EQ(Find("new/pic.jpg", Options(true, false, false, false)), (Strings{"Same Size one/other.jpg", "Same Size two/pic.jpg"}));
  CrcTableClear();
  // Nothing wanted: nothing read.
  EXPECT_TRUE(CatFindDupes(list, dir_.File("new/pic.jpg"), Options(false, false, false, false), "", "", kDupesCachedOnly));
  EXPECT_TRUE(list.Empty());
  EXPECT_EQ(CrcTableEntryCount(), 0u);
}

TEST_F(DupeLookupTest, SingleFileRescanInPlace) {
  Write("one/r.jpg", "abc");
  Write("one/a*.jpg", "star");
  CatScanFolder(one_);
  // Collects, under the lock, the by-name entries for a key and every by-size bucket holding a
  // file with that key, so both indexes can be checked at once.
  auto indexed = [&](const std::string& key) {
    CatLock();
    Strings out;
    for (const IndexedFile& f : CatRecordAt(one_)->indexes.byName[key]) {
      out.push_back(f.name + ":" + std::to_string(f.size));
    }
    std::vector<int64_t> sizes;
    for (const auto& [size, files] : CatRecordAt(one_)->indexes.bySize) {
      for (const IndexedFile& f : files) {
        if (NameKey(f.name) == key) sizes.push_back(size);
      }
    }
    CatUnlock();
    std::sort(sizes.begin(), sizes.end());
    for (int64_t s : sizes) out.push_back("size " + std::to_string(s));
    return out;
  };
  EXPECT_EQ(indexed("r.jpg"), (Strings{"r.jpg:3", "size 3"}));
  // Same size: updated in place, not added again.
  EXPECT_TRUE(CatIndexOneFile(one_, "r.jpg"));
  EXPECT_EQ(indexed("r.jpg"), (Strings{"r.jpg:3", "size 3"}));
  Write("one/r.jpg", "abcdef");
  // The by-name entry moves to size 6, while the by-size index keeps the size-3 entry next to the
  // new size-6 one. Lookups handle such a stale size, as the LookupCases test shows.
  EXPECT_TRUE(CatIndexOneFile(one_, "r.jpg"));
  EXPECT_EQ(indexed("r.jpg"), (Strings{"r.jpg:6", "size 3", "size 6"}));
  // The "new/.." step is resolved, so with flags 1 the lookup lists the indexed file itself.
  EXPECT_EQ(Find("new/../one/r.jpg", ViewerOptions(), "", "", 1), Strings{"Duplicate one/r.jpg"});

  // A name with wildcard characters is that name only, never a pattern.
  Write("one/a?.jpg", "quest");
  Write("one/ab.jpg", "later");
  CatResetIndexedFiles();
  EXPECT_TRUE(CatIndexOneFile(one_, "a?.jpg"));
  // The count of 1 shows that "a?.jpg" indexed only itself, not "a*.jpg" or "ab.jpg".
  EXPECT_EQ(CatIndexedFiles(), 1);
  EXPECT_EQ(indexed("a?.jpg"), (Strings{"a?.jpg:5", "size 5"}));
  EXPECT_EQ(indexed("a*.jpg"), (Strings{"a*.jpg:4", "size 4"}));
  EXPECT_TRUE(indexed("ab.jpg").empty());
  // A missing file, an empty name, the two dot names and a name that leaves the folder are all
  // refused.
  for (const char* bad : {"missing.jpg", "", ".", "..", "../new/x.jpg"}) EXPECT_FALSE(CatIndexOneFile(one_, bad)) << bad;
  ::mkdir(dir_.File("one/sub").c_str(), 0755);
  EXPECT_FALSE(CatIndexOneFile(one_, "sub"));
}

TEST_F(DupeLookupTest, ScanCountsFilesOnlyAndSkipsDeadSlots) {
  Write("one/a.jpg", "a");
  Write("one/b.jpg", "");
  ::mkdir(dir_.File("one/sub").c_str(), 0755);
  ASSERT_EQ(::symlink("a.jpg", dir_.File("one/link.jpg").c_str()), 0);
  ASSERT_EQ(::symlink("nowhere", dir_.File("one/dangling.jpg").c_str()), 0);
  CatResetIndexedFiles();
  EXPECT_EQ(CatScanFolder(one_), 3);  // a.jpg, b.jpg and the link to a.jpg
  EXPECT_EQ(CatIndexedFiles(), 3);
  // Slots out of range scan nothing and return 0.
  for (int slot : {-1, 9999}) EXPECT_EQ(CatScanFolder(slot), 0);
  // Once a category is deleted, its slot is dead: scanning it gives 0 and indexing one file in it
  // is refused.
  CatDelete("b1", "two");
  EXPECT_EQ(CatScanFolder(two_), 0);
  EXPECT_FALSE(CatIndexOneFile(two_, "a.jpg"));
}

// The scan thread over the category table.
class CategoryScanTest : public DupeLookupTest {
 protected:
  RecordingUiBridge bridge_;
  // The link is shared with the scan thread, and cancel requests go through it.
  std::shared_ptr<AllScanLink> link_ = std::make_shared<AllScanLink>();
};

TEST_F(CategoryScanTest, CancelDuringTheThirdFolderKeepsTheLaterOnesAsTheyWere) {
  const int four = Add("b2", "four");
  const int five = Add("b2", "five");
  const std::vector<int> slots = {one_, two_, three_, four, five};
  for (const char* folder : {"four", "five"}) ::mkdir(dir_.File(folder).c_str(), 0755);
  for (const char* folder : {"one", "two", "three", "four", "five"}) Write(std::string(folder) + "/old.jpg", "old");
  // Every index first holds old.jpg. On disk it is then replaced by new.jpg in all five folders.
  ScanAll();
  for (const char* folder : {"one", "two", "three", "four", "five"}) {
    ::unlink(dir_.File(std::string(folder) + "/old.jpg").c_str());
    Write(std::string(folder) + "/new.jpg", "new");
  }
  TThreadAllScan::Source source = TThreadAllScan::CategoryTable();
  const auto scan = source.scanFolder;
  // The wrapper requests a cancel just as the third folder starts, yet still scans that folder, so
  // only folders four and five keep their old index.
  source.scanFolder = [&, scan](int64_t slot, const std::atomic<bool>& stop) {
    if (slot == three_) link_->RequestCancel();
    scan(slot, stop);
  };
  TThreadAllScan thread(bridge_, link_, false, source);
  thread.RequestScan();
  // The test waits until the thread has recorded the cancel and gone idle before it reads the
  // indexes.
  ASSERT_TRUE(test::Eventually([&] { return thread.Cancelled() && !thread.Busy(); }));
  CatLock();
  for (size_t i = 0; i < slots.size(); ++i) {
    const CategoryIndexes& indexes = CatRecordAt(slots[i])->indexes;
    EXPECT_EQ(indexes.byName.count("new.jpg"), i < 3 ? 1u : 0u) << i;
    EXPECT_EQ(indexes.byName.count("old.jpg"), i < 3 ? 0u : 1u) << i;
  }
  CatUnlock();
}

TEST_F(CategoryScanTest, TerminateDuringAHugeFolderStopsBetweenFiles) {
  constexpr int kFiles = 100000;
  for (int i = 0; i < kFiles; ++i) {
    // 100000 empty files make the folder large enough that the scan is still inside it when
    // Terminate arrives.
    const int fd = ::open(dir_.File("two/f" + std::to_string(i) + ".jpg").c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
  }
  TThreadAllScan thread(bridge_, link_, false, TThreadAllScan::CategoryTable());
  thread.RequestScan();
  // The test waits until the scan has indexed at least one file of the folder.
  ASSERT_TRUE(test::Eventually([&] { return CatIndexedFiles() > 0; }));
  // With the lock held the scan waits at its next file, so Terminate lands inside the folder.
  CatLock();
  const int64_t entered = CatIndexedFiles();
  thread.Terminate();
  CatUnlock();
  thread.Join();
  // At most one file may be indexed after Terminate, and the scan must stop well short of all
  // 100000.
  EXPECT_LE(CatIndexedFiles(), entered + 1);
  EXPECT_LT(CatIndexedFiles(), kFiles);
}

}  // namespace
}  // namespace harlowen
