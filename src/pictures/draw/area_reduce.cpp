#include "pictures/draw/area_reduce.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

namespace harlowen {

namespace {

constexpr int64_t kPixelsPerBand = int64_t{2} << 20;
constexpr int kMaxBands = 4;
// The column sums hold 255 x height.
constexpr int kMaxHeight = 1 << 24;

// Which source pixels an output pixel covers and how much of each. Source pixel i spans
// [i * out, (i + 1) * out) and output pixel x spans [x * in, (x + 1) * in): the weights of one
// output pixel add up to `in`.
struct Span {
  int first = 0;
  int count = 0;
  size_t weights = 0;  // index of the first weight
};

void MakeSpans(int in, int out, std::vector<Span>& spans, std::vector<uint32_t>& weights) {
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

// One source row of four channels as blue, green, red, alpha bytes, made in `scratch`.
const uint8_t* RowBytes(const QImage& image, int y, const std::array<uint32_t, 256>& table,
                        uint32_t* scratch) {
  const uchar* row = image.constScanLine(y);
  const int w = image.width();
  switch (image.format()) {
    case QImage::Format_Indexed8:
      for (int x = 0; x < w; ++x) scratch[x] = table[row[x]] | 0xFF000000u;
      break;
    case QImage::Format_RGB32:
      for (int x = 0; x < w; ++x)
        scratch[x] = reinterpret_cast<const uint32_t*>(row)[x] | 0xFF000000u;
      break;
    default:  // ARGB32_Premultiplied
      std::memcpy(scratch, row, static_cast<size_t>(w) * 4);
      break;
  }
  return reinterpret_cast<const uint8_t*>(scratch);
}

struct Plan {
  const QImage* source = nullptr;
  std::array<uint32_t, 256> table{};
  std::vector<Span> cols, rows;
  std::vector<uint32_t> colWeights, rowWeights;
  double scale = 0;  // 1 / (width x height): every output pixel's weights add up to that
  uchar* out = nullptr;
  qsizetype outStride = 0;
};

// Output rows [from, to): the covered source rows are summed down into one row of column
// sums, which is then summed across. Each band writes only its own rows.
template <int kChannels>
void ReduceBand(const Plan& plan, int from, int to) {
  const int sw = plan.source->width();
  const size_t n = static_cast<size_t>(sw) * kChannels;
  std::vector<uint32_t> scratch(kChannels == 4 ? static_cast<size_t>(sw) : 0);
  std::vector<uint32_t> down(n);
  for (int y = from; y < to; ++y) {
    const Span& rs = plan.rows[static_cast<size_t>(y)];
    std::fill(down.begin(), down.end(), 0);
    for (int j = 0; j < rs.count; ++j) {
      // Three channels are BGR888 rows, summed as they are; the others are made into bytes.
      const uint8_t* bytes = nullptr;
      if constexpr (kChannels == 3) {
        bytes = plan.source->constScanLine(rs.first + j);
      } else {
        bytes = RowBytes(*plan.source, rs.first + j, plan.table, scratch.data());
      }
      const uint32_t w = plan.rowWeights[rs.weights + static_cast<size_t>(j)];
      uint32_t* d = down.data();
      for (size_t k = 0; k < n; ++k) d[k] += w * bytes[k];
    }
    auto* dst = reinterpret_cast<uint32_t*>(plan.out + plan.outStride * y);
    for (size_t x = 0; x < plan.cols.size(); ++x) {
      const Span& cs = plan.cols[x];
      const uint32_t* px = down.data() + static_cast<size_t>(cs.first) * kChannels;
      const uint32_t* w = plan.colWeights.data() + cs.weights;
      uint64_t acc[kChannels] = {};
      for (int i = 0; i < cs.count; ++i)
        for (int c = 0; c < kChannels; ++c) acc[c] += uint64_t{w[i]} * px[i * kChannels + c];
      uint32_t v[4] = {0, 0, 0, 0xFF};  // blue, green, red, alpha
      for (int c = 0; c < kChannels; ++c)
        v[c] = static_cast<uint32_t>(static_cast<double>(acc[c]) * plan.scale + 0.5);
      dst[x] = v[3] << 24 | v[2] << 16 | v[1] << 8 | v[0];
    }
  }
}

}  // namespace

QImage ReduceAreaAverage(const QImage& source, QSize size) {
  const QImage::Format f = source.format();
  if (f != QImage::Format_BGR888 && f != QImage::Format_Indexed8 &&
      f != QImage::Format_RGB32 && f != QImage::Format_ARGB32_Premultiplied)
    return {};
  const int sw = source.width();
  const int sh = source.height();
  const int dw = size.width();
  const int dh = size.height();
  if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0 || dw > sw || dh > sh || sh > kMaxHeight)
    return {};
  QImage out(dw, dh,
             f == QImage::Format_ARGB32_Premultiplied ? QImage::Format_ARGB32_Premultiplied
                                                      : QImage::Format_RGB32);
  if (out.isNull()) return {};

  Plan plan;
  plan.source = &source;
  if (f == QImage::Format_Indexed8) {
    const QList<QRgb> own = source.colorTable();
    std::copy_n(own.begin(), std::min<qsizetype>(own.size(), 256), plan.table.begin());
  }
  MakeSpans(sw, dw, plan.cols, plan.colWeights);
  MakeSpans(sh, dh, plan.rows, plan.rowWeights);
  plan.scale = 1.0 / (static_cast<double>(sw) * static_cast<double>(sh));
  // Taken once: scanLine() on the shared image from several threads would race in detach().
  plan.out = out.bits();
  plan.outStride = out.bytesPerLine();

  const auto band = f == QImage::Format_BGR888 ? &ReduceBand<3> : &ReduceBand<4>;
  // A camera picture takes tens of milliseconds on one core; share it out when it is large.
  const int64_t pixels = int64_t{sw} * sh;
  const int bands = static_cast<int>(std::clamp<int64_t>(
      std::min<int64_t>(pixels / kPixelsPerBand, std::thread::hardware_concurrency()), 1,
      std::min(kMaxBands, dh)));
  std::vector<std::thread> helpers;
  for (int i = 1; i < bands; ++i)
    helpers.emplace_back(band, std::cref(plan), static_cast<int>(int64_t{dh} * i / bands),
                         static_cast<int>(int64_t{dh} * (i + 1) / bands));
  band(plan, 0, static_cast<int>(dh / bands));
  for (std::thread& t : helpers) t.join();
  return out;
}

}  // namespace harlowen
