/*
 * Paints the slices given to SetSlices as a pie on the left, with a legend of coloured squares,
 * labels and formatted byte sizes to its right. SetSlices only stores the slices and schedules a
 * repaint. Each paintEvent works out the whole layout again from the current widget size. A
 * negative value counts as zero, both in the total and in its own angle.
 */
#include "downloader/pie_chart.h"

#include <QPainter>

#include <algorithm>
#include <array>
#include <cmath>

#include "ui/folder_chooser.h"

namespace harlowen {

namespace {
// Slice i takes colour i modulo 3, so a fourth slice repeats the first colour; its legend square
// uses the same index.
const std::array<QColor, 3> kSliceColours = {QColor(0x4e, 0x79, 0xa7), QColor(0x59, 0xa1, 0x4f),
                                             QColor(0xe1, 0x57, 0x59)};
}

PieChart::PieChart(QWidget* parent) : QWidget(parent) {}

void PieChart::SetSlices(std::vector<PieSlice> slices) {
  slices_ = std::move(slices);
  update();
}

void PieChart::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // The legend gets half the width, but at most 170 pixels; the pie is the largest square in the
  // rest, less 12 for margins and never below 0. For the 260x180 hint: legend 130, side min(130,
  // 180) - 12 = 118.
  const int legendWidth = std::min(width() / 2, 170);
  const int side = std::max(0, std::min(width() - legendWidth, height()) - 12);
  const QRectF pie(6, (height() - side) / 2.0, side, side);
  double sum = 0;
  for (const PieSlice& s : slices_) sum += std::max(0.0, s.value);
  // With no positive value to show, only the outline is drawn.
  if (sum <= 0) {
    p.setPen(palette().color(QPalette::Mid));
    p.drawEllipse(pie);
  } else {
    // Qt angles are in sixteenths of a degree: drawing starts at 12 o'clock (90 degrees), and
    // negative spans go clockwise, so half the sum spans -2880.
    double start = 90 * 16;
    for (size_t i = 0; i < slices_.size(); ++i) {
      const double span = -360.0 * 16 * std::max(0.0, slices_[i].value) / sum;
      p.setBrush(kSliceColours[i % kSliceColours.size()]);
      p.setPen(palette().color(QPalette::Base));
      p.drawPie(pie, static_cast<int>(std::lround(start)), static_cast<int>(std::lround(span)));
      start += span;
    }
  }
  const int lineHeight = fontMetrics().height() + 4;
  // The legend block is centred vertically and pinned to the top when it is taller than the
  // widget.
  int y = std::max(0, (height() - lineHeight * static_cast<int>(slices_.size())) / 2);
  const int x = static_cast<int>(pie.right()) + 12;
  for (size_t i = 0; i < slices_.size(); ++i) {
    p.setBrush(kSliceColours[i % kSliceColours.size()]);
    p.setPen(Qt::NoPen);
    p.drawRect(x, y + 3, lineHeight - 8, lineHeight - 8);
    p.setPen(palette().color(QPalette::WindowText));
    const QString text = QString::fromStdString(slices_[i].label + ": " + FormatByteSize(slices_[i].value));
    p.drawText(QRect(x + lineHeight, y, width() - x - lineHeight, lineHeight), Qt::AlignVCenter | Qt::AlignLeft, text);
    y += lineHeight;
  }
}

}  // namespace harlowen
