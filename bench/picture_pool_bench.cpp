// Duplicate thumbnails through a picture pool of 1, 2, 4 and 8 slots: camera-sized JPEGs
// decoded at 160 x 120 with the thumbnail flags, each collected by its window when the slot
// says it is ready, as the duplicate search window does.
#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "bench_file.h"
#include "pictures/picture_pool.h"
#include "platform/ui_bridge.h"
#include "platform/window_target.h"
#include "support/jpeg_maker.h"

namespace {

using harlowen::TJpegPool;
using harlowen::TJpegSlot;

constexpr uint32_t kThumbWidth = 160;
constexpr uint32_t kThumbHeight = 120;
constexpr uint32_t kThumbFlags = 60;
constexpr int kDistinctPictures = 4;
constexpr int kCopies = 4;  // more files than slots, so every request decodes

// Camera-sized pictures under distinct names (a pool finds a name it holds without decoding).
const std::vector<std::unique_ptr<BenchFile>>& Files() {
  static std::vector<std::unique_ptr<BenchFile>> files = [] {
    std::vector<std::unique_ptr<BenchFile>> out;
    for (int p = 0; p < kDistinctPictures; ++p) {
      harlowen::test::JpegOptions o;
      o.width = 4000;
      o.height = 3000;
      o.quality = 90;
      o.seed = static_cast<uint32_t>(p + 1);
      const std::string jpeg = harlowen::test::MakeJpeg(o);
      for (int c = 0; c < kCopies; ++c) out.push_back(std::make_unique<BenchFile>(jpeg, ".jpg"));
    }
    return out;
  }();
  return files;
}

// The window: told by a slot, it takes the thumbnail and gives the slot back at once.
class ThumbnailWindow : public harlowen::WindowTarget,
                        public std::enable_shared_from_this<ThumbnailWindow> {
 public:
  ThumbnailWindow(TJpegPool& pool, const std::vector<std::string>& paths) : pool_(pool), paths_(paths) {}

  int Request(size_t index, TJpegSlot** slot) {
    return pool_.Request(paths_[index], kThumbWidth, kThumbHeight, kThumbFlags, "wrenk",
                         static_cast<int64_t>(index), harlowen::kDupePictureReadyMessage,
                         weak_from_this(), slot);
  }

  void OnWindowMessage(uint32_t, int64_t, int64_t lParam) override {
    TJpegSlot* slot = nullptr;
    const int r = Request(static_cast<size_t>(lParam), &slot);
    bool ok = true;
    if (r == harlowen::kPoolReady) {
      ok = slot->picture.pixels() != nullptr;
      TJpegPool::Release(slot);
    }
    std::lock_guard lock(mutex_);
    if (r == harlowen::kPoolReady) {
      ++done_;
      --inFlight_;
      failed_ = failed_ || !ok;
    } else if (r == harlowen::kPoolNoFreeSlot) {
      retry_.push_back(static_cast<size_t>(lParam));
      --inFlight_;
    }  // kPoolDecoding: its slot was taken meanwhile; it is told again
    changed_.notify_all();
  }

  // Every file once through the pool; false when a thumbnail came back empty.
  bool RunOnce(size_t slots) {
    std::unique_lock lock(mutex_);
    done_ = 0;
    size_t next = 0;
    while (done_ < paths_.size()) {
      changed_.wait(lock, [&] {
        return done_ == paths_.size() || (inFlight_ < slots && (next < paths_.size() || !retry_.empty()));
      });
      if (done_ == paths_.size()) break;
      size_t index = next;
      if (!retry_.empty()) {
        index = retry_.front();
        retry_.pop_front();
      } else {
        ++next;
      }
      ++inFlight_;
      lock.unlock();
      TJpegSlot* slot = nullptr;
      const int r = Request(index, &slot);
      if (r == harlowen::kPoolReady) TJpegPool::Release(slot);
      lock.lock();
      if (r == harlowen::kPoolReady) {
        ++done_;
        --inFlight_;
      } else if (r == harlowen::kPoolNoFreeSlot) {
        retry_.push_front(index);
        --inFlight_;
        changed_.wait_for(lock, std::chrono::milliseconds(1));  // until a slot frees
      }
    }
    return !failed_;
  }

 private:
  TJpegPool& pool_;
  const std::vector<std::string>& paths_;
  std::mutex mutex_;
  std::condition_variable changed_;
  size_t done_ = 0;
  size_t inFlight_ = 0;
  bool failed_ = false;
  std::deque<size_t> retry_;
};

void PoolThumbnails(benchmark::State& state) {
  const size_t slots = static_cast<size_t>(state.range(0));
  std::vector<std::string> paths;
  for (const auto& f : Files()) paths.push_back(f->path());
  harlowen::RecordingUiBridge bridge;  // the handler runs on the slot thread that posts
  TJpegPool pool(slots, &bridge);
  auto window = std::make_shared<ThumbnailWindow>(pool, paths);
  for (auto _ : state) {
    if (!window->RunOnce(slots)) state.SkipWithError("a thumbnail came back empty");
  }
  pool.Shutdown();
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * paths.size()));
}

}  // namespace

// Argument: slots in the pool.
BENCHMARK(PoolThumbnails)->ArgName("slots")->Arg(1)->Arg(2)->Arg(4)->Arg(8)->MinTime(2)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
