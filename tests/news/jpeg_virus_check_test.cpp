#include "news/jpeg_virus_check.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace harlowen {
namespace {

std::vector<uint8_t> Bytes(std::initializer_list<int> values) {
  std::vector<uint8_t> out;
  for (int v : values) out.push_back(static_cast<uint8_t>(v));
  return out;
}

// Index of the byte that hits when stepped one by one, or -1.
int StepHit(const std::vector<uint8_t>& stream) {
  JpegVirusState state;
  JpegVirusReset(state);
  for (size_t i = 0; i < stream.size(); ++i) {
    if (JpegVirusCheckByte(state, stream[i])) return static_cast<int>(i);
  }
  return -1;
}

TEST(JpegVirusCheck, Table) {
  struct Case {
    std::vector<uint8_t> stream;
    int hitAt;
  };
  const Case cases[] = {
      {Bytes({0xFF, 0xD8, 0xFF, 0xFE, 0x00, 0x00}), 5},  // COM length 0
      {Bytes({0xFF, 0xD8, 0xFF, 0xFE, 0x00, 0x01}), 5},  // COM length 1
      {Bytes({0xFF, 0xD8, 0xFF, 0xFE, 0x00, 0x02}), -1},
      {Bytes({0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 0xFF, 0xFE, 0x00, 0x01, 0x00}), 9},
      {Bytes({0x89, 0x50, 0xFF, 0xFE, 0x00, 0x00}), -1},  // not a JPEG: idle
      {Bytes({0xFF, 0xFE, 0x00, 0x00}), -1},              // the first two bytes never enter the window
      {Bytes({0xFF, 0xD8, 0xFE, 0x00, 0x00}), -1},        // D8 is not part of the window
      {Bytes({0xFF, 0xD8, 0x11, 0xFE, 0x00, 0x00}), -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(StepHit(c.stream), c.hitAt);
    JpegVirusState state;
    JpegVirusReset(state);
    EXPECT_EQ(JpegVirusCheckBuffer(state, c.stream.data(), c.stream.size()), c.hitAt >= 0);
  }
}

TEST(JpegVirusCheck, StateCarriesAcrossChunks) {
  JpegVirusState state;
  JpegVirusReset(state);
  auto first = Bytes({0xFF, 0xD8, 0xFF, 0xFE, 0x00});
  auto second = Bytes({0x00, 0x12});
  EXPECT_FALSE(JpegVirusCheckBuffer(state, first.data(), first.size()));
  EXPECT_TRUE(JpegVirusCheckBuffer(state, second.data(), second.size()));

  // A reset starts a new file: an appended part that does not begin FF D8 never hits.
  JpegVirusReset(state);
  auto part = Bytes({0x12, 0x34, 0xFF, 0xFE, 0x00, 0x00});
  EXPECT_FALSE(JpegVirusCheckBuffer(state, part.data(), part.size()));
  EXPECT_FALSE(JpegVirusCheckBuffer(state, nullptr, 0));
}

// Every split of random streams with planted markers agrees with the byte-by-byte steps, at
// every position of the marker relative to the chunk edges and the 16-byte blocks.
TEST(JpegVirusCheck, ChunkedBufferAgreesWithByteSteps) {
  std::mt19937 rng(7);
  for (int round = 0; round < 400; ++round) {
    std::vector<uint8_t> stream(2 + rng() % 120);
    for (auto& b : stream) b = static_cast<uint8_t>(rng() % 4 == 0 ? 0xFF : rng());
    stream[0] = 0xFF;
    if (stream.size() > 1) stream[1] = 0xD8;
    if (round % 2 == 0 && stream.size() >= 6) {
      size_t at = 2 + rng() % (stream.size() - 5);
      stream[at] = 0xFF;
      stream[at + 1] = 0xFE;
      stream[at + 2] = 0;
      stream[at + 3] = static_cast<uint8_t>(rng() % 3);
    }
    int expected = StepHit(stream);
    JpegVirusState state;
    JpegVirusReset(state);
    int hitChunkEnd = -1;
    size_t pos = 0;
    while (pos < stream.size()) {
      size_t n = std::min<size_t>(stream.size() - pos, 1 + rng() % 40);
      if (JpegVirusCheckBuffer(state, stream.data() + pos, n)) {
        hitChunkEnd = static_cast<int>(pos + n);
        break;
      }
      pos += n;
    }
    if (expected < 0) {
      EXPECT_EQ(hitChunkEnd, -1) << round;
    } else {
      EXPECT_GT(hitChunkEnd, expected) << round;
      EXPECT_LE(static_cast<int>(pos), expected) << round;  // the hit was in that chunk
    }
  }
}

}  // namespace
}  // namespace harlowen
