// The icon files installed for the desktop are the icon the windows show, size for size.
#include "ui/app_icon.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <algorithm>
#include <cstdlib>
#include <string>

namespace harlowen {
namespace {

// The largest difference of any channel of any pixel (both taken unpremultiplied).
int Difference(const QImage& a, const QImage& b) {
  const QImage x = a.convertToFormat(QImage::Format_ARGB32);
  const QImage y = b.convertToFormat(QImage::Format_ARGB32);
  if (x.size() != y.size()) return 256;
  int most = 0;
  for (int row = 0; row < x.height(); ++row) {
    for (int col = 0; col < x.width(); ++col) {
      const QRgb p = x.pixel(col, row);
      const QRgb q = y.pixel(col, row);
      // Colour means nothing where a pixel is (almost) transparent.
      if (qAlpha(p) < 8 && qAlpha(q) < 8) continue;
      for (int d : {qRed(p) - qRed(q), qGreen(p) - qGreen(q), qBlue(p) - qBlue(q), qAlpha(p) - qAlpha(q)}) {
        most = std::max(most, std::abs(d));
      }
    }
  }
  return most;
}

#ifdef HARLOWEN_ICON_FOLDER
TEST(AppIcon, InstalledFilesAreTheWindowsIcon) {
  for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
    SCOPED_TRACE(size);
    const QImage png(QString(HARLOWEN_ICON_FOLDER "/harlowen-%1.png").arg(size));
    ASSERT_FALSE(png.isNull());
    EXPECT_LE(Difference(png, ApplicationIconImage(size)), 2);
  }
  // The SVG, drawn by Qt's own renderer: the same picture, up to the edges' smoothing.
  QSvgRenderer svg(QString(HARLOWEN_ICON_FOLDER "/harlowen.svg"));
  ASSERT_TRUE(svg.isValid());
  QImage drawn(128, 128, QImage::Format_ARGB32_Premultiplied);
  drawn.fill(Qt::transparent);
  QPainter painter(&drawn);
  svg.render(&painter);
  painter.end();
  const QImage expected = ApplicationIconImage(128);
  int far = 0;
  for (int row = 0; row < 128; ++row) {
    for (int col = 0; col < 128; ++col) {
      if (Difference(drawn.copy(col, row, 1, 1), expected.copy(col, row, 1, 1)) > 24) ++far;
    }
  }
  EXPECT_LT(far, 128 * 128 / 50) << "pixels that differ";
  EXPECT_GT(qAlpha(drawn.pixel(10, 64)), 250);  // the tile, not an empty frame
}
#endif

}  // namespace
}  // namespace harlowen
