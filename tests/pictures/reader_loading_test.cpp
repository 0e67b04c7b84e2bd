/*
 * Loads generated BMP, GIF, Targa and FITS files through LoadPictureFile and checks the record
 * each leaves: the scale the fit flags choose and which pixels are sampled, grey and palette
 * output, quantising order and the fixed palette, scrambled wrappings and their key, reader
 * selection and missing files. A shared fixture writes each file into a temporary folder and
 * reuses one record across loads, so each load must replace what the previous one left. A last
 * test runs four threads over the same files to show that a load shares no state with another.
 */
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "picture_test_util.h"
#include "pictures/picture_loading.h"
#include "pictures/scramble_reader.h"
#include "support/picture_makers.h"
#include "support/scramble_maker.h"

namespace harlowen {
namespace {

using test::Rgb;

// A 24-bit BMP whose every pixel is distinct: red and green from x, blue from y.
test::BmpOptions Gradient(uint32_t width, uint32_t height) {
  test::BmpOptions o;
  o.width = width;
  o.height = height;
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) o.pixels.push_back((x & 0xFFFF) << 8 | (y & 0xFF));
  return o;
}

// One small picture of each format, 61 x 80; the BMP and FITS pixels are large enough to be
// read past the source's buffer.
struct Sample {
  const char* name;
  std::string bytes;
};
// All four pictures are 61 x 80, so each decodes to 4880 colours.
std::vector<Sample> OneOfEach() {
  std::vector<Sample> out;
  out.push_back({"p.bmp", test::MakeBmp(Gradient(61, 80))});
  test::GifOptions gif;
  gif.width = 61;
  gif.height = 80;
  // A full 256-entry global table, with pixel indexes cycling through it in steps of 7, and
  // interlaced rows.
  for (int i = 0; i < 256; ++i) gif.globalTable.push_back(Rgb{uint8_t(i), uint8_t(255 - i), 9});
  for (uint32_t i = 0; i < 61 * 80; ++i) gif.pixels.push_back(static_cast<uint16_t>(i * 7 % 256));
  gif.interlaced = true;
  out.push_back({"p.gif", test::MakeGif(gif)});
  test::TargaOptions tga;
  tga.width = 61;
  tga.height = 80;
  tga.imageType = 10;
  for (uint32_t i = 0; i < 61 * 80; ++i) tga.pixels.push_back(i / 5 * 0x010203);
  out.push_back({"p.tga", test::MakeTarga(tga)});
  test::FitsOptions fits;
  fits.width = 61;
  fits.height = 80;
  // Samples start at -9000 and rise by 13, so they cover both negative and positive values.
  for (int64_t i = 0; i < 61 * 80; ++i) fits.samples.push_back(i * 13 - 9000);
  out.push_back({"p.fts", test::MakeFits(fits)});
  return out;
}

class ReaderLoading : public test::PictureFileTest {
 protected:
  PictureRecord record_;
};

TEST_F(ReaderLoading, FitRulesAndSampling) {
  test::BmpOptions big;
  big.bits = 8;
  big.width = 2000;
  big.height = 1000;
  big.palette = {Rgb{1, 2, 3}};
  big.coloursUsed = 1;
  // Every pixel uses the one palette entry, so any sampled output pixel must come back as (1, 2,
  // 3).
  big.pixels.assign(2000 * 1000, 0);
  const std::string path = Put("big.bmp", test::MakeBmp(big));
  struct Case {
    uint32_t flags, denominator, width, height;
  };
  const Case cases[] = {{kDecodeFit, 4, 500, 250},
                        {kDecodeFit | kDecodeFitStepBack, 2, 1000, 500},
                        {0, 1, 2000, 1000}};
  // The same 2000 x 1000 file is loaded three times into one record: the full width is kept, while
  // the output width, height and header width follow the chosen denominator.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    ASSERT_EQ(LoadPictureFile(path, 640, 480, record_, c.flags, ""), kPictureOk);
    EXPECT_EQ(record_.fullWidth, 2000u);
    EXPECT_EQ(record_.scaleNum, 1u);
    EXPECT_EQ(record_.scaleDenom, c.denominator);
    EXPECT_EQ(record_.outputWidth, c.width);
    EXPECT_EQ(record_.outputHeight, c.height);
    EXPECT_EQ(record_.header.width, static_cast<int32_t>(c.width));
    EXPECT_EQ(test::RecordColours(record_).back(), (Rgb{1, 2, 3}));
  }

