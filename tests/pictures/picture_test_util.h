#pragma once
// Comparing decoded pictures in the picture tests.
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "pictures/picture_loading.h"
#include "pictures/picture_record.h"
#include "support/jpeg_maker.h"
#include "support/picture_makers.h"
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

inline void PrintTo(const Rgb& c, std::ostream* os) {
  *os << "rgb(" << int{c.r} << "," << int{c.g} << "," << int{c.b} << ")";
}

// The pixels of a 24-bit record, top row first.
inline std::vector<Rgb> RecordColours(const PictureRecord& r) {
  std::vector<Rgb> out;
  if (r.header.bitCount != 24 || r.pixels() == nullptr) return out;
  for (uint32_t y = 0; y < r.outputHeight; ++y) {
    const uint8_t* p = r.Row(y);
    for (uint32_t x = 0; x < r.outputWidth; ++x, p += 3) out.push_back(Rgb{p[2], p[1], p[0]});
  }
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

// `bytes` with the bytes from `at` on replaced.
inline std::string Patched(std::string bytes, size_t at, std::initializer_list<uint8_t> with) {
  for (uint8_t b : with) bytes[at++] = static_cast<char>(b);
  return bytes;
}

// Tests of one reader: each file is written under one name, whose extension picks the reader.
class PictureReaderTest : public PictureFileTest {
 protected:
  explicit PictureReaderTest(std::string name) : name_(std::move(name)) {}
  int Load(const std::string& bytes, uint32_t flags = 0) {
    return LoadPictureFile(Put(name_, bytes), 0, 0, record_, flags, "");
  }

  struct Refusal {
    const char* what;
    std::string bytes;
    int code;
  };
  // Each file is refused with its code and leaves no picture.
  void ExpectRefusals(const std::vector<Refusal>& cases) {
    for (const Refusal& c : cases) {
      SCOPED_TRACE(c.what);
      EXPECT_EQ(Load(c.bytes), c.code);
      EXPECT_EQ(record_.outputWidth, 0u);
    }
  }

  PictureRecord record_;

 private:
  std::string name_;
};

}  // namespace harlowen::test
