// Worker threads flood the status and debug windows through the real Qt bridge while the
// window thread runs the progress timer and another thread holds the group lock now and then.
#include <QCheckBox>
#include <QListWidget>

#include <atomic>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "articles/group_table.h"
#include "articles/header_record.h"
#include "articles/picked_list.h"
#include "downloader/debug_form.h"
#include "downloader/report_list_model.h"
#include "downloader/status_form.h"
#include "qtsupport/qt_test_support.h"
#include "qtsupport/recording_desktop_opener.h"
#include "qtsupport/scripted_prompter.h"
#include "support/picked_groups.h"
#include "ui/qt_ui_bridge.h"

namespace harlowen {
namespace {

using namespace std::chrono_literals;

// Worker count; each worker reports through its own header, its own throughput code and its own
// debug list, so the totals checked below are this times the per-worker count.
constexpr int kThreads = 4;

// Several worker threads share one bridge and one pair of windows, and every report is dropped
// once quit_ is set, whether it is still on the worker or already queued for the window thread.
class ReportFloodThreads : public test::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    test::ClearGroupsAndPicks();
    GroupRecord* group = GroupAdd("alt.flood", "news.example", "", "");
    for (int i = 0; i < kThreads; ++i) {
      // Tab-separated overview line numbered i + 1 with message id <f i> and a byte count of 1000,
      // one header per worker.
      const std::string line = std::to_string(i + 1) + "\tsubject " + std::to_string(i) +
                               "\tp <p@x>\tMon, 01 Jan 2024 10:00:00 GMT\t<f" + std::to_string(i) + ">\t\t1000\t20";
      headers_.push_back(GroupAddXoverLineToGroup(group->id, line));
      ASSERT_NE(headers_.back(), nullptr);
      GroupHold hold;
      // Each header goes right after the sentinel while the group lock taken just above is held.
      PickInsertAfter(PickSentinel(), headers_.back(), 0);
    }
    // Ten bytes, so every received-file report adds 10 to the byte counter checked later.
    std::ofstream(StartFolder() + "/file.jpg") << "0123456789";
    status_ = std::make_unique<TFormStatus>(nullptr, prompter_, opener_);
    // A 1 ms timer makes progress updates run throughout the flood.
    status_->UpdateTimer().setInterval(1);
    debug_ = std::make_unique<TFormDebug>();
    // Ticking the box makes Enabled true, so workers send debug lines.
    debug_->findChild<QCheckBox*>("CheckBoxEnableDebug")->setChecked(true);
  }
  void TearDown() override {
    debug_.reset();
    status_.reset();
    test::ClearGroupsAndPicks();
    WindowTest::TearDown();
  }

  // One worker's reports, each checked against `quit` on both sides as the workers do.
  void Report(int thread, int i) {
    HeaderRecord* header = headers_[static_cast<size_t>(thread)];
    // The copy is made on the worker and captured by value in the posted functions, so the window
    // thread works from the copy, not the shared header.
    const ReportedHeader copy = CopyHeaderForReport(header);  // under the group lock
    const std::string folder = StartFolder();
    // Checks quit_ before posting and again when the function runs, since the window may close
    // while the function waits in the queue.
    auto post = [this](std::function<void()> fn) {
      if (quit_.load()) return;
      bridge_.Post([this, fn = std::move(fn)] {
        if (!quit_.load()) fn();
      });
    };
    // Five posts per report: one error, one log row, one received file, this worker's throughput
    // and one try-again count.
    post([this, thread, i] { status_->AddError(thread, 400 + i, "Read", "timed out"); });
    post([this, copy] { status_->AddMessageLog(copy, kLogReceived, ""); });
    post([this, folder, copy] { status_->AddReceivedFile(folder, "file.jpg", copy); });
    post([this, thread] { status_->AddStatistic(kStatThroughputBase + thread, 50); });
    post([this] { status_->AddStatistic(kStatTryAgain, 1); });
    if (debug_->Enabled(thread)) {
      const std::string line = "Recv: " + std::to_string(i);
      // Some lines wait for the window, as a worker's synchronous calls do.
      if (i % 8 == 0) {
        if (!quit_.load()) bridge_.Call([this, thread, line] { if (!quit_.load()) debug_->AddLine(thread, line); });
      } else {
        post([this, thread, line] { debug_->AddLine(thread, line); });
      }
    }
    {
      GroupHold hold;
      // Odd i sets processed and even i clears it, so the picked list keeps changing under the
      // timer.
      HeaderSetProcessed(header, (i & 1) != 0);  // moves the change counter
    }
  }

