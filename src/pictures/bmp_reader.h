#pragma once
// Reader for uncompressed Windows and OS/2 bitmap files of 1, 2, 4, 8 or 24 bits per pixel.
#include <array>
#include <cstdint>
#include <memory>

#include "pictures/reader_source.h"

namespace harlowen {

inline constexpr int kBmpMsgBadColourMap = 201;  // more than 256 colours
inline constexpr int kBmpMsgBadDepth = 202;      // bits per pixel not 1, 2, 4, 8 or 24
inline constexpr int kBmpMsgBadHeader = 203;     // header size, pixel offset, negative size
inline constexpr int kBmpMsgBadPlanes = 204;
inline constexpr int kBmpMsgCompressed = 206;
inline constexpr int kBmpMsgNotBmp = 207;  // no "BM"

class BmpReader : public PictureReader {
 public:
  using PictureReader::PictureReader;
  void Start() override;
  bool GetRow() override;

 private:
  bool LoadPixels();
  void ConvertRow(const uint8_t* in);

  // Red, green, blue per entry; entries the file's table does not fill stay black.
  std::array<uint8_t, 256 * 3> map_{};
  std::unique_ptr<uint8_t[]> pixels_;  // the file's rows, bottom row first
  std::unique_ptr<uint8_t[]> rowBuffer_;
  uint64_t fileRowBytes_ = 0;
  uint32_t sourceRow_ = 0;  // counts down from the height
  uint32_t bits_ = 0;
  bool loaded_ = false;
};

std::unique_ptr<PictureReader> jinit_read_bmp(JpegErrorManager& err);

}  // namespace harlowen
