/*
 * Checks that PreviewReduction, fed rows as they arrive, keeps a reduced frame that
 * PaintPreviewFrame paints exactly as PaintPictureView would paint the record itself with the same
 * flags and background. The reduction is given the control size with SetControl, then Update with
 * the record and the count of rows filled so far, after the record's revision has been bumped.
 * Latest returns the newest frame, or null where the box must paint the record. PaintPreviewFrame
 * returns false for a frame made at another size.
 */
#include "pictures/preview_frame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "draw_test_util.h"
#include "pictures/draw/picture_view.h"

namespace harlowen {
namespace {

using test::BlankRecord;
using test::Surface;

// Both painting paths share these flags, so their outputs can be compared pixel for pixel.
constexpr uint32_t kFlags = kDecodeFit | kDecodeFitStepBack | kDrawNoEnlarge | kDrawCentre;
constexpr uint32_t kBackground = 0x336699;

// What the box shows when it paints the record itself; a new view each time, so no cached copy.
QImage PaintRecord(const PictureRecord& record, QSize control) {
  QImage surface = Surface(control.width(), control.height());
  QPainter painter(&surface);
  PictureView view;
  view.flags = kFlags;
  view.background = QColor::fromRgb(kBackground);
  PaintPictureView(painter, control, view, &record);
  return surface;
}

QImage PaintFrame(const std::shared_ptr<const PreviewFrame>& frame, QSize control) {
  QImage surface = Surface(control.width(), control.height());
  QPainter painter(&surface);
  EXPECT_TRUE(PaintPreviewFrame(painter, control, QColor::fromRgb(kBackground), frame));
  return surface;
}

struct Case {
  const char* name;
  uint32_t width, height;  // the record
  uint32_t fullWidth, fullHeight;
  uint16_t bits;
  QSize control;
  QSize resizedTo;  // the box changes size halfway through (empty: it does not)
};

// Rows arrive in batches of random sizes, as from a streaming decode, into a zeroed record. After
// each batch the frame reduced so far must paint exactly what painting the record paints.
TEST(PreviewReduction, FramePaintsWhatTheRecordPaintsAsRowsArrive) {
  const Case cases[] = {
      {"reduced both ways", 400, 300, 1600, 1200, 24, QSize(261, 190), {}},
      {"reduced, odd sizes", 397, 211, 397, 211, 24, QSize(128, 97), {}},
      {"one output row reads many rows", 60, 500, 60, 500, 24, QSize(50, 20), {}},
      {"smaller than the box: drawn as it is", 120, 80, 120, 80, 24, QSize(300, 200), {}},
      {"palette", 300, 200, 300, 200, 8, QSize(170, 150), {}},
      {"the box shrinks midway", 400, 300, 400, 300, 24, QSize(300, 250), QSize(150, 140)},
      {"the box grows midway", 400, 300, 400, 300, 24, QSize(100, 90), QSize(390, 280)},
  };
  // A fixed seed makes the row data and the batch sizes the same on every run.
  std::mt19937 rng(7);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PictureRecord full = BlankRecord(c.width, c.height, c.bits);
    for (uint32_t y = 0; y < c.height; ++y)
      for (uint32_t x = 0; x < full.rowStride; ++x) full.Row(y)[x] = static_cast<uint8_t>(rng());
    for (size_t i = 0; i < 256; ++i)
      full.colourTable[i] = PaletteEntry{static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()),
                                         static_cast<uint8_t>(rng()), 0};
    PictureRecord record = BlankRecord(c.width, c.height, c.bits);
    // The full size may exceed the record's own, as with the 1600 x 1200 picture held at 400 x
    // 300.
    record.fullWidth = c.fullWidth;
    record.fullHeight = c.fullHeight;
    record.colourTable = full.colourTable;

    PreviewReduction reduction(kFlags);
    QSize control = c.control;
    reduction.SetControl(static_cast<uint32_t>(control.width()), static_cast<uint32_t>(control.height()));
    uint32_t done = 0;
    int batches = 0;
    while (done < c.height) {
      // Between 1 and 24 rows, cut to what is left.
      const uint32_t batch = std::min<uint32_t>(1 + rng() % 24, c.height - done);
      for (uint32_t y = done; y < done + batch; ++y) std::memcpy(record.Row(y), full.Row(y), record.rowStride);
      done += batch;
      // Bumped with each batch of written rows, before Update, as the other tests here also do.
      ++record.revision;
      // After the fourth batch the box takes its new size before the Update that follows. That
      // frame and every later one must be made for the new size.
      if (!c.resizedTo.isEmpty() && ++batches == 4) {
        control = c.resizedTo;
        reduction.SetControl(static_cast<uint32_t>(control.width()), static_cast<uint32_t>(control.height()));
      }
      reduction.Update(record, done);
      const auto frame = reduction.Latest();
      ASSERT_NE(frame, nullptr) << done;
      // Fails on the first batch whose frame differs from the record's painting by even one pixel.
      ASSERT_EQ(PaintFrame(frame, control), PaintRecord(record, control)) << "after row " << done;
    }
  }
}

TEST(PreviewReduction, ColourTableWrittenMidwayRedoesTheRowsAlreadyReduced) {
  PictureRecord record = BlankRecord(200, 100, 8);
  for (uint32_t y = 0; y < 100; ++y)
    for (uint32_t x = 0; x < 200; ++x) record.Row(y)[x] = static_cast<uint8_t>(x + y);
  PreviewReduction reduction(kFlags);
  const QSize control(90, 70);
  reduction.SetControl(90, 70);
  ++record.revision;
  // Rows 0 to 49 are reduced while the colour table still holds its earlier entries.
  reduction.Update(record, 50);
  for (size_t i = 0; i < 256; ++i)
    record.colourTable[i] = PaletteEntry{static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), 40, 0};
  ++record.revision;
  // The table changed under rows already reduced, so a match means those rows were redone with the
  // new colours.
  reduction.Update(record, 100);
  EXPECT_EQ(PaintFrame(reduction.Latest(), control), PaintRecord(record, control));
}

// The box paints the record itself where no frame serves: no box size yet, a record with no
// bitmap, or a frame made for another size.
TEST(PreviewReduction, NoFrameWhereTheBoxMustPaintTheRecord) {
  PictureRecord record = BlankRecord(200, 100, 24);
  ++record.revision;
  PreviewReduction reduction(kFlags);
  reduction.Update(record, 100);
  // Without SetControl there is no size to reduce to.
  EXPECT_EQ(reduction.Latest(), nullptr) << "no box size";

  reduction.SetControl(80, 60);
  reduction.Update(record, 100);
  const auto frame = reduction.Latest();
  ASSERT_NE(frame, nullptr);
  QImage surface = Surface(81, 60);
  QPainter painter(&surface);
  // A frame made for 80 x 60 refuses a control one pixel wider, leaving the box to paint the
  // record.
  EXPECT_FALSE(PaintPreviewFrame(painter, QSize(81, 60), Qt::white, frame)) << "another size";

  PictureRecord empty;
  ++empty.revision;
  reduction.Update(empty, 0);
  // A default record has no bitmap, so the earlier frame is no longer returned as the latest.
  EXPECT_EQ(reduction.Latest(), nullptr) << "no bitmap";
}

}  // namespace
}  // namespace harlowen
