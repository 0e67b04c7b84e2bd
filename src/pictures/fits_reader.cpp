#include "pictures/fits_reader.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "platform/ascii.h"

namespace harlowen {

namespace {

// BZERO is kept well inside 64 bits so that value differences cannot overflow.
constexpr int64_t kMaxBzero = int64_t{1} << 60;
constexpr double kClipFraction = 0.998;

// A letter, a digit, a punctuation character or white space.
bool IsCardCharacter(unsigned char c) { return (c >= '!' && c <= '~') || IsSpaceAscii(c); }

bool KeyIs(const char* card, std::string_view key) {
  return std::strncmp(card, key.data(), key.size()) == 0;
}

}  // namespace

bool ParseFitsInteger(std::string_view text, int64_t low, int64_t high, int64_t& value) {
  size_t i = 0;
  while (i < text.size() && IsSpaceAscii(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i == text.size() || text[i] < '0' || text[i] > '9') return false;
  // Accumulated as a negative number, which reaches one further than a positive one.
  const int64_t limit = std::numeric_limits<int64_t>::min();
  int64_t n = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    const int digit = text[i] - '0';
    if (n < (limit + digit) / 10) return false;
    n = n * 10 - digit;
  }
  if (!negative) {
    if (n == limit) return false;
    n = -n;
  }
  if (n < low || n > high) return false;
  value = n;
  return true;
}

void FitsReader::Start() {
  constexpr int64_t kIntMin = std::numeric_limits<int32_t>::min();
  constexpr int64_t kIntMax = std::numeric_limits<int32_t>::max();
  int64_t width = 0;
  int64_t height = 0;
  int64_t bitpix = 0;
  bzero_ = 0;
  uint64_t cards = 0;
  // Each card is parsed from a terminated copy, never from the 80 bytes in place.
  char card[kFitsCardSize + 1];
  for (;;) {
    if (!ReaderRead(source, reinterpret_cast<uint8_t*>(card), kFitsCardSize, kFitsMsgCardMissing))
      return;
    card[kFitsCardSize] = '\0';
    for (size_t i = 0; i < 10; ++i) {
      if (!IsCardCharacter(static_cast<unsigned char>(card[i])))
        return RaiseReaderError(source, kFitsMsgBadCard);
    }
    ++cards;
    const std::string_view value(card + 10);
    if (KeyIs(card, "BITPIX")) {
      if (!ParseFitsInteger(value, kIntMin, kIntMax, bitpix))
        return RaiseReaderError(source, kFitsMsgBadBitpix);
    } else if (KeyIs(card, "NAXIS1")) {
      if (!ParseFitsInteger(value, kIntMin, kIntMax, width))
        return RaiseReaderError(source, kFitsMsgBadNaxis1);
    } else if (KeyIs(card, "NAXIS2")) {
      if (!ParseFitsInteger(value, kIntMin, kIntMax, height))
        return RaiseReaderError(source, kFitsMsgBadNaxis2);
    } else if (KeyIs(card, "BZERO")) {
      if (!ParseFitsInteger(value, -kMaxBzero, kMaxBzero, bzero_))
        return RaiseReaderError(source, kFitsMsgBadBzero);
    } else if (KeyIs(card, "END")) {
      break;
    }
  }
  // The header fills whole blocks of 36 cards.
  const uint64_t rest = (kFitsCardsPerBlock - cards % kFitsCardsPerBlock) % kFitsCardsPerBlock;
  if (!ReaderSkip(source, rest * kFitsCardSize, kFitsMsgCardMissing)) return;

  // Floating-point samples (negative BITPIX) and other widths are not read.
  if (bitpix != 8 && bitpix != 16 && bitpix != 32)
    return RaiseReaderError(source, kFitsMsgBadBitpix);
  if (width < 0) return RaiseReaderError(source, kFitsMsgBadNaxis1);
  if (height < 0) return RaiseReaderError(source, kFitsMsgBadNaxis2);
  bitpix_ = static_cast<int32_t>(bitpix);
  bytesPerSample_ = static_cast<uint32_t>(bitpix / 8);
  fileRowBytes_ = uint64_t(width) * bytesPerSample_;
  if (!CheckReaderPictureSize(source, uint64_t(width), uint64_t(height))) return;
  if (!CheckReaderDataSize(source, fileRowBytes_ * uint64_t(height))) return;
  width_ = static_cast<uint32_t>(width);
  height_ = static_cast<uint32_t>(height);
  // Grey: one sample per pixel.
  components_ = 1;
}

// 16 and 32-bit samples are big-endian two's complement; the value adds BZERO.
int64_t FitsReader::Value(const uint8_t* s) const {
  switch (bytesPerSample_) {
    case 1:
      return s[0] + bzero_;
    case 2:
      return static_cast<int16_t>(uint16_t(s[0] << 8 | s[1])) + bzero_;
    default:
      return static_cast<int32_t>(uint32_t{s[0]} << 24 | uint32_t{s[1]} << 16 |
                                  uint32_t{s[2]} << 8 | s[3]) +
             bzero_;
  }
}

namespace {

int Level(int64_t value, int64_t minimum, float scale) {
  const double level = std::trunc(static_cast<double>(value - minimum) * scale);
  return static_cast<int>(std::clamp(level, 0.0, 255.0));
}

}  // namespace

// Reads every sample, then chooses the stretch: from the smallest value up to the level below
// which 99.8 % of the values lie.
bool FitsReader::Load() {
  if (ReaderFailed(source)) return false;
  const uint64_t bytes = fileRowBytes_ * height_;
  data_.resize(bytes);
  if (!ReaderRead(source, data_.data(), bytes)) return false;

  // The maximum starts at 0, so a picture of negative values only is stretched up to 0.
  int64_t minimum = std::numeric_limits<int64_t>::max();
  int64_t maximum = 0;
  const uint8_t* end = data_.data() + bytes;
  for (const uint8_t* s = data_.data(); s < end; s += bytesPerSample_) {
    const int64_t v = Value(s);
    minimum = std::min(minimum, v);
    maximum = std::max(maximum, v);
  }
  minimum_ = minimum;
  maximum_ = maximum;
  if (maximum <= minimum) {
    flat_ = true;
    return true;
  }
  float scale = 255.0f / static_cast<float>(maximum - minimum);
  std::array<uint64_t, 256> histogram{};
  for (const uint8_t* s = data_.data(); s < end; s += bytesPerSample_)
    ++histogram[Level(Value(s), minimum, scale)];
  const auto threshold =
      static_cast<uint64_t>(static_cast<double>(width_) * height_ * kClipFraction);
  uint64_t total = 0;
  int clip = 0;
  for (; clip < 255; ++clip) {
    total += histogram[clip];
    if (total > threshold) break;
  }
  if (clip > 0) {
    maximum = static_cast<int64_t>(std::trunc(clip / static_cast<double>(scale) + minimum));
    // A clip level that truncates onto the minimum still separates it from the rest.
    maximum = std::max(maximum, minimum + 1);
    scale = 255.0f / static_cast<float>(maximum - minimum);
  }
  maximum_ = maximum;
  scale_ = scale;
  return true;
}

bool FitsReader::GetRow() {
  if (!loaded_) {
    loaded_ = true;
    rowBuffer_.assign(width_, 0);
    row_ = rowBuffer_.data();
    ready_ = Load();
  }
  if (!ready_ || currentRow_ >= height_) return false;
  uint8_t* out = rowBuffer_.data();
  if (flat_) {
    std::fill(out, out + width_, 0);
  } else {
    const uint8_t* s = data_.data() + currentRow_ * fileRowBytes_;
    for (uint32_t x = 0; x < width_; ++x, s += bytesPerSample_)
      out[x] = static_cast<uint8_t>(Level(Value(s), minimum_, scale_));
  }
  ++currentRow_;
  return true;
}

std::unique_ptr<PictureReader> jinit_read_fits(JpegErrorManager& err) {
  return std::make_unique<FitsReader>(err);
}

}  // namespace harlowen
