#pragma once
// Reducing a picture for the screen by averaging the area each output pixel covers.
#include <QImage>
#include <QSize>

namespace harlowen {

// `size` no larger than the source either way. Reads Format_BGR888, Format_Indexed8 and the
// 32-bit RGB formats straight from their rows, so a large record is never converted whole.
// The result is Format_RGB32, or Format_ARGB32_Premultiplied for a source with alpha (which
// must then be premultiplied, so that transparent pixels add no colour). Null for other formats.
QImage ReduceAreaAverage(const QImage& source, QSize size);

}  // namespace harlowen
