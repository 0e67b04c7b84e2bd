/*
 * Draws the icon with vector paths in a 64-unit square that is scaled to any size.
 * ApplicationIconImage paints it onto a transparent image. The icon engine turns that image into
 * pixmaps at each size asked for and keeps them in the shared pixmap cache under the side and the
 * mode. For disabled and selected use it lets the style derive the pixmap.
 */
#include "ui/app_icon.h"

#include <QApplication>
#include <QIconEngine>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPixmapCache>
#include <QStyle>
#include <QStyleOption>

#include <algorithm>

namespace harlowen {

// A photo on a rounded tile with an arrow coming down into it: pictures fetched from afar.
void PaintApplicationIcon(QPainter& p, double size) {
  p.setRenderHint(QPainter::Antialiasing);
  // Every coordinate below is in these 64 units; at size 32 each unit is half a pixel.
  p.scale(size / 64.0, size / 64.0);

  QLinearGradient tile(0, 0, 0, 64);
  tile.setColorAt(0, QColor(0x2f, 0x6f, 0xb8));
  tile.setColorAt(1, QColor(0x1c, 0x45, 0x7a));
  p.setPen(Qt::NoPen);
  p.setBrush(tile);
  // The tile leaves a 2-unit transparent margin on each side.
  p.drawRoundedRect(QRectF(2, 2, 60, 60), 12, 12);

  // The photo: white frame, sky and two hills.
  const QRectF frame(12, 26, 40, 28);
  p.setBrush(Qt::white);
  p.drawRoundedRect(frame, 3, 3);
  // The frame spans 12–52 by 26–54, so the picture inside spans 15–49 by 29–51.
  const QRectF inside = frame.adjusted(3, 3, -3, -3);
  p.setBrush(QColor(0x9f, 0xd3, 0xf5));
  p.drawRect(inside);
  QPainterPath hills;
  hills.moveTo(inside.left(), inside.bottom());
  hills.lineTo(inside.left() + 10, inside.top() + 9);
  hills.lineTo(inside.left() + 18, inside.top() + 15);
  hills.lineTo(inside.left() + 25, inside.top() + 7);
  hills.lineTo(inside.right(), inside.bottom());
  hills.closeSubpath();
  p.setBrush(QColor(0x3c, 0x9a, 0x4e));
  p.drawPath(hills);
  p.setBrush(QColor(0xf5, 0xc2, 0x3c));
  p.drawEllipse(QPointF(inside.right() - 6, inside.top() + 5), 3, 3);

  // The arrow, above the photo.
  QPainterPath arrow;
  // The shaft runs from x 28 to 36 down to y 14 and the head from 22 to 42, with its tip at (32,
  // 24), just above the frame's top at 26.
  arrow.moveTo(28, 6);
  arrow.lineTo(36, 6);
  arrow.lineTo(36, 14);
  arrow.lineTo(42, 14);
  arrow.lineTo(32, 24);
  arrow.lineTo(22, 14);
  arrow.lineTo(28, 14);
  arrow.closeSubpath();
  p.setBrush(QColor(0xff, 0xa5, 0x2e));
  p.drawPath(arrow);
}

QImage ApplicationIconImage(int size) {
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  // A new QImage holds undefined pixels, so the fill is what keeps everything outside the tile
  // transparent.
  image.fill(Qt::transparent);
  QPainter p(&image);
  PaintApplicationIcon(p, size);
  return image;
}

namespace {

// Draws the icon afresh at whatever size it is asked for (a tray's 22 pixels as much as a
// window's 16 or 48), instead of scaling the nearest of a few drawn sizes.
class AppIconEngine : public QIconEngine {
 public:
  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
    // The rect is in logical pixels: a 16×16 rect on a screen of ratio 2 draws a 32×32 pixmap
    // marked with ratio 2.
    const qreal scale = painter->device() != nullptr ? painter->device()->devicePixelRatioF() : 1.0;
    QPixmap drawn = pixmap(rect.size() * scale, mode, state);
    drawn.setDevicePixelRatio(scale);
    painter->drawPixmap(rect.topLeft(), drawn);
  }

  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State) override {
    const int side = std::min(size.width(), size.height());
    if (side <= 0) return {};
    // The state is left out of the key because the drawing never depends on it.
    const QString key = QStringLiteral("harlowen-app-icon-%1-%2").arg(side).arg(int(mode));
    QPixmap square;
    if (!QPixmapCache::find(key, &square)) {
      square = QPixmap::fromImage(ApplicationIconImage(side));
      if (mode == QIcon::Disabled || mode == QIcon::Selected) {
        // Only a widgets application has a style to derive the pixmap; otherwise the plain drawing
        // is used.
        if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) {
          QStyleOption option;
          option.palette = QApplication::palette();
          square = app->style()->generatedIconPixmap(mode, square, &option);
        }
      }
      QPixmapCache::insert(key, square);
    }
    if (size.width() == size.height()) return square;
    // A box that is not square gets the square centred in it.
    QPixmap boxed(size);
    boxed.fill(Qt::transparent);
    QPainter p(&boxed);
    // A 48×32 box gets the 32-pixel square at x 8, y 0.
    p.drawPixmap((size.width() - side) / 2, (size.height() - side) / 2, square);
    return boxed;
  }

  QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override {
    QList<QSize> sizes;
    for (int side : {16, 22, 24, 32, 48, 64, 128, 256}) sizes.append(QSize(side, side));
    return sizes;
  }
  // The largest square in the box, which is what pixmap draws.
  QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override {
    const int side = std::min(size.width(), size.height());
    return QSize(side, side);
  }
  QString key() const override { return QStringLiteral("harlowen-app-icon"); }
  QIconEngine* clone() const override { return new AppIconEngine; }
  bool isNull() override { return false; }
};

}  // namespace

QIcon ApplicationIcon() { return QIcon(new AppIconEngine); }

}  // namespace harlowen
