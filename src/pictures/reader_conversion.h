#pragma once
// From a picture reader's rows to the rows of a PictureRecord: reduction by a power of two,
// grey levels and the palette built while a picture loads.
#include <array>
#include <cstdint>
#include <vector>

namespace harlowen {

// truncate(0.55 x sqrt(r² + g² + b²)): black 0, white 242.
uint8_t GreyFromRgb(uint8_t r, uint8_t g, uint8_t b);

// The palette of one load: colours are taken in order of appearance until 256 are known, later
// ones map to the nearest entry. Belongs to a single load.
class NearestColourMap {
 public:
  NearestColourMap();
  // All 256 entries from FixedPalette: every colour maps to its nearest fixed entry.
  void UseFixedPalette();
  uint8_t NearestColourIndex(uint8_t r, uint8_t g, uint8_t b);
  int count() const { return count_; }
  // Red, green and blue rows of 256 entries each.
  uint8_t* row(int channel) { return map_[channel].data(); }

 private:
  int Search(uint8_t r, uint8_t g, uint8_t b);

  std::array<std::array<uint8_t, 256>, 3> map_{};
  int count_ = 0;
  // Answers already found, by colour. Only a memo: the map alone decides each answer.
  std::vector<uint32_t> cacheKeys_;
  std::vector<uint8_t> cacheIndices_;
};

// Reduction for a picture of `width` x `height`: with kDecodeFit the denominator doubles (up to
// 8) until the output fits the maximum; kDecodeFitStepBack then takes one step back. Output
// sizes truncate.
struct ReaderScale {
  uint32_t denominator = 1;
  uint32_t outputWidth = 0;
  uint32_t outputHeight = 0;
};
ReaderScale ScaleReaderOutput(uint32_t width, uint32_t height, uint32_t maxWidth,
                              uint32_t maxHeight, uint32_t flags);

// What a converted row holds: blue-green-red (grey written three times) for a 24-bit record,
// or one byte per pixel (a grey level or a palette index) for an 8-bit one.
enum class ReaderRowOutput { kBgr, kGreyBgr, kGreyIndex, kPaletteIndex };

// One reader row (`components` 3: red, green, blue; 1: grey) to one record row, taking every
// `denominator`-th pixel from the first on, `outputWidth` of them.
void ConvertReaderRow(const uint8_t* in, int components, uint32_t denominator,
                      uint32_t outputWidth, ReaderRowOutput output, NearestColourMap* colours,
                      uint8_t* out);

}  // namespace harlowen
