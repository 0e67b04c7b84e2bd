// The scan thread against a table of its own, so each folder's scan can be held or cancelled at
// a chosen point. The category table itself is scanned in the duplicate lookup tests.
#include "sorter/all_scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <semaphore>
#include <string>
#include <vector>

#include "platform/ui_bridge.h"
#include "support/eventually.h"

namespace harlowen {
namespace {

// Records what reaches the window, in order: "show", "hide", "progress <index> <files>".
class RecordingView : public AllScanView {
 public:
  void ShowScan() override { Add("show"); }
  void HideScan() override { Add("hide"); }
  void ShowProgress(int64_t currentIndex, int64_t indexedFiles) override {
    Add("progress " + std::to_string(currentIndex) + " " + std::to_string(indexedFiles));
  }
  std::vector<std::string> Events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  int64_t Count(const std::string& event) const {
    std::lock_guard lock(mutex_);
    return std::count(events_.begin(), events_.end(), event);
  }

 private:
  void Add(std::string event) {
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(event));
  }
  mutable std::mutex mutex_;
  std::vector<std::string> events_;
};

// A table of `slots` folders of three files each; a folder's scan may run a hook first.
class FakeTable {
 public:
  explicit FakeTable(int64_t slots) : slots_(slots) {}
  TThreadAllScan::Source Source() {
    return {[this] { return slots_.load(); },
            [this](int64_t slot, const std::atomic<bool>&) {
              if (hook_) hook_(slot);
              files_.fetch_add(3);
              std::lock_guard lock(mutex_);
              scanned_.push_back(slot);
            },
            [this] { return files_.load(); }, [this] { files_.store(0); }};
  }
  // Set before the thread starts.
  void SetHook(std::function<void(int64_t)> hook) { hook_ = std::move(hook); }
  // The scan of `slot` waits in the folder until Release(); WaitHeld() waits until it is there.
  void HoldIn(int64_t slot) {
    SetHook([this, slot](int64_t scanned) {
      if (scanned != slot) return;
      held_.release();
      goOn_.acquire();
    });
  }
  void WaitHeld() { held_.acquire(); }
  void Release() { goOn_.release(); }
  std::vector<int64_t> Scanned() const {
    std::lock_guard lock(mutex_);
    return scanned_;
  }

 private:
  std::atomic<int64_t> slots_;
  std::atomic<int64_t> files_{0};
  std::function<void(int64_t)> hook_;
  std::binary_semaphore held_{0};
  std::binary_semaphore goOn_{0};
  mutable std::mutex mutex_;
  std::vector<int64_t> scanned_;
};

class AllScanThreads : public ::testing::Test {
 protected:
  void SetUp() override { link_->Attach(&view_); }
  bool ScanEnded(int64_t scans) {
    return test::Eventually([&] { return view_.Count("hide") == scans; });
  }

