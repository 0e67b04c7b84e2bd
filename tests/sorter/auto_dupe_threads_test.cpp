/*
 * Tests TThreadAutoDupe, the thread that looks for a duplicate of each given file and reports what
 * it found to a window through a link and a UI bridge. Each test makes real folders under a
 * temporary folder and registers them in the global category table. ScanAll then fills the
 * checksum table. The thread runs to its end and is destroyed, and only afterwards are the
 * bridge's queued posts drained into RecordingView. The results are compared as paths relative to
 * the temporary folder, so the expectations do not depend on where that folder is.
 */
#include "sorter/auto_dupe.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "articles/checksum.h"
#include "platform/ui_bridge.h"
#include "sorter/category_table.h"
#include "sorter/crc_table.h"
#include "sorter/dupe_lookup.h"
#include "support/temp_dir.h"

namespace harlowen {
namespace {

// Records what the thread reports.
struct RecordingView : AutoDupeView {
  // Each ShowProgress count, followed by the final examined count from ScanFinished, so the last
  // element is always the total.
  std::vector<int64_t> progress;
  std::vector<AutoDupeResult> results;
  int finished = 0;
  void ShowProgress(int64_t examined) override { progress.push_back(examined); }
  // `finished` counts ScanFinished calls; a test expects exactly 1 per run, or 0 when the window
  // was detached.
  void ScanFinished(std::vector<AutoDupeResult> found, int64_t examined) override {
    results = std::move(found);
    progress.push_back(examined);
    ++finished;
  }
};

// The folder searched is "cur"; categories "one" (bank b1) and, where a test adds them, others.
class AutoDupeThreads : public ::testing::Test {
 protected:
  // The category and checksum tables are global, so each test starts from emptied tables and
  // TearDown empties them again. Otherwise one test's categories and checksums would leak into the
  // next.
  void SetUp() override {
    CatInit();
    CrcTableInit();
    CrcTableClear();
    CatReset();
    // "cur" is the folder searched, and "one" is the category folder that holds the copies found
    // in another folder.
    for (const char* folder : {"cur", "one"}) ::mkdir(dir_.File(folder).c_str(), 0755);
    Add("b1", "one", "one");
    link_->Attach(&view_);
  }
  void TearDown() override {
    CatReset();
    CrcTableClear();
  }
  void Add(const std::string& bank, const std::string& name, const std::string& folder) {
    CatAdd(bank, name, dir_.File(folder) + "/", 0, 0);
  }
  // The slot count is read under the table lock, and then each slot is scanned, so the checksum
  // table knows every file before the search starts.
  void ScanAll() {
    CatLock();
    const int count = CatCount();
    CatUnlock();
    for (int slot = 0; slot < count; ++slot) CatScanFolder(slot);
  }
  std::vector<std::string> CurFiles(std::vector<std::string> names) {
    for (auto& name : names) name = dir_.File("cur/" + name);
    return names;
  }
  // "file -> duplicate", below the temporary folder.
  std::map<std::string, std::string> Run(std::vector<std::string> paths,
                                         TThreadAutoDupe::Lookup lookup = TThreadAutoDupe::Categories({}, "", "")) {
    {
      // The thread lives in its own block, so it is joined and destroyed before Drain runs the
      // posts it queued.
      TThreadAutoDupe thread(bridge_, link_, std::move(paths), std::move(lookup));
      thread.Start();
      thread.Join();
    }
    bridge_.Drain();
    std::map<std::string, std::string> out;
    // The +1 also drops the slash: "<temporary folder>/cur/a.jpg" becomes "cur/a.jpg".
    const size_t cut = dir_.path().size() + 1;
    for (const auto& r : view_.results) out[r.path.substr(cut)] = r.dupe.path.substr(cut);
    return out;
  }

