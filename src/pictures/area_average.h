#pragma once
// Reducing a picture by averaging the area each output pixel covers, band by band of output
// rows, so that a picture still arriving can be reduced as its rows come in.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace harlowen {

enum class AreaPixels { kBgr24, kIndexed8, kXrgb32, kPremultipliedArgb32 };

// Rows top-down, `stride` bytes apart. kIndexed8 reads `table` (256 entries, 0xAARRGGBB; the
// alpha is taken as opaque); kXrgb32 ignores the top byte.
struct AreaSource {
  const uint8_t* bits = nullptr;
  size_t stride = 0;
  int width = 0;
  int height = 0;
  AreaPixels kind = AreaPixels::kBgr24;
  const uint32_t* table = nullptr;
};

class AreaReducer {
 public:
  // Reduces width x height to outWidth x outHeight; Valid() only when neither way grows.
  AreaReducer(int width, int height, int outWidth, int outHeight);
  bool Valid() const { return valid_; }
  int OutWidth() const { return static_cast<int>(cols_.size()); }
  int OutHeight() const { return static_cast<int>(rows_.size()); }

  // Output rows [from, to) of `source` (of the size given above) into `out`: row y at
  // out + y * outStride bytes, 0xAARRGGBB words (alpha 0xFF unless the source is premultiplied).
  void ReduceRows(const AreaSource& source, uint8_t* out, size_t outStride, int from, int to) const;
  // The first output row that reads source row `sourceRow` or one below it: the rows above it
  // are final once the source rows above `sourceRow` are.
  int FirstRowReading(int sourceRow) const;

 private:
  // Which source pixels an output pixel covers and how much of each.
  struct Span {
    int first = 0;
    int count = 0;
    size_t weights = 0;  // index of the first weight
  };
  static void MakeSpans(int in, int out, std::vector<Span>& spans, std::vector<uint32_t>& weights);
  template <int kChannels>
  void ReduceBand(const AreaSource& source, uint8_t* out, size_t outStride, int from, int to) const;

  bool valid_ = false;
  std::vector<Span> cols_, rows_;
  std::vector<uint32_t> colWeights_, rowWeights_;
  double scale_ = 0;  // 1 / (width x height): every output pixel's weights add up to that
};

}  // namespace harlowen
