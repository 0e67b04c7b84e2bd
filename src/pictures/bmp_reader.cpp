/*
 * Reads uncompressed bitmaps stored bottom row first. Start checks the 14-byte file header and an
 * info header of 12 (OS/2), 40 or 64 bytes, copies the colour table into map_ as red, green, blue,
 * skips to the pixel offset and checks the picture and data sizes. The first GetRow reads all the
 * pixel rows at once; each call then converts one row, from the end of the stored data backwards,
 * to three bytes per pixel in rowBuffer_.
 */
#include "pictures/bmp_reader.h"

#include <vector>

namespace harlowen {

namespace {

constexpr uint32_t kFileHeaderSize = 14;

int32_t LittleI32(const uint8_t* p) { return static_cast<int32_t>(LittleU32(p)); }

// Bytes of colour table per entry for a depth: 0 for 24 bits, -1 for a depth not read.
int TableEntrySize(uint32_t bits, int entrySize) {
  switch (bits) {
    case 1:
    case 2:
    case 4:
    case 8:
      return entrySize;
    case 24:
      return 0;
    default:
      return -1;
  }
}

}  // namespace

void BmpReader::Start() {
  if (!FillReaderSource(source)) return;
  uint8_t fileHeader[kFileHeaderSize];
  if (!ReaderRead(source, fileHeader, sizeof fileHeader)) return;
  if (fileHeader[0] != 'B' || fileHeader[1] != 'M') return RaiseReaderError(source, kBmpMsgNotBmp);
  const uint32_t pixelOffset = LittleU32(fileHeader + 10);

  uint8_t info[64];
  if (!ReaderRead(source, info, 4)) return;
  const uint32_t infoSize = LittleU32(info);
  // Bounded by the info buffer: a larger header, such as 108 bytes, is refused rather than read
  // past it.
  if (infoSize < 12 || infoSize > sizeof info) return RaiseReaderError(source, kBmpMsgBadHeader);
  if (!ReaderRead(source, info + 4, infoSize - 4)) return;

  int64_t width = 0;
  int64_t height = 0;
  uint32_t planes = 0;
  uint32_t compression = 0;
  int64_t coloursUsed = 0;
  // OS/2 headers hold unsigned 16-bit sizes; the others hold signed 32-bit ones, so a negative
  // value is refused further down.
  const bool os2 = infoSize == 12;
  if (os2) {
    width = LittleU16(info + 4);
    height = LittleU16(info + 6);
    planes = LittleU16(info + 8);
    bits_ = LittleU16(info + 10);
  } else {
    if (infoSize != 40 && infoSize != 64) return RaiseReaderError(source, kBmpMsgBadHeader);
    width = LittleI32(info + 4);
    height = LittleI32(info + 8);
    planes = LittleU16(info + 12);
    bits_ = LittleU16(info + 14);
    compression = LittleU32(info + 16);
    coloursUsed = LittleI32(info + 32);
  }
  // OS/2 tables have three bytes per entry, the others four, the fourth byte never read.
  const int entrySize = TableEntrySize(bits_, os2 ? 3 : 4);
  if (entrySize < 0) return RaiseReaderError(source, kBmpMsgBadDepth);
  if (planes != 1) return RaiseReaderError(source, kBmpMsgBadPlanes);
  if (compression != 0) return RaiseReaderError(source, kBmpMsgCompressed);
  // Top-down bitmaps (negative height) and negative widths are not read.
  if (width < 0 || height < 0) return RaiseReaderError(source, kBmpMsgBadHeader);

  // Bytes between the end of the headers and the pixels: offset 54 with a 40-byte header leaves 0,
  // and offset 1078 with 256 four-byte entries also leaves 0.
  int64_t gap = int64_t{pixelOffset} - (kFileHeaderSize + infoSize);
  if (entrySize > 0) {
    if (coloursUsed > 256) return RaiseReaderError(source, kBmpMsgBadColourMap);
    // A count of zero or less means a full table: 16 entries at 4 bits.
    const int64_t entries = coloursUsed > 0 ? coloursUsed : int64_t{1} << bits_;
    std::vector<uint8_t> table(static_cast<size_t>(entries * entrySize));
    if (!ReaderRead(source, table.data(), table.size())) return;
    for (int64_t i = 0; i < entries; ++i) {
      const uint8_t* e = table.data() + i * entrySize;
      // The file stores blue, green, red; map_ holds red, green, blue.
      map_[i * 3] = e[2];
      map_[i * 3 + 1] = e[1];
      map_[i * 3 + 2] = e[0];
    }
    gap -= entries * entrySize;
  }
  // A negative gap means the pixel offset falls inside the headers or the table.
  if (gap < 0) return RaiseReaderError(source, kBmpMsgBadHeader);
  if (!ReaderSkip(source, static_cast<uint64_t>(gap))) return;

  // Rows are padded to four bytes: width 10 at 4 bits needs 5 bytes, stored as 8; at 24 bits, 30
  // stored as 32.
  const uint64_t dataBytes = bits_ == 24 ? uint64_t(width) * 3 : (uint64_t(width) * bits_ + 7) / 8;
  fileRowBytes_ = (dataBytes + 3) & ~uint64_t{3};
  if (!CheckReaderPictureSize(source, width, height)) return;
  if (!CheckReaderDataSize(source, fileRowBytes_ * height)) return;
  width_ = static_cast<uint32_t>(width);
  height_ = static_cast<uint32_t>(height);
  components_ = 3;
}

bool BmpReader::LoadPixels() {
  if (ReaderFailed(source)) return false;
  const uint64_t bytes = fileRowBytes_ * height_;
  pixels_ = std::make_unique_for_overwrite<uint8_t[]>(bytes);
  rowBuffer_ = std::make_unique_for_overwrite<uint8_t[]>(size_t{width_} * 3);
  row_ = rowBuffer_.get();
  return ReaderRead(source, pixels_.get(), bytes);
}

bool BmpReader::GetRow() {
  if (!loaded_) {
    loaded_ = true;
    if (!LoadPixels()) {
      // Dropped so that every later call returns false at once.
      pixels_.reset();
      return false;
    }
    // The first row handed out is the last one stored, the top of the picture.
    sourceRow_ = height_;
  }
  if (!pixels_ || sourceRow_ == 0) return false;
  --sourceRow_;
  ConvertRow(pixels_.get() + sourceRow_ * fileRowBytes_);
  return true;
}

// Every depth writes exactly `width` pixels; indices of the narrow depths come from the high
// bits of each byte first.
void BmpReader::ConvertRow(const uint8_t* in) {
  uint8_t* out = rowBuffer_.get();
  const uint32_t width = width_;
  if (bits_ == 24) {
    for (uint32_t x = 0; x < width; ++x, in += 3, out += 3) {
      out[0] = in[2];
      out[1] = in[1];
      out[2] = in[0];
    }
    return;
  }
  if (bits_ == 8) {
    for (uint32_t x = 0; x < width; ++x, out += 3) {
      const uint8_t* c = &map_[in[x] * 3];
      out[0] = c[0];
      out[1] = c[1];
      out[2] = c[2];
    }
    return;
  }
  const uint32_t bits = bits_;
  const uint32_t perByte = 8 / bits;
  const uint32_t mask = (1u << bits) - 1;
  for (uint32_t x = 0; x < width; ++x, out += 3) {
    // At 4 bits, perByte is 2: pixel 0 takes the high nibble (shift 4) and pixel 3 the low nibble
    // of byte 1 (shift 0).
    const uint32_t shift = 8 - bits - (x % perByte) * bits;
    const uint8_t* c = &map_[((in[x / perByte] >> shift) & mask) * 3];
    out[0] = c[0];
    out[1] = c[1];
    out[2] = c[2];
  }
}

std::unique_ptr<PictureReader> jinit_read_bmp(JpegErrorManager& err) {
  return std::make_unique<BmpReader>(err);
}

}  // namespace harlowen
