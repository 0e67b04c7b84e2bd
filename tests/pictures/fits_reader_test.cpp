/*
 * Builds FITS files with MakeFits from a depth, a size and a list of samples, loads them through
 * PictureReaderTest and reads back grey levels. The tests cover headers in blocks of 36 cards of
 * 80 bytes, how keys are matched, signed samples shifted by BZERO, the clip of the brightest tail
 * and flat pictures. They also check the refusal code for each damaged file and ParseFitsInteger
 * on its own.
 */
#include <jerror.h>

#include <algorithm>

#include <gtest/gtest.h>

#include "picture_test_util.h"
#include "pictures/fits_reader.h"
#include "pictures/picture_loading.h"
#include "support/picture_makers.h"

namespace harlowen {
namespace {

using test::FitsCard;
using test::FitsOptions;
using test::FitsValueCard;
using test::MakeFits;
using test::Rgb;

// Only the depth, the size and the samples are set. Every other FitsOptions field keeps its
// default, and the tests change those field by field.
FitsOptions Picture(int bitpix, int64_t width, int64_t height, std::vector<int64_t> samples) {
  FitsOptions o;
  o.bitpix = bitpix;
  o.width = width;
  o.height = height;
  o.samples = std::move(samples);
  return o;
}

class FitsReading : public test::PictureReaderTest {
 protected:
  FitsReading() : PictureReaderTest("p.fts") {}
  // Grey levels of the loaded picture, after checking that it is grey.
  std::vector<int> Levels() {
    std::vector<int> out;
    for (const Rgb& c : test::RecordColours(record_)) {
      // A grey pixel has equal red, green and blue, so its red channel is taken as the level.
      EXPECT_TRUE(c.r == c.g && c.g == c.b);
      out.push_back(c.r);
    }
    return out;
  }
};

TEST_F(FitsReading, HeaderBlocksOf36Cards) {
  // 37 cards take two blocks (72 cards); 36 exactly take one.
  for (size_t extra : {31u, 30u, 0u}) {
    SCOPED_TRACE(extra);
    FitsOptions o = Picture(8, 3, 2, {0, 51, 102, 153, 204, 255});
    for (size_t i = 0; i < extra; ++i) o.extraCards.push_back(FitsValueCard("HISTORY", "'x'"));
    const std::string bytes = MakeFits(o);
    // The cards are the 5 that MakeFits writes, the extra ones and END. 37 cards need (37 + 35) /
    // 36 = 2 blocks, while 36 or 6 cards need 1. The 6 data bytes add one more 2880-byte block.
    const size_t cards = 5 + extra + 1;
    EXPECT_EQ(bytes.size(), (cards + 35) / 36 * 2880 + 2880);
    ASSERT_EQ(Load(bytes), kPictureOk);
    EXPECT_EQ(record_.fullWidth, 3u);
    EXPECT_EQ(record_.fullHeight, 2u);
    EXPECT_EQ(Levels(), (std::vector<int>{0, 51, 102, 153, 204, 255}));
  }
}

TEST_F(FitsReading, KeysAreMatchedAtTheCardStartCaseSensitively) {
  FitsOptions o = Picture(8, 2, 1, {10, 20});
  // Neither of these is NAXIS1 or BZERO.
  o.extraCards = {FitsValueCard("naxis1", "640"), FitsCard("BZER  = 5")};
  ASSERT_EQ(Load(MakeFits(o)), kPictureOk);
  EXPECT_EQ(record_.fullWidth, 2u);
  // NAXIS1 read from the eleventh column on, blanks first.
  o.extraCards = {FitsCard("NAXIS1  =                    1")};
  o.samples = {10, 20};
  ASSERT_EQ(Load(MakeFits(o)), kPictureOk);
  // The width of 1 comes from the extra card, so it wins over the NAXIS1 card MakeFits writes for
  // width 2.
  EXPECT_EQ(record_.fullWidth, 1u);
}

// Samples of 16 and 32 bits are signed; BZERO is added.
TEST_F(FitsReading, SignedSamplesPlusBzero) {
  struct Case {
    const char* what;
    int bitpix;
    int64_t bzero;
    std::vector<int64_t> samples;  // the darkest, a middle one, the brightest
  };
  // 0x8000 and 0x80000000 are the most negative samples. With BZERO of 32768 or 2^31 they become
  // 0, and without it they stay at the minimum, so the darkest maps to 0 in both cases. For 8
  // bits, BZERO -128 turns 0, 128 and 255 into -128, 0 and 127.
  const Case cases[] = {
      {"unsigned 16 bits", 16, 32768, {0x8000, 0x0000, 0x7FFF}},
      {"signed 16 bits", 16, 0, {0x8000, 0x0000, 0x7FFF}},
      {"unsigned 32 bits", 32, 2147483648, {0x80000000, 0, 0x7FFFFFFF}},
      {"signed 32 bits", 32, 0, {0x80000000, 0, 0x7FFFFFFF}},
      {"8 bits with BZERO", 8, -128, {0, 128, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // 1000 pixels, so that the clip leaves the brightest alone.
    std::vector<int64_t> samples;
    for (int i = 0; i < 1000; ++i) samples.push_back(c.samples[i % 3]);
    FitsOptions o = Picture(c.bitpix, 100, 10, samples);
    o.bzero = c.bzero;
    ASSERT_EQ(Load(MakeFits(o)), kPictureOk);
    const std::vector<int> levels = Levels();
    ASSERT_EQ(levels.size(), 1000u);
    EXPECT_EQ(levels[0], 0);
    // The middle value lies halfway between the minimum and maximum. 255 x 0.5 falls between 127
    // and 128, hence the tolerance of 1.
    EXPECT_NEAR(levels[1], 127, 1);
    EXPECT_EQ(levels[2], 255);
  }
}

TEST_F(FitsReading, BrightestTailSaturates) {
  // 100 x 100 of the values 0 to 9999: the threshold is 9980 values, reached in bin 254,
  // whose lower edge (9959) becomes the new maximum.
  std::vector<int64_t> samples;
  for (int i = 0; i < 10000; ++i) samples.push_back(i);
  ASSERT_EQ(Load(MakeFits(Picture(16, 100, 100, samples))), kPictureOk);
  const std::vector<int> levels = Levels();
  EXPECT_EQ(levels[0], 0);
  // Worked example: 5000 / 9959 x 255 is about 128.02, which gives level 128.
  EXPECT_EQ(levels[5000], 128);
  EXPECT_EQ(levels[9958], 254);
  // The scale is single precision: 9959 itself lands just short of 255.
  EXPECT_EQ(levels[9959], 254);
  // Only the samples 9960 to 9999, 40 of them, reach full white.
  EXPECT_EQ(std::count(levels.begin(), levels.end(), 255), 10000 - 9960);
}

TEST_F(FitsReading, EqualValuesGiveBlack) {
  // When every value is equal, the minimum equals the maximum and there is no range to scale over.
  // Each pixel comes out as level 0, whether the value is positive, zero or negative.
  for (int64_t value : {500, 0, -5}) {
    SCOPED_TRACE(value);
    ASSERT_EQ(Load(MakeFits(Picture(16, 4, 4, std::vector<int64_t>(16, value)))), kPictureOk);
    EXPECT_EQ(Levels(), std::vector<int>(16, 0));
  }
}

TEST_F(FitsReading, RefusalsAndTheirCodes) {
  const FitsOptions good = Picture(16, 4, 3, std::vector<int64_t>(12, 7));
  auto with = [&](auto change) {
    FitsOptions o = good;
    change(o);
    return MakeFits(o);
  };
  const std::string whole = MakeFits(good);
  std::string badCharacter = whole;
  // Byte 2 of the fourth 80-byte card lies inside its key. A control character there gets the
  // bad-card code.
  badCharacter[80 * 3 + 2] = '\x01';
  std::string noEnd;
  // 40 COMMENT cards run past the first 36-card block with no END card, so the header never ends.
  for (int i = 0; i < 40; ++i) noEnd += FitsValueCard("COMMENT", "1");
  // Each entry names the damage and the code Load must return. "No NAXIS2" removes the fifth card
  // from the header. "Data cut short" keeps the 2880-byte header block plus only 23 bytes of
  // unpadded data.
  ExpectRefusals({
      {"empty file", "", kFitsMsgCardMissing},
      {"no END card", noEnd, kFitsMsgCardMissing},
      {"header block cut short", whole.substr(0, 80 * 10), kFitsMsgCardMissing},
      {"control character in a key", badCharacter, kFitsMsgBadCard},
      {"BITPIX -32", with([](FitsOptions& o) { o.bitpix = -32; }), kFitsMsgBadBitpix},
      {"BITPIX 64", with([](FitsOptions& o) { o.bitpix = 64; }), kFitsMsgBadBitpix},
      {"BITPIX 12", with([](FitsOptions& o) { o.bitpix = 12; }), kFitsMsgBadBitpix},
      {"BITPIX unreadable",
       with([](FitsOptions& o) { o.extraCards = {FitsValueCard("BITPIX", "'big'")}; }),
       kFitsMsgBadBitpix},
      {"NAXIS1 unreadable",
       with([](FitsOptions& o) { o.extraCards = {FitsValueCard("NAXIS1", "")}; }),
       kFitsMsgBadNaxis1},
      {"NAXIS1 beyond 32 bits",
       with([](FitsOptions& o) { o.extraCards = {FitsValueCard("NAXIS1", "99999999999")}; }),
       kFitsMsgBadNaxis1},
      {"NAXIS2 negative", with([](FitsOptions& o) { o.height = -3; }), kFitsMsgBadNaxis2},
      {"BZERO unreadable",
       with([](FitsOptions& o) { o.extraCards = {FitsValueCard("BZERO", "T")}; }),
       kFitsMsgBadBzero},
      {"no NAXIS2", whole.substr(0, 80 * 4) + whole.substr(80 * 5), kPictureEmptySize},
      {"NAXIS1 zero", with([](FitsOptions& o) { o.width = 0; }), kPictureEmptySize},
      {"data cut short", with([](FitsOptions& o) { o.padData = false; }).substr(0, 2880 + 23), 40},
      {"claims more than the file", with([](FitsOptions& o) { o.height = 30000; }), 40},
      {"claims more than the cap",
       with([](FitsOptions& o) { o.width = o.height = 100000; }), JERR_IMAGE_TOO_BIG},
      // Refused before anything is made for the size it claims.
      {"BITPIX -64, huge",
       with([](FitsOptions& o) {
         o.bitpix = -64;
         o.width = o.height = 2000000000;
       }),
       kFitsMsgBadBitpix},
  });
}

TEST(FitsIntegers, ReadAsTheCardsWriteThem) {
  struct Case {
    const char* text;
    bool ok;
    int64_t value;
  };
  // ParseFitsInteger accepts leading blanks or a tab, a sign, a trailing '/' comment and a ".0"
  // ending. It refuses blank fields, a blank after the sign, letters and any value outside the
  // given bounds. Both bounds are inclusive, as -2147483648 shows.
  const Case cases[] = {
      {"   640", true, 640},         {"-32 / floating", true, -32}, {"+16", true, 16},
      {"32768.0", true, 32768},      {"  \t7", true, 7},            {"", false, 0},
      {"   ", false, 0},             {"- 5", false, 0},             {"T", false, 0},
      {"2147483648", false, 0},      {"-2147483648", true, -2147483648LL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    int64_t value = 0;
    EXPECT_EQ(ParseFitsInteger(c.text, INT32_MIN, INT32_MAX, value), c.ok);
    if (c.ok) {
      EXPECT_EQ(value, c.value);
    }
  }
  // With the full 64-bit range, a 20-digit value is refused rather than wrapped, while INT64_MIN
  // itself parses exactly.
  int64_t value = 0;
  EXPECT_FALSE(ParseFitsInteger("99999999999999999999", INT64_MIN, INT64_MAX, value));
  EXPECT_TRUE(ParseFitsInteger("-9223372036854775808", INT64_MIN, INT64_MAX, value));
  EXPECT_EQ(value, INT64_MIN);
}

}  // namespace
}  // namespace harlowen
