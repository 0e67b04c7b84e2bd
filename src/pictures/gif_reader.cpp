#include "pictures/gif_reader.h"

#include <algorithm>
#include <cstring>

namespace harlowen {

namespace {
constexpr int kMaxCodeBits = 12;
}  // namespace

int GifLzwDecoder::ReadDataBlock(ReaderSource& source, uint8_t* buffer) {
  int count = ReaderGetByte(source);
  if (count <= 0) return 0;
  if (!ReaderRead(source, buffer, static_cast<size_t>(count))) return 0;
  return count;
}

void GifLzwDecoder::SkipDataBlocks(ReaderSource& source) {
  uint8_t buffer[256];
  while (ReadDataBlock(source, buffer) > 0) {
  }
}

void GifLzwDecoder::Init(ReaderSource& source, int inputCodeSize) {
  source_ = &source;
  inputCodeSize_ = inputCodeSize;
  clearCode_ = 1 << inputCodeSize;
  endCode_ = clearCode_ + 1;
  codeBuffer_.fill(0);
  lastByte_ = 2;
  lastBit_ = 0;
  currentBit_ = 0;
  outOfBlocks_ = false;
  codeSize_ = inputCodeSize + 1;
  limitCode_ = clearCode_ << 1;
  nextFree_ = clearCode_ + 2;
  firstTime_ = true;
  oldCode_ = 0;
  firstCode_ = 0;
  stackSize_ = 0;
}

// Codes are packed least significant bit first across the sub-blocks. When too few bits are
// left, the last two bytes move to the front and the next sub-block follows them; the bits not
// yet used (fewer than 12) always lie within those two bytes.
int GifLzwDecoder::GetCode() {
  while (currentBit_ + codeSize_ > lastBit_) {
    if (outOfBlocks_) {
      RaiseReaderWarning(*source_, kGifMsgNoMoreData);
      return endCode_;
    }
    codeBuffer_[0] = codeBuffer_[lastByte_ - 2];
    codeBuffer_[1] = codeBuffer_[lastByte_ - 1];
    int count = ReadDataBlock(*source_, codeBuffer_.data() + 2);
    if (count == 0) {
      outOfBlocks_ = true;
      RaiseReaderWarning(*source_, kGifMsgNoMoreData);
      return endCode_;
    }
    currentBit_ = (currentBit_ - lastBit_) + 16;
    lastByte_ = 2 + count;
    lastBit_ = lastByte_ * 8;
  }
  const int offset = currentBit_ >> 3;
  uint32_t accumulator = uint32_t{codeBuffer_[offset + 2]} << 16 |
                         uint32_t{codeBuffer_[offset + 1]} << 8 | codeBuffer_[offset];
  accumulator >>= currentBit_ & 7;
  currentBit_ += codeSize_;
  return static_cast<int>(accumulator & ((1u << codeSize_) - 1));
}

int GifLzwDecoder::ReadPixel() {
  int code;
  if (firstTime_) {
    // The very first code behaves as if a clear code had come first.
    firstTime_ = false;
    code = clearCode_;
  } else {
    if (stackSize_ > 0) return stack_[--stackSize_];
    code = GetCode();
  }

  if (code == clearCode_) {
    codeSize_ = inputCodeSize_ + 1;
    limitCode_ = clearCode_ << 1;
    nextFree_ = clearCode_ + 2;
    stackSize_ = 0;
    do {
      code = GetCode();
    } while (code == clearCode_);
    if (code > clearCode_) {
      RaiseReaderWarning(*source_, kGifMsgBadData);
      code = 0;
    }
    oldCode_ = firstCode_ = code;
    return code;
  }

  if (code == endCode_) {
    if (!outOfBlocks_) {
      SkipDataBlocks(*source_);
      outOfBlocks_ = true;
    }
    RaiseReaderWarning(*source_, kGifMsgEarlyEndCode);
    return 0;
  }

  int incoming = code;
  if (code >= nextFree_) {
    if (code > nextFree_) {
      RaiseReaderWarning(*source_, kGifMsgBadData);
      incoming = 0;
    }
    stack_[stackSize_++] = static_cast<uint16_t>(firstCode_);
    code = oldCode_;
  }
  // Every table entry's prefix is a smaller code, so the walk ends; a string is never longer
  // than the table, so the stack holds it.
  while (code >= clearCode_ && stackSize_ < kLzwTableSize) {
    stack_[stackSize_++] = suffix_[code];
    code = prefix_[code];
  }
  firstCode_ = code;

  if (nextFree_ < kLzwTableSize) {
    prefix_[nextFree_] = static_cast<uint16_t>(oldCode_);
    suffix_[nextFree_] = static_cast<uint16_t>(firstCode_);
    ++nextFree_;
    if (nextFree_ >= limitCode_ && codeSize_ < kMaxCodeBits) {
      ++codeSize_;
      limitCode_ <<= 1;
    }
  }
  oldCode_ = incoming;
  return firstCode_;
}

bool GifLzwDecoder::ReadPixels(uint16_t* out, uint32_t count) {
  const long warnings = ReaderWarnings(*source_);
  uint32_t x = 0;
  while (x < count) {
    // A string's pixels wait on the stack, last one on top.
    const uint32_t n = std::min<uint32_t>(static_cast<uint32_t>(stackSize_), count - x);
    for (uint32_t i = 0; i < n; ++i) out[x++] = stack_[--stackSize_];
    if (x == count) break;
    out[x++] = static_cast<uint16_t>(ReadPixel());
    if (ReaderWarnings(*source_) != warnings) return false;
  }
  return true;
}

bool GifReader::ReadColourMap(int entries) {
  return ReaderRead(source, map_.data(), static_cast<size_t>(entries) * 3);
}

// After the "!" of an extension. A graphic control block names the transparent index when its
// first sub-block holds all four bytes and bit 0 of the first is set.
bool GifReader::ReadExtension() {
  const int label = ReaderGetByte(source);
  if (label < 0) return false;
  TraceReaderMessage(source, kGifTraceExtension);
  if (label == 0xF9) {
    uint8_t block[256];
    const int count = GifLzwDecoder::ReadDataBlock(source, block);
    if (count >= 4 && (block[0] & 1)) transparent_ = block[3];
    if (count == 0) return !ReaderFailed(source);
  }
  GifLzwDecoder::SkipDataBlocks(source);
  return !ReaderFailed(source);
}

void GifReader::Start() {
  if (!FillReaderSource(source)) return;
  map_.fill(0);
  uint8_t signature[6];
  if (!ReaderRead(source, signature, sizeof signature, kGifMsgNotGif)) return;
  if (std::memcmp(signature, "GIF", 3) != 0) return RaiseReaderError(source, kGifMsgNotGif);
  if (std::memcmp(signature + 3, "87a", 3) != 0 && std::memcmp(signature + 3, "89a", 3) != 0)
    TraceReaderMessage(source, kGifTraceVersion);

  uint8_t screen[7];
  if (!ReaderRead(source, screen, sizeof screen)) return;
  if (screen[6] != 0 && screen[6] != 49) TraceReaderMessage(source, kGifTraceNonSquare);
  if ((screen[4] & 0x80) && !ReadColourMap(2 << (screen[4] & 7))) return;

  for (;;) {
    const int c = ReaderGetByte(source);
    if (c < 0) return;
    if (c == ';') return RaiseReaderError(source, kGifMsgNoImage);
    if (c == '!') {
      if (!ReadExtension()) return;
      continue;
    }
    if (c == ',') break;
    RaiseReaderWarning(source, kGifMsgStrayByte);
  }

  uint8_t descriptor[9];
  if (!ReaderRead(source, descriptor, sizeof descriptor)) return;
  const uint32_t width = LittleU16(descriptor + 4);
  const uint32_t height = LittleU16(descriptor + 6);
  const bool interlaced = (descriptor[8] & 0x40) != 0;
  // A local table overwrites the entries it covers; the global ones beyond it stay.
  if ((descriptor[8] & 0x80) && !ReadColourMap(2 << (descriptor[8] & 7))) return;
  TraceReaderMessage(source, kGifTraceImage);
  const int codeSize = ReaderGetByte(source);
  if (codeSize < 0) return;
  if (codeSize < 2 || codeSize > kGifMaxCodeSize)
    return RaiseReaderError(source, kGifMsgCodeSize);
  if (!CheckReaderPictureSize(source, width, height)) return;

  lzw_.Init(source, codeSize);
  width_ = width;
  height_ = height;
  components_ = 3;
  indices_.assign(width, 0);
  rowBuffer_.assign(size_t{width} * 3, 0);
  row_ = rowBuffer_.data();
  step_ = interlaced ? Step::kInterlacedLoad : Step::kPlainRows;
}

void GifReader::MapRow(const uint16_t* indices, uint32_t count) {
  uint8_t* out = rowBuffer_.data();
  for (uint32_t x = 0; x < count; ++x, out += 3) {
    const uint8_t* c = &map_[size_t{indices[x]} * 3];
    out[0] = c[0];
    out[1] = c[1];
    out[2] = c[2];
  }
}

// Decodes every row in file order. The store grows with the rows actually decoded, so a file
// that merely claims a large picture takes no more than its data gives. The first warning or
// error ends the decoding; the row it fell in is not kept.
bool GifReader::LoadInterlaced() {
  for (storedRows_ = 0; storedRows_ < height_; ++storedRows_) {
    const size_t start = stored_.size();
    stored_.resize(start + width_);
    if (!lzw_.ReadPixels(stored_.data() + start, width_)) {
      stored_.resize(start);
      return storedRows_ > 0;
    }
  }
  return true;
}

bool GifReader::GetRow() {
  if (ReaderFailed(source) || width_ == 0) return false;
  if (step_ == Step::kPlainRows) {
    // At a warning the loader stops: no use decoding the rest of the row.
    lzw_.ReadPixels(indices_.data(), width_);
    MapRow(indices_.data(), width_);
    return true;
  }
  if (step_ == Step::kInterlacedLoad) {
    if (!LoadInterlaced()) return false;
    // Rows of pass 1 (every 8th from 0), pass 2 (every 8th from 4), pass 3 (every 4th from 2)
    // and pass 4 (the odd rows) follow each other in the file.
    pass2_ = (height_ + 7) / 8;
    pass3_ = pass2_ + (height_ + 3) / 8;
    pass4_ = pass3_ + (height_ + 1) / 4;
    currentRow_ = 0;
    step_ = Step::kInterlacedRows;
  }
  const uint32_t n = currentRow_;
  if (n >= height_) return false;
  uint32_t stored;
  if (n % 8 == 0) {
    stored = n / 8;
  } else if (n % 8 == 4) {
    stored = n / 8 + pass2_;
  } else if (n % 2 == 0) {
    stored = n / 4 + pass3_;
  } else {
    stored = n / 2 + pass4_;
  }
  if (stored >= storedRows_) return false;
  MapRow(stored_.data() + size_t{stored} * width_, width_);
  ++currentRow_;
  return true;
}

std::unique_ptr<PictureReader> jinit_read_gif(JpegErrorManager& err) {
  return std::make_unique<GifReader>(err);
}

int GetGifTransparentColor(const GifReader& reader, uint8_t rgb[3]) {
  if (reader.transparentIndex() < 0) return 0;
  std::memcpy(rgb, reader.MapEntry(reader.transparentIndex()), 3);
  return 1;
}

}  // namespace harlowen