  // Every second pixel of every second row, from the first: 1001 columns give 500.
  const test::BmpOptions odd = Gradient(1001, 9);
  // With denominator 2, the 9 rows give 9 / 2 = 4, and output pixel (x, y) is source pixel (2x,
  // 2y).
  ASSERT_EQ(LoadPictureFile(Put("odd.bmp", test::MakeBmp(odd)), 600, 600, record_, kDecodeFit, ""),
            kPictureOk);
  ASSERT_EQ(record_.scaleDenom, 2u);
  ASSERT_EQ(record_.outputWidth, 500u);
  ASSERT_EQ(record_.outputHeight, 4u);
  const std::vector<Rgb> got = test::RecordColours(record_);
  for (uint32_t y = 0; y < 4; ++y)
    for (uint32_t x = 0; x < 500; ++x)
      ASSERT_EQ(got[y * 500 + x], test::Unpack(odd.pixels[(2 * y) * 1001 + 2 * x])) << x << "," << y;
}

TEST_F(ReaderLoading, GreyOutput) {
  test::BmpOptions o;
  o.width = 3;
  o.height = 1;
  o.pixels = {0xFFFFFF, 0x000000, 0x0000FF};
  const std::string path = Put("g.bmp", test::MakeBmp(o));
  // Grey levels follow GreyFromRgb, with blue in each pixel's low byte: white gives 242 and pure
  // blue 140.
  ASSERT_EQ(LoadPictureFile(path, 0, 0, record_, kDecodeGrey, ""), kPictureOk);
  EXPECT_EQ(record_.header.bitCount, 24);
  EXPECT_EQ(test::RecordColours(record_), (std::vector<Rgb>{{242, 242, 242}, {0, 0, 0}, {140, 140, 140}}));
  // Grey and a palette: the levels index a grey ramp.
  ASSERT_EQ(LoadPictureFile(path, 0, 0, record_, kDecodeGrey | kDecodeQuantise, ""), kPictureOk);
  EXPECT_EQ(record_.header.bitCount, 8);
  EXPECT_EQ(record_.header.colorsUsed, 256u);
  // Row bytes are the grey levels themselves, and table entry n is the grey (n, n, n).
  EXPECT_EQ(std::vector<uint8_t>(record_.Row(0), record_.Row(0) + 3), (std::vector<uint8_t>{242, 0, 140}));
  EXPECT_EQ(record_.colourTable[140], (PaletteEntry{140, 140, 140, 0}));
}

TEST_F(ReaderLoading, QuantisingKeepsTheFirst256ColoursInOrder) {
  // 256 reds, then 44 colours next to reds, then the first red again.
  test::BmpOptions o;
  o.width = 301;
  o.height = 1;
  for (uint32_t i = 0; i < 256; ++i) o.pixels.push_back(i << 16);
  for (uint32_t i = 0; i < 44; ++i) o.pixels.push_back((i * 5) << 16 | 3);
  o.pixels.push_back(0);
  const std::string path = Put("q.bmp", test::MakeBmp(o));
  ASSERT_EQ(LoadPictureFile(path, 0, 0, record_, kDecodeQuantise, ""), kPictureOk);
  EXPECT_EQ(record_.header.bitCount, 8);
  EXPECT_EQ(record_.header.colorsUsed, 256u);
  const uint8_t* row = record_.Row(0);
  for (uint32_t i = 0; i < 256; ++i) {
    ASSERT_EQ(row[i], i);
    ASSERT_EQ(record_.colourTable[i], (PaletteEntry{0, 0, uint8_t(i), 0}));
  }
  // With the map full, each (5i, 0, 3) goes to the nearest red entry 5i, three blue steps away.
  for (uint32_t i = 0; i < 44; ++i) ASSERT_EQ(row[256 + i], i * 5);
  // The final black pixel finds entry 0, which the first pixel took.
  EXPECT_EQ(row[300], 0);

  // No quantising when 64 forbids it, even with 2.
  ASSERT_EQ(LoadPictureFile(path, 0, 0, record_, kDecodeQuantise | kDecodeNoQuantise, ""),
            kPictureOk);
  EXPECT_EQ(record_.header.bitCount, 24);
  EXPECT_EQ(record_.header.colorsUsed, 0u);

  // The fixed palette: every colour to its nearest fixed entry.
  ASSERT_EQ(LoadPictureFile(path, 0, 0, record_, kDecodeQuantise | kDecodeFixedPalette, ""),
            kPictureOk);
  EXPECT_EQ(record_.header.bitCount, 8);
  EXPECT_EQ(record_.colourTable[255], (PaletteEntry{0xC0, 0xE0, 0xE0, 0}));
  EXPECT_EQ(record_.Row(0)[255], 0xE0);  // red 255 -> red 0xE0
  EXPECT_EQ(record_.Row(0)[0x40], 0x40);
}

