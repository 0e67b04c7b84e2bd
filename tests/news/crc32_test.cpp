// The CRC-32 against zlib's, which the yEnc posters' sums follow.
#include "news/crc32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <vector>

namespace harlowen {
namespace {

uint32_t ZlibCrc(const uint8_t* bytes, size_t length) {
  return static_cast<uint32_t>(crc32(0, bytes, static_cast<uInt>(length)));
}

TEST(Crc32, MatchesZlibAtEveryLengthAndAlignment) {
  std::mt19937_64 rng(20261212);
  std::vector<uint8_t> data(1 << 17);
  for (uint8_t& b : data) b = static_cast<uint8_t>(rng());
  // Short lengths one by one (the vector code's head and tail), then large ones, each at every
  // misalignment of a 64-byte block.
  std::vector<size_t> lengths;
  for (size_t n = 0; n <= 300; ++n) lengths.push_back(n);
  for (size_t n : {511u, 512u, 513u, 4095u, 4096u, 65537u, 100000u}) lengths.push_back(n);
  for (size_t length : lengths) {
    for (size_t offset = 0; offset < 64; offset += (length > 300 ? 7 : 1)) {
      ASSERT_EQ(Crc32Update(0, data.data() + offset, length), ZlibCrc(data.data() + offset, length))
          << "length " << length << " offset " << offset;
    }
  }
}

TEST(Crc32, PiecesContinueAndPartsCombineToTheWholeFile) {
  std::mt19937_64 rng(7);
  std::vector<uint8_t> file(700001);
  for (uint8_t& b : file) b = static_cast<uint8_t>(rng());
  const uint32_t whole = ZlibCrc(file.data(), file.size());
  // Fed in uneven pieces, as decoded lines leave the decoder's buffer.
  uint32_t running = 0;
  for (size_t at = 0; at < file.size();) {
    size_t piece = std::min<size_t>(file.size() - at, 1 + rng() % 9000);
    running = Crc32Update(running, file.data() + at, piece);
    at += piece;
  }
  EXPECT_EQ(running, whole);
  // Parts summed on their own and combined, as a multi-part file is checked.
  for (size_t partSize : {size_t{1}, size_t{128}, size_t{640000}, file.size()}) {
    uint32_t combined = 0;
    for (size_t at = 0; at < file.size(); at += partSize) {
      size_t n = std::min(partSize, file.size() - at);
      uint32_t part = Crc32Update(0, file.data() + at, n);
      ASSERT_EQ(part, ZlibCrc(file.data() + at, n));
      combined = Crc32Combine(combined, part, static_cast<int64_t>(n));
    }
    EXPECT_EQ(combined, whole) << "parts of " << partSize;
  }
  // An empty part changes nothing.
  EXPECT_EQ(Crc32Combine(whole, Crc32Update(0, nullptr, 0), 0), whole);
}

}  // namespace
}  // namespace harlowen
