#pragma once
// Waiting for a metafile's conversion the way a window does: paint, and paint again when the
// conversion calls back.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QImage>
#include <QPainter>
#include <QTimer>

#include "draw_test_util.h"
#include "pictures/draw/metafile_view.h"

namespace harlowen::test {

inline constexpr const char* kRealConverter = HARLOWEN_METAFILE_CONVERTER;

// Paints, and while the conversion or the render at that size is under way waits (bounded) for
// it to call back and paints again.
inline QImage PaintMetafileSettled(PictureView& view, const QString& path, QSize size,
                                   int* repaints = nullptr) {
  QObject context;
  QEventLoop loop;
  int calls = 0;
  auto paint = [&] {
    QImage surface = Surface(size.width(), size.height());
    QPainter painter(&surface);
    PaintMetafileView(painter, size, view, path, &context, [&] {
      ++calls;
      loop.quit();
    });
    return surface;
  };
  QImage out = paint();
  const QDeadlineTimer bound(60000);
  while (MetafileStore::Instance().Busy(path) && !bound.hasExpired()) {
    QTimer::singleShot(1000, &loop, &QEventLoop::quit);
    loop.exec();
    out = paint();
  }
  if (repaints != nullptr) *repaints = calls;
  return out;
}

}  // namespace harlowen::test
