#pragma once
// Follows a JPEG's marker segments as its bytes arrive, without decoding anything, to tell
// at once whether a picture begins: the start of image, a frame header with a size, then the
// start of a scan. Costs a few steps per segment, whatever the segments' lengths.
#include <cstddef>
#include <cstdint>

namespace harlowen {

class JpegHeaderScan {
 public:
  // Takes the next bytes of the file; true once the first scan begins after a frame header.
  bool Feed(const uint8_t* bytes, size_t length);
  bool Started() const { return state_ == kStarted; }
  // The bytes cannot begin a picture: they will never start one.
  bool Failed() const { return state_ == kFailed; }

 private:
  enum State : uint8_t { kSoiFF, kSoiD8, kMarkerFF, kCode, kLengthHigh, kLengthLow, kBody, kStarted, kFailed };
  State state_ = kSoiFF;
  uint8_t code_ = 0;
  bool frame_ = false;
  uint32_t left_ = 0;     // body bytes of the segment still to pass
  uint32_t segment_ = 0;  // the segment's body length
  uint32_t at_ = 0;       // body bytes of a frame header read so far
  uint8_t frameHead_[6] = {};
};

}  // namespace harlowen
