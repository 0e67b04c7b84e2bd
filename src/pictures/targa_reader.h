#pragma once
// Reader for Targa files: colour-mapped, true-colour (15/16, 24 or 32 bits) and grey, raw or
// run-length encoded, stored top-down or bottom-up.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "pictures/reader_source.h"

namespace harlowen {

inline constexpr int kTargaMsgBadColourMap = 225;
inline constexpr int kTargaMsgBadParameters = 226;
inline constexpr int kTargaTraceTrueColour = 228;
inline constexpr int kTargaTraceGrey = 229;
inline constexpr int kTargaTraceMapped = 230;

class TargaReader : public PictureReader {
 public:
  using PictureReader::PictureReader;
  void Start() override;
  bool GetRow() override;

 private:
  enum class Pixels { kGrey, kMapped, kRgb16, kRgb24 };
  bool ReadRow(uint8_t* out);
  bool ReadRunLengthPixels(uint8_t* raw, uint32_t count);
  void ConvertRow(const uint8_t* raw, uint8_t* out) const;

  std::array<uint8_t, 256 * 3> map_{};  // red, green, blue; entries past the file's are black
  Pixels pixels_ = Pixels::kRgb24;
  uint32_t pixelSize_ = 0;  // bytes per file pixel, 1-4
  bool runLength_ = false;
  bool bottomUp_ = false;
  // Run-length state, carried across rows: pixels left of a literal packet, repeats left of
  // the current pixel.
  uint32_t literalLeft_ = 0;
  uint32_t repeatLeft_ = 0;
  std::array<uint8_t, 4> pixel_{};
  std::vector<uint8_t> raw_;        // one row of file pixels
  std::vector<uint8_t> rowBuffer_;  // one delivered row
  std::vector<uint8_t> image_;      // bottom-up files: every row, in file order
  bool loaded_ = false;
  uint32_t rowsDelivered_ = 0;
};

std::unique_ptr<PictureReader> jinit_read_targa(JpegErrorManager& err);

}  // namespace harlowen
