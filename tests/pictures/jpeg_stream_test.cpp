#include "pictures/jpeg_stream.h"

#include <gtest/gtest.h>
#include <jerror.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "picture_test_util.h"
#include "support/jpeg_maker.h"

namespace harlowen {
namespace {

using test::JpegOptions;
using test::MakeJpeg;

std::string Jpeg(int width, int height, bool progressive = false, uint32_t seed = 1,
                 JpegOptions::Colour colour = JpegOptions::Colour::kRgb) {
  JpegOptions o;
  o.width = width;
  o.height = height;
  o.progressive = progressive;
  o.seed = seed;
  o.colour = colour;
  return MakeJpeg(o);
}

// The frame header claims another size; the stream decides the preview from the header alone.
std::string WithClaimedSize(std::string jpeg, int width, int height) {
  const size_t sof = jpeg.find("\xFF\xC0");
  jpeg[sof + 5] = static_cast<char>(height >> 8);
  jpeg[sof + 6] = static_cast<char>(height & 0xFF);
  jpeg[sof + 7] = static_cast<char>(width >> 8);
  jpeg[sof + 8] = static_cast<char>(width & 0xFF);
  return jpeg;
}

// Feeds as the article decoder does: decoded chunks go into the 2 KiB window; when a chunk does
// not fit, the window is fed first. Answers how many feeds said the stream had ended.
int StreamInChunks(JpegStreamContext& ctx, const std::string& jpeg, std::mt19937& rng,
                   size_t maxChunk) {
  JpegStreamStart(ctx);
  std::vector<uint8_t> window(kJpegStreamWindow);
  uint8_t* const begin = window.data();
  uint8_t* end = begin;
  std::uniform_int_distribution<size_t> chunkSize(1, maxChunk);
  int ended = 0;
  size_t pos = 0;
  while (pos < jpeg.size()) {
    size_t chunk = std::min(chunkSize(rng), jpeg.size() - pos);
    if (chunk > static_cast<size_t>(begin + window.size() - end)) {
      if (JpegStreamFeed(ctx, begin, end) == 0) ++ended;
      chunk = std::min(chunk, static_cast<size_t>(begin + window.size() - end));
    }
    std::memcpy(end, jpeg.data() + pos, chunk);
    end += chunk;
    pos += chunk;
  }
  if (JpegStreamFeed(ctx, begin, end) == 0) ++ended;
  JpegStreamFinish(ctx);
  return ended;
}

void StreamOneShot(JpegStreamContext& ctx, const std::string& jpeg) {
  JpegStreamStart(ctx);
  std::vector<uint8_t> all(jpeg.begin(), jpeg.end());
  uint8_t* end = all.data() + all.size();
  JpegStreamFeed(ctx, all.data(), end, all.size());
  JpegStreamFinish(ctx);
}

TEST(JpegStream, PreviewSizeRules) {
  const std::string small = Jpeg(64, 48);
  struct Case {
    int width, height;
    uint32_t maxWidth, maxHeight;
    uint32_t denom, outWidth, outHeight;
  };
  const Case cases[] = {
      {640, 480, 512, 256, 1, 640, 480},      // 1/2 is smaller both ways: back to 1/1
      {3000, 2000, 512, 256, 4, 750, 500},    // 1/8 (375 x 250) stepped back to 1/4
      {8000, 8000, 512, 256, 8, 1000, 1000},  // 1000 is not below 512: no step back; fits
      {1024, 256, 512, 256, 2, 512, 128},     // touches the maximum width: no step back
      {3000, 3000, 2000, 2000, 4, 750, 750},  // back to 1/1, then halved until 4 MiB holds it
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
    JpegStreamContext ctx;
    ctx.maxWidth = c.maxWidth;
    ctx.maxHeight = c.maxHeight;
    StreamOneShot(ctx, WithClaimedSize(small, c.width, c.height));
    std::lock_guard<std::mutex> lock(DjprivMutex());
    EXPECT_EQ(ctx.front->scaleDenom, c.denom);
    EXPECT_EQ(ctx.front->outputWidth, c.outWidth);
    EXPECT_EQ(ctx.front->outputHeight, c.outHeight);
    EXPECT_EQ(ctx.front->fullWidth, static_cast<uint32_t>(c.width));
    EXPECT_EQ(ctx.front->fullHeight, static_cast<uint32_t>(c.height));
  }
  // Even 1/8 (2000 x 1500) is over 4 MiB: no preview at all.
  JpegStreamContext ctx;
  StreamOneShot(ctx, WithClaimedSize(small, 16000, 12000));
  EXPECT_EQ(ctx.state, kStreamEnded);
  EXPECT_EQ(ctx.front->outputWidth, 0u);
}

TEST(JpegStream, ProgressiveFileOverTheStreamMemoryCapGivesNoPreview) {
  // 8000 x 8000 at full colour resolution: the preview (1/8) fits, but a progressive file keeps
  // every coefficient of the whole picture (384 MB), more than a stream may take.
  JpegOptions o;
  o.width = o.height = 64;
  o.progressive = true;
  o.fullChroma = true;
  std::string jpeg = MakeJpeg(o);
  const size_t sof = jpeg.find("\xFF\xC2");
  ASSERT_NE(sof, std::string::npos);
  jpeg[sof + 5] = jpeg[sof + 7] = static_cast<char>(8000 >> 8);
  jpeg[sof + 6] = jpeg[sof + 8] = static_cast<char>(8000 & 0xFF);
  // Up to the first scan: with memory enough the stream would wait for the rest.
  jpeg.resize(jpeg.find("\xFF\xDA") + 20);
  JpegStreamContext ctx;
  JpegStreamStart(ctx);
  std::vector<uint8_t> all(jpeg.begin(), jpeg.end());
  uint8_t* end = all.data() + all.size();
  JpegStreamFeed(ctx, all.data(), end, all.size());
  EXPECT_EQ(ctx.state, kStreamEnded);
  JpegStreamFinish(ctx);
}

TEST(JpegStream, ChunkedFeedsGiveTheOneShotPixels) {
  struct Case {
    int width, height;
    bool progressive;
    JpegOptions::Colour colour;
  };
  const Case cases[] = {{700, 500, false, JpegOptions::Colour::kRgb},
                        {300, 200, true, JpegOptions::Colour::kRgb},
                        {257, 111, false, JpegOptions::Colour::kGrey},
                        {1600, 1200, false, JpegOptions::Colour::kRgb}};
  std::mt19937 rng(42);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.width << "x" << c.height << " progressive " << c.progressive);
    const std::string jpeg = Jpeg(c.width, c.height, c.progressive, 3, c.colour);
    JpegStreamContext oneShot;
    StreamOneShot(oneShot, jpeg);
    ASSERT_EQ(oneShot.state, kStreamDone);
    const test::DecodedJpeg ref =
        test::DecodeJpegReference(jpeg, static_cast<int>(oneShot.front->scaleDenom));
    EXPECT_TRUE(test::SamePixels(*oneShot.front, ref));
    for (size_t maxChunk : {size_t{1}, size_t{61}, size_t{700}, size_t{2048}}) {
      JpegStreamContext ctx;
      EXPECT_EQ(StreamInChunks(ctx, jpeg, rng, maxChunk), 0) << "max chunk " << maxChunk;
      EXPECT_EQ(ctx.state, kStreamDone);
      EXPECT_EQ(test::PixelBytes(*ctx.front), test::PixelBytes(*oneShot.front)) << maxChunk;
    }
  }
}

