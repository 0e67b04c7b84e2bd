// Writes the program's icon for the desktop's menus, drawn by the code that draws it in the
// windows: harlowen-SIZE.png for each size given and harlowen.svg.
//   harlowen-icons FOLDER SIZE...
#include <QPainter>
#include <QSvgGenerator>

#include <cstdio>
#include <string>

#include "ui/app_icon.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: harlowen-icons FOLDER SIZE...\n");
    return 2;
  }
  const QString folder = QString::fromLocal8Bit(argv[1]);
  for (int i = 2; i < argc; ++i) {
    const int size = std::stoi(argv[i]);
    const QString path = folder + QStringLiteral("/harlowen-%1.png").arg(size);
    if (!harlowen::ApplicationIconImage(size).save(path, "PNG")) {
      std::fprintf(stderr, "harlowen-icons: cannot write %s\n", qPrintable(path));
      return 1;
    }
  }
  QSvgGenerator svg;
  svg.setFileName(folder + QStringLiteral("/harlowen.svg"));
  svg.setSize(QSize(64, 64));
  svg.setViewBox(QRect(0, 0, 64, 64));
  svg.setTitle(QStringLiteral("Harlowen"));
  QPainter painter;
  if (!painter.begin(&svg)) {
    std::fprintf(stderr, "harlowen-icons: cannot write %s/harlowen.svg\n", qPrintable(folder));
    return 1;
  }
  harlowen::PaintApplicationIcon(painter, 64);
  return painter.end() ? 0 : 1;
}
