/*
 * Checks the helpers the picture readers share: grey levels from colours, choosing a power-of-two
 * scale denominator, mapping colours to at most 256 palette entries, and converting one source row
 * to BGR, grey or palette output while skipping pixels.
 */
#include <gtest/gtest.h>

#include "pictures/picture_record.h"
#include "pictures/reader_conversion.h"

namespace harlowen {
namespace {

// Results truncate rather than round, so 140.25 gives 140, and white maps to 242, below full
// white.
TEST(ReaderConversion, GreyFromRgb) {
  EXPECT_EQ(GreyFromRgb(255, 255, 255), 242);
  EXPECT_EQ(GreyFromRgb(0, 0, 0), 0);
  EXPECT_EQ(GreyFromRgb(1, 0, 0), 0);  // 0.55
  EXPECT_EQ(GreyFromRgb(2, 0, 0), 1);
  EXPECT_EQ(GreyFromRgb(0, 0, 255), 140);  // 0.55 x 255 = 140.25
  EXPECT_EQ(GreyFromRgb(100, 100, 100), 95);
}

TEST(ReaderConversion, ScaleRules) {
  struct Case {
    uint32_t width, height, maxWidth, maxHeight, flags;
    uint32_t denominator, outWidth, outHeight;
  };
  // Fit takes the smallest denominator whose output fits: 2000 x 1000 into 640 x 480 needs 4 (500
  // x 250), and the step back halves it to 2. Without kDecodeFit the step back does nothing, and a
  // zero limit still stops at 8, giving 5 / 8 = 0.
  const Case cases[] = {
      {2000, 1000, 640, 480, kDecodeFit, 4, 500, 250},
      {2000, 1000, 640, 480, kDecodeFit | kDecodeFitStepBack, 2, 1000, 500},
      {2000, 1000, 640, 480, 0, 1, 2000, 1000},
      {600, 400, 640, 480, kDecodeFit | kDecodeFitStepBack, 1, 600, 400},
      {1001, 601, 600, 600, kDecodeFit, 2, 500, 300},  // truncated, never rounded up
      {9000, 10, 100, 100, kDecodeFit, 8, 1125, 1},    // never beyond 1/8
      {5, 5, 0, 0, kDecodeFit, 8, 0, 0},
      {2000, 1000, 640, 480, kDecodeFitStepBack, 1, 2000, 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " flags " << c.flags);
    const ReaderScale s = ScaleReaderOutput(c.width, c.height, c.maxWidth, c.maxHeight, c.flags);
    EXPECT_EQ(s.denominator, c.denominator);
    EXPECT_EQ(s.outputWidth, c.outWidth);
    EXPECT_EQ(s.outputHeight, c.outHeight);
  }
}

TEST(ReaderConversion, NearestColourRules) {
  NearestColourMap map;
  EXPECT_EQ(map.count(), 0);
  // New colours take the next entry in order of appearance; known ones keep theirs.
  EXPECT_EQ(map.NearestColourIndex(10, 20, 30), 0);
  EXPECT_EQ(map.NearestColourIndex(40, 50, 60), 1);
  EXPECT_EQ(map.NearestColourIndex(10, 20, 30), 0);
  for (int i = 2; i < 256; ++i)
    EXPECT_EQ(map.NearestColourIndex(static_cast<uint8_t>(i), 0, 200), i);
  EXPECT_EQ(map.count(), 256);
  // row(c) holds one colour component across all entries, so row(0)[1] is the first component of
  // entry 1.
  EXPECT_EQ(map.row(0)[1], 40);
  EXPECT_EQ(map.row(1)[1], 50);
  EXPECT_EQ(map.row(2)[1], 60);
  // Full: the nearest entry; of two at the same distance, the first.
  EXPECT_EQ(map.NearestColourIndex(12, 21, 30), 0);
  EXPECT_EQ(map.NearestColourIndex(100, 1, 200), 100);
  EXPECT_EQ(map.NearestColourIndex(255, 255, 255), 255);
  EXPECT_EQ(map.count(), 256);
  // Asked again, the same answers.
  EXPECT_EQ(map.NearestColourIndex(12, 21, 30), 0);
  EXPECT_EQ(map.NearestColourIndex(100, 1, 200), 100);

  NearestColourMap fixed;
  fixed.UseFixedPalette();
  EXPECT_EQ(fixed.count(), 256);
  // Arguments run red, green, blue while the palette stores blue first, so (0xE0, 0xE0, 0xC0)
  // meets entry 255, {0xC0, 0xE0, 0xE0}.
  EXPECT_EQ(fixed.NearestColourIndex(0xE0, 0xE0, 0xC0), 255);
  EXPECT_EQ(fixed.NearestColourIndex(0, 0, 0), 0);
  EXPECT_EQ(fixed.NearestColourIndex(0xFF, 0, 0), 0xE0);
  EXPECT_EQ(fixed.NearestColourIndex(0x21, 0x22, 0x41), 0x20 | 0x04 | 0x01);
}

TEST(ReaderConversion, RowsTakeEveryDthPixel) {
  const uint8_t rgb[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  uint8_t out[16] = {};
  // Arguments are the source, bytes per source pixel, step and output count; a step of 2 reads
  // pixels 0 and 2.
  ConvertReaderRow(rgb, 3, 1, 5, ReaderRowOutput::kBgr, nullptr, out);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 15),
            (std::vector<uint8_t>{3, 2, 1, 6, 5, 4, 9, 8, 7, 12, 11, 10, 15, 14, 13}));
  ConvertReaderRow(rgb, 3, 2, 2, ReaderRowOutput::kBgr, nullptr, out);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 6), (std::vector<uint8_t>{3, 2, 1, 9, 8, 7}));
  const uint8_t grey[] = {255, 7, 0, 9};
  ConvertReaderRow(grey, 1, 2, 2, ReaderRowOutput::kBgr, nullptr, out);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 6), (std::vector<uint8_t>{255, 255, 255, 0, 0, 0}));
  // Grey outputs treat a grey source as equal red, green and blue, so 7 becomes 6 and 255 becomes
  // 242, while kBgr copies 255 unchanged.
  ConvertReaderRow(grey, 1, 1, 4, ReaderRowOutput::kGreyIndex, nullptr, out);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{242, 6, 0, 8}));
  ConvertReaderRow(grey, 1, 1, 2, ReaderRowOutput::kGreyBgr, nullptr, out);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 6), (std::vector<uint8_t>{242, 242, 242, 6, 6, 6}));
  NearestColourMap map;
  // The map gains entries in order of appearance from pixels 0, 2 and 4, so entry 2 is pixel 4,
  // whose first byte is 13.
  ConvertReaderRow(rgb, 3, 2, 3, ReaderRowOutput::kPaletteIndex, &map, out);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 3), (std::vector<uint8_t>{0, 1, 2}));
  EXPECT_EQ(map.row(0)[2], 13);
}

}  // namespace
}  // namespace harlowen
