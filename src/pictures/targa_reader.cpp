/*
 * Reads Targa pictures into top-down RGB or grey rows. Start reads the 18-byte header, checks the
 * image type, pixel size and colour map, and refuses pictures too large or too long for the file.
 * GetRow reads rows raw or run-length coded, with packet state kept across rows, and converts each
 * one. When the file stores rows bottom-up, the first GetRow loads the whole picture and later
 * calls hand it out from the last stored row. Once an error is counted in source, no further row
 * is delivered.
 */
#include "pictures/targa_reader.h"

#include <algorithm>
#include <cstring>

namespace harlowen {

namespace {

constexpr uint32_t kHeaderSize = 18;
// A repeat packet (count byte and one pixel) gives at most this many pixels.
constexpr uint64_t kMaxRunPixels = 128;

// 5-bit channel to 8 bits: the nearest whole number to v x 255 / 31.
constexpr std::array<uint8_t, 32> MakeFiveToEight() {
  std::array<uint8_t, 32> table{};
  for (uint32_t v = 0; v < 32; ++v) table[v] = static_cast<uint8_t>((v * 255 + 15) / 31);
  return table;
}
constexpr std::array<uint8_t, 32> kFiveToEight = MakeFiveToEight();

}  // namespace

void TargaReader::Start() {
  uint8_t h[kHeaderSize];
  if (!ReaderRead(source, h, sizeof h)) return;
  const uint32_t idLength = h[0];
  const uint32_t mapType = h[1];
  uint32_t imageType = h[2];
  const uint32_t mapFirst = LittleU16(h + 3);
  const uint32_t mapLength = LittleU16(h + 5);
  const uint32_t mapEntryBits = h[7];
  const uint32_t width = LittleU16(h + 12);
  const uint32_t height = LittleU16(h + 14);
  uint32_t bits = h[16];
  const uint32_t descriptor = h[17];

  // 15-bit pixels are stored in two bytes, like 16-bit ones.
  if (bits == 15) bits = 16;
  pixelSize_ = bits / 8;
  bottomUp_ = (descriptor & 0x20) == 0;
  const uint32_t interlace = descriptor >> 6;
  // Only 8, 16, 24 and 32 bits pass, and every interlaced layout is refused.
  if (mapType > 1 || pixelSize_ < 1 || pixelSize_ > 4 || (bits & 7) != 0 || interlace != 0)
    return RaiseReaderError(source, kTargaMsgBadParameters);
  // Types 9 to 11 are the run-length forms of 1 to 3. Types of 12 or more become 4 or more and
  // reach the default refusal.
  if (imageType > 8) {
    runLength_ = true;
    imageType -= 8;
  }
  components_ = 3;
  switch (imageType) {
    case 1:
      if (pixelSize_ != 1 || mapType != 1) return RaiseReaderError(source, kTargaMsgBadParameters);
      pixels_ = Pixels::kMapped;
      TraceReaderMessage(source, kTargaTraceMapped);
      break;
    case 2:
      if (pixelSize_ == 2) {
        pixels_ = Pixels::kRgb16;
      } else if (pixelSize_ == 3 || pixelSize_ == 4) {
        pixels_ = Pixels::kRgb24;  // the fourth byte (alpha) is dropped
      } else {
        return RaiseReaderError(source, kTargaMsgBadParameters);
      }
      TraceReaderMessage(source, kTargaTraceTrueColour);
      break;
    case 3:
      if (pixelSize_ != 1) return RaiseReaderError(source, kTargaMsgBadParameters);
      components_ = 1;
      pixels_ = Pixels::kGrey;
      TraceReaderMessage(source, kTargaTraceGrey);
      break;
    default:
      return RaiseReaderError(source, kTargaMsgBadParameters);
  }

  if (!ReaderSkip(source, idLength)) return;
  if (mapLength > 0) {
    // Only a map of up to 256 entries, starting at 0, with 24-bit entries is accepted. Its blue,
    // green, red entries are swapped to red, green, blue.
    if (mapLength > 256 || mapFirst != 0 || mapEntryBits != 24)
      return RaiseReaderError(source, kTargaMsgBadColourMap);
    uint8_t entries[256 * 3];
    if (!ReaderRead(source, entries, mapLength * 3)) return;
    for (uint32_t i = 0; i < mapLength; ++i) {
      map_[i * 3] = entries[i * 3 + 2];
      map_[i * 3 + 1] = entries[i * 3 + 1];
      map_[i * 3 + 2] = entries[i * 3];
    }
  } else if (mapType != 0) {
    return RaiseReaderError(source, kTargaMsgBadParameters);
  }

  const uint64_t pixelCount = uint64_t{width} * height;
  if (!CheckReaderPictureSize(source, width, height)) return;
  // Raw pixels must all be in the file; run-length ones at the best packing there is.
  const uint64_t needed = runLength_ ? (pixelCount + kMaxRunPixels - 1) / kMaxRunPixels *
                                           (1 + pixelSize_)
                                     : pixelCount * pixelSize_;
  if (!CheckReaderDataSize(source, needed)) return;

  width_ = width;
  height_ = height;
  // raw_ holds one undecoded row and rowBuffer_ one converted row. width_ is set only here, so it
  // stays 0 when Start fails and GetRow then returns false.
  raw_.assign(size_t{width} * pixelSize_, 0);
  rowBuffer_.assign(size_t{width} * components_, 0);
  row_ = rowBuffer_.data();
}

// repeatLeft_, literalLeft_ and pixel_ persist between calls, so a packet may run past the end of
// a row into the next. A count byte below 0x80 means c + 1 literal pixels; one of 0x80 or above
// means one pixel written 1 + (c & 127) times. Example: 0x83 writes one pixel now and leaves
// repeatLeft_ at 3.
bool TargaReader::ReadRunLengthPixels(uint8_t* raw, uint32_t count) {
  const uint32_t size = pixelSize_;
  uint32_t x = 0;
  while (x < count) {
    if (repeatLeft_ > 0) {
      const uint32_t n = std::min(repeatLeft_, count - x);
      for (uint32_t i = 0; i < n; ++i, ++x) std::memcpy(raw + size_t{x} * size, pixel_.data(), size);
      repeatLeft_ -= n;
      continue;
    }
    if (literalLeft_ > 0) {
      const uint32_t n = std::min(literalLeft_, count - x);
      if (!ReaderRead(source, raw + size_t{x} * size, size_t{n} * size)) return false;
      x += n;
      literalLeft_ -= n;
      std::memcpy(pixel_.data(), raw + size_t{x - 1} * size, size);
      continue;
    }
    const int c = ReaderGetByte(source);
    if (c < 0) return false;
    if (c & 0x80) {
      // One pixel, then c & 127 more of the same.
      if (!ReaderRead(source, pixel_.data(), size)) return false;
      std::memcpy(raw + size_t{x} * size, pixel_.data(), size);
      ++x;
      repeatLeft_ = static_cast<uint32_t>(c & 0x7F);
    } else {
      literalLeft_ = static_cast<uint32_t>(c & 0x7F) + 1;
    }
  }
  return true;
}

// 16-bit pixels are little-endian with red in bits 10 to 14, green in 5 to 9 and blue in 0 to 4;
// the top bit is ignored. 24- and 32-bit pixels are stored blue, green, red and are reordered,
// stepping pixelSize_ so a fourth byte is skipped.
void TargaReader::ConvertRow(const uint8_t* raw, uint8_t* out) const {
  const uint32_t width = width_;
  switch (pixels_) {
    case Pixels::kGrey:
      std::memcpy(out, raw, width);
      break;
    case Pixels::kMapped:
      for (uint32_t x = 0; x < width; ++x, out += 3) std::memcpy(out, &map_[raw[x] * 3], 3);
      break;
    case Pixels::kRgb16:
      for (uint32_t x = 0; x < width; ++x, raw += 2, out += 3) {
        const uint32_t t = LittleU16(raw);
        out[0] = kFiveToEight[(t >> 10) & 31];
        out[1] = kFiveToEight[(t >> 5) & 31];
        out[2] = kFiveToEight[t & 31];
      }
      break;
    case Pixels::kRgb24: {
      const uint32_t size = pixelSize_;
      for (uint32_t x = 0; x < width; ++x, raw += size, out += 3) {
        out[0] = raw[2];
        out[1] = raw[1];
        out[2] = raw[0];
      }
      break;
    }
  }
}

bool TargaReader::ReadRow(uint8_t* out) {
  if (ReaderFailed(source)) return false;
  // Raw grey rows need no conversion and are read straight into the output.
  if (pixels_ == Pixels::kGrey && !runLength_) return ReaderRead(source, out, width_);
  const bool ok = runLength_ ? ReadRunLengthPixels(raw_.data(), width_)
                             : ReaderRead(source, raw_.data(), raw_.size());
  if (!ok) return false;
  ConvertRow(raw_.data(), out);
  return true;
}

// Top-down files are read one row per call. Bottom-up files are read whole on the first call, in
// file order, and served backwards. Example: with height 3, the calls return file rows 2, 1, 0.
bool TargaReader::GetRow() {
  if (width_ == 0 || rowsDelivered_ >= height_) return false;
  const size_t rowBytes = size_t{width_} * components_;
  if (!bottomUp_) {
    if (!ReadRow(rowBuffer_.data())) return false;
    ++rowsDelivered_;
    return true;
  }
  if (!loaded_) {
    loaded_ = true;
    image_.assign(rowBytes * height_, 0);
    for (uint32_t y = 0; y < height_; ++y) {
      if (!ReadRow(image_.data() + y * rowBytes)) {
        // Clearing the image makes every later call return false at the image_.empty() test.
        image_.clear();
        return false;
      }
    }
  }
  if (image_.empty()) return false;
  row_ = image_.data() + size_t{height_ - 1 - rowsDelivered_} * rowBytes;
  ++rowsDelivered_;
  return true;
}

std::unique_ptr<PictureReader> jinit_read_targa(JpegErrorManager& err) {
  return std::make_unique<TargaReader>(err);
}

}  // namespace harlowen
