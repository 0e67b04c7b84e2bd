/*
 * Prints a picture record or a converted metafile on a printer or PDF writer. PrintPages scales
 * the picture's pixels from the screen's resolution to the device's and, when asked, fits them to
 * the page. It then calls the given draw function once per copy, starting a new page for each copy
 * after the first.
 */
#include "pictures/draw/picture_printing.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QScreen>
#include <QSvgRenderer>
#include <algorithm>
#include <cmath>
#include <functional>

#include "pictures/draw/metafile_view.h"
#include "pictures/draw/picture_view.h"

namespace harlowen {

namespace {

// A positive requested resolution wins; otherwise the primary screen's logical resolution is used,
// with 96 when there is no screen or it reports none.
double ScreenDpi(double asked, bool horizontal) {
  if (asked > 0) return asked;
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return 96.0;
  const double dpi = horizontal ? screen->logicalDotsPerInchX() : screen->logicalDotsPerInchY();
  return dpi > 0 ? dpi : 96.0;
}

int PrintPages(QPagedPaintDevice& device, QSize picture, const PrintRequest& request,
               const std::function<void(QPainter&, const QRect&)>& draw) {
  if (picture.width() <= 0 || picture.height() <= 0) return kPrintNothingToPrint;
  int copies = std::max(request.copies, 1);
  // A printer that makes copies itself gets one pass; otherwise its own copy count gives the
  // number of passes, and request.copies applies only to other devices.
  if (auto* printer = dynamic_cast<QPrinter*>(&device)) {
    printer->setDocName(QString::fromLatin1(kPrintDocumentName));
    copies = printer->supportsMultipleCopies() ? 1 : std::max(printer->copyCount(), 1);
  } else if (auto* pdf = dynamic_cast<QPdfWriter*>(&device)) {
    pdf->setTitle(QString::fromLatin1(kPrintDocumentName));
  }
  // For example, a 600 dpi printer and a 96 dpi screen give 6.25, so an 800-pixel-wide picture
  // spans 5000 device pixels.
  const double ratioX = device.logicalDpiX() / ScreenDpi(request.screenDpiX, true);
  const double ratioY = device.logicalDpiY() / ScreenDpi(request.screenDpiY, false);
  const QSize size = PrintedSize(picture, QSize(device.width(), device.height()), ratioX, ratioY,
                                 request.fitToPage);
  if (size.width() <= 0 || size.height() <= 0) return kPrintNothingToPrint;
  QPainter painter;
  if (!painter.begin(&device)) return kPrintDeviceFailed;
  for (int copy = 0; copy < copies; ++copy) {
    if (copy > 0 && !device.newPage()) {
      painter.end();
      return kPrintDeviceFailed;
    }
    draw(painter, QRect(QPoint(0, 0), size));
  }
  return painter.end() ? kPrintDone : kPrintDeviceFailed;
}

}  // namespace

// Fitting takes the smaller scale, which may also enlarge. A 5000x3000 size on a 4800x6000 page
// gives scales 0.96 and 2, so it prints at 4800x2880; fractions are truncated.
QSize PrintedSize(QSize picture, QSize page, double ratioX, double ratioY, bool fitToPage) {
  const double w = picture.width() * ratioX;
  const double h = picture.height() * ratioY;
  if (w <= 0 || h <= 0) return {};
  double scale = 1.0;
  if (fitToPage) {
    const double sx = page.width() / w;
    const double sy = page.height() / h;
    scale = sx < sy ? sx : sy;
  }
  return QSize(static_cast<int>(std::trunc(w * scale)), static_cast<int>(std::trunc(h * scale)));
}

int PrintPictureOnDevice(QPagedPaintDevice& device, const PictureRecord& record,
                         const PrintRequest& request) {
  // A failed load leaves a record of size 0 without pixels: nothing to scale, refuse it.
  const QImage image = WrapPictureRecord(record);
  if (image.isNull()) return kPrintNothingToPrint;
  return PrintPages(device, image.size(), request, [&image](QPainter& p, const QRect& at) {
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    p.drawImage(at, image);
  });
}

int PrintMetafileOnDevice(QPagedPaintDevice& device, const QString& path,
                          const PrintRequest& request) {
  // Blocks up to the converter's time limit; a failed or unfinished conversion prints nothing.
  QSvgRenderer* svg = MetafileStore::Instance().LookupAndWait(path);
  if (svg == nullptr) return kPrintNothingToPrint;
  return PrintPages(device, svg->defaultSize(), request,
                    [svg](QPainter& p, const QRect& at) { svg->render(&p, QRectF(at)); });
}

}  // namespace harlowen
