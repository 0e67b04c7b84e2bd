#include "pictures/area_average.h"

#include <algorithm>
#include <cstring>

namespace harlowen {

namespace {

// The column sums hold 255 x height.
constexpr int kMaxHeight = 1 << 24;

// One source row of four channels as blue, green, red, alpha bytes, made in `scratch`.
const uint8_t* RowBytes(const AreaSource& source, int y, uint32_t* scratch) {
  const uint8_t* row = source.bits + source.stride * static_cast<size_t>(y);
  const int w = source.width;
  switch (source.kind) {
    case AreaPixels::kIndexed8:
      for (int x = 0; x < w; ++x) scratch[x] = source.table[row[x]] | 0xFF000000u;
      break;
    case AreaPixels::kXrgb32:
      for (int x = 0; x < w; ++x) {
        uint32_t v;
        std::memcpy(&v, row + size_t{4} * static_cast<size_t>(x), 4);
        scratch[x] = v | 0xFF000000u;
      }
      break;
    default:  // premultiplied
      std::memcpy(scratch, row, static_cast<size_t>(w) * 4);
      break;
  }
  return reinterpret_cast<const uint8_t*>(scratch);
}

}  // namespace

// Source pixel i spans [i * out, (i + 1) * out) and output pixel x spans [x * in, (x + 1) * in):
// the weights of one output pixel add up to `in`.
void AreaReducer::MakeSpans(int in, int out, std::vector<Span>& spans, std::vector<uint32_t>& weights) {
  spans.resize(static_cast<size_t>(out));
  weights.clear();
  for (int x = 0; x < out; ++x) {
    const int64_t from = int64_t{x} * in;
    const int64_t to = from + in;
    const int first = static_cast<int>(from / out);
    const int last = static_cast<int>((to - 1) / out);
    spans[static_cast<size_t>(x)] = Span{first, last - first + 1, weights.size()};
    for (int i = first; i <= last; ++i) {
      const int64_t lo = std::max<int64_t>(int64_t{i} * out, from);
      const int64_t hi = std::min<int64_t>(int64_t{i + 1} * out, to);
      weights.push_back(static_cast<uint32_t>(hi - lo));
    }
  }
}

AreaReducer::AreaReducer(int width, int height, int outWidth, int outHeight) {
  if (width <= 0 || height <= 0 || outWidth <= 0 || outHeight <= 0 || outWidth > width ||
      outHeight > height || height > kMaxHeight)
    return;
  MakeSpans(width, outWidth, cols_, colWeights_);
  MakeSpans(height, outHeight, rows_, rowWeights_);
  scale_ = 1.0 / (static_cast<double>(width) * static_cast<double>(height));
  valid_ = true;
}

int AreaReducer::FirstRowReading(int sourceRow) const {
  // Spans end in rising order: the first whose last row is at or below sourceRow.
  const auto it = std::partition_point(rows_.begin(), rows_.end(), [sourceRow](const Span& s) {
    return s.first + s.count - 1 < sourceRow;
  });
  return static_cast<int>(it - rows_.begin());
}

// The covered source rows are summed down into one row of column sums, which is then summed
// across. Each band writes only its own rows.
template <int kChannels>
void AreaReducer::ReduceBand(const AreaSource& source, uint8_t* out, size_t outStride, int from,
                             int to) const {
  const size_t n = static_cast<size_t>(source.width) * kChannels;
  std::vector<uint32_t> scratch(kChannels == 4 ? static_cast<size_t>(source.width) : 0);
  std::vector<uint32_t> down(n);
  for (int y = from; y < to; ++y) {
    const Span& rs = rows_[static_cast<size_t>(y)];
    std::fill(down.begin(), down.end(), 0);
    for (int j = 0; j < rs.count; ++j) {
      // Three channels are BGR rows, summed as they are; the others are made into bytes.
      const uint8_t* bytes = nullptr;
      if constexpr (kChannels == 3) {
        bytes = source.bits + source.stride * static_cast<size_t>(rs.first + j);
      } else {
        bytes = RowBytes(source, rs.first + j, scratch.data());
      }
      const uint32_t w = rowWeights_[rs.weights + static_cast<size_t>(j)];
      uint32_t* d = down.data();
      for (size_t k = 0; k < n; ++k) d[k] += w * bytes[k];
    }
    auto* dst = reinterpret_cast<uint32_t*>(out + outStride * static_cast<size_t>(y));
    for (size_t x = 0; x < cols_.size(); ++x) {
      const Span& cs = cols_[x];
      const uint32_t* px = down.data() + static_cast<size_t>(cs.first) * kChannels;
      const uint32_t* w = colWeights_.data() + cs.weights;
      uint64_t acc[kChannels] = {};
      for (int i = 0; i < cs.count; ++i)
        for (int c = 0; c < kChannels; ++c) acc[c] += uint64_t{w[i]} * px[i * kChannels + c];
      uint32_t v[4] = {0, 0, 0, 0xFF};  // blue, green, red, alpha
      for (int c = 0; c < kChannels; ++c)
        v[c] = static_cast<uint32_t>(static_cast<double>(acc[c]) * scale_ + 0.5);
      dst[x] = v[3] << 24 | v[2] << 16 | v[1] << 8 | v[0];
    }
  }
}

void AreaReducer::ReduceRows(const AreaSource& source, uint8_t* out, size_t outStride, int from,
                             int to) const {
  if (!valid_) return;
  from = std::max(from, 0);
  to = std::min(to, OutHeight());
  if (from >= to) return;
  if (source.kind == AreaPixels::kBgr24) {
    ReduceBand<3>(source, out, outStride, from, to);
  } else {
    ReduceBand<4>(source, out, outStride, from, to);
  }
}

}  // namespace harlowen
