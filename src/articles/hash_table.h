#pragma once
// The 256-entry text hash shared by every keyed table and the scrambled-file reader.
#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace harlowen {

// Values in the signed 16-bit range, sign-extended; see tools/gen_hash_table.py.
extern const std::array<int32_t, 256> kHashTableT;

// h = ((h >> 15) + (h << 1)) ^ T[b] over every byte, unsigned 32-bit arithmetic.
inline uint32_t HashString(std::string_view text, uint32_t seed = 0) {
  uint32_t h = seed;
  for (unsigned char b : text) {
    h = ((h >> 15) + (h << 1)) ^ static_cast<uint32_t>(kHashTableT[b]);
  }
  return h;
}

// A quicker hash, eight bytes a step, for tables whose bucket order nobody reads (queues,
// indexes, the global string table). Well spread in its low bits.
inline uint32_t QuickHash(std::string_view text) {
  constexpr uint64_t kMul = 0x9E3779B97F4A7C15ull;
  uint64_t h = text.size() * kMul;
  const char* p = text.data();
  size_t n = text.size();
  for (; n >= 8; p += 8, n -= 8) {
    uint64_t word;
    std::memcpy(&word, p, 8);
    h = (h ^ word) * kMul;
    h ^= h >> 29;
  }
  if (n > 0) {
    uint64_t word = 0;
    std::memcpy(&word, p, n);
    h = (h ^ word) * kMul;
    h ^= h >> 29;
  }
  h ^= h >> 32;
  h *= kMul;
  h ^= h >> 31;
  return static_cast<uint32_t>(h);
}

}  // namespace harlowen