  test::TempDir dir_;
  // false keeps posts queued until Drain instead of running them on the posting thread.
  RecordingUiBridge bridge_{false};
  std::shared_ptr<AutoDupeLink> link_ = std::make_shared<AutoDupeLink>();
  RecordingView view_;
};

TEST_F(AutoDupeThreads, AnOtherFolderCopyWinsAndASameFolderPairIsListedOnce) {
  Add("b1", "cur", "cur");
  dir_.Write("cur/a.jpg", "picture a");
  dir_.Write("cur/a copy.jpg", "picture a");
  dir_.Write("one/a.jpg", "picture a");
  dir_.Write("cur/x.jpg", "picture x");
  dir_.Write("cur/x2.jpg", "picture x");
  dir_.Write("cur/alone.jpg", "nothing like it");
  ScanAll();
  // The names are given out of order; the expectation shows the copy in "one" is preferred for
  // both a files, and the x pair gets a single entry.
  const auto found = Run(CurFiles({"x2.jpg", "a.jpg", "alone.jpg", "x.jpg", "a copy.jpg"}));
  EXPECT_EQ(found, (std::map<std::string, std::string>{
                       {"cur/a.jpg", "one/a.jpg"}, {"cur/a copy.jpg", "one/a.jpg"}, {"cur/x2.jpg", "cur/x.jpg"}}));
  EXPECT_EQ(view_.finished, 1);
}

TEST_F(AutoDupeThreads, TheUsersDupCheckerSwitchesDecideWhatIsListed) {
  dir_.Write("cur/a.jpg", "picture a");
  dir_.Write("one/a.jpg", "picture a");  // same name and bytes: Duplicate
  dir_.Write("cur/b.jpg", "picture b");
  dir_.Write("one/c.jpg", "picture b");  // other name, same bytes: Same Contents
  ScanAll();
  struct Case {
    int exactName, exactSize;
    std::map<std::string, std::string> listed;
  };
  const Case cases[] = {
      {1, 1, {{"cur/a.jpg", "one/a.jpg"}, {"cur/b.jpg", "one/c.jpg"}}},
      {1, 0, {{"cur/a.jpg", "one/a.jpg"}}},
      // Refused as Duplicate, the same file is found again by its size as Same Contents.
      {0, 1, {{"cur/a.jpg", "one/a.jpg"}, {"cur/b.jpg", "one/c.jpg"}}},
      {0, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "exact name " << c.exactName << ", exact size " << c.exactSize);
    ViewerOptions options;
    // The two switches are set on the options handed to the lookup, so each case runs the same
    // files against one setting of name and size checks.
    options.dupeexactname = c.exactName;
    options.dupeexactsize = c.exactSize;
    EXPECT_EQ(Run(CurFiles({"a.jpg", "b.jpg"}), TThreadAutoDupe::Categories(options, "", "")), c.listed);
  }
}

TEST_F(AutoDupeThreads, EqualChecksumsOfDifferentBytesAreNeverListed) {
  // Two same-size files whose 16-bit checksums agree, found by counting up the last bytes.
  std::string first(64, 'p'), second(64, 'q');
  // The bytes of `second` differ from `first`. Only its last four bytes are counted up until its
  // checksum equals first's, giving two files that are equal in size and checksum but not in
  // content.
  const uint32_t target = CrcBuffer(first.data(), 64, 0);
  for (uint32_t n = 0;; ++n) {
    std::memcpy(&second[60], &n, 4);
    if (CrcBuffer(second.data(), 64, 0) == target) break;
    // At most 2^24 candidates are tried before the test gives up.
    ASSERT_LT(n, 1u << 24);
  }
  ASSERT_NE(first, second);
  dir_.Write("cur/p.jpg", first);
  dir_.Write("one/p.jpg", second);    // Duplicate kind: same name, same checksum
  dir_.Write("one/q.jpg", second);    // Same Contents kind
  ScanAll();
  DupeList raw;
  // The lookup is called directly with both exact switches on, to show that it pairs p.jpg with
  // both copies. Run() must then drop them, so the search compares more than the checksum.
  CatFindDupes(raw, dir_.File("cur/p.jpg"), []{ ViewerOptions o; o.dupeexactname = 1; o.dupeexactsize = 1; return o; }(),
               "", "", 0);
  ASSERT_EQ(raw.Size(), 2u);  // the lookup pairs them; the search must not
  EXPECT_TRUE(Run(CurFiles({"p.jpg"})).empty());
}

TEST_F(AutoDupeThreads, ACategoryAliasingTheFolderIsTheSameFolder) {
  // "alias" is a symbolic link to "cur", registered as a second category, so the same files can be
  // reached by two paths.
  ASSERT_EQ(::symlink(dir_.File("cur").c_str(), dir_.File("alias").c_str()), 0);
  Add("b2", "alias", "alias");
  dir_.Write("cur/y.jpg", "picture y");
  dir_.Write("cur/y2.jpg", "picture y");
  ScanAll();
  // Only one pair is listed, and the duplicate is named by its path through the alias.
  EXPECT_EQ(Run(CurFiles({"y.jpg", "y2.jpg"})), (std::map<std::string, std::string>{{"cur/y2.jpg", "alias/y.jpg"}}));
}

TEST_F(AutoDupeThreads, StopEndsAfterTheFileInHandAndReportsWhatWasExamined) {
  std::vector<std::string> paths;
  for (int i = 0; i < 100; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "cur/f%03d.jpg", i);
    dir_.Write(name, "same");
    paths.push_back(dir_.File(name));
  }
  TThreadAutoDupe* running = nullptr;
  int calls = 0;
  // The lookup stands in for the category search: it calls Stop during its 25th call and always
  // answers a Duplicate in "one" with the same name.
  auto lookup = [&](DupeList& result, const std::string& path) {
    if (++calls == 25) running->Stop();
    DupeEntry e;
    e.path = dir_.File("one/") + path.substr(path.rfind('/') + 1);
    e.kind = DupeKind::kDuplicate;
    result.Add(e);
  };
  {
    // running is set before Start, so the lookup can reach the thread when it calls Stop.
    TThreadAutoDupe thread(bridge_, link_, paths, lookup);
    running = &thread;
    thread.Start();
    thread.Join();
  }
  bridge_.Drain();
  EXPECT_EQ(calls, 25);
  ASSERT_FALSE(view_.progress.empty());
  // The expectation reads as progress reported at 10 and 20 files, one more report of 25 on
  // stopping, and ScanFinished's own 25. The 25 calls show that the file being examined is
  // finished before the thread stops.
  EXPECT_EQ(view_.progress, (std::vector<int64_t>{10, 20, 25, 25}));
  EXPECT_EQ(view_.finished, 1);
}

TEST_F(AutoDupeThreads, ADetachedWindowHearsNothing) {
  dir_.Write("cur/a.jpg", "picture a");
  dir_.Write("one/a.jpg", "picture a");
  ScanAll();
  {
    TThreadAutoDupe thread(bridge_, link_, CurFiles({"a.jpg"}), TThreadAutoDupe::Categories({}, "", ""));
    thread.Start();
    thread.Join();
  }
  // The window detaches after the thread has gone but before the queued posts run; Drain still
  // runs them, and none reaches the view.
  link_->Detach();
  EXPECT_GT(bridge_.Drain(), 0u);
  EXPECT_EQ(view_.finished, 0);
}

}  // namespace
}  // namespace harlowen
