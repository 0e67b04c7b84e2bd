#pragma once
// A worker's preview decoded and reduced on a thread of its own: the worker hands the file's
// bytes over and goes on at once. The hand-over is bounded and never waits for the preview
// thread: a picture still queued when the next one starts is dropped (the newer replaces it on
// the panel), and a picture whose bytes outrun the thread by more than the bound is given up
// where the thread has got to. Whether a picture began is read from its markers on the
// worker's side, so the panel shows the box without waiting for the decode.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "news/jpeg_preview.h"
#include "pictures/jpeg_header_scan.h"

namespace harlowen {

class TThreadedPreview final : public TJpegPreview {
 public:
  // Bytes of one picture waiting for the preview thread at most.
  static constexpr size_t kDefaultMaxQueued = size_t{32} << 20;

  // `inner` decodes on the preview thread; `drawn` runs there after each batch of rows it
  // decoded and when a picture ends (a frame may have changed).
  TThreadedPreview(std::unique_ptr<TJpegPreview> inner, std::function<void()> drawn,
                   size_t maxQueued = kDefaultMaxQueued);
  ~TThreadedPreview() override;

  // The worker's side: never waits for the preview thread.
  void Start() override;
  bool Feed(uint8_t* window, size_t* length) override;
  void Finish() override;
  bool PictureStarted() const override { return scan_.Started(); }

  // Any thread.
  JpegStreamContext* StreamContext() override { return inner_->StreamContext(); }
  void SetViewControl(uint32_t width, uint32_t height) override { inner_->SetViewControl(width, height); }
  std::shared_ptr<const PreviewFrame> LatestFrame() const override { return inner_->LatestFrame(); }

  // Ends the preview thread (what it was decoding is left as far as it got); later pictures
  // are not decoded. Any thread but the preview thread.
  void Stop();

 private:
  void Run();
  // Feeds `taking_` to the inner preview, batch by batch, until a newer picture begins.
  void FeedTaken(uint64_t stream);
  void FeedWindow(uint64_t stream);
  void FinishInner(uint64_t stream);

  const std::unique_ptr<TJpegPreview> inner_;
  const std::function<void()> drawn_;
  const size_t maxQueued_;

  // The worker's own state.
  JpegHeaderScan scan_;
  uint64_t workerStream_ = 0;
  bool givenUp_ = false;
  bool firstFed_ = false;

  std::mutex mutex_;
  std::condition_variable wake_;
  std::atomic<uint64_t> stream_{0};  // the latest picture begun; written under mutex_
  std::vector<uint8_t> pending_;     // its bytes not yet taken by the preview thread
  bool finished_ = false;            // its bytes are all in pending_ or taken
  bool waiting_ = false;             // the preview thread waits for work
  std::atomic<bool> stop_{false};
  std::thread thread_;
  // The stream the inner preview ended (it takes no more bytes); the worker stops copying.
  std::atomic<uint64_t> ended_{0};

  // The preview thread's own state.
  uint64_t current_ = 0;  // the stream the inner preview decodes
  bool open_ = false;     // the inner preview was started and not yet finished
  bool innerEnded_ = false;
  std::vector<uint8_t> taking_;
  std::vector<uint8_t> window_;
  size_t staged_ = 0;
};

}  // namespace harlowen