TEST(JpegStream, SkipsLongSegmentsAcrossFeeds) {
  std::string jpeg = Jpeg(120, 90);
  jpeg.insert(2, test::Segment(0xE1, std::string(10000, 'x')));  // APP1, skipped by the library
  jpeg.insert(2, test::Segment(0xFE, std::string(5000, 'c')));   // a comment, skipped too
  JpegStreamContext ctx;
  JpegStreamStart(ctx);
  std::vector<uint8_t> window(jpeg.begin(), jpeg.begin() + 2048);
  uint8_t* end = window.data() + window.size();
  ASSERT_EQ(JpegStreamFeed(ctx, window.data(), end), 1);
  EXPECT_EQ(end, window.data());
  EXPECT_EQ(ctx.skipCount, 5000 - (2048 - 6));  // SOI, marker and length took 6
  EXPECT_EQ(ctx.state, kStreamReadingHeader);

  std::mt19937 rng(7);
  JpegStreamContext chunked;
  EXPECT_EQ(StreamInChunks(chunked, jpeg, rng, 300), 0);
  EXPECT_EQ(chunked.state, kStreamDone);
  EXPECT_TRUE(test::SamePixels(*chunked.front, test::DecodeJpegReference(jpeg)));
}

TEST(JpegStream, FeedsAfterTheLastRowAreRefused) {
  const std::string jpeg = Jpeg(80, 60);
  JpegStreamContext ctx;
  JpegStreamStart(ctx);
  std::vector<uint8_t> all(jpeg.begin(), jpeg.end());
  uint8_t* end = all.data() + all.size();
  ASSERT_EQ(JpegStreamFeed(ctx, all.data(), end, all.size()), 1);
  EXPECT_EQ(ctx.state, kStreamDone);
  std::vector<uint8_t> more(100, 0x55);
  end = more.data() + more.size();
  EXPECT_EQ(JpegStreamFeed(ctx, more.data(), end), 0);
  EXPECT_EQ(end, more.data());
  EXPECT_EQ(ctx.state, kStreamDone);
  JpegStreamFinish(ctx);
  EXPECT_TRUE(test::SamePixels(*ctx.front, test::DecodeJpegReference(jpeg)));
}

