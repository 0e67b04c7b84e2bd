#pragma once
// A stand-in picture decoder for the pool and loader tests: every decode waits at a gate the
// test opens, is counted per file, and leaves a 1 x 1 record whose pixel numbers the decode.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "pictures/picture_pool.h"
#include "pictures/picture_record.h"

namespace harlowen::test {

class GatedDecoder {
 public:
  explicit GatedDecoder(bool open = true) : open_(open) {}

  void Close() {
    std::lock_guard lock(mutex_);
    open_ = false;
  }
  void Open() {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    changed_.notify_all();
  }

  PictureDecodeFn Fn() {
    return [this](const std::string& path, uint32_t, uint32_t, PictureRecord& record, uint32_t flags,
                  std::string_view) { return Decode(path, record, flags); };
  }

  // Waits (bounded, against hangs) until `count` decodes have begun.
  bool WaitStarted(int count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return started_ >= count; });
  }
  int Decodes(const std::string& path) const {
    std::lock_guard lock(mutex_);
    auto it = perFile_.find(path);
    return it == perFile_.end() ? 0 : it->second;
  }
  int Started() const {
    std::lock_guard lock(mutex_);
    return started_;
  }
  int Finished() const {
    std::lock_guard lock(mutex_);
    return finished_;
  }
  int MostAtOnce() const {
    std::lock_guard lock(mutex_);
    return mostAtOnce_;
  }

  // The number of the decode that filled `record` (1 for the first), 0 for none.
  static int DecodeNumber(const PictureRecord& record) {
    return record.pixels() == nullptr ? 0 : record.pixels()[0] | record.pixels()[1] << 8;
  }

 private:
  int Decode(const std::string& path, PictureRecord& record, uint32_t flags) {
    int number = 0;
    {
      std::unique_lock lock(mutex_);
      number = ++started_;
      ++perFile_[path];
      mostAtOnce_ = std::max(mostAtOnce_, ++running_);
      changed_.notify_all();
      changed_.wait(lock, [&] { return open_; });
      --running_;
    }
    record.path = path;
    record.flags = flags;
    record.outputWidth = record.outputHeight = 1;
    record.header.bitCount = 24;
    record.rowStride = 4;
    if (record.PreparePixels(4)) {
      record.pixels()[0] = static_cast<uint8_t>(number);
      record.pixels()[1] = static_cast<uint8_t>(number >> 8);
    }
    std::lock_guard lock(mutex_);
    ++finished_;
    return 0;
  }

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool open_;
  int started_ = 0;
  int finished_ = 0;
  int running_ = 0;
  int mostAtOnce_ = 0;
  std::map<std::string, int> perFile_;
};

}  // namespace harlowen::test
