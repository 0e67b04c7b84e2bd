// Real JPEGs through the decoder's line path into the streaming preview.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "decoder_test_support.h"
#include "news/decoder.h"
#include "pictures/area_average.h"
#include "pictures/jpeg_stream.h"
#include "pictures/preview_frame.h"
#include "support/jpeg_maker.h"
#include "support/temp_dir.h"

namespace harlowen {
namespace {

// Writes the JPEG through the decoder as yEnc lines of 128 characters; `afterLine` is told each
// line's index and the count.
void DecodeJpegArticle(TDecoder& d, const std::string& folder, const std::string& name, const std::string& jpeg,
                       const std::function<void(size_t, size_t)>& afterLine = {}) {
  ASSERT_TRUE(d.OpenOutputEx(folder, name, false));
  d.SetEncoding(kModeYenc);
  const auto lines = test::YencEncode(jpeg);
  for (size_t i = 0; i < lines.size(); ++i) {
    ASSERT_FALSE(d.ScanHeaderLine(lines[i]));
    ASSERT_EQ(d.DecodeLine(lines[i]), kDecodeDone);
    if (afterLine) afterLine(i, lines.size());
  }
  ASSERT_EQ(d.CloseOutput(), static_cast<int64_t>(jpeg.size()));
}

std::string JpegOf(int width, int height) {
  test::JpegOptions options;
  options.width = width;
  options.height = height;
  return test::MakeJpeg(options);
}

TEST(DecoderPreview, RealJpegShowsAPreviewAsItArrives) {
  test::TempDir dir;
  const std::string jpeg = JpegOf(640, 480);
  TDecoder d;
  ASSERT_TRUE(d.OpenOutputEx(dir.path(), "live.jpg", false));
  d.SetEncoding(kModeYenc);
  auto lines = test::YencEncode(jpeg);
  size_t readyAt = lines.size();
  for (size_t i = 0; i < lines.size(); ++i) {
    ASSERT_EQ(d.DecodeLine(lines[i]), kDecodeDone);
    if (d.PictureReady() && readyAt == lines.size()) readyAt = i;
  }
  EXPECT_LT(readyAt, lines.size() / 2);  // shown long before the file is complete
  d.CloseOutput();
  EXPECT_EQ(dir.Read("live.jpg"), jpeg);
  JpegStreamContext* context = d.Preview()->StreamContext();
  ASSERT_NE(context, nullptr);
  {
    std::lock_guard<std::mutex> lock(DjprivMutex());
    EXPECT_EQ(context->front->outputWidth, 640u);
    EXPECT_EQ(context->front->outputHeight, 480u);
  }

  // A file that is not a JPEG never makes a picture ready.
  TDecoder other;
  ASSERT_TRUE(other.OpenOutputEx(dir.path(), "noise.jpg", false));
  other.SetEncoding(kModeYenc);
  for (const auto& line : test::YencEncode(test::RandomBytes(20000, 1))) other.DecodeLine(line);
  other.CloseOutput();
  EXPECT_FALSE(other.PictureReady());
}

// Given the box's size, the decoding thread keeps the picture reduced for it as rows arrive: a
// frame before the file is complete, and at the end exactly the whole record reduced.
TEST(DecoderPreview, FrameReducedForTheBoxAsRowsArrive) {
  test::TempDir dir;
  const std::string jpeg = JpegOf(1600, 1200);
  TDecoder d;
  d.Preview()->SetViewControl(257, 190);
  std::shared_ptr<const PreviewFrame> early;
  ASSERT_NO_FATAL_FAILURE(DecodeJpegArticle(d, dir.path(), "live.jpg", jpeg, [&](size_t i, size_t lines) {
    if (i == lines / 2) early = d.Preview()->LatestFrame();
  }));
  ASSERT_NE(early, nullptr);
  const auto frame = d.Preview()->LatestFrame();
  ASSERT_NE(frame, nullptr);
  EXPECT_NE(frame->pixels, early->pixels);

  const PictureRecord& record = *d.Preview()->StreamContext()->front;
  AreaSource source;
  source.bits = record.pixels();
  source.stride = record.rowStride;
  source.width = static_cast<int>(record.outputWidth);
  source.height = static_cast<int>(record.outputHeight);
  const AreaReducer whole(source.width, source.height, static_cast<int>(frame->width),
                          static_cast<int>(frame->height));
  ASSERT_TRUE(whole.Valid());
  std::vector<uint32_t> expected(size_t{frame->width} * frame->height);
  whole.ReduceRows(source, reinterpret_cast<uint8_t*>(expected.data()), size_t{frame->width} * 4, 0,
                   whole.OutHeight());
  EXPECT_EQ(frame->pixels, expected);
  EXPECT_EQ(frame->controlWidth, 257u);
  EXPECT_LE(frame->width, 257u + 1);
}

// Four download threads stream four pictures while the window thread paints their previews.
TEST(DecoderPreviewThreads, FourStreamsAndAPainter) {
  test::TempDir dir;
  std::vector<std::string> jpegs;
  for (uint32_t i = 0; i < 4; ++i) {
    test::JpegOptions options;
    options.width = 300 + 40 * static_cast<int>(i);
    options.height = 200;
    options.seed = i + 1;
    options.progressive = i % 2 == 1;
    jpegs.push_back(test::MakeJpeg(options));
  }
  std::vector<std::unique_ptr<TDecoder>> decoders;
  for (int i = 0; i < 4; ++i) decoders.push_back(std::make_unique<TDecoder>());
  std::atomic<bool> done{false};
  std::thread painter([&] {
    uint64_t sum = 0;
    while (!done.load()) {
      for (auto& d : decoders) {
        std::lock_guard<std::mutex> lock(DjprivMutex());
        JpegStreamContext* c = d->Preview()->StreamContext();
        if (c != nullptr && c->front != nullptr && c->front->pixels() != nullptr && c->front->outputHeight > 0) {
          sum += c->front->Row(c->front->outputHeight - 1)[0];
        }
      }
      // The window resizes the boxes and paints the frames reduced on the workers' side.
      for (auto& d : decoders) {
        d->Preview()->SetViewControl(100 + static_cast<uint32_t>(sum % 64), 80);
        if (auto frame = d->Preview()->LatestFrame(); frame && !frame->pixels.empty()) sum += frame->pixels.back();
      }
    }
    EXPECT_GE(sum, 0u);
  });
  std::vector<std::thread> workers;
  for (int i = 0; i < 4; ++i) {
    workers.emplace_back([&, i] {
      for (int round = 0; round < 3; ++round) {
        DecodeJpegArticle(*decoders[i], dir.path(), "w" + std::to_string(i) + "_" + std::to_string(round) + ".jpg",
                          jpegs[i]);
        EXPECT_TRUE(decoders[i]->PictureReady());
      }
    });
  }
  for (auto& w : workers) w.join();
  done = true;
  painter.join();
  for (int i = 0; i < 4; ++i) EXPECT_EQ(dir.Read("w" + std::to_string(i) + "_2.jpg"), jpegs[i]);
}

}  // namespace
}  // namespace harlowen