TEST(JpegStream, NextPictureSwapsTheRecords) {
  const std::string first = Jpeg(200, 100, false, 1);
  const std::string second = Jpeg(90, 70, false, 2);
  JpegStreamContext ctx;
  StreamOneShot(ctx, first);
  PictureRecord* firstFront = ctx.front;
  StreamOneShot(ctx, second);
  EXPECT_EQ(ctx.back, firstFront);
  EXPECT_NE(ctx.front, firstFront);
  EXPECT_TRUE(test::SamePixels(*ctx.front, test::DecodeJpegReference(second)));
  EXPECT_EQ(ctx.front->pixelCapacity(), kStreamPixelBlock);
  // The block held the first picture; what lies beyond the second is cleared, not stale.
  EXPECT_TRUE(test::SamePixels(*ctx.back, test::DecodeJpegReference(first)));
}

TEST(JpegStream, CmykGivesABlankPreviewAndEnds) {
  const std::string jpeg = Jpeg(64, 64, false, 1, JpegOptions::Colour::kCmyk);
  JpegStreamContext ctx;
  StreamOneShot(ctx, jpeg);
  EXPECT_EQ(ctx.state, kStreamEnded);
  EXPECT_EQ(ctx.front->outputWidth, 64u);
  const std::string pixels = test::PixelBytes(*ctx.front);
  EXPECT_EQ(std::count(pixels.begin(), pixels.end(), '\0'), static_cast<long>(pixels.size()));
}

TEST(JpegStream, GarbageAndCutStreamsEndQuietly) {
  JpegStreamContext ctx;
  std::string bytes(3000, '\x11');
  std::mt19937 rng(1);
  StreamInChunks(ctx, bytes, rng, 500);
  EXPECT_EQ(ctx.state, kStreamEnded);

  // Half a picture: the preview keeps its top rows and waits for bytes that never come.
  const std::string jpeg = Jpeg(300, 300);
  StreamInChunks(ctx, jpeg.substr(0, jpeg.size() / 2), rng, 500);
  EXPECT_EQ(ctx.state, kStreamEnded);
  const test::DecodedJpeg ref = test::DecodeJpegReference(jpeg);
  EXPECT_EQ(test::FirstDifferentRow(*ctx.front, ref, 0, 100), -1);
}

TEST(JpegStream, FullWindowThatCannotBeTakenEndsTheStream) {
  // One quantisation-table segment larger than the window: the library must see it whole.
  std::string tables;
  for (int i = 0; i < 40; ++i) tables += '\0' + std::string(64, '\x01');
  std::string jpeg = Jpeg(64, 48);
  jpeg.insert(2, test::Segment(0xDB, tables));
  JpegStreamContext ctx;
  std::mt19937 rng(3);
  EXPECT_GE(StreamInChunks(ctx, jpeg, rng, 100), 1);
  EXPECT_EQ(ctx.state, kStreamEnded);
  // The same file offered whole decodes: only the window was too small.
  StreamOneShot(ctx, jpeg);
  EXPECT_EQ(ctx.state, kStreamDone);
}

TEST(JpegStreamThreads, FourStreamsAndAPainter) {
  std::vector<std::string> pictures;
  for (uint32_t i = 0; i < 8; ++i)
    pictures.push_back(Jpeg(400 + 37 * i, 300 - 11 * i, i % 3 == 2, i));
  std::vector<std::string> expected;
  for (const std::string& p : pictures) {
    JpegStreamContext ctx;
    StreamOneShot(ctx, p);
    expected.push_back(test::PixelBytes(*ctx.front));
  }

  JpegStreamContext contexts[4];
  std::atomic<int> running{4};
  std::atomic<long> painted{0};
  std::thread painter([&] {
    while (running.load() > 0) {
      DjprivLock();
      for (JpegStreamContext& ctx : contexts) {
        const PictureRecord& r = *ctx.front;
        unsigned sum = 0;
        for (uint32_t y = 0; y < r.outputHeight; ++y)
          sum += r.Row(y)[0] + r.Row(y)[r.rowStride - 1];
        painted += sum & 1;
      }
      DjprivUnlock();
      std::this_thread::yield();
    }
  });
  std::vector<std::thread> workers;
  std::atomic<int> mismatches{0};
  for (int w = 0; w < 4; ++w) {
    workers.emplace_back([&, w] {
      std::mt19937 rng(static_cast<unsigned>(w));
      for (size_t i = static_cast<size_t>(w); i < pictures.size(); i += 2) {
        StreamInChunks(contexts[w], pictures[i], rng, 400);
        std::lock_guard<std::mutex> lock(DjprivMutex());
        if (test::PixelBytes(*contexts[w].front) != expected[i]) ++mismatches;
      }
      --running;
    });
  }
  for (std::thread& t : workers) t.join();
  painter.join();
  EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
}  // namespace harlowen
