/*
 * Checks the scanning window against a scripted TThreadAllScan source of five folders with three
 * files each, where the scan callback runs on the scan thread. That callback adds to an atomic
 * file count and records each finished slot under a mutex. When it reaches the slot in `holdAt_`,
 * it parks on a semaphore until the test releases it. The test can therefore press Cancel or
 * Escape while a folder is in hand, and check that the window waits for that folder before hiding.
 */
#include "viewer/all_scan_form.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <atomic>
#include <mutex>
#include <semaphore>
#include <vector>

#include "qtsupport/qt_test_support.h"
#include "ui/qt_ui_bridge.h"

namespace harlowen {
namespace {

class AllScanFormTest : public test::WindowTest {
 protected:
  // Five folders of three files each; the scan of folder `holdAt` waits until the test lets it go.
  TThreadAllScan::Source Source() {
    // The four callbacks give the folder count, scan one slot, read the file count and reset it;
    // the scan callback never reads its flag argument.
    return {[] { return int64_t{5}; },
            [this](int64_t slot, const std::atomic<bool>&) {
              if (slot == holdAt_) {
                held_.store(true);
                // goOn_ starts at zero, so this blocks the scan thread until the test calls
                // release().
                goOn_.acquire();
              }
              // Files are counted before the slot is recorded, so a test that waits on the file
              // label may see the count before Scanned() shows the slot.
              files_.fetch_add(3);
              std::lock_guard lock(mutex_);
              scanned_.push_back(slot);
            },
            [this] { return files_.load(); }, [this] { files_.store(0); }};
  }
  std::vector<int64_t> Scanned() {
    std::lock_guard lock(mutex_);
    return scanned_;
  }
  static QString Text(TFormAllScan& form, const char* name) { return test::Child<QLabel>(form, name)->text(); }

  int64_t holdAt_ = 2;
  std::atomic<bool> held_{false};
  std::binary_semaphore goOn_{0};
  std::atomic<int64_t> files_{0};
  std::mutex mutex_;
  std::vector<int64_t> scanned_;
};

TEST_F(AllScanFormTest, ShowsTheCountsAndCancelActsAfterTheFolderInHand) {
  // The fixture lives across both passes, so its counters and slot list are reset by hand at the
  // top of each one.
  for (const bool escape : {false, true}) {
    SCOPED_TRACE(escape ? "Escape" : "Cancel");
    QtUiBridge bridge;
    TFormAllScan form;
    EXPECT_EQ(form.windowTitle(), "Scanning");
    EXPECT_EQ(test::Child<QPushButton>(form, "ButtonCancel")->text(), "Cancel");
    files_.store(0);
    held_.store(false);
    scanned_.clear();
    TThreadAllScan thread(bridge, form.Link(), false, Source());
    form.RequestScan(nullptr, thread);
    // Holding at slot 2 means slots 0 and 1 are done, giving 6 files; the dirs label reads 1, and
    // it later reads 2 after three folders and 4 after five, tracking the last finished slot.
    ASSERT_TRUE(test::SpinUntil([&] { return held_.load() && Text(form, "LabelFiles") == "6"; }));
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(Text(form, "LabelDirs"), "1");
    if (escape) {
      QTest::keyClick(&form, Qt::Key_Escape);
    } else {
      QTest::mouseClick(test::Child<QPushButton>(form, "ButtonCancel"), Qt::LeftButton);
    }
    EXPECT_TRUE(form.isVisible());  // until the folder in hand is done
    goOn_.release();
    ASSERT_TRUE(test::SpinUntil([&] { return !form.isVisible() && !thread.Busy(); }));
    // Slots 3 and 4 never start, so the cancel takes effect between folders.
    EXPECT_EQ(Scanned(), (std::vector<int64_t>{0, 1, 2}));
    EXPECT_EQ(Text(form, "LabelDirs"), "2");
    EXPECT_EQ(Text(form, "LabelFiles"), "9");
  }
}

TEST_F(AllScanFormTest, AScanRunsToTheEndAndHides) {
  // -1 never matches a slot from 0 to 4, so no folder waits.
  holdAt_ = -1;
  QtUiBridge bridge;
  TFormAllScan form;
  TThreadAllScan thread(bridge, form.Link(), false, Source());
  form.RequestScan(nullptr, thread);
  ASSERT_TRUE(test::SpinUntil([&] { return Scanned().size() == 5 && !thread.Busy(); }));
  // A separate wait, because the labels and visibility can update after the thread reports it is
  // no longer busy.
  ASSERT_TRUE(test::SpinUntil([&] { return !form.isVisible() && Text(form, "LabelFiles") == "15"; }));
  EXPECT_EQ(Text(form, "LabelDirs"), "4");
}

}  // namespace
}  // namespace harlowen
