#pragma once
// Byte writers of small WMF and EMF files: solid rectangles without outlines, so a test can
// sample the colours where each one lands.
#include <cstdint>
#include <string>
#include <vector>

namespace harlowen::test {

struct MetaRect {
  int left = 0;
  int top = 0;
  int right = 0;  // exclusive
  int bottom = 0;
  uint32_t rgb = 0;  // 0xRRGGBB
};

// A placeable WMF of width x height units at `unitsPerInch`, the rectangles drawn in order.
std::string MakeWmf(int width, int height, const std::vector<MetaRect>& rects,
                    int unitsPerInch = 96);
// An EMF whose bounds are width x height device pixels.
std::string MakeEmf(int width, int height, const std::vector<MetaRect>& rects);

// A placeable WMF writing `text` (its bytes as they are) once with ExtTextOut.
std::string MakeWmfText(int width, int height, const std::string& text);
// An EMF writing `text` once with ExtTextOutW (each byte one UTF-16 unit) in the font `face`.
std::string MakeEmfText(int width, int height, const std::string& text,
                        const std::string& face = "Arial");
// An EMF drawing `lines` black LineTo segments zig-zagging across it.
std::string MakeEmfLines(int width, int height, int64_t lines);

}  // namespace harlowen::test
