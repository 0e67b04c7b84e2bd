#pragma once
// One decoded picture, the decode flags and the fixed 256-colour palette.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace harlowen {

// Decode flags. The same word is the drawing flag word of a picture view, so the drawing-only
// bits live here too.
inline constexpr uint32_t kDecodeGrey = 1;
inline constexpr uint32_t kDecodeQuantise = 2;
inline constexpr uint32_t kDecodeFit = 4;
// With kDecodeFit: one reduction step back after fitting. Drawing: fit the picture to the view.
inline constexpr uint32_t kDecodeFitStepBack = 8;
inline constexpr uint32_t kDrawNoEnlarge = 16;
inline constexpr uint32_t kDrawCentre = 32;
// No quantisation even on a palette display; applied after kDecodeQuantise, so it wins.
inline constexpr uint32_t kDecodeNoQuantise = 64;
inline constexpr uint32_t kDecodeFixedPalette = 128;
inline constexpr uint32_t kDrawOpaque = 1024;

struct PaletteEntry {
  uint8_t blue = 0;
  uint8_t green = 0;
  uint8_t red = 0;
  uint8_t reserved = 0;
  bool operator==(const PaletteEntry&) const = default;
};

// The facts of a Windows bitmap-info header. Rows are kept top-down, which that header says
// with a negative height.
struct BitmapInfoHeader {
  uint32_t size = 0;
  int32_t width = 0;
  int32_t height = 0;
  uint16_t planes = 0;
  uint16_t bitCount = 0;  // 8: palette indices; 24: blue, green, red
  uint32_t compression = 0;
  uint32_t sizeImage = 0;
  int32_t xPelsPerMeter = 0;
  int32_t yPelsPerMeter = 0;
  uint32_t colorsUsed = 0;  // 256 once a colour table was written
  uint32_t colorsImportant = 0;
};

// Bytes per row: width x bytes per pixel rounded up to a multiple of 4.
inline uint64_t RowStride(uint64_t width, uint32_t bitCount) {
  return (width * (bitCount / 8) + 3) & ~uint64_t{3};
}

// The picture already scaled for the view it was decoded for, made on the decoding thread so
// that the window thread only copies it to the screen. Valid for the pixels of the generation
// and revision it was made from, and for that part of them at that size.
struct PictureViewCopy {
  uint64_t generation = 0;
  uint64_t revision = 0;
  // The part of the bitmap scaled, inclusive corners.
  int32_t sourceLeft = 0;
  int32_t sourceTop = 0;
  int32_t sourceRight = 0;
  int32_t sourceBottom = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint32_t> pixels;  // 0xffRRGGBB, `width` per row
};

// A decoded picture. The caller owns the record; the loaders fill it. Rows are top-down, each
// `rowStride` bytes, so a Qt image can wrap them without a copy (Format_BGR888 or Indexed8).
class PictureRecord {
 public:
  PictureRecord() = default;
  PictureRecord(PictureRecord&&) = default;
  PictureRecord& operator=(PictureRecord&&) = default;

  std::string path;
  uint32_t outputWidth = 0;
  uint32_t outputHeight = 0;
  uint32_t fullWidth = 0;
  uint32_t fullHeight = 0;
  uint32_t maxWidth = 0;
  uint32_t maxHeight = 0;
  uint32_t flags = 0;
  uint32_t scaleNum = 0;
  uint32_t scaleDenom = 0;
  BitmapInfoHeader header;
  std::array<PaletteEntry, 256> colourTable{};
  uint32_t hasTransparent = 0;
  PaletteEntry transparentColour;
  uint32_t scrambled = 0;
  uint32_t hadComment = 0;
  uint32_t rowStride = 0;
  // Bumped by a writer that changes the pixels in place while they may be shown (a download
  // preview as its rows arrive): a view keeps its scaled copy while this stays the same.
  uint64_t revision = 0;
  // Made by a loader that knows the view (LoadPictureForView); null otherwise.
  std::shared_ptr<const PictureViewCopy> viewCopy;

  uint8_t* pixels() const { return pixels_.get(); }
  // Changes whenever the pixels are prepared or freed; unique across records, so a view's cache
  // of a scaled copy is never taken for another picture that got the same block address.
  uint64_t generation() const { return generation_; }
  size_t pixelCapacity() const { return capacity_; }
  // Row y from the top; valid while y < outputHeight and pixels are held.
  uint8_t* Row(uint32_t y) const { return pixels_.get() + size_t{y} * rowStride; }
  // Room for `bytes` of zeroed pixels: a block already held that is large enough is reused and
  // cleared over that size, otherwise a new zeroed block replaces it. False when memory is short.
  bool PreparePixels(size_t bytes);
  void FreePixels();

 private:
  struct FreeDeleter {
    void operator()(uint8_t* p) const { std::free(p); }
  };
  std::unique_ptr<uint8_t, FreeDeleter> pixels_;
  size_t capacity_ = 0;
  uint64_t generation_ = 0;
};

// Entry i: red from bits 7-5, green from bits 4-2, blue from bits 1-0 of i.
const std::array<PaletteEntry, 256>& FixedPalette();

// Whether the screen works through a palette (at most 256 colours): the decoders then reduce
// colour pictures to 256 colours. The windows set it from the screen's depth; false until then.
int IsPaletteDisplay();
void SetPaletteDisplay(bool palette);

}  // namespace harlowen
