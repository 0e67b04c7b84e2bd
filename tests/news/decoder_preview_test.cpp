// Real JPEGs through the decoder's line path into the streaming preview.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "decoder_test_support.h"
#include "news/decoder.h"
#include "pictures/jpeg_stream.h"
#include "support/jpeg_maker.h"
#include "support/temp_dir.h"

namespace harlowen {
namespace {

// Writes the JPEG through the decoder as yEnc lines of 128 characters.
void DecodeJpegArticle(TDecoder& d, const std::string& folder, const std::string& name, const std::string& jpeg) {
  ASSERT_TRUE(d.OpenOutputEx(folder, name, false));
  d.SetEncoding(kModeYenc);
  for (const auto& line : test::YencEncode(jpeg)) {
    ASSERT_FALSE(d.ScanHeaderLine(line));
    ASSERT_EQ(d.DecodeLine(line), kDecodeDone);
  }
  ASSERT_EQ(d.CloseOutput(), static_cast<int64_t>(jpeg.size()));
}

TEST(DecoderPreview, RealJpegShowsAPreviewAsItArrives) {
  test::TempDir dir;
  test::JpegOptions options;
  options.width = 640;
  options.height = 480;
  const std::string jpeg = test::MakeJpeg(options);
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