TEST_F(ReaderLoading, ScrambledFilesOfEveryFormat) {
  for (const Sample& s : OneOfEach()) {
    SCOPED_TRACE(s.name);
    // Each sample first loads unwrapped, giving the colours that both wrapped forms must
    // reproduce.
    ASSERT_EQ(LoadPictureFile(Put(s.name, s.bytes), 0, 0, record_, 0, ""), kPictureOk);
    const std::vector<Rgb> plain = test::RecordColours(record_);
    ASSERT_EQ(plain.size(), 61u * 80);
    EXPECT_EQ(record_.scrambled, 0u);
    const std::string wrapped[] = {
        test::MakeScrambledV1(s.bytes, "wrenk"),
        test::MakeScrambledV2(s.bytes, "wrenk", test::TypicalFileKey(), std::string("x\0", 2))};
    for (const std::string& bytes : wrapped) {
      const std::string path = Put(s.name, bytes);
      ASSERT_EQ(LoadPictureFile(path, 0, 0, record_, 0, kViewerScrambleKey), kPictureOk);
      EXPECT_EQ(record_.scrambled, 1u);
      EXPECT_EQ(test::RecordColours(record_), plain);
      // A wrong key fails with 118 and leaves outputWidth 0.
      EXPECT_EQ(LoadPictureFile(path, 0, 0, record_, 0, "other"), 118);
      EXPECT_EQ(record_.outputWidth, 0u);
    }
  }
}

TEST_F(ReaderLoading, ReaderTypesAndMissingFiles) {
  const std::string path = Put("p.bmp", test::MakeBmp(Gradient(4, 4)));
  // Reader types 0, 5 and -1 pick no reader: the call reports kPictureOk yet fills no picture, so
  // success alone does not mean a width was set.
  for (int type : {0, 5, -1}) {
    SCOPED_TRACE(type);
    EXPECT_EQ(LoadPictureViaReader(path, 0, 0, record_, 0, "", type), kPictureOk);
    EXPECT_EQ(record_.outputWidth, 0u);
  }
  EXPECT_EQ(LoadPictureViaReader(path, 0, 0, record_, 0, "", kReaderBmp), kPictureOk);
  EXPECT_EQ(record_.outputWidth, 4u);
  EXPECT_EQ(record_.path, path);
  EXPECT_EQ(LoadPictureViaReader(dir_.File("none.bmp"), 0, 0, record_, 0, "", kReaderBmp),
            kPictureCannotOpen);
  // A directory, even under a valid reader type, also counts as not openable.
  EXPECT_EQ(LoadPictureViaReader(dir_.path(), 0, 0, record_, 0, "", kReaderGif),
            kPictureCannotOpen);
}

// The readers keep their state per load: several threads decoding side by side get what one
// thread alone gets.
TEST(ReaderLoadingThreads, FormatsSideBySide) {
  test::TempDir dir;
  std::vector<std::string> paths;
  std::vector<std::vector<Rgb>> expected;
  for (const Sample& s : OneOfEach()) {
    dir.Write(s.name, s.bytes);
    paths.push_back(dir.File(s.name));
    PictureRecord record;
    ASSERT_EQ(LoadPictureFile(paths.back(), 0, 0, record, 0, ""), kPictureOk);
    expected.push_back(test::RecordColours(record));
  }
  // One failure count per thread, so no counter is written by two threads.
  std::vector<int> failures(4, 0);
  std::vector<std::thread> threads;
  // Each thread starts at a different file, (i + t) % 4, so different formats are decoded side by
  // side. Odd rounds quantise and check only the return code, since their colours differ from the
  // 24-bit reference.
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 10; ++round) {
        for (size_t i = 0; i < paths.size(); ++i) {
          PictureRecord record;
          const uint32_t flags = (round % 2) ? kDecodeQuantise : 0;
          if (LoadPictureFile(paths[(i + t) % paths.size()], 0, 0, record, flags, "") != 0 ||
              (flags == 0 && test::RecordColours(record) != expected[(i + t) % paths.size()]))
            ++failures[t];
        }
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(failures, std::vector<int>(4, 0));
}

}  // namespace
}  // namespace harlowen
