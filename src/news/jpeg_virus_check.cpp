#include "news/jpeg_virus_check.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace harlowen {

namespace {

constexpr uint32_t kStartOfImage = 0xFFD8;

inline bool IsHit(uint32_t window) { return (window & 0xFFFFFFFEu) == 0xFFFE0000u; }

inline uint32_t LoadBigEndian32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// First index i >= from with bytes[i..i+3] = FF FE 00 {00|01}, or `length` when none.
size_t FindMarker(const uint8_t* bytes, size_t from, size_t length) {
  size_t i = from;
#if defined(__SSE2__)
  // FF FE 00 almost never occurs in compressed data: three compares per 16 positions, and a
  // look at the fourth byte only for the rare candidate. The last block overlaps the one before
  // it instead of leaving a tail.
  if (length - from >= 18) {
    const __m128i ff = _mm_set1_epi8(static_cast<char>(0xFF));
    const __m128i fe = _mm_set1_epi8(static_cast<char>(0xFE));
    const __m128i zero = _mm_setzero_si128();
    for (;;) {
      if (i + 18 > length) i = length - 18;
      __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
      __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i + 1));
      __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i + 2));
      __m128i m = _mm_and_si128(_mm_and_si128(_mm_cmpeq_epi8(a, ff), _mm_cmpeq_epi8(b, fe)),
                                _mm_cmpeq_epi8(c, zero));
      unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(m));
      while (mask != 0) {
        size_t at = i + static_cast<unsigned>(__builtin_ctz(mask));
        if (at + 3 < length && bytes[at + 3] <= 1) return at;
        mask &= mask - 1;
      }
      if (i + 18 == length) return length;
      i += 16;
    }
  }
#endif
  for (; i + 4 <= length; ++i) {
    if (bytes[i] == 0xFF && bytes[i + 1] == 0xFE && bytes[i + 2] == 0 && bytes[i + 3] <= 1) return i;
  }
  return length;
}

inline bool Step(JpegVirusState& state, uint8_t byte) {
  if (state.count >= 2) {
    if (state.firstWord != kStartOfImage) return false;
    state.window = (state.window << 8) | byte;
    return IsHit(state.window);
  }
  state.firstWord = (state.firstWord << 8) | byte;
  ++state.count;
  return false;
}

}  // namespace

void JpegVirusReset(JpegVirusState& state) { state = JpegVirusState{}; }

bool JpegVirusCheckByte(JpegVirusState& state, uint8_t byte) { return Step(state, byte); }

bool JpegVirusCheckBuffer(JpegVirusState& state, const uint8_t* bytes, size_t length) {
  if (length == 0 || (state.count >= 2 && state.firstWord != kStartOfImage)) return false;
  size_t i = 0;
  while (i < length && state.count < 2) Step(state, bytes[i++]);
  if (state.firstWord != kStartOfImage) return false;
  // Markers that end in the first three window bytes of the chunk involve the bytes of earlier
  // chunks: step those; every later one lies wholly inside the chunk.
  size_t start = i;
  size_t stepped = start + 3 < length ? start + 3 : length;
  for (; i < stepped; ++i) {
    if (Step(state, bytes[i])) return true;
  }
  if (i == length) return false;
  size_t hit = FindMarker(bytes, start, length);
  if (hit != length) {
    state.window = LoadBigEndian32(bytes + hit);
    return true;
  }
  state.window = LoadBigEndian32(bytes + length - 4);
  return false;
}

}  // namespace harlowen
