/*
 * Tests the Targa reader through the shared picture-reader fixture: files built by MakeTarga from
 * TargaOptions are loaded, and the record's colours are compared with what the options say. Sample
 * makes a pseudo-random picture of a given type and depth. Expected turns the same options into
 * the colours the reader should give, so the two must follow the same pixel rules. Other tests
 * patch single header bytes to reach each refusal code, and cut run-length data short to see which
 * rows are kept.
 */
#include <jerror.h>

#include <gtest/gtest.h>

#include "picture_test_util.h"
#include "pictures/picture_loading.h"
#include "pictures/targa_reader.h"
#include "support/picture_makers.h"

namespace harlowen {
namespace {

using test::MakeTarga;
using test::Rgb;
using test::TargaOptions;

// Scales a five-bit channel to eight bits with rounding: 30 gives (7650 + 15) / 31 = 247, 3 gives
// 25, 1 gives 8 and 31 gives 255.
uint8_t FiveToEight(uint32_t v) { return static_cast<uint8_t>((v * 255 + 15) / 31); }

// Colours as the picture holds them, whatever the pixel format.
std::vector<Rgb> Expected(const TargaOptions& o) {
  std::vector<Rgb> out;
  // Types 9 to 11 are the run-length forms of 1 to 3, so the pixel rule depends only on the type
  // less 8.
  const int type = o.imageType > 8 ? o.imageType - 8 : o.imageType;
  for (uint32_t v : o.pixels) {
    if (type == 3) {
      out.push_back(Rgb{uint8_t(v), uint8_t(v), uint8_t(v)});
    } else if (type == 1) {
      // An index past the map's end is expected to come out black.
      out.push_back(v < o.map.size() ? o.map[v] : Rgb{});
    } else if (o.bits <= 16) {
      // Depths up to 16 hold red, green and blue in five bits each, counting down from bit 10. Bit
      // 15 is never read.
      out.push_back(Rgb{FiveToEight((v >> 10) & 31), FiveToEight((v >> 5) & 31), FiveToEight(v & 31)});
    } else {
      // 24- and 32-bit pixels keep only their low three bytes, so alpha plays no part.
      out.push_back(test::Unpack(v & 0xFFFFFF));
    }
  }
  return out;
}

TargaOptions Sample(int imageType, int bits, uint32_t width, uint32_t height) {
  TargaOptions o;
  o.imageType = imageType;
  o.bits = bits;
  o.width = width;
  o.height = height;
  const int type = imageType > 8 ? imageType - 8 : imageType;
  if (type == 1) {
    for (uint32_t i = 0; i < 40; ++i) o.map.push_back(Rgb{uint8_t(i * 5), uint8_t(i), uint8_t(250 - i)});
  }
  // The seed depends on width and depth, so each case gets its own sequence, yet every run
  // produces the same picture.
  uint32_t state = width * 31 + bits;
  for (uint32_t i = 0; i < width * height; ++i) {
    // A linear congruential step: the top bits of state choose runs, and state shifted right by 4
    // gives the pixel.
    state = state * 1103515245u + 12345;
    uint32_t v = state >> 4;
    // Runs of equal pixels now and then, so that run-length files hold both packet kinds.
    if (i > 0 && (state >> 28) < 6) {
      // When the top four bits are below 6, about six times in sixteen, the pixel repeats the one
      // before it.
      v = o.pixels.back();
    } else if (type != 2) {
      // Mapped indices stay inside the 40-entry map, and grey values inside one byte.
      v %= type == 1 ? 40 : 256;
    } else if (bits <= 16) {
      v &= 0xFFFF;
    } else {
      v &= bits == 32 ? 0xFFFFFFFF : 0xFFFFFF;
    }
    o.pixels.push_back(v);
  }
  return o;
}

class TargaReading : public test::PictureReaderTest {
 protected:
  TargaReading() : PictureReaderTest("p.tga") {}
};

TEST_F(TargaReading, EveryPixelKindRawAndRunLengthBothRowOrders) {
  struct Case {
    int type, bits;
  };
  // Each true-colour depth, 8-bit grey and 8-bit mapped; each is tried raw and run-length, stored
  // bottom-up and top-down.
  const Case cases[] = {{2, 15}, {2, 16}, {2, 24}, {2, 32}, {3, 8}, {1, 8}};
  for (const Case& c : cases) {
    for (bool runLength : {false, true}) {
      std::vector<Rgb> first;
      for (bool topDown : {false, true}) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " bits " << c.bits
                                        << (runLength ? " run-length" : " raw")
                                        << (topDown ? " top-down" : " bottom-up"));
        TargaOptions o = Sample(c.type + (runLength ? 8 : 0), c.bits, 37, 9);
        o.topDown = topDown;
        // A non-empty image ID sits before the pixels, so the reader has to skip it by its length.
        o.id = "made by a test";
        ASSERT_EQ(Load(MakeTarga(o)), kPictureOk);
        const std::vector<Rgb> got = test::RecordColours(record_);
        EXPECT_EQ(got, Expected(o));
        // Stored either way, the same picture comes out.
        if (first.empty()) {
          first = got;
        } else {
          EXPECT_EQ(got, first);
        }
      }
    }
  }
}

