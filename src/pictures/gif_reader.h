#pragma once
// Reader for the first image of a GIF file (87a or 89a, plain or interlaced), and the variable-
// width LZW decoder of its image data.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "pictures/reader_source.h"

namespace harlowen {

inline constexpr int kGifMsgCodeSize = 213;      // code size outside 2..11
inline constexpr int kGifMsgNoImage = 215;       // the file ends before any image
inline constexpr int kGifMsgNotGif = 216;
inline constexpr int kGifTraceImage = 217;       // trace: image size
inline constexpr int kGifTraceVersion = 218;     // trace: a version other than 87a and 89a
inline constexpr int kGifTraceExtension = 219;   // trace: extension label
inline constexpr int kGifTraceNonSquare = 220;   // trace: pixels not square
inline constexpr int kGifMsgBadData = 221;       // warning: corrupt LZW data
inline constexpr int kGifMsgStrayByte = 222;     // warning: unexpected byte between blocks
inline constexpr int kGifMsgEarlyEndCode = 223;  // warning: end code before the image was done
inline constexpr int kGifMsgNoMoreData = 224;    // warning: the image data ran out

inline constexpr int kGifMaxCodeSize = 11;
inline constexpr int kLzwTableSize = 4096;

// Decodes the data sub-blocks of one image, a pixel index at a time. Indices reach 2047 for the
// largest code size.
class GifLzwDecoder {
 public:
  // `inputCodeSize` must lie in 2..11.
  void Init(ReaderSource& source, int inputCodeSize);
  int ReadPixel();
  // `count` pixels; false when a warning or error was counted on the way (the rest of the row
  // is then left as it was).
  bool ReadPixels(uint16_t* out, uint32_t count);
  bool outOfBlocks() const { return outOfBlocks_; }
  // Reads sub-blocks up to the empty one that ends them.
  static void SkipDataBlocks(ReaderSource& source);
  // One sub-block into `buffer` (room for 255 bytes); its length, 0 at the end of the sequence.
  static int ReadDataBlock(ReaderSource& source, uint8_t* buffer);

 private:
  int GetCode();

  ReaderSource* source_ = nullptr;
  // Two bytes carried over from the previous sub-block, then up to 255 new ones.
  std::array<uint8_t, 2 + 255 + 3> codeBuffer_{};
  int lastByte_ = 0;
  int lastBit_ = 0;
  int currentBit_ = 0;
  bool outOfBlocks_ = false;
  int inputCodeSize_ = 0;
  int clearCode_ = 0;
  int endCode_ = 0;
  int codeSize_ = 0;
  int limitCode_ = 0;
  int nextFree_ = 0;
  bool firstTime_ = true;
  int oldCode_ = 0;
  int firstCode_ = 0;
  std::array<uint16_t, kLzwTableSize> prefix_{};
  std::array<uint16_t, kLzwTableSize> suffix_{};
  std::array<uint16_t, kLzwTableSize> stack_{};
  int stackSize_ = 0;
};

class GifReader : public PictureReader {
 public:
  using PictureReader::PictureReader;
  void Start() override;
  bool GetRow() override;
  int transparentIndex() const { return transparent_; }
  const uint8_t* MapEntry(int index) const { return &map_[size_t(index) * 3]; }

 private:
  enum class Step { kPlainRows, kInterlacedLoad, kInterlacedRows };
  bool ReadColourMap(int entries);
  bool ReadExtension();
  void MapRow(const uint16_t* indices, uint32_t count);
  bool LoadInterlaced();

  // Red, green, blue for every index the decoder can give; all but the file's entries stay
  // black, so indices above 255 and entries no table gave are black.
  std::array<uint8_t, 2048 * 3> map_{};
  GifLzwDecoder lzw_;
  Step step_ = Step::kPlainRows;
  std::vector<uint16_t> indices_;  // one row
  std::vector<uint16_t> stored_;   // interlaced: the rows decoded so far, in file order
  uint32_t storedRows_ = 0;
  uint32_t currentRow_ = 0;
  uint32_t pass2_ = 0;
  uint32_t pass3_ = 0;
  uint32_t pass4_ = 0;
  std::vector<uint8_t> rowBuffer_;
  int transparent_ = -1;
};

std::unique_ptr<PictureReader> jinit_read_gif(JpegErrorManager& err);

// 1 with the red, green and blue of the transparent index of a graphic control block met before
// the image, else 0.
int GetGifTransparentColor(const GifReader& reader, uint8_t rgb[3]);

}  // namespace harlowen
