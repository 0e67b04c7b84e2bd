/*
 * Exercises LoadPictureFile on JPEG files that the fixture's Put writes to a temporary directory.
 * It covers which reader a file name selects, how the fit flags choose a scale from 1/1 to 1/8,
 * colour, grey and palette output, and the codes for CMYK, unreadable, oversized, truncated and
 * scrambled files. Results land in one PictureRecord that is reused between loads. Pixels are
 * compared with a reference decode at the same scale denominator. One test drives the glue
 * directly in the order Create, file source, header, start, scanlines, finish, with a hook on the
 * library's message emitter.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <jerror.h>

#include "picture_test_util.h"
#include "pictures/jpeg_glue.h"
#include "pictures/picture_loading.h"
#include "support/jpeg_maker.h"
#include "support/scramble_maker.h"
#include "support/temp_dir.h"

namespace harlowen {
namespace {

using test::DecodeJpegReference;
using test::JpegOptions;
using test::MakeJpeg;
using Colour = JpegOptions::Colour;

// Baseline RGB unless asked otherwise; width and height are the full picture size.
std::string Jpeg(int width, int height, Colour colour = Colour::kRgb, bool progressive = false) {
  JpegOptions o;
  o.width = width;
  o.height = height;
  o.colour = colour;
  o.progressive = progressive;
  return MakeJpeg(o);
}

class JpegLoading : public test::PictureFileTest {
 protected:
  // Shared by every load in a test, so each case also checks that a load overwrites what the
  // previous one left.
  PictureRecord record_;
};

TEST_F(JpegLoading, ExtensionChoosesTheLoader) {
  const std::string jpeg = Jpeg(40, 30);
  // Upper case, a second extension, an unknown extension and none at all all reach the JPEG
  // reader.
  for (const char* name : {"a.JPG", "a.jpeg", "a.dl", "noextension", "a.gif.jpg"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(LoadPictureFile(Put(name, jpeg), 0, 0, record_, 0, ""), kPictureOk);
    EXPECT_EQ(record_.outputWidth, 40u);
  }
  // The other extensions go to their own readers, which refuse a JPEG each with its own code.
  const std::pair<const char*, int> others[] = {
      {"A.GIF", 216}, {"b.bmp", 207}, {"c.Tga", 226}, {"d.fts", 240}};
  for (const auto& [name, code] : others) {
    SCOPED_TRACE(name);
    EXPECT_EQ(LoadPictureFile(Put(name, jpeg), 0, 0, record_, 0, ""), code);
    // Stays 0 even though the JPEG loads just before had set it to 40: a refusal resets the
    // record.
    EXPECT_EQ(record_.outputWidth, 0u);
    // A missing file gives kPictureCannotOpen whichever reader its extension picks.
    EXPECT_EQ(LoadPictureFile(dir_.File(std::string("missing") + name), 0, 0, record_, 0, ""),
              kPictureCannotOpen);
  }
}

TEST_F(JpegLoading, FitRulesAndPixels) {
  struct Case {
    int width, height;
    uint32_t maxWidth, maxHeight, flags;
    uint32_t denom, outWidth, outHeight;
  };
  // First case traced: at 1/2, 2000 x 1000 becomes 1000 x 500, still over 640 x 480; at 1/4 it is
  // 500 x 250 and fits, so denom 4. StepBack goes back one step to 1/2. Without kDecodeFit the
  // scale stays 1/1, and a picture already inside the limits keeps 1/1. In the last case 1001/4
  // and 601/4 round up to 251 and 151.
  const Case cases[] = {
      {2000, 1000, 640, 480, kDecodeFit, 4, 500, 250},
      {2000, 1000, 640, 480, kDecodeFit | kDecodeFitStepBack, 2, 1000, 500},
      {2000, 1000, 640, 480, 0, 1, 2000, 1000},
      {2000, 1000, 100, 100, kDecodeFit, 8, 250, 125},  // never beyond 1/8
      {600, 400, 640, 480, kDecodeFit | kDecodeFitStepBack, 1, 600, 400},
      {1001, 601, 300, 300, kDecodeFit, 4, 251, 151},  // the library rounds up
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " flags " << c.flags);
    const std::string jpeg = Jpeg(c.width, c.height);
    ASSERT_EQ(LoadPictureFile(Put("p.jpg", jpeg), c.maxWidth, c.maxHeight, record_, c.flags, ""),
              kPictureOk);
    // scaleNum stays 1; only the denominator changes.
    EXPECT_EQ(record_.scaleNum, 1u);
    EXPECT_EQ(record_.scaleDenom, c.denom);
    EXPECT_EQ(record_.outputWidth, c.outWidth);
    EXPECT_EQ(record_.outputHeight, c.outHeight);
    // fullWidth and fullHeight keep the frame header's size, not the scaled output.
    EXPECT_EQ(record_.fullWidth, static_cast<uint32_t>(c.width));
    EXPECT_EQ(record_.fullHeight, static_cast<uint32_t>(c.height));
    EXPECT_EQ(record_.header.width, static_cast<int32_t>(c.outWidth));
    EXPECT_EQ(record_.header.height, -static_cast<int32_t>(c.outHeight));  // top-down rows
    // Every output in this test has three bytes per pixel.
    EXPECT_EQ(record_.rowStride, RowStride(c.outWidth, 24));
    EXPECT_TRUE(test::SamePixels(record_, DecodeJpegReference(jpeg, static_cast<int>(c.denom))));
  }
}

TEST_F(JpegLoading, ColourKindsAndProgressive) {
  struct Case {
    Colour colour;
    bool progressive;
    uint32_t flags;
  };
  // Progressive and grey inputs still come out 24-bit. The grey progressive case is also fitted
  // into 120 x 120, so the reference uses the record's own denominator.
  for (const Case& c :
       {Case{Colour::kRgb, true, 0}, Case{Colour::kGrey, false, 0},
        Case{Colour::kGrey, true, kDecodeFit}, Case{Colour::kRgb, false, kDecodeNoQuantise}}) {
    SCOPED_TRACE(testing::Message()
                 << static_cast<int>(c.colour) << " progressive " << c.progressive);
    const std::string jpeg = Jpeg(203, 77, c.colour, c.progressive);
    ASSERT_EQ(LoadPictureFile(Put("k.jpg", jpeg), 120, 120, record_, c.flags, ""), kPictureOk);
    EXPECT_EQ(record_.header.bitCount, 24);
    EXPECT_TRUE(
        test::SamePixels(record_, DecodeJpegReference(jpeg, static_cast<int>(record_.scaleDenom))));
  }
}

TEST_F(JpegLoading, GreyOutputOfAColourPicture) {
  // kDecodeGrey on an RGB source still writes three bytes per pixel, all three equal.
  ASSERT_EQ(LoadPictureFile(Put("g.jpg", Jpeg(31, 9)), 0, 0, record_, kDecodeGrey, ""), kPictureOk);
  EXPECT_EQ(record_.header.bitCount, 24);
  EXPECT_EQ(record_.rowStride, 96u);  // 93 bytes of data and 3 of padding
  bool varied = false;
  for (uint32_t y = 0; y < record_.outputHeight; ++y) {
    const uint8_t* p = record_.Row(y);
    for (uint32_t x = 0; x < record_.outputWidth; ++x, p += 3) {
      ASSERT_TRUE(p[0] == p[1] && p[1] == p[2]);
      // Set once any pixel differs from the first, so a single flat grey would fail the test.
      varied = varied || p[0] != record_.Row(0)[0];
    }
    // After the inner loop p points just past the row's last pixel, at its three padding bytes,
    // which must be zero.
    EXPECT_EQ(p[0] | p[1] | p[2], 0) << "padding of row " << y;
  }
  EXPECT_TRUE(varied);
}

TEST_F(JpegLoading, Quantising) {
  const std::string jpeg = Jpeg(64, 40);
  const std::string path = Put("q.jpg", jpeg);
  ASSERT_EQ(LoadPictureFile(path, 0, 0, record_, kDecodeQuantise, ""), kPictureOk);
  // With kDecodeQuantise each pixel is one palette index, so a 64-wide row takes exactly 64 bytes.
  EXPECT_EQ(record_.header.bitCount, 8);
  EXPECT_EQ(record_.header.colorsUsed, 256u);
  EXPECT_EQ(record_.rowStride, 64u);

  // kDecodeFixedPalette makes the colour table equal FixedPalette().
  ASSERT_EQ(LoadPictureFile(path, 0, 0, record_, kDecodeQuantise | kDecodeFixedPalette, ""),
            kPictureOk);
  EXPECT_EQ(record_.header.bitCount, 8);
  EXPECT_EQ(record_.colourTable, FixedPalette());
  // Dithered, so pixels differ one by one, but on average the palette colours match the picture.
  const test::DecodedJpeg ref = DecodeJpegReference(jpeg);
  long diff[3] = {0, 0, 0};
  for (uint32_t y = 0; y < record_.outputHeight; ++y) {
    for (uint32_t x = 0; x < record_.outputWidth; ++x) {
      // Each index is looked up in the table and compared with the reference pixel, stored blue,
      // green, red.
      const PaletteEntry& e = record_.colourTable[record_.Row(y)[x]];
      const uint8_t* r = ref.bgr.data() + (y * ref.width + x) * 3;
      diff[0] += e.blue - r[0];
      diff[1] += e.green - r[1];
      diff[2] += e.red - r[2];
    }
  }
  // Signed sums let dithering errors cancel. The mean difference over all 64 x 40 pixels must stay
  // under 12 for each channel.
  for (long d : diff) EXPECT_LT(std::labs(d) / (64 * 40), 12);

  // kDecodeNoQuantise wins over kDecodeQuantise: 24-bit output with no colour table.
  ASSERT_EQ(LoadPictureFile(path, 0, 0, record_, kDecodeQuantise | kDecodeNoQuantise, ""),
            kPictureOk);
  EXPECT_EQ(record_.header.bitCount, 24);
  EXPECT_EQ(record_.header.colorsUsed, 0u);
}

TEST_F(JpegLoading, CmykIsRefusedWithACode) {
  // CMYK is refused with the library's conversion code, and the record keeps no size or bit count.
  const int code = LoadPictureFile(Put("c.jpg", Jpeg(32, 32, Colour::kCmyk)), 0, 0, record_, 0, "");
  EXPECT_EQ(code, JERR_CONVERSION_NOTIMPL);
  EXPECT_EQ(record_.outputWidth, 0u);
  EXPECT_EQ(record_.header.bitCount, 0);
}

TEST_F(JpegLoading, FilesThatCannotBeRead) {
  // An empty file opens but gives kJpegMsgInputEmpty; a missing path and a directory fail to open.
  EXPECT_EQ(LoadPictureFile(Put("empty.jpg", ""), 0, 0, record_, 0, ""), kJpegMsgInputEmpty);
  EXPECT_EQ(record_.outputWidth, 0u);
  EXPECT_EQ(LoadPictureFile(dir_.File("none.jpg"), 0, 0, record_, 0, ""), kPictureCannotOpen);
  EXPECT_EQ(LoadPictureFile(dir_.path(), 0, 0, record_, 0, ""), kPictureCannotOpen);
  // A FIFO would block the decoding thread for ever.
  ASSERT_EQ(::mkfifo(dir_.File("fifo.jpg").c_str(), 0600), 0);
  EXPECT_EQ(LoadPictureFile(dir_.File("fifo.jpg"), 0, 0, record_, 0, ""), kPictureCannotOpen);
  // Bytes that are no JPEG give some error code; only the failure and the empty record are
  // checked.
  EXPECT_NE(LoadPictureFile(Put("text.jpg", "hello, this is no picture"), 0, 0, record_, 0, ""),
            kPictureOk);
  EXPECT_EQ(record_.outputWidth, 0u);
}

TEST_F(JpegLoading, PictureOverThePixelCapIsRefusedBeforeAllocating) {
  std::string jpeg = Jpeg(16, 16);
  // Claim 60000 x 60000 in the frame header.
  const size_t sof = jpeg.find("\xFF\xC0");
  ASSERT_NE(sof, std::string::npos);
  // Two marker bytes, two length bytes and one precision byte come first. So the height sits at
  // sof+5 and sof+6 and the width at sof+7 and sof+8, each big-endian.
  jpeg[sof + 5] = jpeg[sof + 7] = static_cast<char>(60000 >> 8);
  jpeg[sof + 6] = jpeg[sof + 8] = static_cast<char>(60000 & 0xFF);
  // The cap applies once the header is read, so fullWidth reports the claimed 60000 while no pixel
  // block exists.
  EXPECT_EQ(LoadPictureFile(Put("big.jpg", jpeg), 0, 0, record_, 0, ""), JERR_IMAGE_TOO_BIG);
  EXPECT_EQ(record_.pixels(), nullptr);
  EXPECT_EQ(record_.fullWidth, 60000u);
}

TEST_F(JpegLoading, ProgressiveFileOverTheLibraryMemoryCapFails) {
  // 20000 x 20000 progressive keeps about 1.2 GB of coefficients for the whole image; the output
  // at 1/8 would be small, but the library may not take that much.
  std::string jpeg = Jpeg(64, 64, Colour::kRgb, true);
  // 0xC2 is the progressive frame marker; the assert checks the maker wrote one.
  const size_t sof = jpeg.find("\xFF\xC2");
  ASSERT_NE(sof, std::string::npos);
  jpeg[sof + 5] = jpeg[sof + 7] = static_cast<char>(20000 >> 8);
  jpeg[sof + 6] = jpeg[sof + 8] = static_cast<char>(20000 & 0xFF);
  // 20000 / 8 = 2500, so kDecodeFit settles on 1/8 and the output would fit. The failure comes
  // from the coefficient memory alone.
  EXPECT_EQ(LoadPictureFile(Put("huge.jpg", jpeg), 2500, 2500, record_, kDecodeFit, ""),
            JERR_NO_BACKING_STORE);
}

// Records every message code the library or the glue emits as a warning.
std::vector<int>* g_warnings = nullptr;
// The library's own emitter, kept so RecordingEmit can pass every message on after noting it.
void (*g_emit)(j_common_ptr, int) = nullptr;
// A plain function pointer cannot capture state, so the log and the chained emitter live in
// globals. libjpeg emits warnings at a negative level, and only those are recorded.
void RecordingEmit(j_common_ptr cinfo, int level) {
  if (level < 0) g_warnings->push_back(cinfo->err->msg_code);
  g_emit(cinfo, level);
}

TEST_F(JpegLoading, TruncatedFileWarnsOnceAndKeepsItsTopRows) {
  for (bool progressive : {false, true}) {
    SCOPED_TRACE(progressive ? "progressive" : "baseline");
    const std::string jpeg = Jpeg(320, 240, Colour::kRgb, progressive);
    // Keeps the first 60% of the bytes.
    const std::string path = Put("cut.jpg", jpeg.substr(0, jpeg.size() * 6 / 10));

    JpegDecompressor d;
    ASSERT_TRUE(d.Create(path.c_str()));
    std::vector<int> warnings;
    g_warnings = &warnings;
    g_emit = d.err.pub.emit_message;
    // Installed after Create and before any reading, so every warning of this decode passes
    // through the hook.
    d.err.pub.emit_message = RecordingEmit;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    InitJpegFileSource(d, f);
    ASSERT_EQ(GuardedReadHeader(d, true), JPEG_HEADER_OK);
    ASSERT_EQ(GuardedStartDecompress(d), 1);
    std::vector<uint8_t> row(320 * 3);
    JSAMPROW r = row.data();
    // Reading past the cut still yields one row per call, so all 240 rows are read.
    while (d.cinfo.output_scanline < d.cinfo.output_height)
      ASSERT_EQ(GuardedReadScanlines(d, &r, 1), 1);
    GuardedFinishDecompress(d);
    std::fclose(f);
    // The premature end is warned once, not once per missing row, and no error is counted.
    EXPECT_EQ(std::count(warnings.begin(), warnings.end(), kJpegMsgPrematureEnd), 1);
    EXPECT_EQ(d.errors(), 0);
    EXPECT_LT(d.warnings(), 6);

    // LoadPictureFile also accepts the cut file and keeps the full height.
    ASSERT_EQ(LoadPictureFile(path, 0, 0, record_, 0, ""), kPictureOk);
    const test::DecodedJpeg full = DecodeJpegReference(jpeg);
    ASSERT_EQ(record_.outputHeight, 240u);
    if (!progressive) {
      // About half the rows were in the file; the top third must be exact.
      EXPECT_EQ(test::FirstDifferentRow(record_, full, 0, 80), -1);
    }
    // In both modes some row must differ from the full picture, since the missing data cannot be
    // rebuilt.
    EXPECT_NE(test::FirstDifferentRow(record_, full, 0, 240), -1);
  }
}

TEST_F(JpegLoading, ScrambledFiles) {
  // Larger than one 16 KiB block, so later blocks continue the keystream.
  JpegOptions o;
  o.width = 400;
  o.height = 300;
  o.quality = 95;
  const std::string jpeg = MakeJpeg(o);
  ASSERT_GT(jpeg.size(), 3 * kJpegFileBlock);
  const test::DecodedJpeg ref = DecodeJpegReference(jpeg);
  const std::string v1 = Put("v1.jpg", test::MakeScrambledV1(jpeg, "wrenk"));
  const std::string v2 = Put("v2.jpg", test::MakeScrambledV2(jpeg, "wrenk", test::TypicalFileKey(),
                                                             std::string("hello\0", 6), 300));
  for (const std::string& path : {v1, v2}) {
    SCOPED_TRACE(path);
    // The right key gives the plain file's pixels and marks the record as scrambled.
    ASSERT_EQ(LoadPictureFile(path, 0, 0, record_, 0, "wrenk"), kPictureOk);
    EXPECT_EQ(record_.scrambled, 1u);
    EXPECT_TRUE(test::SamePixels(record_, ref));
    // A wrong key and no key both give kJpegMsgWrongKey. The record is left empty with scrambled
    // cleared, though the load before had set it.
    EXPECT_EQ(LoadPictureFile(path, 0, 0, record_, 0, "other"), kJpegMsgWrongKey);
    EXPECT_EQ(record_.outputWidth, 0u);
    EXPECT_EQ(record_.scrambled, 0u);
    EXPECT_EQ(LoadPictureFile(path, 0, 0, record_, 0, ""), kJpegMsgWrongKey);
  }
  // A key given for a plain file is ignored: it loads and scrambled stays 0.
  ASSERT_EQ(LoadPictureFile(Put("plain.jpg", jpeg), 0, 0, record_, 0, "wrenk"), kPictureOk);
  EXPECT_EQ(record_.scrambled, 0u);
  // A header with nothing after it is an empty picture.
  EXPECT_EQ(LoadPictureFile(Put("hdr.jpg", test::MakeScrambledV1("", "wrenk")), 0, 0, record_, 0,
                            "wrenk"),
            kJpegMsgInputEmpty);
}

TEST_F(JpegLoading, CommentMarkerFlag) {
  struct Case {
    std::vector<std::string> comments;
    bool afterFrame;
    uint32_t expected;
  };
  // Any comment segment sets hadComment, even an empty one or one after the frame header. Only a
  // file with none leaves it 0.
  const Case cases[] = {
      {{}, false, 0}, {{"hello"}, false, 1}, {{""}, false, 1}, {{"late"}, true, 1}};
  for (const Case& c : cases) {
    JpegOptions o;
    o.width = 24;
    o.height = 16;
    std::string jpeg;
    if (c.afterFrame) {
      jpeg = MakeJpeg(o);
      // Placed right after the frame header, so the comment lies between the frame and the scan.
      jpeg.insert(test::AfterFrameHeader(jpeg), test::Segment(0xFE, c.comments[0]));
    } else {
      o.comments = c.comments;
      jpeg = MakeJpeg(o);
    }
    ASSERT_EQ(LoadPictureFile(Put("c.jpg", jpeg), 0, 0, record_, 0, ""), kPictureOk);
    EXPECT_EQ(record_.hadComment, c.expected);
    // The comment must not change the decoded pixels.
    EXPECT_TRUE(test::SamePixels(record_, DecodeJpegReference(jpeg)));
  }
}

TEST_F(JpegLoading, RecordIsReusedAcrossLoads) {
  const std::string big = Jpeg(300, 200);
  const std::string small = Jpeg(3, 5);
  ASSERT_EQ(LoadPictureFile(Put("big.jpg", big), 0, 0, record_, 0, ""), kPictureOk);
  // The block address from the 300 x 200 load, compared after the smaller load.
  const uint8_t* block = record_.pixels();
  ASSERT_EQ(LoadPictureFile(Put("small.jpg", small), 0, 0, record_, 0, ""), kPictureOk);
  // A smaller picture reuses the same pixel block rather than a new allocation.
  EXPECT_EQ(record_.pixels(), block);
  EXPECT_EQ(record_.rowStride, 12u);  // 9 bytes of data and 3 zero bytes
  EXPECT_TRUE(test::SamePixels(record_, DecodeJpegReference(small)));
  // The block still held the big picture's bytes, so padding bytes 9 to 11 of each row must have
  // been zeroed, not left stale.
  for (uint32_t y = 0; y < 5; ++y)
    EXPECT_EQ(record_.Row(y)[9] | record_.Row(y)[10] | record_.Row(y)[11], 0);
  // Growing back to the large size in the same record still decodes every pixel.
  ASSERT_EQ(LoadPictureFile(Put("big.jpg", big), 0, 0, record_, 0, ""), kPictureOk);
  EXPECT_TRUE(test::SamePixels(record_, DecodeJpegReference(big)));
}

}  // namespace
}  // namespace harlowen
