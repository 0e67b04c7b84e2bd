/*
 * Builds BMP files in memory with MakeBmp from seeded options, loads them through the
 * PictureReaderTest fixture and compares the decoded colours with what Expected derives from the
 * same options. Sample fixes the depth, size, palette and pixels, and Expected maps each pixel the
 * way a correct reader must. The tests cover every accepted depth with both header kinds, row
 * padding, indices past the colour table and the refusal code for each damaged header or body.
 */
#include <jerror.h>

#include <gtest/gtest.h>

#include "picture_test_util.h"
#include "pictures/bmp_reader.h"
#include "pictures/picture_loading.h"
#include "support/picture_makers.h"

namespace harlowen {
namespace {

using test::BmpOptions;
using test::MakeBmp;
using test::Rgb;

// 2^bits distinct colours and pseudo-random pixels over them.
BmpOptions Sample(uint32_t bits, uint32_t width, uint32_t height, uint32_t seed = 1) {
  BmpOptions o;
  o.bits = bits;
  o.width = width;
  o.height = height;
  // Only depths up to 8 bits get a palette, with a full 2^bits entries. Multiplying by 37, which
  // is odd, keeps every red value distinct over 256 indices, so a wrong index shows up as a wrong
  // colour.
  if (bits <= 8) {
    for (uint32_t i = 0; i < (1u << bits); ++i)
      o.palette.push_back(Rgb{uint8_t(i * 37 + 1), uint8_t(255 - i), uint8_t(i * 11 + 3)});
  }
  // The state depends only on the seed, so the same arguments always give the same pixels. Callers
  // pass the width as the seed to vary the pixels from case to case.
  uint32_t state = seed * 2654435761u + 12345;
  for (uint32_t i = 0; i < width * height; ++i) {
    state = state * 1103515245u + 12345;
    // The low 8 bits of each step are dropped. The value is then masked to 24 bits, or reduced
    // modulo the palette size, so every index lies inside the full palette.
    const uint32_t v = state >> 8;
    o.pixels.push_back(bits == 24 ? v & 0xFFFFFF : v % (1u << bits));
  }
  return o;
}

std::vector<Rgb> Expected(const BmpOptions& o) {
  std::vector<Rgb> out;
  for (uint32_t v : o.pixels) {
    // A 24-bit pixel is the colour itself, packed. Any other pixel is an index, and one at or past
    // the palette's end yields Rgb{}, the black that IndicesBeyondTheTableAreBlack expects.
    if (o.bits == 24) {
      out.push_back(test::Unpack(v));
    } else {
      out.push_back(v < o.palette.size() ? o.palette[v] : Rgb{});
    }
  }
  return out;
}

class BmpReading : public test::PictureReaderTest {
 protected:
  BmpReading() : PictureReaderTest("p.bmp") {}
};

TEST_F(BmpReading, EveryDepthAndHeaderKind) {
  struct Case {
    uint32_t bits, width;
    bool os2;
    uint32_t infoSize, gap;
  };
  // Each depth appears with both the 40-byte header and the 12-byte header that os2 selects. The
  // 64-byte headers and non-zero gaps make the reader cope with more bytes before the pixels.
  const Case cases[] = {
      {1, 33, false, 40, 0}, {1, 1, true, 12, 3},   {2, 7, false, 40, 0},  {2, 5, true, 12, 0},
      {4, 9, false, 64, 0},  {4, 3, true, 12, 1},   {8, 5, false, 40, 2},  {8, 11, true, 12, 0},
      {24, 3, false, 40, 0}, {24, 7, false, 64, 5}, {24, 1, true, 12, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bits << " bits, width " << c.width << (c.os2 ? " OS/2" : "")
                                    << " header " << c.infoSize << " gap " << c.gap);
    // The height is fixed at 4 rows and the width doubles as the seed. A plain load must also
    // leave record_.scrambled at 0.
    BmpOptions o = Sample(c.bits, c.width, 4, c.width);
    o.os2 = c.os2;
    o.infoSize = c.infoSize;
    o.gap = c.gap;
    ASSERT_EQ(Load(MakeBmp(o)), kPictureOk);
    EXPECT_EQ(record_.fullWidth, c.width);
    EXPECT_EQ(record_.fullHeight, 4u);
    EXPECT_EQ(record_.scrambled, 0u);
    EXPECT_EQ(test::RecordColours(record_), Expected(o));
  }
}

TEST_F(BmpReading, RowLengthsFollowTheDepth) {
  // 1 bit x 33 pixels: 5 bytes padded to 8; 4 bits x 9 pixels: 5 bytes padded to 8.
  BmpOptions one = Sample(1, 33, 3);
  // 14 + 40 header bytes, 2 palette entries of 4 bytes, and 3 padded rows of 8 bytes: 54 + 8 + 24
  // = 86 bytes.
  EXPECT_EQ(MakeBmp(one).size(), 14u + 40 + 2 * 4 + 3 * 8);
  BmpOptions four = Sample(4, 9, 2);
  // Sixteen palette entries give 64 bytes and two padded rows 16: 54 + 64 + 16 = 134 bytes.
  EXPECT_EQ(MakeBmp(four).size(), 14u + 40 + 16 * 4 + 2 * 8);
  // The ninth pixel is the high nibble of the fifth byte; 12 in a low nibble is colour 12.
  four.pixels = {0, 12, 1, 2, 3, 4, 5, 6, 9, 8, 10, 11, 12, 13, 14, 15, 7, 12};
  ASSERT_EQ(Load(MakeBmp(four)), kPictureOk);
  const std::vector<Rgb> got = test::RecordColours(record_);
  EXPECT_EQ(got[1], four.palette[12]);
  EXPECT_EQ(got[8], four.palette[9]);
  EXPECT_EQ(got, Expected(four));
}

TEST_F(BmpReading, IndicesBeyondTheTableAreBlack) {
  BmpOptions o = Sample(8, 4, 2);
  o.palette.resize(3);
  // Only 3 table entries are written, and coloursUsed says so. The indices 3, 200 and 255 lie
  // beyond the table and must come out black.
  o.coloursUsed = 3;
  o.pixels = {0, 1, 2, 3, 200, 255, 2, 1};
  ASSERT_EQ(Load(MakeBmp(o)), kPictureOk);
  EXPECT_EQ(test::RecordColours(record_), Expected(o));
  EXPECT_EQ(test::RecordColours(record_)[3], Rgb{});
}

TEST_F(BmpReading, RefusalsAndTheirCodes) {
  // Each entry patches one field of a valid 8-bit, 6 x 5 file at its byte offset, or cuts the file
  // short, and names the code Load must return. Truncations and a size bigger than the file share
  // code 40, while a size past the allocation cap gives JERR_IMAGE_TOO_BIG.
  const std::string good = MakeBmp(Sample(8, 6, 5));
  ExpectRefusals({
      {"empty file", "", 40},
      {"not BM", test::Patched(good, 0, {'B', 'A'}), kBmpMsgNotBmp},
      {"header cut short", good.substr(0, 30), 40},
      {"header size 100", test::Patched(good, 14, {100}), kBmpMsgBadHeader},
      {"header size 20", test::Patched(good, 14, {20}), kBmpMsgBadHeader},
      {"header size 8", test::Patched(good, 14, {8}), kBmpMsgBadHeader},
      {"16 bits", test::Patched(good, 28, {16}), kBmpMsgBadDepth},
      {"32 bits", test::Patched(good, 28, {32}), kBmpMsgBadDepth},
      {"two planes", test::Patched(good, 26, {2}), kBmpMsgBadPlanes},
      {"compressed", test::Patched(good, 30, {1}), kBmpMsgCompressed},
      {"300 colours", test::Patched(good, 46, {0x2C, 1}), kBmpMsgBadColourMap},
      {"pixels inside the table", test::Patched(good, 10, {60, 0, 0, 0}), kBmpMsgBadHeader},
      {"negative height", test::Patched(good, 22, {0xFB, 0xFF, 0xFF, 0xFF}), kBmpMsgBadHeader},
      {"negative width", test::Patched(good, 18, {0xFA, 0xFF, 0xFF, 0xFF}), kBmpMsgBadHeader},
      {"pixels cut short", good.substr(0, good.size() - 1), 40},
      // A small file claiming a large picture: nothing is allocated for it.
      {"claims more than the file", test::Patched(good, 18, {0x10, 0x27, 0, 0, 0x10, 0x27, 0, 0}), 40},
      {"claims more than the cap", test::Patched(good, 18, {0xA0, 0x86, 1, 0, 0xA0, 0x86, 1, 0}),
       JERR_IMAGE_TOO_BIG},
      {"no width", test::Patched(good, 18, {0, 0, 0, 0}), kPictureEmptySize},
  });
}

}  // namespace
}  // namespace harlowen