TEST_F(TargaReading, FiveBitChannelsAndDroppedAlpha) {
  TargaOptions o = Sample(2, 16, 4, 1);
  // Blue 1, green 3, red 30; the top bit ignored.
  o.pixels = {1u | 3u << 5 | 30u << 10, 0x8000 | 31u, 0, 0x7FFF};
  // Through FiveToEight, the first pixel's red 30, green 3 and blue 1 give {247, 25, 8}. In 0x8000
  // | 31 the top bit is dropped, leaving pure blue.
  ASSERT_EQ(Load(MakeTarga(o)), kPictureOk);
  EXPECT_EQ(test::RecordColours(record_),
            (std::vector<Rgb>{{247, 25, 8}, {0, 0, 255}, {0, 0, 0}, {255, 255, 255}}));

  TargaOptions alpha = Sample(2, 32, 2, 1);
  // The top byte is alpha. 0xFF and 0x00 give the same colour, so alpha never darkens a pixel.
  alpha.pixels = {0xFF102030, 0x00102030};
  ASSERT_EQ(Load(MakeTarga(alpha)), kPictureOk);
  EXPECT_EQ(test::RecordColours(record_), (std::vector<Rgb>{{0x10, 0x20, 0x30}, {0x10, 0x20, 0x30}}));
}

TEST_F(TargaReading, RunLengthPacketsCrossRows) {
  // 3 x 3 grey, top-down: 0x83 = a pixel repeated to 4, into the second row; 0x03 = four
  // literal pixels, into the third; 0x00 = one literal pixel.
  TargaOptions o = Sample(3, 8, 3, 3);
  o.topDown = true;
  // Header byte 2 is the image type, and 11 makes the picture run-length grey. The packets
  // appended here replace the pixels MakeTarga wrote.
  std::string bytes = MakeTarga(o).substr(0, 18);  // the header only
  bytes[2] = 11;
  // A packet's top bit marks a run, and its low seven bits plus one give the count. So 0x83
  // repeats 0x40 four times, past the end of the three-pixel first row.
  bytes += std::string("\x83\x40\x03\x01\x02\x03\x04\x00\x05", 9);
  ASSERT_EQ(Load(bytes), kPictureOk);
  std::vector<Rgb> want;
  for (uint8_t v : {0x40, 0x40, 0x40, 0x40, 1, 2, 3, 4, 5}) want.push_back(Rgb{v, v, v});
  EXPECT_EQ(test::RecordColours(record_), want);
}

TEST_F(TargaReading, MapIndicesBeyondTheMapAreBlack) {
  TargaOptions o = Sample(1, 8, 4, 1);
  // Indices 3 and 255 lie past a map of three colours; both come out black rather than failing the
  // load.
  o.map.erase(o.map.begin() + 3, o.map.end());  // a map of three colours
  o.pixels = {0, 2, 3, 255};
  ASSERT_EQ(Load(MakeTarga(o)), kPictureOk);
  EXPECT_EQ(test::RecordColours(record_), (std::vector<Rgb>{o.map[0], o.map[2], {}, {}}));
}

TEST_F(TargaReading, GreyPicturesThroughEveryOutput) {
  TargaOptions o = Sample(3, 8, 3, 1);
  o.pixels = {0, 128, 255};
  ASSERT_EQ(Load(MakeTarga(o)), kPictureOk);
  EXPECT_EQ(test::RecordColours(record_), (std::vector<Rgb>{{0, 0, 0}, {128, 128, 128}, {255, 255, 255}}));
  // Grey output of a grey picture goes through the same formula as colour: white is 242.
  ASSERT_EQ(Load(MakeTarga(o), kDecodeGrey), kPictureOk);
  // The same formula turns mid-grey 128 into 121.
  EXPECT_EQ(test::RecordColours(record_), (std::vector<Rgb>{{0, 0, 0}, {121, 121, 121}, {242, 242, 242}}));
}

