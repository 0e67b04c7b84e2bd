// Drawing speed: a 6000 x 4000 camera picture fitted into a 1920 x 1080 view, first paint (no
// scaled copy kept yet) against repaint, the first paint's parts, and a metafile from the
// start of its conversion to its first paint.
#include <benchmark/benchmark.h>

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTimer>

#include "pictures/draw/metafile_view.h"
#include "pictures/draw/picture_view.h"
#include "support/metafile_makers.h"

namespace {

using harlowen::PictureRecord;
using harlowen::PictureView;

constexpr uint32_t kFitCentre = harlowen::kDecodeFitStepBack | harlowen::kDrawCentre;

const PictureRecord& Camera() {
  static PictureRecord r = [] {
    PictureRecord rec;
    rec.outputWidth = rec.fullWidth = 6000;
    rec.outputHeight = rec.fullHeight = 4000;
    rec.header.bitCount = 24;
    rec.rowStride = static_cast<uint32_t>(harlowen::RowStride(6000, 24));
    rec.PreparePixels(size_t{rec.rowStride} * 4000);
    for (uint32_t y = 0; y < 4000; ++y) {
      uint8_t* row = rec.Row(y);
      for (uint32_t x = 0; x < 6000; ++x) {
        row[3 * x] = static_cast<uint8_t>(x ^ y);
        row[3 * x + 1] = static_cast<uint8_t>(y / 16);
        row[3 * x + 2] = static_cast<uint8_t>(x / 24);
      }
    }
    return rec;
  }();
  return r;
}

QImage& Screen() {
  static QImage screen(1920, 1080, QImage::Format_RGB32);
  return screen;
}

void PictureFirstPaint6000x4000Fit1920x1080(benchmark::State& state) {
  const PictureRecord& camera = Camera();
  for (auto _ : state) {
    PictureView view;
    view.flags = kFitCentre;
    QPainter painter(&Screen());
    harlowen::PaintPictureView(painter, Screen().size(), view, &camera);
  }
}
BENCHMARK(PictureFirstPaint6000x4000Fit1920x1080)->Unit(benchmark::kMillisecond);

void PictureRepaint6000x4000Fit1920x1080(benchmark::State& state) {
  const PictureRecord& camera = Camera();
  PictureView view;
  view.flags = kFitCentre;
  {
    QPainter painter(&Screen());
    harlowen::PaintPictureView(painter, Screen().size(), view, &camera);
  }
  for (auto _ : state) {
    QPainter painter(&Screen());
    harlowen::PaintPictureView(painter, Screen().size(), view, &camera);
  }
}
BENCHMARK(PictureRepaint6000x4000Fit1920x1080)->Unit(benchmark::kMillisecond);

// Zoomed in twice, scrolled to the middle: only what shows is drawn, nothing is kept.
void PictureRepaint6000x4000Zoom2(benchmark::State& state) {
  const PictureRecord& camera = Camera();
  PictureView view;
  view.zoom = 2;
  view.scrollX = 5000;
  view.scrollY = 3000;
  for (auto _ : state) {
    QPainter painter(&Screen());
    harlowen::PaintPictureView(painter, Screen().size(), view, &camera);
  }
}
BENCHMARK(PictureRepaint6000x4000Zoom2)->Unit(benchmark::kMillisecond);

// The first paint's scaling alone, the wrapped record reduced to the fitted size.
void PictureFirstPaintPartScale(benchmark::State& state) {
  const QImage wrapped = harlowen::WrapPictureRecord(Camera());
  for (auto _ : state) {
    QImage scaled = harlowen::ScaleForView(wrapped, QSize(1621, 1081));
    benchmark::DoNotOptimize(scaled.constBits());
  }
}
BENCHMARK(PictureFirstPaintPartScale)->Unit(benchmark::kMillisecond);

// Copying a scaled picture to the view: what a repaint costs at least.
void PictureFirstPaintPartCopyToView(benchmark::State& state) {
  QImage scaled(1621, 1081, QImage::Format_RGB32);
  scaled.fill(Qt::gray);
  for (auto _ : state) {
    QPainter painter(&Screen());
    painter.drawImage(QPoint(149, 0), scaled);
  }
}
BENCHMARK(PictureFirstPaintPartCopyToView)->Unit(benchmark::kMillisecond);

// From the first paint of a metafile not yet converted to its first paint with the picture.
void MetafileConversionToFirstPaint(benchmark::State& state, bool emf) {
  QTemporaryDir dir;
  std::vector<harlowen::test::MetaRect> rects;
  for (int i = 0; i < 400; ++i) {
    const int x = (i * 37) % 900;
    const int y = (i * 53) % 600;
    rects.push_back({x, y, x + 100, y + 60, static_cast<uint32_t>(i * 0x10203)});
  }
  const std::string bytes = emf ? harlowen::test::MakeEmf(1000, 700, rects)
                                : harlowen::test::MakeWmf(1000, 700, rects);
  const QString path = dir.filePath(emf ? "bench.emf" : "bench.wmf");
  QFile f(path);
  f.open(QIODevice::WriteOnly);
  f.write(bytes.data(), static_cast<qint64>(bytes.size()));
  f.close();
  auto& store = harlowen::MetafileStore::Instance();
  store.SetConverterPath(QString::fromUtf8(HARLOWEN_METAFILE_CONVERTER));
  QImage view(1920, 1080, QImage::Format_RGB32);
  QObject context;
  for (auto _ : state) {
    store.Forget();
    PictureView pv;
    pv.flags = kFitCentre;
    QEventLoop loop;
    auto paint = [&] {
      QPainter painter(&view);
      harlowen::PaintMetafileView(painter, view.size(), pv, path, &context, [&] { loop.quit(); });
    };
    paint();
    // The conversion, then the render at the view's size, each call back once.
    while (store.Busy(path)) {
      QTimer::singleShot(30000, &loop, &QEventLoop::quit);
      loop.exec();
      paint();
    }
    if (store.StateOf(path) != harlowen::MetafileStore::State::Ready) {
      state.SkipWithError("conversion failed");
      break;
    }
  }
  store.Forget();
}
BENCHMARK_CAPTURE(MetafileConversionToFirstPaint, wmf400rects, false)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(MetafileConversionToFirstPaint, emf400rects, true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A repaint of a metafile of `lines` segments already rendered at the view's size (every paint
// after the first); first_paint_ms is the time from its first paint to its picture on the view
// (conversion, check and render).
void MetafileRepaint(benchmark::State& state) {
  QTemporaryDir dir;
  const std::string bytes = harlowen::test::MakeEmfLines(1000, 700, state.range(0));
  const QString path = dir.filePath("lines.emf");
  QFile f(path);
  f.open(QIODevice::WriteOnly);
  f.write(bytes.data(), static_cast<qint64>(bytes.size()));
  f.close();
  auto& store = harlowen::MetafileStore::Instance();
  store.SetConverterPath(QString::fromUtf8(HARLOWEN_METAFILE_CONVERTER));
  store.SetTimeLimit(60000);
  store.Forget();
  QImage view(1920, 1080, QImage::Format_RGB32);
  QObject context;
  PictureView pv;
  pv.flags = kFitCentre;
  QEventLoop loop;
  auto paint = [&] {
    QPainter painter(&view);
    harlowen::PaintMetafileView(painter, view.size(), pv, path, &context, [&] { loop.quit(); });
  };
  QElapsedTimer first;
  first.start();
  paint();
  while (store.Busy(path)) {
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    loop.exec();
    paint();
  }
  state.counters["first_paint_ms"] = static_cast<double>(first.elapsed());
  if (store.StateOf(path) != harlowen::MetafileStore::State::Ready) {
    state.SkipWithError(store.FailureOf(path).toStdString().c_str());
    return;
  }
  for (auto _ : state) paint();
  store.Forget();
}
BENCHMARK(MetafileRepaint)->Arg(50000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
