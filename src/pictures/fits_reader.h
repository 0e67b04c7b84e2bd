#pragma once
// Reader for the first picture of a FITS file (8, 16 or 32-bit integer samples), shown as grey
// levels stretched between the smallest value and a level that leaves the brightest 0.2 % of
// the values saturated.
#include <array>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "pictures/reader_source.h"

namespace harlowen {

inline constexpr int kFitsMsgBadBitpix = 236;  // BITPIX unreadable or not 8, 16 or 32
inline constexpr int kFitsMsgBadNaxis1 = 237;
inline constexpr int kFitsMsgBadNaxis2 = 238;
inline constexpr int kFitsMsgBadBzero = 239;
inline constexpr int kFitsMsgBadCard = 240;       // a non-printing character in columns 1-10
inline constexpr int kFitsMsgCardMissing = 241;  // the file ends before "END"

inline constexpr size_t kFitsCardSize = 80;
inline constexpr size_t kFitsCardsPerBlock = 36;

class FitsReader : public PictureReader {
 public:
  using PictureReader::PictureReader;
  void Start() override;
  bool GetRow() override;

  int64_t bzero() const { return bzero_; }
  // The stretch the loading step chose (valid after the first row).
  int64_t minimum() const { return minimum_; }
  int64_t maximum() const { return maximum_; }

 private:
  bool Load();
  int64_t Value(const uint8_t* sample) const;

  int32_t bitpix_ = 0;
  int64_t bzero_ = 0;
  uint64_t fileRowBytes_ = 0;
  uint32_t bytesPerSample_ = 0;
  std::vector<uint8_t> data_;  // the samples as in the file
  bool loaded_ = false;
  bool ready_ = false;  // every sample read
  bool flat_ = false;  // every value alike: all black
  uint32_t currentRow_ = 0;
  int64_t minimum_ = 0;
  int64_t maximum_ = 0;
  float scale_ = 0;
  std::vector<uint8_t> rowBuffer_;
};

std::unique_ptr<PictureReader> jinit_read_fits(JpegErrorManager& err);

// A card's integer value as "%ld" reads it from the card's eleventh column: blanks, a sign and
// digits. False when there is no number or it lies outside [low, high].
bool ParseFitsInteger(std::string_view text, int64_t low, int64_t high, int64_t& value);

}  // namespace harlowen
