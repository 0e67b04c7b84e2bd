#include <QApplication>
#include <QGridLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>

#include <cstdio>
#include <set>

#include "downloader/hide_on_taskbar.h"
#include "downloader/restore_dialog.h"
#include "downloader/shrink_dialog.h"
#include "window_shots/window_shots.h"

namespace harlowen::shots {

HARLOWEN_WINDOW_SHOT(TFormShrink) {
  auto shrink = std::make_unique<TFormShrink>(QuietPrompter());
  shrink->SetValues("secret", true, true);
  return shrink;
}

HARLOWEN_WINDOW_SHOT(TFormRestore) {
  auto restore = std::make_unique<TFormRestore>();
  restore->findChild<QLineEdit*>("EditPassword")->setText("secret");
  return restore;
}

namespace {

// Blank is what two trays showed: nothing drawn, or one flat colour.
bool Blank(const QImage& image) {
  std::set<QRgb> colours;
  int drawn = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QRgb pixel = image.pixel(x, y);
      if (qAlpha(pixel) < 128) continue;
      ++drawn;
      colours.insert(pixel);
    }
  }
  return drawn < image.width() * image.height() / 3 || colours.size() < 3;
}

}  // namespace

// The notification-area icon as the program hands it to the tray, drawn the two ways trays take
// it (painted into the embedded window's box, and as a picture of the asked size) on a dark and
// a light panel. Not built when any of them is blank.
HARLOWEN_WINDOW_SHOT(TrayIcon) {
  QtTrayIcon tray;
  tray.Show(QApplication::windowIcon(), "Harlowen");
  const QIcon icon = tray.Icon();
  auto window = std::make_unique<QWidget>();
  window->setWindowTitle("Notification area icon");
  window->setMinimumWidth(280);  // the caption whole
  auto* grid = new QGridLayout(window.get());
  int column = 0;
  for (int side : {16, 22, 32}) {
    QImage painted(side, side, QImage::Format_ARGB32_Premultiplied);
    painted.fill(Qt::transparent);
    {
      QPainter p(&painted);
      icon.paint(&p, QRect(0, 0, side, side));
    }
    const QImage asked = icon.pixmap(QSize(side, side)).toImage();
    if (Blank(painted) || Blank(asked) || asked.size() != QSize(side, side)) {
      std::fprintf(stderr, "window-shots: the tray icon is blank at %d pixels\n", side);
      return nullptr;
    }
    grid->addWidget(new QLabel(QString("%1 px").arg(side)), 0, column, Qt::AlignCenter);
    int row = 1;
    for (const QColor& panel : {QColor(0x30, 0x30, 0x30), QColor(0xe8, 0xe8, 0xe8)}) {
      for (const QImage& shown : {painted, asked}) {
        QImage cell(side + 8, side + 8, QImage::Format_RGB32);
        cell.fill(panel);
        QPainter p(&cell);
        p.drawImage(4, 4, shown);
        p.end();
        auto* label = new QLabel;
        label->setPixmap(QPixmap::fromImage(cell));
        grid->addWidget(label, row++, column, Qt::AlignCenter);
      }
    }
    ++column;
  }
  return window;
}

}  // namespace harlowen::shots
