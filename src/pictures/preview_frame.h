#pragma once
// A picture still arriving, reduced for the box that shows it on the thread that decodes it:
// each new batch of rows reduces only the output rows it reaches, and the box gets a frame
// ready to copy to the screen without waiting for the decoder.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "pictures/area_average.h"
#include "pictures/fit_rect.h"
#include "pictures/picture_record.h"

namespace harlowen {

// What a box of controlWidth x controlHeight shows: the picture reduced to `dest` (inclusive
// corners, as the view places it), the box's background around it.
struct PreviewFrame {
  uint32_t controlWidth = 0;
  uint32_t controlHeight = 0;
  InclusiveRect dest;
  uint32_t width = 0;  // dest's width and height in pixels
  uint32_t height = 0;
  std::vector<uint32_t> pixels;  // 0xffRRGGBB, `width` per row
};

// Where a view with these drawing flags (fit, step back, no enlarging, centre), not zoomed
// or scrolled, puts a record of outputWidth x outputHeight in a control of that size.
InclusiveRect PlaceInControl(const PictureRecord& record, uint32_t controlWidth,
                             uint32_t controlHeight, uint32_t flags);

class PreviewReduction {
 public:
  explicit PreviewReduction(uint32_t flags) : flags_(flags) {}

  // The box's size; any thread. Zero: no box, nothing is reduced.
  void SetControl(uint32_t width, uint32_t height);
  // The thread that writes `record`: its rows above `rowsDone` are final, the rest still as
  // prepared (zero). Reduces what changed since the last call and publishes a new frame.
  void Update(const PictureRecord& record, uint32_t rowsDone);
  // The frame of the latest rows; null while there is none (no picture yet, a box of no size,
  // or a picture the view draws some other way: enlarged or larger than the box). Any thread.
  std::shared_ptr<const PreviewFrame> Latest() const;

 private:
  void Publish(std::shared_ptr<const PreviewFrame> frame);

  const uint32_t flags_;
  std::atomic<uint64_t> control_{0};  // width << 32 | height
  // The writer's own state.
  uint64_t generation_ = 0;
  uint64_t revision_ = 0;
  uint64_t controlUsed_ = 0;
  uint32_t width_ = 0;
  uint32_t height_ = 0;
  uint32_t bitCount_ = 0;
  std::array<uint32_t, 256> table_{};
  std::optional<AreaReducer> reducer_;
  PreviewFrame work_;
  int finalRows_ = 0;  // output rows that read only final source rows
  bool valid_ = false;

  mutable std::mutex mutex_;
  std::shared_ptr<const PreviewFrame> latest_;
};

}  // namespace harlowen
