// The worker's hand-over to the preview thread: real JPEGs, the real streaming decode.
#include "news/preview_thread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "pictures/jpeg_stream.h"
#include "pictures/preview_frame.h"
#include "support/eventually.h"
#include "support/jpeg_maker.h"

namespace harlowen {
namespace {

constexpr uint32_t kBoxWidth = 201;
constexpr uint32_t kBoxHeight = 150;

std::string Picture(int width, int height, uint32_t seed, bool progressive = false) {
  test::JpegOptions o;
  o.width = width;
  o.height = height;
  o.seed = seed;
  o.progressive = progressive;
  return test::MakeJpeg(o);
}

// Hands the file over as the article decoder does, in windows of 2048 bytes; false when the
// preview stopped taking bytes.
bool FeedFile(TJpegPreview& preview, const std::string& file) {
  std::vector<uint8_t> window(2048);
  bool taking = true;
  for (size_t at = 0; at < file.size() && taking; at += window.size()) {
    size_t length = std::min(window.size(), file.size() - at);
    std::memcpy(window.data(), file.data() + at, length);
    taking = preview.Feed(window.data(), &length);
  }
  preview.Finish();
  return taking;
}

// The frame the decode on the worker's own thread ends with.
std::vector<uint32_t> FrameDecodedInPlace(const std::string& file) {
  auto preview = MakeJpegPreview();
  preview->SetViewControl(kBoxWidth, kBoxHeight);
  preview->Start();
  FeedFile(*preview, file);
  auto frame = preview->LatestFrame();
  return frame ? frame->pixels : std::vector<uint32_t>{};
}

bool ShowsFrame(const TJpegPreview& preview, const std::vector<uint32_t>& pixels) {
  auto frame = preview.LatestFrame();
  return frame != nullptr && frame->pixels == pixels;
}

// The real decode behind a gate: while it is shut, the preview thread stops in its first feed
// of a picture, as a thread far behind the download would.
class GatedPreview final : public TJpegPreview {
 public:
  void Start() override {
    ++starts;
    inner_->Start();
  }
  bool Feed(uint8_t* window, size_t* length) override {
    {
      std::unique_lock hold(mutex_);
      ++feedsEntered_;
      changed_.notify_all();
      changed_.wait(hold, [&] { return open_; });
    }
    return inner_->Feed(window, length);
  }
  void Finish() override {
    ++finishes;
    inner_->Finish();
  }
  bool PictureStarted() const override { return inner_->PictureStarted(); }
  JpegStreamContext* StreamContext() override { return inner_->StreamContext(); }
  void SetViewControl(uint32_t width, uint32_t height) override { inner_->SetViewControl(width, height); }
  std::shared_ptr<const PreviewFrame> LatestFrame() const override { return inner_->LatestFrame(); }

  void AwaitStuckInFeed() {
    std::unique_lock hold(mutex_);
    changed_.wait(hold, [&] { return feedsEntered_ > 0; });
  }
  void Open() {
    std::lock_guard hold(mutex_);
    open_ = true;
    changed_.notify_all();
  }

  std::atomic<int> starts{0};
  std::atomic<int> finishes{0};

