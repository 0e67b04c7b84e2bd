#include "pictures/draw/picture_view.h"

#include <QList>
#include <QRegion>
#include <algorithm>
#include <limits>

#include "pictures/draw/area_reduce.h"

namespace harlowen {

namespace {

constexpr int64_t kMaxZoom = 1024;

int32_t ToInt32(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

// A rectangle of `image` as an image of its own, sharing the pixels.
QImage SubImage(const QImage& image, const QRect& r) {
  if (r == image.rect()) return image;
  // Read-only use; the non-const constructor keeps setColorTable from copying the pixels.
  uchar* first = const_cast<uchar*>(image.constBits()) + static_cast<qsizetype>(r.top()) * image.bytesPerLine() +
                       static_cast<qsizetype>(r.left()) * image.depth() / 8;
  QImage sub(first, r.width(), r.height(), image.bytesPerLine(), image.format());
  if (image.format() == QImage::Format_Indexed8) sub.setColorTable(image.colorTable());
  return sub;
}

// A premultiplied copy in which the transparent colour has alpha 0, so that scaling averages
// no colour into the picture's edges.
QImage WithTransparentColour(const QImage& image, const PaletteEntry& key) {
  QImage out = image.convertToFormat(QImage::Format_RGB32);
  out.reinterpretAsFormat(QImage::Format_ARGB32_Premultiplied);
  const QRgb keyRgb = qRgb(key.red, key.green, key.blue) & 0xFFFFFFu;
  for (int y = 0; y < out.height(); ++y) {
    auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
    for (int x = 0; x < out.width(); ++x) {
      row[x] = (row[x] & 0xFFFFFFu) == keyRgb ? 0u : (row[x] | 0xFF000000u);
    }
  }
  return out;
}

QImage ForBlitting(QImage image, bool transparent) {
  const QImage::Format want =
      transparent ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
  if (image.format() != want) image = image.convertToFormat(want);
  return image;
}

bool CacheMatches(const PictureViewCache& c, const PictureRecord& record, const QRect& source,
                  QSize destination, bool transparent) {
  return !c.image.isNull() && c.record == &record && c.pixels == record.pixels() &&
         c.generation == record.generation() && c.revision == record.revision && c.source == source &&
         c.destination == destination && c.transparent == transparent;
}

void Remember(PictureViewCache& c, const PictureRecord& record, const QRect& source,
              QSize destination, bool transparent, QImage image) {
  c.record = &record;
  c.pixels = record.pixels();
  c.generation = record.generation();
  c.revision = record.revision;
  c.source = source;
  c.destination = destination;
  c.transparent = transparent;
  c.image = std::move(image);
}

}  // namespace

QImage WrapPictureRecord(const PictureRecord& record) {
  const uint32_t w = record.outputWidth;
  const uint32_t h = record.outputHeight;
  const uint32_t bits = record.header.bitCount;
  if (record.pixels() == nullptr || w == 0 || h == 0 || (bits != 8 && bits != 24)) return {};
  if (w > static_cast<uint32_t>(std::numeric_limits<int>::max()) ||
      h > static_cast<uint32_t>(std::numeric_limits<int>::max()))
    return {};
  if (record.rowStride < RowStride(w, bits) ||
      uint64_t{record.rowStride} * h > record.pixelCapacity())
    return {};
  const QImage::Format format = bits == 24 ? QImage::Format_BGR888 : QImage::Format_Indexed8;
  QImage image(record.pixels(), static_cast<int>(w), static_cast<int>(h), record.rowStride,
               format);
  if (bits == 8) {
    QList<QRgb> table(256);
    for (size_t i = 0; i < 256; ++i) {
      const PaletteEntry& e = record.colourTable[i];
      table[static_cast<qsizetype>(i)] = qRgb(e.red, e.green, e.blue);
    }
    image.setColorTable(table);
  }
  return image;
}

QImage ScaleForView(const QImage& source, QSize size) {
  if (source.size() == size) return source;
  const bool enlarges = size.width() > source.width() || size.height() > source.height();
  const bool reduces = size.width() < source.width() || size.height() < source.height();
  if (!reduces) return source.scaled(size, Qt::IgnoreAspectRatio, Qt::FastTransformation);
  // Reduced one way and enlarged the other: average first, then repeat.
  const QSize reduced(std::min(size.width(), source.width()),
                      std::min(size.height(), source.height()));
  QImage averaged = ReduceAreaAverage(source, reduced);
  if (averaged.isNull())
    averaged = source.scaled(reduced, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  if (!enlarges) return averaged;
  return averaged.scaled(size, Qt::IgnoreAspectRatio, Qt::FastTransformation);
}

void ClearPictureView(QPainter& painter, QSize control, const QColor& colour) {
  painter.fillRect(QRect(QPoint(0, 0), control), colour);
}

void PaintPictureView(QPainter& painter, QSize control, PictureView& view,
                      const PictureRecord* record) {
  const bool opaque = (view.flags & kDrawOpaque) != 0;
  const int64_t zoom = std::clamp<int64_t>(view.zoom, 1, kMaxZoom);
  if (view.clearRequested) {
    view.clearRequested = false;
    ClearPictureView(painter, control, view.background);
  }
  const QImage image = record != nullptr ? WrapPictureRecord(*record) : QImage();
  if (image.isNull() || image.width() <= 1 || image.height() <= 1) return;

  const int64_t bw = image.width();
  const int64_t bh = image.height();
  const int64_t cw = std::max(control.width(), 0);
  const int64_t ch = std::max(control.height(), 0);
  if (view.centreRequested) {
    if ((view.flags & (kDecodeFitStepBack | kDrawNoEnlarge | kDrawCentre)) ==
        (kDrawNoEnlarge | kDrawCentre)) {
      if (cw < bw) view.scrollX = ToInt32((bw - cw) / 2);
      if (ch < bh) view.scrollY = ToInt32((bh - ch) / 2);
    }
    view.centreRequested = false;
  }
  view.scrollX = ToInt32(std::max<int64_t>(std::min<int64_t>(view.scrollX, bw * zoom - cw), 0));
  view.scrollY = ToInt32(std::max<int64_t>(std::min<int64_t>(view.scrollY, bh * zoom - ch), 0));
  if (cw == 0 || ch == 0) return;

  // Rows are top-down: the part below the scrolled-off top rows.
  const InclusiveRect source{view.scrollX / zoom, view.scrollY / zoom, bw - 1, bh - 1};
  InclusiveRect dest{0, 0, cw, ch};
  FitRect(dest, source, (view.flags & kDecodeFitStepBack) != 0, (view.flags & kDrawCentre) != 0,
          (view.flags & kDrawNoEnlarge) != 0, record->fullWidth, record->fullHeight, zoom);
  const int64_t dw = dest.width() + 1;
  const int64_t dh = dest.height() + 1;

  const bool transparent = record->hasTransparent != 0 && !opaque;
  if (transparent) {
    ClearPictureView(painter, control, view.background);
  } else {
    QRegion around(0, 0, static_cast<int>(cw), static_cast<int>(ch));
    if (dw > 0 && dh > 0 && dest.left < cw && dest.top < ch && dest.right >= 0 &&
        dest.bottom >= 0) {
      const QRect drawn(QPoint(ToInt32(dest.left), ToInt32(dest.top)),
                        QPoint(ToInt32(std::min(dest.right, cw)),
                               ToInt32(std::min(dest.bottom, ch))));
      around -= QRegion(drawn);
    }
    for (const QRect& r : around) painter.fillRect(r, view.background);
  }
  if (dw <= 0 || dh <= 0) return;

  const QRect sourceRect(QPoint(static_cast<int>(source.left), static_cast<int>(source.top)),
                         QPoint(static_cast<int>(source.right), static_cast<int>(source.bottom)));
  const QImage visible = SubImage(image, sourceRect);
  if (!transparent && dw == sourceRect.width() && dh == sourceRect.height()) {
    painter.drawImage(QPoint(ToInt32(dest.left), ToInt32(dest.top)), visible);
    return;
  }
  if (dw > cw + 1 || dh > ch + 1) {
    // Zoomed beyond the view: the painter repeats only the pixels that show. A scaled copy of
    // the whole picture could take gigabytes; a transparent one is kept at its own size.
    QImage drawn = visible;
    if (transparent) {
      const QSize unscaled(-1, -1);
      if (!CacheMatches(view.cache, *record, sourceRect, unscaled, true)) {
        drawn = WithTransparentColour(visible, record->transparentColour);
        Remember(view.cache, *record, sourceRect, unscaled, true, drawn);
      } else {
        drawn = view.cache.image;
      }
    }
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(QRectF(static_cast<double>(dest.left), static_cast<double>(dest.top),
                             static_cast<double>(dw), static_cast<double>(dh)),
                      drawn, QRectF(drawn.rect()));
    painter.restore();
    return;
  }
  const QSize size(static_cast<int>(dw), static_cast<int>(dh));
  const QPoint at(static_cast<int>(dest.left), static_cast<int>(dest.top));
  if (CacheMatches(view.cache, *record, sourceRect, size, transparent)) {
    painter.drawImage(at, view.cache.image);
    return;
  }
  QImage scaled = ForBlitting(
      ScaleForView(transparent ? WithTransparentColour(visible, record->transparentColour)
                               : visible,
                   size),
      transparent);
  painter.drawImage(at, scaled);
  Remember(view.cache, *record, sourceRect, size, transparent, std::move(scaled));
}

}  // namespace harlowen
