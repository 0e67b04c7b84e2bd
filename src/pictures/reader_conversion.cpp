/*
 * Turns reader rows into record rows. ScaleReaderOutput picks a power-of-two reduction, and
 * ConvertReaderRow samples every denominator-th pixel into BGR, grey or palette-index bytes.
 * NearestColourMap builds one load's palette, with a 65536-slot direct-mapped memo in front of the
 * linear Search.
 */
#include "pictures/reader_conversion.h"

#include <cmath>

#include "pictures/picture_record.h"

namespace harlowen {

namespace {

constexpr size_t kCacheSlots = size_t{1} << 16;
// The valid bit makes every key nonzero, so zero-filled cacheKeys_ slots never match, not even for
// black.
constexpr uint32_t kCacheValid = 1u << 24;
// 3 x 255 x 255: no entry is farther than this.
constexpr uint32_t kFarthest = 195075;

}  // namespace

uint8_t GreyFromRgb(uint8_t r, uint8_t g, uint8_t b) {
  const uint32_t sum = uint32_t{r} * r + uint32_t{g} * g + uint32_t{b} * b;
  if (sum == 0) return 0;
  return static_cast<uint8_t>(0.55 * std::sqrt(static_cast<double>(sum)));
}

NearestColourMap::NearestColourMap() : cacheKeys_(kCacheSlots, 0), cacheIndices_(kCacheSlots, 0) {}

void NearestColourMap::UseFixedPalette() {
  const auto& palette = FixedPalette();
  for (size_t i = 0; i < 256; ++i) {
    map_[0][i] = palette[i].red;
    map_[1][i] = palette[i].green;
    map_[2][i] = palette[i].blue;
  }
  // A full count means Search never appends and always falls back to the nearest fixed entry.
  count_ = 256;
}

// The first entry equal to the colour; else a new entry while there is room; else the entry
// nearest by squared distance (the first of equals), 255 when none is nearer than the farthest.
int NearestColourMap::Search(uint8_t r, uint8_t g, uint8_t b) {
  for (int i = 0; i < count_; ++i) {
    if (map_[0][i] == r && map_[1][i] == g && map_[2][i] == b) return i;
  }
  if (count_ < 256) {
    map_[0][count_] = r;
    map_[1][count_] = g;
    map_[2][count_] = b;
    return count_++;
  }
  uint32_t best = kFarthest;
  int index = 255;
  for (int i = 0; i < 256; ++i) {
    const int dr = map_[0][i] - r;
    const int dg = map_[1][i] - g;
    const int db = map_[2][i] - b;
    const auto distance = static_cast<uint32_t>(dr * dr + dg * dg + db * db);
    // Strict less-than keeps the first of several equally near entries.
    if (distance < best) {
      best = distance;
      index = i;
    }
  }
  return index;
}

uint8_t NearestColourMap::NearestColourIndex(uint8_t r, uint8_t g, uint8_t b) {
  const uint32_t key = kCacheValid | uint32_t{r} << 16 | uint32_t{g} << 8 | b;
  // The 32-bit product shifted down by 16 leaves a slot below 65536, matching kCacheSlots.
  const size_t slot = (key * 2654435761u) >> 16;
  // Two colours may share a slot; the later overwrites the earlier, which is then searched again.
  if (cacheKeys_[slot] == key) return cacheIndices_[slot];
  const auto index = static_cast<uint8_t>(Search(r, g, b));
  cacheKeys_[slot] = key;
  cacheIndices_[slot] = index;
  return index;
}

ReaderScale ScaleReaderOutput(uint32_t width, uint32_t height, uint32_t maxWidth,
                              uint32_t maxHeight, uint32_t flags) {
  ReaderScale s;
  if (flags & kDecodeFit) {
    // 4000 x 3000 into 1000 x 800: 1 gives 4000, too wide; 2 gives 2000; 4 gives 1000 x 750, which
    // fits. Step back then gives 2, output 2000 x 1500. The loop stops at 8 even when that does
    // not fit.
    while (s.denominator < 8 &&
           !(width / s.denominator <= maxWidth && height / s.denominator <= maxHeight))
      s.denominator *= 2;
  }
  if ((flags & kDecodeFitStepBack) && s.denominator > 1) s.denominator /= 2;
  s.outputWidth = width / s.denominator;
  s.outputHeight = height / s.denominator;
  return s;
}

void ConvertReaderRow(const uint8_t* in, int components, uint32_t denominator,
                      uint32_t outputWidth, ReaderRowOutput output, NearestColourMap* colours,
                      uint8_t* out) {
  // Step is in bytes: denominator 2 with 3 components advances 6 bytes per output pixel.
  const size_t step = size_t{denominator} * static_cast<size_t>(components);
  const bool rgb = components >= 3;
  switch (output) {
    case ReaderRowOutput::kBgr:
      for (uint32_t x = 0; x < outputWidth; ++x, in += step, out += 3) {
        // Red, green, blue in becomes blue, green, red out; a grey reader copies its one byte to
        // all three.
        out[0] = in[rgb ? 2 : 0];
        out[1] = in[rgb ? 1 : 0];
        out[2] = in[0];
      }
      break;
    case ReaderRowOutput::kGreyBgr:
      for (uint32_t x = 0; x < outputWidth; ++x, in += step, out += 3)
        out[0] = out[1] = out[2] = rgb ? GreyFromRgb(in[0], in[1], in[2])
                                       : GreyFromRgb(in[0], in[0], in[0]);
      break;
    case ReaderRowOutput::kGreyIndex:
      for (uint32_t x = 0; x < outputWidth; ++x, in += step)
        out[x] = rgb ? GreyFromRgb(in[0], in[1], in[2]) : GreyFromRgb(in[0], in[0], in[0]);
      break;
    case ReaderRowOutput::kPaletteIndex:
      for (uint32_t x = 0; x < outputWidth; ++x, in += step)
        out[x] = rgb ? colours->NearestColourIndex(in[0], in[1], in[2])
                     : colours->NearestColourIndex(in[0], in[0], in[0]);
      break;
  }
}

}  // namespace harlowen
