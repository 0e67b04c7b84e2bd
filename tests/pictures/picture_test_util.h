#pragma once
// Comparing decoded pictures in the picture tests.
#include <cstdint>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "pictures/picture_record.h"
#include "support/jpeg_maker.h"
#include "support/temp_dir.h"

namespace harlowen::test {

// Rows [first, last) of a 24-bit record against a reference decode; the first differing row or
// -1 when they agree.
inline int FirstDifferentRow(const PictureRecord& r, const DecodedJpeg& ref, int first, int last) {
  const size_t rowBytes = static_cast<size_t>(ref.width) * 3;
  for (int y = first; y < last; ++y) {
    if (std::memcmp(r.Row(static_cast<uint32_t>(y)), ref.bgr.data() + y * rowBytes, rowBytes) != 0)
      return y;
  }
  return -1;
}

inline bool SamePixels(const PictureRecord& r, const DecodedJpeg& ref) {
  return r.header.bitCount == 24 && static_cast<int>(r.outputWidth) == ref.width &&
         static_cast<int>(r.outputHeight) == ref.height && r.pixels() != nullptr &&
         FirstDifferentRow(r, ref, 0, ref.height) < 0;
}

// Pixel bytes of a record, row by row without the padding.
inline std::string PixelBytes(const PictureRecord& r) {
  std::string out;
  const size_t rowBytes = static_cast<size_t>(r.outputWidth) * (r.header.bitCount / 8);
  for (uint32_t y = 0; y < r.outputHeight; ++y)
    out.append(reinterpret_cast<const char*>(r.Row(y)), rowBytes);
  return out;
}

// Tests that write picture files into a temporary folder.
class PictureFileTest : public ::testing::Test {
 protected:
  std::string Put(const std::string& name, const std::string& bytes) {
    dir_.Write(name, bytes);
    return dir_.File(name);
  }
  TempDir dir_;
};

}  // namespace harlowen::test
