#pragma once
// The 256-entry text hash shared by every keyed table and the scrambled-file reader.
#include <array>
#include <cstdint>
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

}  // namespace harlowen
