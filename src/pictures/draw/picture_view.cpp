/*
 * Paints picture records in a view control. It wraps the record's pixels as an image without
 * copying them, and PlaceRecord works out from zoom, scroll and fitting flags which part of the
 * bitmap shows and where. Pixels are drawn directly at one to one, through the painter when zoomed
 * past the control, or from a scaled image kept in the view's cache. PrepareViewCopy scales the
 * picture at load time for the unzoomed view, and PaintPictureView uses that copy when its
 * placement matches. A transparent colour becomes alpha 0 before scaling.
 */
#include "pictures/draw/picture_view.h"

#include <QList>
#include <QRegion>
#include <algorithm>
#include <cstring>
#include <limits>

#include "pictures/draw/area_reduce.h"
#include "pictures/picture_loading.h"

namespace harlowen {

namespace {

constexpr int64_t kMaxZoom = 1024;

// Saturates rather than wraps, so large zoomed coordinates stay at the int32 limits.
int32_t ToInt32(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

// A rectangle of `image` as an image of its own, sharing the pixels.
QImage SubImage(const QImage& image, const QRect& r) {
  // The sub-image keeps the parent's row stride and points into its pixels, so the parent's buffer
  // must outlive it; depth / 8 gives the byte offset of the first pixel.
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
  // After conversion to RGB32 every alpha byte is 0xFF, so reinterpreting as premultiplied ARGB is
  // exact. A pixel matching the key in its RGB becomes 0, fully transparent in premultiplied form.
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

// Any change to the record's address, pixel buffer, generation, revision, source rectangle, size
// or transparency makes the cached image stale.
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
  // Only 8-bit indexed and 24-bit pixels are wrapped; other depths give a null image, which
  // callers treat as nothing to draw.
  if (record.pixels() == nullptr || w == 0 || h == 0 || (bits != 8 && bits != 24)) return {};
  if (w > static_cast<uint32_t>(std::numeric_limits<int>::max()) ||
      h > static_cast<uint32_t>(std::numeric_limits<int>::max()))
    return {};
  // The stride must cover a row and stride x height must fit the pixel buffer, so the image never
  // reads past the record's storage.
  if (record.rowStride < RowStride(w, bits) ||
      uint64_t{record.rowStride} * h > record.pixelCapacity())
    return {};
  const QImage::Format format = bits == 24 ? QImage::Format_BGR888 : QImage::Format_Indexed8;
  // The image points at the record's pixels and does not own them, so it must not outlive the
  // record's buffer.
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

// Pure enlargement uses nearest-neighbour scaling. Any reduction is area-averaged first, with
// smooth scaling when ReduceAreaAverage returns null for an unsupported format. For example,
// 400x300 to 200x600 averages to 200x300, then enlarges to 200x600.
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

void PaintPictureMessage(QPainter& painter, QSize control, const QColor& background, const QString& text) {
  ClearPictureView(painter, control, background);
  // The margin is at most 12 pixels and shrinks to an eighth of the width for narrow controls.
  const int margin = std::min(12, control.width() / 8);
  painter.setPen(background.lightness() < 128 ? Qt::white : Qt::black);
  painter.drawText(QRect(QPoint(0, 0), control).adjusted(margin, margin, -margin, -margin),
                   Qt::AlignCenter | Qt::TextWordWrap, text);
}

namespace {

// Where a record goes in a view: the part of the bitmap shown and the rectangle it fills.
struct ViewPlacement {
  QRect source;
  InclusiveRect dest;
  // dw and dh are the destination's size in pixels (inclusive width plus one); cw and ch are the
  // control's size, never negative.
  int64_t dw = 0;
  int64_t dh = 0;
  int64_t cw = 0;
  int64_t ch = 0;
  bool drawable = false;  // false: nothing of the picture to draw
};

// Serves the centre request and clamps the scroll position on the way.
ViewPlacement PlaceRecord(QSize control, PictureView& view, const QImage& image,
                          const PictureRecord& record) {
  ViewPlacement p;
  const int64_t zoom = std::clamp<int64_t>(view.zoom, 1, kMaxZoom);
  const int64_t bw = image.width();
  const int64_t bh = image.height();
  p.cw = std::max(control.width(), 0);
  p.ch = std::max(control.height(), 0);
  if (view.centreRequested) {
    if ((view.flags & (kDecodeFitStepBack | kDrawNoEnlarge | kDrawCentre)) ==
        (kDrawNoEnlarge | kDrawCentre)) {
      if (p.cw < bw) view.scrollX = ToInt32((bw - p.cw) / 2);
      if (p.ch < bh) view.scrollY = ToInt32((bh - p.ch) / 2);
    }
    view.centreRequested = false;
  }
  view.scrollX = ToInt32(std::max<int64_t>(std::min<int64_t>(view.scrollX, bw * zoom - p.cw), 0));
  view.scrollY = ToInt32(std::max<int64_t>(std::min<int64_t>(view.scrollY, bh * zoom - p.ch), 0));
  if (p.cw == 0 || p.ch == 0) return p;

  // Rows are top-down: the part below the scrolled-off top rows.
  const InclusiveRect source{view.scrollX / zoom, view.scrollY / zoom, bw - 1, bh - 1};
  p.dest = InclusiveRect{0, 0, p.cw, p.ch};
  FitRect(p.dest, source, (view.flags & kDecodeFitStepBack) != 0, (view.flags & kDrawCentre) != 0,
          (view.flags & kDrawNoEnlarge) != 0, record.fullWidth, record.fullHeight, zoom);
  p.dw = p.dest.width() + 1;
  p.dh = p.dest.height() + 1;
  p.source = QRect(QPoint(static_cast<int>(source.left), static_cast<int>(source.top)),
                   QPoint(static_cast<int>(source.right), static_cast<int>(source.bottom)));
  p.drawable = true;
  return p;
}

// The control but the part the picture covers.
void FillAround(QPainter& painter, int64_t cw, int64_t ch, const InclusiveRect& dest, int64_t dw,
                int64_t dh, const QColor& colour) {
  QRegion around(0, 0, static_cast<int>(cw), static_cast<int>(ch));
  // The picture's rectangle is removed only when it overlaps the control, and is clipped to it;
  // otherwise the whole control is filled.
  if (dw > 0 && dh > 0 && dest.left < cw && dest.top < ch && dest.right >= 0 && dest.bottom >= 0) {
    const QRect drawn(QPoint(ToInt32(dest.left), ToInt32(dest.top)),
                      QPoint(ToInt32(std::min(dest.right, cw)), ToInt32(std::min(dest.bottom, ch))));
    around -= QRegion(drawn);
  }
  for (const QRect& r : around) painter.fillRect(r, colour);
}

// Drawn through the painter at the destination's size rather than scaled once.
bool ZoomedBeyondView(const ViewPlacement& p) { return p.dw > p.cw + 1 || p.dh > p.ch + 1; }

// The pixel count check makes sure the copy's buffer holds every row it claims.
bool ViewCopyMatches(const PictureRecord& record, const QRect& source, QSize size) {
  const PictureViewCopy* copy = record.viewCopy.get();
  return copy != nullptr && copy->generation == record.generation() &&
         copy->revision == record.revision && copy->sourceLeft == source.left() &&
         copy->sourceTop == source.top() && copy->sourceRight == source.right() &&
         copy->sourceBottom == source.bottom() && copy->width == static_cast<uint32_t>(size.width()) &&
         copy->height == static_cast<uint32_t>(size.height()) &&
         copy->pixels.size() == size_t{copy->width} * copy->height;
}

// The view copy as an image that keeps it alive, so the view's cache may outlive the record.
QImage WrapViewCopy(const std::shared_ptr<const PictureViewCopy>& copy) {
  // The heap-held shared_ptr travels as the image's cleanup data and is deleted when the image's
  // last user releases the pixels.
  auto* keep = new std::shared_ptr<const PictureViewCopy>(copy);
  return QImage(
      reinterpret_cast<const uchar*>(copy->pixels.data()), static_cast<int>(copy->width),
      static_cast<int>(copy->height), static_cast<qsizetype>(copy->width) * 4, QImage::Format_RGB32,
      [](void* info) { delete static_cast<std::shared_ptr<const PictureViewCopy>*>(info); }, keep);
}

}  // namespace

void PaintPictureView(QPainter& painter, QSize control, PictureView& view,
                      const PictureRecord* record) {
  const bool opaque = (view.flags & kDrawOpaque) != 0;
  // A clear request is served once and then reset.
  if (view.clearRequested) {
    view.clearRequested = false;
    ClearPictureView(painter, control, view.background);
  }
  const QImage image = record != nullptr ? WrapPictureRecord(*record) : QImage();
  // Records with a width or height of one pixel or less are not drawn.
  if (image.isNull() || image.width() <= 1 || image.height() <= 1) return;

  const ViewPlacement place = PlaceRecord(control, view, image, *record);
  if (!place.drawable) return;
  const InclusiveRect& dest = place.dest;
  const int64_t cw = place.cw;
  const int64_t ch = place.ch;
  const int64_t dw = place.dw;
  const int64_t dh = place.dh;

  const bool transparent = record->hasTransparent != 0 && !opaque;
  // A transparent picture lets the background show through, so the whole control is cleared; an
  // opaque one needs only the area around it filled.
  if (transparent) {
    ClearPictureView(painter, control, view.background);
  } else {
    FillAround(painter, cw, ch, dest, dw, dh, view.background);
  }
  if (dw <= 0 || dh <= 0) return;

  const QRect& sourceRect = place.source;
  const QImage visible = SubImage(image, sourceRect);
  // An opaque picture at one to one is drawn straight from the record's pixels.
  if (!transparent && dw == sourceRect.width() && dh == sourceRect.height()) {
    painter.drawImage(QPoint(ToInt32(dest.left), ToInt32(dest.top)), visible);
    return;
  }
  if (ZoomedBeyondView(place)) {
    // Zoomed beyond the view: the painter repeats only the pixels that show. A scaled copy of
    // the whole picture could take gigabytes; a transparent one is kept at its own size.
    QImage drawn = visible;
    if (transparent) {
      // The size -1,-1 marks a cache entry kept unscaled, so it never matches a scaled entry of
      // the same source.
      const QSize unscaled(-1, -1);
      if (!CacheMatches(view.cache, *record, sourceRect, unscaled, true)) {
        drawn = WithTransparentColour(visible, record->transparentColour);
        Remember(view.cache, *record, sourceRect, unscaled, true, drawn);
      } else {
        drawn = view.cache.image;
      }
    }
    painter.save();
    // Smoothing off makes each zoomed source pixel a sharp block.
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
  QImage scaled;
  // The copy made at load time serves only opaque drawing, since it holds no transparency.
  if (!transparent && ViewCopyMatches(*record, sourceRect, size)) {
    scaled = WrapViewCopy(record->viewCopy);
  } else {
    scaled = ForBlitting(
        ScaleForView(transparent ? WithTransparentColour(visible, record->transparentColour)
                                 : visible,
                     size),
        transparent);
  }
  painter.drawImage(at, scaled);
  Remember(view.cache, *record, sourceRect, size, transparent, std::move(scaled));
}

bool PaintPreviewFrame(QPainter& painter, QSize control, const QColor& background,
                       const std::shared_ptr<const PreviewFrame>& frame) {
  // Returns false for a missing frame, one made for another control size, or one whose pixel count
  // does not match, leaving the caller to paint otherwise.
  if (!frame || control.width() <= 0 || control.height() <= 0 ||
      frame->controlWidth != static_cast<uint32_t>(control.width()) ||
      frame->controlHeight != static_cast<uint32_t>(control.height()) ||
      frame->pixels.size() != size_t{frame->width} * frame->height)
    return false;
  const InclusiveRect& dest = frame->dest;
  FillAround(painter, control.width(), control.height(), dest, frame->width, frame->height, background);
  // The image keeps the frame alive for as long as the painter may read it.
  auto* keep = new std::shared_ptr<const PreviewFrame>(frame);
  const QImage image(
      reinterpret_cast<const uchar*>(frame->pixels.data()), static_cast<int>(frame->width),
      static_cast<int>(frame->height), static_cast<qsizetype>(frame->width) * 4, QImage::Format_RGB32,
      [](void* info) { delete static_cast<std::shared_ptr<const PreviewFrame>*>(info); }, keep);
  painter.drawImage(QPoint(ToInt32(dest.left), ToInt32(dest.top)), image);
  return true;
}

void PrepareViewCopy(PictureRecord& record, QSize control, uint32_t flags) {
  // Reset first, so a copy from an earlier load never survives a failed or skipped preparation.
  record.viewCopy.reset();
  const QImage image = WrapPictureRecord(record);
  if (image.isNull() || image.width() <= 1 || image.height() <= 1) return;
  // A view just told to show this picture: not zoomed, not scrolled.
  PictureView view;
  view.flags = flags;
  const ViewPlacement place = PlaceRecord(control, view, image, record);
  // No copy is made when the picture is zoomed past the control, drawn at one to one, or fills
  // nothing, because PaintPictureView would not use one then.
  if (!place.drawable || place.dw <= 0 || place.dh <= 0 || ZoomedBeyondView(place)) return;
  if (place.dw == place.source.width() && place.dh == place.source.height()) return;  // drawn as it is
  const QSize size(static_cast<int>(place.dw), static_cast<int>(place.dh));
  const QImage scaled = ForBlitting(ScaleForView(SubImage(image, place.source), size), false);
  if (scaled.size() != size) return;
  auto copy = std::make_shared<PictureViewCopy>();
  copy->generation = record.generation();
  copy->revision = record.revision;
  copy->sourceLeft = place.source.left();
  copy->sourceTop = place.source.top();
  copy->sourceRight = place.source.right();
  copy->sourceBottom = place.source.bottom();
  copy->width = static_cast<uint32_t>(size.width());
  copy->height = static_cast<uint32_t>(size.height());
  copy->pixels.resize(size_t{copy->width} * copy->height);
  // Rows go into a tightly packed vector of width x height pixels, the layout WrapViewCopy reads
  // back with a stride of width x 4.
  for (int y = 0; y < size.height(); ++y) {
    std::memcpy(copy->pixels.data() + size_t{copy->width} * static_cast<size_t>(y), scaled.constScanLine(y),
                size_t{copy->width} * 4);
  }
  record.viewCopy = std::move(copy);
}

int LoadPictureForView(const std::string& path, uint32_t maxWidth, uint32_t maxHeight,
                       PictureRecord& record, uint32_t flags, std::string_view key) {
  const int result = LoadPictureFile(path, maxWidth, maxHeight, record, flags, key);
  // The maximum size doubles as the control size for the view copy, which is prepared only after a
  // successful load and only when both sizes fit an int.
  if (result == kPictureOk && maxWidth <= static_cast<uint32_t>(std::numeric_limits<int>::max()) &&
      maxHeight <= static_cast<uint32_t>(std::numeric_limits<int>::max())) {
    PrepareViewCopy(record, QSize(static_cast<int>(maxWidth), static_cast<int>(maxHeight)), flags);
  }
  return result;
}

}  // namespace harlowen
