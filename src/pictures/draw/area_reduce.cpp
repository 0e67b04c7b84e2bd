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

// One source row as 0xAARRGGBB.
void FetchRow(const QImage& image, int y, const std::array<uint32_t, 256>& table, uint32_t* out) {
  const uchar* row = image.constScanLine(y);
  const int w = image.width();
  switch (image.format()) {
    case QImage::Format_BGR888:
      for (int x = 0; x < w; ++x, row += 3)
        out[x] = 0xFF000000u | uint32_t{row[2]} << 16 | uint32_t{row[1]} << 8 | row[0];
      break;
    case QImage::Format_Indexed8:
      for (int x = 0; x < w; ++x) out[x] = table[row[x]] | 0xFF000000u;
      break;
    case QImage::Format_RGB32:
      for (int x = 0; x < w; ++x)
        out[x] = reinterpret_cast<const uint32_t*>(row)[x] | 0xFF000000u;
      break;
    default:  // ARGB32_Premultiplied
      std::memcpy(out, row, static_cast<size_t>(w) * 4);
      break;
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
  if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0 || dw > sw || dh > sh) return {};
  if (sw > (1 << 24)) return {};  // the row sums below hold 255 x width
  std::array<uint32_t, 256> table{};
  if (f == QImage::Format_Indexed8) {
    const QList<QRgb> own = source.colorTable();
    std::copy_n(own.begin(), std::min<qsizetype>(own.size(), 256), table.begin());
  }
  QImage out(dw, dh,
             f == QImage::Format_ARGB32_Premultiplied ? QImage::Format_ARGB32_Premultiplied
                                                      : QImage::Format_RGB32);
  if (out.isNull()) return {};
  // Taken once: scanLine() on the shared image from several threads would race in detach().
  uchar* const outBits = out.bits();
  const qsizetype outStride = out.bytesPerLine();

  std::vector<Span> cols;
  std::vector<Span> rows;
  std::vector<uint32_t> colWeights;
  std::vector<uint32_t> rowWeights;
  MakeSpans(sw, dw, cols, colWeights);
  MakeSpans(sh, dh, rows, rowWeights);
  const double scale = 1.0 / (static_cast<double>(sw) * static_cast<double>(sh));

  // Output rows [from, to): each band reads its own source rows and writes its own output rows.
  auto band = [&](int from, int to) {
    std::vector<uint32_t> line(static_cast<size_t>(sw));
    // One source row reduced across: at most 255 x sw per channel.
    std::vector<uint32_t> across(static_cast<size_t>(dw) * 4);
    // Output rows summed down: at most 255 x sw x sh per channel.
    std::vector<uint64_t> down(static_cast<size_t>(dw) * 4);
    for (int y = from; y < to; ++y) {
      const Span& rs = rows[static_cast<size_t>(y)];
      std::fill(down.begin(), down.end(), 0);
      for (int j = 0; j < rs.count; ++j) {
        FetchRow(source, rs.first + j, table, line.data());
        for (int x = 0; x < dw; ++x) {
          const Span& cs = cols[static_cast<size_t>(x)];
          const uint32_t* px = line.data() + cs.first;
          const uint32_t* w = colWeights.data() + cs.weights;
          uint32_t a = 0, r = 0, g = 0, b = 0;
          for (int i = 0; i < cs.count; ++i) {
            const uint32_t p = px[i];
            a += w[i] * (p >> 24);
            r += w[i] * ((p >> 16) & 0xFF);
            g += w[i] * ((p >> 8) & 0xFF);
            b += w[i] * (p & 0xFF);
          }
          uint32_t* acc = across.data() + 4 * static_cast<size_t>(x);
          acc[0] = a;
          acc[1] = r;
          acc[2] = g;
          acc[3] = b;
        }
        const uint64_t wy = rowWeights[rs.weights + static_cast<size_t>(j)];
        for (size_t k = 0; k < down.size(); ++k) down[k] += wy * across[k];
      }
      auto* dst = reinterpret_cast<uint32_t*>(outBits + outStride * y);
      for (int x = 0; x < dw; ++x) {
        const uint64_t* acc = down.data() + 4 * static_cast<size_t>(x);
        uint32_t c = 0;
        for (int k = 0; k < 4; ++k)
          c = c << 8 | static_cast<uint32_t>(static_cast<double>(acc[k]) * scale + 0.5);
        dst[x] = c;
      }
    }
  };
  // A camera picture takes tens of milliseconds on one core; share it out when it is large.
  const int64_t pixels = int64_t{sw} * sh;
  const int bands = static_cast<int>(std::clamp<int64_t>(
      std::min<int64_t>(pixels / kPixelsPerBand, std::thread::hardware_concurrency()), 1,
      std::min(kMaxBands, dh)));
  std::vector<std::thread> helpers;
  for (int i = 1; i < bands; ++i)
    helpers.emplace_back(band, static_cast<int>(int64_t{dh} * i / bands),
                         static_cast<int>(int64_t{dh} * (i + 1) / bands));
  band(0, static_cast<int>(dh / bands));
  for (std::thread& t : helpers) t.join();
  return out;
}

}  // namespace harlowen
