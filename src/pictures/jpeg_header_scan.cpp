/*
 * Runs a state machine over the bytes one feed at a time, keeping its place between calls so a
 * marker, length or body may be split across feeds. It checks the start-of-image pair, then reads
 * each marker code and big-endian length, skipping bodies in bulk. Only a frame header's first six
 * body bytes are kept, to check its size fields. kStarted and kFailed are final: later feeds
 * return at once.
 */
#include "pictures/jpeg_header_scan.h"

#include <algorithm>

namespace harlowen {

namespace {

// Codes C0 to CF, except C4, C8 and CC, which are other segment kinds in that range.
bool IsFrameCode(uint8_t code) {
  return code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC;
}

}  // namespace

bool JpegHeaderScan::Feed(const uint8_t* bytes, size_t length) {
  size_t i = 0;
  while (i < length && state_ != kStarted && state_ != kFailed) {
    const uint8_t b = bytes[i];
    switch (state_) {
      case kSoiFF:
        state_ = b == 0xFF ? kSoiD8 : kFailed;
        ++i;
        break;
      case kSoiD8:
        state_ = b == 0xD8 ? kMarkerFF : kFailed;
        ++i;
        break;
      case kMarkerFF:
        state_ = b == 0xFF ? kCode : kFailed;
        ++i;
        break;
      case kCode:
        ++i;
        if (b == 0xFF) break;  // fill bytes before the code
        if (b == 0xDA) {
          state_ = frame_ ? kStarted : kFailed;
        } else if ((b >= 0xD0 && b <= 0xD7) || b == 0x01) {
          state_ = kMarkerFF;  // no length follows
        } else if (b == 0x00 || b == 0xD8 || b == 0xD9 || (IsFrameCode(b) && frame_)) {
          // A second frame header fails too.
          state_ = kFailed;  // no image, or a second frame
        } else {
          code_ = b;
          state_ = kLengthHigh;
        }
        break;
      case kLengthHigh:
        left_ = uint32_t{b} << 8;
        state_ = kLengthLow;
        ++i;
        break;
      case kLengthLow:
        left_ |= b;
        ++i;
        // A frame header needs its six fixed bytes after the two length bytes, so its length must
        // be at least 8.
        if (IsFrameCode(code_) && left_ < 2 + sizeof frameHead_) {
          state_ = kFailed;
          break;
        }
        // A length below its own two bytes is read as an empty segment, as the decoder does.
        left_ = left_ < 2 ? 0 : left_ - 2;
        segment_ = left_;
        at_ = 0;
        state_ = left_ > 0 ? kBody : kMarkerFF;
        break;
      case kBody:
        if (IsFrameCode(code_) && at_ < sizeof frameHead_) {
          frameHead_[at_++] = b;
          --left_;
          ++i;
        } else {
          // Skips what this feed holds; the rest is skipped on the next call.
          const auto skip = static_cast<uint32_t>(std::min<size_t>(left_, length - i));
          left_ -= skip;
          i += skip;
        }
        if (left_ > 0) break;
        if (IsFrameCode(code_)) {
          // precision, height, width, components; then three bytes per component.
          const uint32_t height = uint32_t{frameHead_[1]} << 8 | frameHead_[2];
          const uint32_t width = uint32_t{frameHead_[3]} << 8 | frameHead_[4];
          const uint32_t components = frameHead_[5];
          // For 3 components the body must be 6 + 9 = 15 bytes, a length field of 17.
          if (height == 0 || width == 0 || components == 0 || segment_ != sizeof frameHead_ + 3 * components) {
            state_ = kFailed;
            break;
          }
          frame_ = true;
        }
        state_ = kMarkerFF;
        break;
      case kStarted:
      case kFailed:
        break;
    }
  }
  return state_ == kStarted;
}

}  // namespace harlowen
