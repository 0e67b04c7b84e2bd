/*
 * Tests the GIF reader: the LZW decoder on its own for every code size, then whole files built by
 * MakeGif and loaded through the PictureReaderTest fixture into record_. Picture builds options
 * with a full 256-entry global table, Noise supplies repeatable pseudo-random indices, and
 * Expected works out the colours a correct reader must give, so most tests compare
 * test::RecordColours against it. Later cases cover interlacing, transparency from graphic control
 * blocks, local tables, indices past the map, data that is cut short or corrupt, and the codes
 * returned when a file is refused.
 */
#include <jerror.h>

#include <cstdio>
#include <memory>

#include <gtest/gtest.h>

#include "picture_test_util.h"
#include "pictures/gif_reader.h"
#include "pictures/picture_loading.h"
#include "support/picture_makers.h"

namespace harlowen {
namespace {

using test::GifOptions;
using test::MakeGif;
using test::Rgb;

// Builds a colour table of `entries` entries whose channels follow i, so neighbouring entries
// differ; arithmetic wraps in uint8_t, e.g. entry 0 with seed 9 is {9, 200, 1}.
std::vector<Rgb> Table(size_t entries, uint8_t seed = 0) {
  std::vector<Rgb> t;
  for (size_t i = 0; i < entries; ++i)
    t.push_back(Rgb{uint8_t(i * 3 + seed), uint8_t(200 - i), uint8_t(i * 7 + 1)});
  return t;
}

// Gives the same indices for the same seed on every run, each in [0, range).
std::vector<uint16_t> Noise(size_t count, uint32_t range, uint32_t seed = 5) {
  std::vector<uint16_t> out;
  uint32_t state = seed;
  for (size_t i = 0; i < count; ++i) {
    // A linear congruential step; the shift below drops the low bits, which repeat with short
    // periods.
    state = state * 1103515245u + 12345;
    out.push_back(static_cast<uint16_t>((state >> 9) % range));
  }
  return out;
}

// Global table of 256 entries, so every 8-bit index has a colour unless a test shrinks the table.
GifOptions Picture(uint32_t width, uint32_t height, std::vector<uint16_t> pixels) {
  GifOptions o;
  o.width = width;
  o.height = height;
  o.globalTable = Table(256);
  o.pixels = std::move(pixels);
  return o;
}

// Colours by the tables as the file gives them: a local table over the global one.
std::vector<Rgb> Expected(const GifOptions& o) {
  // Entries past both tables stay Rgb{}, which is black, e.g. index 6 with an 8-entry global table
  // and a 4-entry local one takes the global colour, index 10 gives black.
  std::vector<Rgb> map(256);
  for (size_t i = 0; i < o.globalTable.size(); ++i) map[i] = o.globalTable[i];
  for (size_t i = 0; i < o.localTable.size(); ++i) map[i] = o.localTable[i];
  std::vector<Rgb> out;
  // Indices of 256 and up, possible with code sizes above 8, have no map entry and count as black.
  for (uint16_t v : o.pixels) out.push_back(v < 256 ? map[v] : Rgb{});
  return out;
}

class GifReading : public test::PictureReaderTest {
 protected:
  GifReading() : PictureReaderTest("p.gif") {}
};

// Checks GifLzwDecoder directly against test::EncodeGifLzw, without the file and picture layers.
TEST(GifLzw, RoundTripsEveryCodeSize) {
  test::TempDir dir;
  for (int codeSize = 2; codeSize <= kGifMaxCodeSize; ++codeSize) {
    SCOPED_TRACE(codeSize);
    // Long enough to fill the table several times; runs make long strings too.
    std::vector<uint16_t> pixels = Noise(30000, 1u << codeSize, codeSize);
    // 4000 equal pixels in a row make the encoder emit ever longer strings of one value.
    for (size_t i = 10000; i < 14000; ++i) pixels[i] = 1;
    dir.Write("lzw", test::EncodeGifLzw(pixels, codeSize));
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(dir.File("lzw").c_str(), "rb"),
                                                         std::fclose);
    ASSERT_TRUE(file);
    // jpeg_std_error fills in the standard handlers, so a warning is counted in num_warnings
    // instead of ending the test.
    JpegErrorManager err;
    jpeg_std_error(&err);
    ReaderSource source;
    InitReaderSource(source, err);
    source.file = file.get();
    GifLzwDecoder lzw;
    lzw.Init(source, codeSize);
    size_t mismatches = 0;
    // Counts mismatches rather than expecting each pixel, so one bad code gives a single failure
    // instead of thousands.
    for (uint16_t want : pixels) mismatches += lzw.ReadPixel() != want;
    EXPECT_EQ(mismatches, 0u);
    EXPECT_EQ(err.pub.num_warnings, 0);
    // Then the end code.
    EXPECT_EQ(lzw.ReadPixel(), 0);
    EXPECT_EQ(err.pub.msg_code, kGifMsgEarlyEndCode);
  }
}

TEST_F(GifReading, PlainPicture) {
  GifOptions o = Picture(13, 7, Noise(13 * 7, 256));
  o.afterImage = "!\xF9\x04\x01\x00\x00\x02\x00";  // after the image: never read
  ASSERT_EQ(Load(MakeGif(o)), kPictureOk);
  EXPECT_EQ(record_.fullWidth, 13u);
  EXPECT_EQ(record_.fullHeight, 7u);
  EXPECT_EQ(test::RecordColours(record_), Expected(o));
  // The graphic control block comes after the image, so it sets no transparency.
  EXPECT_EQ(record_.hasTransparent, 0u);
}

TEST_F(GifReading, InterlacedRowsComeBackInDisplayOrder) {
  // The four interlace passes give rows 0 and 8 (every 8th from 0), then 4, then 2 and 6 (every
  // 4th from 2), then the odd rows.
  EXPECT_EQ(test::GifInterlaceOrder(10), (std::vector<uint32_t>{0, 8, 4, 2, 6, 1, 3, 5, 7, 9}));
  // Small heights leave some passes empty; height 1 has only the first pass.
  for (uint32_t height : {1u, 2u, 3u, 5u, 8u, 9u, 10u, 17u, 31u}) {
    SCOPED_TRACE(height);
    // Each row one colour, its own number.
    std::vector<uint16_t> pixels;
    for (uint32_t y = 0; y < height; ++y) pixels.insert(pixels.end(), 3, static_cast<uint16_t>(y));
    GifOptions o = Picture(3, height, pixels);
    o.interlaced = true;
    ASSERT_EQ(Load(MakeGif(o)), kPictureOk);
    EXPECT_EQ(test::RecordColours(record_), Expected(o));
  }
}

TEST_F(GifReading, TransparentIndexRules) {
  struct Case {
    const char* what;
    std::string before;
    std::string after;
    int index;  // -1: none
  };
  const Case cases[] = {
      {"index 5", test::GifGraphicControl(true, 5), "", 5},
      {"flag clear", test::GifGraphicControl(false, 5), "", -1},
      {"only after the image", "", test::GifGraphicControl(true, 5), -1},
      {"a later block with the flag clear keeps it",
       test::GifGraphicControl(true, 5) + test::GifGraphicControl(false, 9), "", 5},
      {"a later block with the flag set replaces it",
       test::GifGraphicControl(true, 5) + test::GifGraphicControl(true, 9), "", 9},
      // The index is the fourth byte: a shorter block names none.
      {"three-byte block", std::string("!\xF9\x03\x01\x00\x00\x00", 7), "", -1},
      {"other extensions skipped", std::string("!\xFE\x03""abc\x02xy\x00", 10) +
                                       test::GifGraphicControl(true, 7), "", 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GifOptions o = Picture(4, 2, Noise(8, 256));
    o.beforeImage = c.before;
    o.afterImage = c.after;
    ASSERT_EQ(Load(MakeGif(o)), kPictureOk);
    // hasTransparent is 1 or 0, never the index itself.
    EXPECT_EQ(record_.hasTransparent, c.index >= 0 ? 1u : 0u);
    if (c.index >= 0) {
      const Rgb t = o.globalTable[c.index];
      // PaletteEntry is laid out blue, green, red, then a zero byte.
      EXPECT_EQ(record_.transparentColour, (PaletteEntry{t.b, t.g, t.r, 0}));
    }
  }
  // A transparent index past the file's table: black, never another picture's leftovers.
  GifOptions small = Picture(2, 2, {0, 1, 2, 3});
  small.globalTable = Table(4, 9);
  // Index 200 is far past the four entries of this table.
  small.beforeImage = test::GifGraphicControl(true, 200);
  ASSERT_EQ(Load(MakeGif(small)), kPictureOk);
  EXPECT_EQ(record_.hasTransparent, 1u);
  EXPECT_EQ(record_.transparentColour, PaletteEntry{});
}

TEST_F(GifReading, LocalTableOverridesTheEntriesItCovers) {
  GifOptions o = Picture(8, 2, {0, 1, 2, 3, 4, 5, 6, 7, 7, 6, 5, 4, 3, 2, 1, 0});
  o.globalTable = Table(8, 0);
  // The four local entries replace indices 0 to 3; indices 4 to 7 still come from the global
  // table.
  o.localTable = Table(4, 100);
  ASSERT_EQ(Load(MakeGif(o)), kPictureOk);
  const std::vector<Rgb> got = test::RecordColours(record_);
  EXPECT_EQ(got, Expected(o));
  EXPECT_EQ(got[3], o.localTable[3]);
  EXPECT_EQ(got[4], o.globalTable[4]);
}

TEST_F(GifReading, IndicesAboveTheMapAreBlack) {
  // With these code sizes indices reach 511 and 2047, above the 256-entry map.
  for (int codeSize : {9, 11}) {
    SCOPED_TRACE(codeSize);
    std::vector<uint16_t> pixels = Noise(40 * 6, 1u << codeSize);
    pixels[0] = 255;
    pixels[1] = 256;
    pixels[2] = static_cast<uint16_t>((1u << codeSize) - 1);
    GifOptions o = Picture(40, 6, pixels);
    o.codeSize = codeSize;
    ASSERT_EQ(Load(MakeGif(o)), kPictureOk);
    const std::vector<Rgb> got = test::RecordColours(record_);
    EXPECT_EQ(got, Expected(o));
    // 255 is the last index the map covers; 256 is the first past it.
    EXPECT_EQ(got[0], o.globalTable[255]);
    EXPECT_EQ(got[1], Rgb{});
  }
}

// The rows before the trouble stay; the rest is black and the load still succeeds.
void ExpectLeadingRows(const PictureRecord& record, const GifOptions& o) {
  const std::vector<Rgb> got = test::RecordColours(record);
  const std::vector<Rgb> want = Expected(o);
  ASSERT_EQ(got.size(), want.size());
  uint32_t good = 0;
  // Counts whole rows, from the top, that match the expected colours.
  while (good < o.height &&
         std::equal(got.begin() + good * o.width, got.begin() + (good + 1) * o.width,
                    want.begin() + good * o.width))
    ++good;
  // At least one row must survive and at least one must be lost, so the test fails if nothing is
  // cut.
  EXPECT_GT(good, 0u);
  EXPECT_LT(good, o.height);
  for (size_t i = size_t{good} * o.width; i < got.size(); ++i) ASSERT_EQ(got[i], Rgb{}) << i;
}

TEST_F(GifReading, DataCutShortKeepsTheRowsBeforeIt) {
  GifOptions o = Picture(16, 32, Noise(512, 256));
  const std::string whole = MakeGif(o);
  // Where the first sub-block's length byte is.
  const size_t dataStart = whole.size() - 1 - test::EncodeGifLzw(o.pixels, 8).size();
  {
    SCOPED_TRACE("file ends inside the second sub-block");
    // Sub-blocks hold at most 255 bytes, so the second length byte sits at dataStart + 256 and the
    // cut falls 100 bytes into that block.
    ASSERT_EQ(Load(whole.substr(0, dataStart + 256 + 100)), kPictureOk);
    ExpectLeadingRows(record_, o);
  }
  {
    SCOPED_TRACE("an empty sub-block ends the data early");
    std::string early = whole.substr(0, dataStart + 1 + 100);
    early[dataStart] = 100;  // the first sub-block now holds 100 bytes
    // A zero-length sub-block then the trailer, so the data ends cleanly after only 100 bytes.
    early += std::string("\0;", 2);
    ASSERT_EQ(Load(early), kPictureOk);
    ExpectLeadingRows(record_, o);
  }
  {
    SCOPED_TRACE("an end code before the picture is done");
    GifOptions half = o;
    // 100 pixels are six full 16-pixel rows plus four; the four pixels of the seventh row stay
    // black, so only complete rows are stored.
    half.pixels.resize(100);
    ASSERT_EQ(Load(MakeGif(half)), kPictureOk);
    ExpectLeadingRows(record_, o);
  }
  {
    SCOPED_TRACE("interlaced and cut short: no row is written");
    GifOptions interlaced = o;
    interlaced.interlaced = true;
    const std::string cut = MakeGif(interlaced);
    ASSERT_EQ(Load(cut.substr(0, dataStart + 256 + 100)), kPictureOk);
    EXPECT_EQ(test::RecordColours(record_), std::vector<Rgb>(512));
  }
}

TEST_F(GifReading, CorruptCodeStopsTheRows) {
  // Code size 2: clear (4), then 0, then code 7, beyond the next free code (6).
  GifOptions o = Picture(1, 3, {});
  std::string bytes = MakeGif(o);
  const size_t data = bytes.size() - 1 - test::EncodeGifLzw({}, 8).size();
  // Drops the image data together with the code-size byte in front of it, so the bytes appended
  // below bring their own.
  bytes.resize(data - 1);
  // 3-bit codes, least significant bit first: 4, 0, 7, 5.
  bytes += std::string("\x02\x02\xC4\x0B\x00;", 6);
  ASSERT_EQ(Load(bytes), kPictureOk);
  // Only the first row, from the code before the corrupt one, keeps its colour.
  EXPECT_EQ(test::RecordColours(record_), (std::vector<Rgb>{o.globalTable[0], Rgb{}, Rgb{}}));
}

TEST_F(GifReading, RefusalsAndTheirCodes) {
  const std::string good = MakeGif(Picture(4, 3, Noise(12, 256)));
  // 13 bytes of signature and screen descriptor plus 256 three-byte table entries: the offset of
  // the image descriptor.
  const size_t descriptor = 13 + 256 * 3;
  ExpectRefusals({
      {"empty file", "", 40},
      {"shorter than the signature", "GIF8", kGifMsgNotGif},
      {"not a GIF", test::Patched(good, 0, {'J'}), kGifMsgNotGif},
      {"screen cut short", good.substr(0, 10), 40},
      {"table cut short", good.substr(0, 100), 40},
      {"no image", good.substr(0, descriptor) + ";", kGifMsgNoImage},
      {"ends before any image", good.substr(0, descriptor), 40},
      {"code size 1", test::Patched(good, descriptor + 10, {1}), kGifMsgCodeSize},
      {"code size 12", test::Patched(good, descriptor + 10, {12}), kGifMsgCodeSize},
      // The warning refuses the picture; the image trace after it is the code returned.
      {"stray byte", good.substr(0, descriptor) + "x" + good.substr(descriptor), kGifTraceImage},
      {"claims more than the cap", test::Patched(good, descriptor + 5, {0xFF, 0xFF, 0xFF, 0xFF}),
       JERR_IMAGE_TOO_BIG},
      {"no width", test::Patched(good, descriptor + 5, {0, 0}), kPictureEmptySize},
  });
}

}  // namespace
}  // namespace harlowen
