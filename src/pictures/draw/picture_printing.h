#pragma once
// Printing a picture record or a metafile on a printer or a PDF file, scaled to the page.
// The print dialog is the caller's; these draw on the device it chose.
#include <QPagedPaintDevice>
#include <QSize>
#include <QString>

#include "pictures/picture_record.h"

namespace harlowen {

inline constexpr const char* kPrintDocumentName = "Graphics Image";

struct PrintRequest {
  bool fitToPage = true;
  // Pages printed for a device that cannot make copies itself; a QPrinter's own count is used.
  int copies = 1;
  // The screen's logical resolution the picture's pixels stand for; 0: the primary screen's.
  double screenDpiX = 0;
  double screenDpiY = 0;
};

// Print results.
inline constexpr int kPrintDone = 0;
inline constexpr int kPrintNothingToPrint = 1;  // a record of size 0, without pixels, a bad metafile
inline constexpr int kPrintDeviceFailed = 2;    // the device could not be painted on

// The size the picture is drawn at on a page: its size in the device's resolution
// (ratio = device dpi / screen dpi), scaled to fit the page with fitToPage.
QSize PrintedSize(QSize picture, QSize page, double ratioX, double ratioY, bool fitToPage);

int PrintPictureOnDevice(QPagedPaintDevice& device, const PictureRecord& record,
                         const PrintRequest& request);
// Waits for the metafile's conversion (bounded by the converter's time limit).
int PrintMetafileOnDevice(QPagedPaintDevice& device, const QString& path,
                          const PrintRequest& request);

}  // namespace harlowen