  // The other thread: takes the group lock now and then, as the header worker does.
  std::thread LockTaker(std::atomic<bool>& stop) {
    // Captures stop by reference, so the caller must set it and join before stop goes out of
    // scope; each pass takes and drops the group lock around a statistics pass, then yields.
    return std::thread([&stop] {
      while (!stop.load()) {
        {
          GroupHold hold;
          PickTotals totals{};
          PickStatistics(totals);
        }
        std::this_thread::yield();
      }
    });
  }

  QtUiBridge bridge_;
  std::atomic<bool> quit_{false};
  test::ScriptedPrompter prompter_;
  test::RecordingDesktopOpener opener_;
  std::unique_ptr<TFormStatus> status_;
  std::unique_ptr<TFormDebug> debug_;
  std::vector<HeaderRecord*> headers_;
};

TEST_F(ReportFloodThreads, EveryReportArrivesWhileTheTimerRunsAndTheGroupLockIsTaken) {
  constexpr int kEach = 300;
  std::atomic<bool> stop{false};
  std::atomic<int> done{0};
  std::thread locker = LockTaker(stop);
  std::vector<std::thread> workers;
  for (int t = 0; t < kThreads; ++t) {
    workers.emplace_back([this, t, &done] {
      for (int i = 0; i < kEach; ++i) Report(t, i);
      ++done;
    });
  }
  // Read after the workers start; the last checks want at least one more progress update during
  // the flood.
  const int64_t updatesBefore = status_->PickProgressUpdates();
  // Waits until every worker has finished and nothing is left queued on the bridge.
  ASSERT_TRUE(test::SpinUntil([&] { return done.load() == kThreads && bridge_.Pending() == 0; }, 120s));
  stop = true;
  locker.join();
  for (auto& w : workers) w.join();
  test::SpinEvents();
  status_->FlushRows();

  // 4 workers × 300 reports = 1200 of each row and count; bytes are 1200 × 10 = 12000.
  constexpr int64_t kAll = int64_t{kThreads} * kEach;
  EXPECT_EQ(status_->ErrorRows().Rows(), kAll);
  EXPECT_EQ(status_->LogRows().Rows(), kAll);
  EXPECT_EQ(status_->ReceivedRows().Rows(), kAll);
  EXPECT_EQ(status_->Counter(kStatFilesDownloaded), kAll);
  EXPECT_EQ(status_->Counter(kStatBytesDownloaded), kAll * 10);
  EXPECT_EQ(status_->Counter(kStatTryAgain), kAll);
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(debug_->List(t)->count(), kEach) << t;
    int64_t errorsOfThread = 0;
    for (int64_t r = 0; r < status_->ErrorRows().Rows(); ++r) {
      // Column 0 names the reporting thread: thread 0 reads as the header download, others as
      // numbered message downloads.
      errorsOfThread += status_->ErrorRows().Cell(r, 0) == (t == 0 ? "Header DL" : "Msg DL #" + std::to_string(t));
    }
    EXPECT_EQ(errorsOfThread, kEach) << t;
  }
  EXPECT_GT(status_->PickProgressUpdates(), updatesBefore);
  // All workers report 50 the same 300 times, so one cell fed alone gives each thread's final
  // value, and the highest total is four of those.
  ThroughputCell alone;
  for (int i = 0; i < kEach; ++i) alone.Report(50);
  EXPECT_EQ(status_->MaxThroughput(), kThreads * alone.shown);  // each thread's reports in its order
}

TEST_F(ReportFloodThreads, AShutdownInFlightIsClean) {
  std::atomic<bool> stop{false};
  std::atomic<int> sent{0};
  std::thread locker = LockTaker(stop);
  std::vector<std::thread> workers;
  for (int t = 0; t < kThreads; ++t) {
    workers.emplace_back([this, t, &stop, &sent] {
      for (int i = 0; !stop.load(); ++i) {
        Report(t, i);
        ++sent;
      }
    });
  }
  ASSERT_TRUE(test::SpinUntil([&] { return sent.load() > 200 && status_->LogRows().Rows() > 0; }, 60s));
  // The window closes: nothing more reaches it, and workers blocked in a call are let go.
  quit_ = true;
  // quit_ is set before the shutdown so anything still queued is dropped; stop comes after, and
  // the joins can only finish once blocked callers are released.
  bridge_.ShutDown();
  stop = true;
  locker.join();
  for (auto& w : workers) w.join();
  // Counted before the last events run; flushing may add queued rows, but never more than one log
  // row per sent report.
  const int64_t rows = status_->LogRows().Rows();
  test::SpinEvents();
  status_->FlushRows();
  EXPECT_LE(status_->LogRows().Rows(), sent.load());
  EXPECT_GE(status_->LogRows().Rows(), rows);
  status_.reset();
  debug_.reset();
}

}  // namespace
}  // namespace harlowen