TEST_F(TargaReading, RefusalsAndTheirCodes) {
  // Offsets patched below: 1 map type, 2 image type, 3 first map index, 5 map length, 7 map entry
  // bits, 12 width, 14 height, 16 bits per pixel, 17 descriptor.
  const std::string good = MakeTarga(Sample(2, 24, 5, 4));
  const std::string mapped = MakeTarga(Sample(1, 8, 5, 4));
  // Short data is expected to give 40. Parameter and colour-map faults get the reader's own codes,
  // an oversized picture gets JERR_IMAGE_TOO_BIG from libjpeg's error table, and a zero height
  // gets kPictureEmptySize. The run-length claim writes type 10 with a width and height of 10000
  // each.
  ExpectRefusals({
      {"empty file", "", 40},
      {"header cut short", good.substr(0, 17), 40},
      {"pixels cut short", good.substr(0, good.size() - 1), 40},
      {"map type 2", test::Patched(good, 1, {2}), kTargaMsgBadParameters},
      {"12 bits", test::Patched(good, 16, {12}), kTargaMsgBadParameters},
      {"40 bits", test::Patched(good, 16, {40}), kTargaMsgBadParameters},
      {"interlaced", test::Patched(good, 17, {0x40}), kTargaMsgBadParameters},
      {"image type 5", test::Patched(good, 2, {5}), kTargaMsgBadParameters},
      {"image type 0", test::Patched(good, 2, {0}), kTargaMsgBadParameters},
      {"true colour of 8 bits", test::Patched(good, 16, {8}), kTargaMsgBadParameters},
      {"grey of 24 bits", test::Patched(good, 2, {3}), kTargaMsgBadParameters},
      {"mapped of 16 bits", test::Patched(mapped, 16, {16}), kTargaMsgBadParameters},
      {"mapped without a map", test::Patched(good, 2, {1}), kTargaMsgBadParameters},
      {"map type 1, no entries", test::Patched(good, 1, {1}), kTargaMsgBadParameters},
      {"16-bit map entries", test::Patched(mapped, 7, {16}), kTargaMsgBadColourMap},
      {"map from index 1", test::Patched(mapped, 3, {1}), kTargaMsgBadColourMap},
      {"300 map entries", test::Patched(mapped, 5, {0x2C, 1}), kTargaMsgBadColourMap},
      {"map cut short", mapped.substr(0, 50), 40},
      // Claims the file cannot hold, raw or packed as tightly as run-length packets go.
      {"claims more than the file", test::Patched(good, 12, {0xFF, 0x0F, 0xFF, 0x0F}), 40},
      {"run-length claims more than the file", test::Patched(good, 2, {10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x10, 0x27, 0x10, 0x27}), 40},
      {"claims more than the cap", test::Patched(test::Patched(good, 2, {10}), 12, {0xFF, 0xFF, 0xFF, 0xFF}),
       JERR_IMAGE_TOO_BIG},
      {"no height", test::Patched(good, 14, {0, 0}), kPictureEmptySize},
  });
}

TEST_F(TargaReading, RunLengthCutShortKeepsTheRowsBeforeIt) {
  // A 24-bit run-length picture of 20 x 10, stored top-down, of which only the first half of the
  // file is loaded.
  TargaOptions o = Sample(10, 24, 20, 10);
  o.topDown = true;
  const std::string whole = MakeTarga(o);
  // A run-length file cut short still loads as kPictureOk.
  ASSERT_EQ(Load(whole.substr(0, whole.size() / 2)), kPictureOk);
  const std::vector<Rgb> got = test::RecordColours(record_);
  const std::vector<Rgb> want = Expected(o);
  // Only the first row is compared, because where the cut falls within the packets depends on the
  // sampled pixels.
  EXPECT_TRUE(std::equal(got.begin(), got.begin() + 20, want.begin()));
  // The last row lies past the cut and stays black.
  EXPECT_TRUE(std::all_of(got.end() - 20, got.end(), [](Rgb c) { return c == Rgb{}; }));
}

}  // namespace
}  // namespace harlowen