  RecordingUiBridge bridge_;  // posts run at once, one at a time, on the scan thread
  RecordingView view_;
  std::shared_ptr<AllScanLink> link_ = std::make_shared<AllScanLink>();
};

TEST_F(AllScanThreads, EmptyTableShowsAndHides) {
  FakeTable table(0);
  TThreadAllScan thread(bridge_, link_, false, table.Source());
  EXPECT_TRUE(thread.RequestScan());
  ASSERT_TRUE(ScanEnded(1));
  EXPECT_EQ(view_.Events(), (std::vector<std::string>{"progress 0 0", "show", "hide"}));
  EXPECT_TRUE(table.Scanned().empty());
}

TEST_F(AllScanThreads, ScansEveryFolderAndShowsProgress) {
  FakeTable table(3);
  TThreadAllScan thread(bridge_, link_, false, table.Source());
  thread.RequestScan();
  ASSERT_TRUE(ScanEnded(1));
  EXPECT_EQ(table.Scanned(), (std::vector<int64_t>{0, 1, 2}));
  EXPECT_EQ(view_.Events(), (std::vector<std::string>{"progress 0 0", "show", "progress 0 3", "progress 1 6",
                                                      "progress 2 9", "hide"}));
  // The next scan counts from 0 again.
  thread.RequestScan();
  ASSERT_TRUE(ScanEnded(2));
  EXPECT_EQ(view_.Events().back(), "hide");
  EXPECT_EQ(view_.Count("progress 2 9"), 2);
}

TEST_F(AllScanThreads, RequestWhileBusyIsDropped) {
  FakeTable table(2);
  table.HoldIn(0);
  TThreadAllScan thread(bridge_, link_, false, table.Source());
  ASSERT_TRUE(thread.RequestScan());
  table.WaitHeld();
  EXPECT_TRUE(thread.Busy());
  EXPECT_FALSE(thread.RequestScan());
  EXPECT_FALSE(thread.RequestScan());
  table.Release();
  ASSERT_TRUE(ScanEnded(1));
  ASSERT_TRUE(test::Eventually([&] { return !thread.Busy(); }));
  thread.Terminate();
  thread.Join();
  EXPECT_EQ(view_.Count("show"), 1);
  EXPECT_EQ(table.Scanned(), (std::vector<int64_t>{0, 1}));
}

TEST_F(AllScanThreads, CancelActsAfterTheFolderInHand) {
  FakeTable table(5);
  // The window's Cancel arrives while the third folder is being scanned.
  table.SetHook([&](int64_t slot) {
    if (slot == 2) link_->RequestCancel();
  });
  TThreadAllScan thread(bridge_, link_, false, table.Source());
  thread.RequestScan();
  ASSERT_TRUE(ScanEnded(1));
  EXPECT_EQ(table.Scanned(), (std::vector<int64_t>{0, 1, 2}));
  EXPECT_TRUE(thread.Cancelled());
  EXPECT_EQ(view_.Events().back(), "hide");
}

TEST_F(AllScanThreads, LeftOverCancelDoesNotStopTheNextScan) {
  FakeTable table(3);
  link_->RequestCancel();
  TThreadAllScan thread(bridge_, link_, false, table.Source());
  thread.RequestScan();
  ASSERT_TRUE(ScanEnded(1));
  EXPECT_EQ(table.Scanned(), (std::vector<int64_t>{0, 1, 2}));
  EXPECT_FALSE(thread.Cancelled());
}

TEST_F(AllScanThreads, TerminateWakesAWaitingThreadAndSkipsTheRest) {
  {
    FakeTable table(1);
    TThreadAllScan thread(bridge_, link_, false, table.Source());
    thread.Terminate();
    thread.Join();
    EXPECT_FALSE(thread.RequestScan());
    EXPECT_TRUE(table.Scanned().empty());
  }
  FakeTable table(4);
  table.HoldIn(1);
  TThreadAllScan thread(bridge_, link_, false, table.Source());
  thread.RequestScan();
  table.WaitHeld();
  thread.Terminate();
  table.Release();
  thread.Join();
  EXPECT_EQ(table.Scanned(), (std::vector<int64_t>{0, 1}));
  // Progress after Terminate is not shown; the window still hides.
  EXPECT_EQ(view_.Count("progress 1 6"), 0);
  EXPECT_EQ(view_.Events().back(), "hide");
}

TEST_F(AllScanThreads, PostsAfterTheWindowWentDoNothing) {
  RecordingUiBridge queued(false);
  FakeTable table(2);
  {
    TThreadAllScan thread(queued, link_, false, table.Source());
    thread.RequestScan();
    ASSERT_TRUE(test::Eventually([&] { return table.Scanned().size() == 2 && !thread.Busy(); }));
  }
  link_->Detach();
  EXPECT_GT(queued.Drain(), 0u);  // the thread object is gone too
  EXPECT_TRUE(view_.Events().empty());
}

}  // namespace
}  // namespace harlowen
