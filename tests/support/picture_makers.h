#pragma once
// Small byte writers of BMP, GIF, Targa and FITS files for the reader tests and benchmarks.
// Pixels are always given top row first; each writer stores them the way its format does.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace harlowen::test {

struct Rgb {
  uint8_t r = 0;
  uint8_t g = 0;
  uint8_t b = 0;
  bool operator==(const Rgb&) const = default;
};

// Packs a colour as 0xRRGGBB.
inline uint32_t Pack(Rgb c) { return uint32_t{c.r} << 16 | uint32_t{c.g} << 8 | c.b; }
inline Rgb Unpack(uint32_t v) {
  return Rgb{static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
}

struct BmpOptions {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t bits = 24;
  bool os2 = false;          // 12-byte header and 3-byte table entries
  uint32_t infoSize = 40;    // Windows header: 40 or 64
  std::vector<Rgb> palette;  // the table written (depths up to 8)
  int32_t coloursUsed = 0;
  uint32_t gap = 0;  // bytes between the table and the pixels
  // Indices (depths up to 8) or 0xRRGGBB (24 bits), width x height, top row first.
  std::vector<uint32_t> pixels;
};
std::string MakeBmp(const BmpOptions& o);

struct GifOptions {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<Rgb> globalTable;  // padded to a power of two (at least 2); empty: none
  std::vector<Rgb> localTable;
  bool interlaced = false;
  int codeSize = 8;
  std::vector<uint16_t> pixels;  // indices, top row first (the writer interlaces)
  std::string beforeImage;       // blocks written between the screen and the image
  std::string afterImage;        // written after the image data, before the trailer
};
std::string MakeGif(const GifOptions& o);
// A graphic control extension block.
std::string GifGraphicControl(bool transparent, uint8_t index);
// LZW image data of `indices` as sub-blocks, the empty one that ends them included.
std::string EncodeGifLzw(const std::vector<uint16_t>& indices, int codeSize);
// Rows in the order an interlaced file stores them.
std::vector<uint32_t> GifInterlaceOrder(uint32_t height);

struct TargaOptions {
  uint32_t width = 0;
  uint32_t height = 0;
  int imageType = 2;  // 1 mapped, 2 true colour, 3 grey; + 8 run-length
  int bits = 24;      // header field: 8, 15, 16, 24, 32
  bool topDown = false;
  std::string id;
  std::vector<Rgb> map;
  int mapEntryBits = 24;
  int mapFirst = 0;
  std::optional<int> mapType;  // default: 1 with a map, else 0
  // Per pixel, top row first: an index or grey byte, a 16-bit value, or 0xAARRGGBB.
  std::vector<uint32_t> pixels;
};
std::string MakeTarga(const TargaOptions& o);
// The run-length packets of raw pixel bytes (`pixelSize` bytes each), as a Targa file holds them.
std::string TargaRunLength(const std::string& raw, int pixelSize);

// An 80-byte card: the text padded with blanks.
std::string FitsCard(std::string_view text);
// "NAME    = value" with the value right-aligned at column 30.
std::string FitsValueCard(std::string_view name, std::string_view value);

struct FitsOptions {
  int bitpix = 16;
  int64_t width = 0;
  int64_t height = 0;
  std::optional<int64_t> bzero;
  std::vector<std::string> extraCards;  // before END
  std::vector<int64_t> samples;         // stored values, first file row first
  bool padData = true;                  // data padded to 2880-byte blocks
};
std::string MakeFits(const FitsOptions& o);

}  // namespace harlowen::test
