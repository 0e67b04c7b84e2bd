/*
 * Reduces a QImage of one of four formats to a smaller size by area averaging through AreaReducer,
 * splitting the output rows into up to four bands run on their own threads, the calling thread
 * taking the first.
 */
#include "pictures/draw/area_reduce.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <thread>
#include <vector>

#include "pictures/area_average.h"

namespace harlowen {

namespace {

constexpr int64_t kPixelsPerBand = int64_t{2} << 20;
constexpr int kMaxBands = 4;

}  // namespace

QImage ReduceAreaAverage(const QImage& source, QSize size) {
  AreaSource from;
  switch (source.format()) {
    case QImage::Format_BGR888: from.kind = AreaPixels::kBgr24; break;
    case QImage::Format_Indexed8: from.kind = AreaPixels::kIndexed8; break;
    case QImage::Format_RGB32: from.kind = AreaPixels::kXrgb32; break;
    case QImage::Format_ARGB32_Premultiplied: from.kind = AreaPixels::kPremultipliedArgb32; break;
    // Any other format, and any size that AreaReducer refuses, gives a null image.
    default: return {};
  }
  const int sw = source.width();
  const int sh = source.height();
  const int dw = size.width();
  const int dh = size.height();
  const AreaReducer reducer(sw, sh, dw, dh);
  if (!reducer.Valid()) return {};
  QImage out(dw, dh,
             from.kind == AreaPixels::kPremultipliedArgb32 ? QImage::Format_ARGB32_Premultiplied
                                                           : QImage::Format_RGB32);
  if (out.isNull()) return {};

  // Entries past the image's own colour table stay zero.
  std::array<uint32_t, 256> table{};
  if (from.kind == AreaPixels::kIndexed8) {
    const QList<QRgb> own = source.colorTable();
    std::copy_n(own.begin(), std::min<qsizetype>(own.size(), 256), table.begin());
  }
  from.bits = source.constBits();
  from.stride = static_cast<size_t>(source.bytesPerLine());
  from.width = sw;
  from.height = sh;
  from.table = table.data();
  // Taken once: scanLine() on the shared image from several threads would race in detach().
  uint8_t* bits = out.bits();
  const auto stride = static_cast<size_t>(out.bytesPerLine());

  // A camera picture takes tens of milliseconds on one core; share it out when it is large.
  const int64_t pixels = int64_t{sw} * sh;
  // 12 million pixels give 5 bands by size, cut to 4; a small picture gives 0, raised to 1; a core
  // count of 0 is raised to 1 too; no more bands than output rows.
  const int bands = static_cast<int>(std::clamp<int64_t>(
      std::min<int64_t>(pixels / kPixelsPerBand, std::thread::hardware_concurrency()), 1,
      std::min(kMaxBands, dh)));
  std::vector<std::thread> helpers;
  for (int i = 1; i < bands; ++i)
    helpers.emplace_back([&, i] {
      // Band i is output rows [dh*i/bands, dh*(i+1)/bands): 100 rows in 3 bands are 0-33, 33-66
      // and 66-100.
      reducer.ReduceRows(from, bits, stride, static_cast<int>(int64_t{dh} * i / bands),
                         static_cast<int>(int64_t{dh} * (i + 1) / bands));
    });
  reducer.ReduceRows(from, bits, stride, 0, static_cast<int>(dh / bands));
  // The helpers use this function's locals by reference, so all must finish before it returns.
  for (std::thread& t : helpers) t.join();
  return out;
}

}  // namespace harlowen
