#pragma once
// Real JPEG files for tests and benchmarks, made with libjpeg-turbo's compressor, and a plain
// reference decode to compare against. Needs no GoogleTest.
#include <cstdint>
#include <string>
#include <vector>

namespace harlowen::test {

struct JpegOptions {
  enum class Colour { kRgb, kGrey, kCmyk };
  int width = 64;
  int height = 48;
  Colour colour = Colour::kRgb;
  bool progressive = false;
  bool fullChroma = false;  // colour at full resolution (4:4:4) instead of halved both ways
  int quality = 85;
  std::vector<std::string> comments;  // COM segments, written before the frame header
  uint32_t seed = 1;                  // varies the picture
};

// One sample of the test picture: gradients, edges and some noise, like a photograph.
uint8_t PatternSample(uint32_t seed, int x, int y, int channel);

std::string MakeJpeg(const JpegOptions& options);

struct DecodedJpeg {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> bgr;  // top-down, width x 3 bytes a row, no padding
};

// Straight libjpeg-turbo decode into blue-green-red (grey pictures as three equal bytes), at
// scale 1/denominator. Empty result when the library fails.
DecodedJpeg DecodeJpegReference(const std::string& jpeg, int denominator = 1);

// Position just after the frame header (SOFn segment), or npos.
size_t AfterFrameHeader(const std::string& jpeg);
// A marker segment: FF code, 16-bit big-endian length (payload + 2), payload.
std::string Segment(uint8_t code, const std::string& payload);

}  // namespace harlowen::test
