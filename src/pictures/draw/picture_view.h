#pragma once
// Putting a PictureRecord on a view: fit, centre, zoom and scroll, the background around the
// picture and the transparent colour. Called from a widget's paintEvent.
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QRect>
#include <QSize>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "pictures/fit_rect.h"
#include "pictures/picture_record.h"
#include "pictures/preview_frame.h"

namespace harlowen {

// The scaled picture of the last paint, ready to copy to the view.
struct PictureViewCache {
  const PictureRecord* record = nullptr;
  const uint8_t* pixels = nullptr;
  uint64_t generation = 0;
  uint64_t revision = 0;
  QRect source;
  QSize destination;
  bool transparent = false;
  QImage image;
  void Clear() { *this = PictureViewCache{}; }
};

// One per drawing surface, owned by the window that paints.
struct PictureView {
  uint32_t flags = 0;  // kDecodeFitStepBack (fit), kDrawNoEnlarge, kDrawCentre, kDrawOpaque
  bool clearRequested = false;
  bool centreRequested = false;
  int32_t zoom = 1;  // 0 is taken as 1
  int32_t scrollX = 0;  // in zoomed picture pixels
  int32_t scrollY = 0;
  QColor background = Qt::white;  // the control's colour
  PictureViewCache cache;
};

// The record's pixels as an image, without a copy: Format_BGR888, or Format_Indexed8 with the
// record's colour table. Null when the record holds no complete bitmap.
QImage WrapPictureRecord(const PictureRecord& record);

// Scales for the screen: reductions average the covered area, enlargements repeat pixels.
QImage ScaleForView(const QImage& source, QSize size);

void ClearPictureView(QPainter& painter, QSize control, const QColor& colour);

// `text` in place of a picture: the background, and the text centred and wrapped in the
// painter's font, in black or white, whichever stands out on it.
void PaintPictureMessage(QPainter& painter, QSize control, const QColor& background, const QString& text);

// Serves the clear and centre requests, clamps the scroll position and draws the record (may
// be null) fitted into the control, with the background only around it.
void PaintPictureView(QPainter& painter, QSize control, PictureView& view,
                      const PictureRecord* record);

// Draws a frame reduced on the decoding thread, the background around it, as PaintPictureView
// would draw its record. False (nothing drawn) when there is none or it was made for a control
// of another size.
bool PaintPreviewFrame(QPainter& painter, QSize control, const QColor& background,
                       const std::shared_ptr<const PreviewFrame>& frame);

// Scales the record now for a control of that size and those drawing flags, as a view just
// told to show it would (not zoomed or scrolled), and keeps the copy in the record for the
// paint. Nothing when the picture is drawn at its own size or zoomed beyond the control.
void PrepareViewCopy(PictureRecord& record, QSize control, uint32_t flags);

// LoadPictureFile, then PrepareViewCopy for a control of maxWidth x maxHeight: a pool that
// decodes with it leaves the window thread only the copy to the screen.
int LoadPictureForView(const std::string& path, uint32_t maxWidth, uint32_t maxHeight,
                       PictureRecord& record, uint32_t flags, std::string_view key);

}  // namespace harlowen
