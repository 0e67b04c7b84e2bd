#pragma once
// Records made in memory and the colours painted where they land.
#include <QImage>
#include <cstdint>
#include <functional>

#include "pictures/picture_record.h"

namespace harlowen::test {

// A record of the given size and depth with zeroed pixels.
inline PictureRecord BlankRecord(uint32_t width, uint32_t height, uint16_t bitCount) {
  PictureRecord r;
  r.outputWidth = r.fullWidth = width;
  r.outputHeight = r.fullHeight = height;
  r.scaleNum = r.scaleDenom = 1;
  r.header.size = 40;
  r.header.width = static_cast<int32_t>(width);
  r.header.height = -static_cast<int32_t>(height);
  r.header.planes = 1;
  r.header.bitCount = bitCount;
  r.header.colorsUsed = bitCount == 8 ? 256 : 0;
  r.rowStride = static_cast<uint32_t>(RowStride(width, bitCount));
  r.PreparePixels(size_t{r.rowStride} * height);
  return r;
}

// A 24-bit record; `rgb` gives 0xRRGGBB of each pixel (x, y from the top left).
inline PictureRecord MakeRecord24(uint32_t width, uint32_t height,
                                  const std::function<uint32_t(uint32_t, uint32_t)>& rgb) {
  PictureRecord r = BlankRecord(width, height, 24);
  for (uint32_t y = 0; y < height; ++y) {
    uint8_t* row = r.Row(y);
    for (uint32_t x = 0; x < width; ++x) {
      const uint32_t c = rgb(x, y);
      row[3 * x] = static_cast<uint8_t>(c);
      row[3 * x + 1] = static_cast<uint8_t>(c >> 8);
      row[3 * x + 2] = static_cast<uint8_t>(c >> 16);
    }
  }
  return r;
}

// An 8-bit record; `index` gives each pixel's table index, `table` 0xRRGGBB per index.
inline PictureRecord MakeRecord8(uint32_t width, uint32_t height,
                                 const std::function<uint8_t(uint32_t, uint32_t)>& index,
                                 const std::function<uint32_t(uint8_t)>& table) {
  PictureRecord r = BlankRecord(width, height, 8);
  for (unsigned i = 0; i < 256; ++i) {
    const uint32_t c = table(static_cast<uint8_t>(i));
    r.colourTable[i] = PaletteEntry{static_cast<uint8_t>(c), static_cast<uint8_t>(c >> 8),
                                    static_cast<uint8_t>(c >> 16), 0};
  }
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) r.Row(y)[x] = index(x, y);
  return r;
}

inline uint32_t Rgb(const QImage& image, int x, int y) { return image.pixel(x, y) & 0xFFFFFFu; }

// A control's surface, filled with `fill` so that what was left alone shows.
inline QImage Surface(int width, int height, uint32_t fill = 0x000000) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(QColor::fromRgb(fill));
  return image;
}

// Pixels of `image` that are exactly `rgb`.
inline int64_t CountColour(const QImage& image, uint32_t rgb) {
  int64_t n = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) n += Rgb(image, x, y) == rgb;
  return n;
}

}  // namespace harlowen::test
