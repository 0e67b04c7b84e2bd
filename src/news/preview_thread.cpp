#include "news/preview_thread.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace harlowen {

namespace {

// The most bytes fed to the decode at once: a picture's rows appear at least this often.
constexpr size_t kSliceBytes = size_t{64} << 10;
// Queued bytes that wake a waiting preview thread. A picture's first bytes, its end and the
// next picture wake it at once; in between the worker does not pay a wake-up per chunk.
constexpr size_t kWakeBytes = size_t{16} << 10;
// A hand-over buffer grown larger than this is let go once it was used.
constexpr size_t kKeptCapacity = size_t{4} << 20;

// The preview thread's niceness: where the processors are short, the download goes first and
// the preview falls behind, where it drops what newer pictures replace.
constexpr int kPreviewNice = 10;

}  // namespace

TThreadedPreview::TThreadedPreview(std::unique_ptr<TJpegPreview> inner, std::function<void()> drawn,
                                   size_t maxQueued)
    : inner_(std::move(inner)), drawn_(std::move(drawn)), maxQueued_(maxQueued), window_(kSliceBytes) {}

TThreadedPreview::~TThreadedPreview() { Stop(); }

void TThreadedPreview::Stop() {
  std::thread thread;
  {
    std::lock_guard hold(mutex_);
    stop_.store(true);
    thread = std::move(thread_);
  }
  wake_.notify_one();
  if (thread.joinable()) thread.join();
}

// ---------------------------------------------------------------- worker

void TThreadedPreview::Start() {
  scan_ = JpegHeaderScan();
  givenUp_ = false;
  firstFed_ = false;
  bool wake = false;
  {
    std::lock_guard hold(mutex_);
    if (stop_.load()) {
      givenUp_ = true;
      return;
    }
    workerStream_ = stream_.load() + 1;
    stream_.store(workerStream_);
    pending_.clear();
    finished_ = false;
    if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
    wake = waiting_;
  }
  if (wake) wake_.notify_one();
}

bool TThreadedPreview::Feed(uint8_t* window, size_t* length) {
  const size_t count = *length;
  *length = 0;  // every byte is taken (copied or dropped)
  if (givenUp_ || ended_.load() == workerStream_) {
    givenUp_ = true;
    return false;
  }
  scan_.Feed(window, count);
  bool wake = false;
  {
    std::lock_guard hold(mutex_);
    if (pending_.size() + count > maxQueued_) {
      // The preview thread is too far behind: the picture stays as far as it got.
      pending_.clear();
      finished_ = true;
      givenUp_ = true;
      wake = waiting_;
    } else {
      pending_.insert(pending_.end(), window, window + count);
      wake = waiting_ && (!firstFed_ || pending_.size() >= kWakeBytes);
    }
  }
  firstFed_ = true;
  if (wake) wake_.notify_one();
  return !givenUp_;
}

void TThreadedPreview::Finish() {
  bool wake = false;
  {
    std::lock_guard hold(mutex_);
    finished_ = true;
    wake = waiting_;
  }
  if (wake) wake_.notify_one();
}

// ---------------------------------------------------------------- preview thread

void TThreadedPreview::Run() {
  // On Linux a thread has a niceness of its own; failing to set it changes nothing else.
  (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), kPreviewNice);
  std::unique_lock hold(mutex_);
  for (;;) {
    waiting_ = true;
    wake_.wait(hold, [&] {
      return stop_.load() || stream_.load() != current_ || (open_ && (!pending_.empty() || finished_));
    });
    waiting_ = false;
    if (stop_.load()) break;
    const uint64_t stream = stream_.load();
    if (stream != current_) {
      // A newer picture replaces the one decoded: what was left of that is dropped.
      const bool wasOpen = open_;
      current_ = stream;
      open_ = true;
      innerEnded_ = false;
      staged_ = 0;
      hold.unlock();
      if (wasOpen) inner_->Finish();
      inner_->Start();
      hold.lock();
      continue;
    }
    taking_.swap(pending_);
    const bool finish = finished_;
    hold.unlock();
    FeedTaken(stream);
    if (taking_.capacity() > kKeptCapacity) {
      std::vector<uint8_t>().swap(taking_);
    } else {
      taking_.clear();
    }
    if (finish && stream_.load() == stream && !stop_.load()) FinishInner(stream);
    hold.lock();
  }
  hold.unlock();
  if (open_) inner_->Finish();
  open_ = false;
}

void TThreadedPreview::FeedTaken(uint64_t stream) {
  size_t pos = 0;
  while (pos < taking_.size() && !innerEnded_) {
    // Between batches: a newer picture or the end of the program goes first.
    if (stop_.load() || stream_.load() != stream) return;
    const size_t take = std::min(window_.size() - staged_, taking_.size() - pos);
    std::memcpy(window_.data() + staged_, taking_.data() + pos, take);
    staged_ += take;
    pos += take;
    FeedWindow(stream);
  }
}

void TThreadedPreview::FeedWindow(uint64_t stream) {
  size_t left = staged_;
  const bool fed = inner_->Feed(window_.data(), &left);
  staged_ = std::min(left, staged_);
  // A full window the decode takes nothing from: it never will.
  if (!fed || staged_ == window_.size()) {
    innerEnded_ = true;
    staged_ = 0;
    ended_.store(stream);
  }
  if (drawn_) drawn_();
}

void TThreadedPreview::FinishInner(uint64_t stream) {
  if (staged_ > 0 && !innerEnded_) FeedWindow(stream);
  inner_->Finish();
  open_ = false;
  if (drawn_) drawn_();
}

}  // namespace harlowen