 private:
  std::unique_ptr<TJpegPreview> inner_ = MakeJpegPreview();
  std::mutex mutex_;
  std::condition_variable changed_;
  int feedsEntered_ = 0;
  bool open_ = false;
};

// While the preview thread is stuck, the worker goes through picture after picture: every call
// returns, pictures that a newer one replaced are never decoded, one that outruns the bound is
// given up, and the newest ends fully drawn once the thread catches up.
TEST(ThreadedPreviewThreads, LaggingThreadDropsReplacedPicturesAndNeverHoldsTheWorker) {
  auto gated = std::make_unique<GatedPreview>();
  GatedPreview& inner = *gated;
  std::atomic<int> drawn{0};
  constexpr size_t kBound = 256 << 10;
  TThreadedPreview preview(std::move(gated), [&] { ++drawn; }, kBound);
  preview.SetViewControl(kBoxWidth, kBoxHeight);

  const std::string first = Picture(640, 480, 1);
  preview.Start();
  std::vector<uint8_t> head(first.begin(), first.begin() + 2048);
  size_t length = head.size();
  ASSERT_TRUE(preview.Feed(head.data(), &length));
  inner.AwaitStuckInFeed();

  const std::string big = Picture(1600, 1200, 2);
  ASSERT_GT(big.size(), kBound);
  const std::string last = Picture(500, 700, 3, true);
  ASSERT_LT(first.size(), kBound);
  ASSERT_LT(last.size(), kBound);
  const std::vector<uint32_t> expected = FrameDecodedInPlace(last);
  ASSERT_FALSE(expected.empty());
  struct Step {
    const std::string* file;
    bool takenWhole;
  };
  for (const Step& step : {Step{&big, false}, Step{&first, true}, Step{&last, true}}) {
    preview.Start();
    EXPECT_EQ(FeedFile(preview, *step.file), step.takenWhole);
    EXPECT_TRUE(preview.PictureStarted()) << "told from the markers, not by the stuck decode";
  }
  EXPECT_EQ(inner.starts.load(), 1);

  inner.Open();
  ASSERT_TRUE(test::Eventually([&] { return ShowsFrame(preview, expected); }));
  EXPECT_TRUE(test::Eventually([&] { return inner.finishes.load() == 2; }));
  EXPECT_EQ(inner.starts.load(), 2) << "only the picture stuck in the decode and the newest";
  EXPECT_GT(drawn.load(), 0);
}

// A picture the decode gives up on (ink colours get a blank preview): the worker learns it at
// a later feed and stops handing the bytes over, while the panel still shows the box.
TEST(ThreadedPreviewThreads, WorkerStopsHandingOverWhatTheDecodeGaveUp) {
  test::JpegOptions o;
  o.width = 300;
  o.height = 200;
  o.colour = test::JpegOptions::Colour::kCmyk;
  const std::string file = test::MakeJpeg(o);
  TThreadedPreview preview(MakeJpegPreview(), {});
  preview.Start();
  std::vector<uint8_t> window(file.begin(), file.begin() + 2048);
  size_t length = window.size();
  ASSERT_TRUE(preview.Feed(window.data(), &length));
  EXPECT_TRUE(preview.PictureStarted());
  EXPECT_TRUE(test::Eventually([&] {
    size_t more = 64;
    return !preview.Feed(window.data(), &more);
  }));
  preview.Finish();
}

// Four workers stream pictures to their own preview threads while a painter reads the frames
// and the records; the previews are destroyed while their threads still decode.
TEST(ThreadedPreviewThreads, ManyStreamsAPainterAndShutDownWhileDecoding) {
  std::vector<std::string> pictures;
  for (uint32_t i = 0; i < 4; ++i) pictures.push_back(Picture(900 + 60 * static_cast<int>(i), 700, i + 1, i % 2 == 1));
  const std::vector<uint32_t> lastExpected = FrameDecodedInPlace(pictures[3]);

  for (bool waitForTheEnd : {true, false}) {
    SCOPED_TRACE(waitForTheEnd ? "to the end" : "destroyed while decoding");
    std::atomic<int> drawn{0};
    std::vector<std::unique_ptr<TThreadedPreview>> previews;
    for (int i = 0; i < 4; ++i) {
      previews.push_back(std::make_unique<TThreadedPreview>(MakeJpegPreview(), [&] { ++drawn; }));
      previews.back()->SetViewControl(kBoxWidth, kBoxHeight);
    }
    std::atomic<bool> done{false};
    std::thread painter([&] {
      uint64_t sum = 0;
      while (!done.load()) {
        for (auto& p : previews) {
          if (auto frame = p->LatestFrame(); frame && !frame->pixels.empty()) sum += frame->pixels.back();
          std::lock_guard lock(DjprivMutex());
          const PictureRecord* front = p->StreamContext()->front;
          if (front->pixels() != nullptr && front->outputHeight > 0) sum += front->Row(front->outputHeight - 1)[0];
        }
      }
      EXPECT_GE(sum, 0u);
    });
    std::vector<std::thread> workers;
    for (size_t w = 0; w < previews.size(); ++w) {
      workers.emplace_back([&, w] {
        for (size_t round = 0; round < pictures.size(); ++round) {
          previews[w]->Start();
          EXPECT_TRUE(FeedFile(*previews[w], pictures[(w + round) % pictures.size()]));
          EXPECT_TRUE(previews[w]->PictureStarted());
        }
      });
    }
    for (auto& t : workers) t.join();
    if (waitForTheEnd) {
      // Worker 0 ended with the last picture.
      EXPECT_TRUE(test::Eventually([&] { return ShowsFrame(*previews[0], lastExpected); }));
    }
    previews[1]->Stop();
    previews[1]->Start();
    size_t one = 1;
    uint8_t byte = 0xFF;
    EXPECT_FALSE(previews[1]->Feed(&byte, &one)) << "nothing is decoded once stopped";
    done = true;
    painter.join();
    previews.clear();
  }
}

}  // namespace
}  // namespace harlowen
