// The viewer's step to the next picture, offscreen: from the call (what the ">" key does) to
// the `pictureShown` signal after the paint, on 4000x3000 JPEGs, with a category holding a
// copy of each so the duplicate lookup has work. Cases: the next picture decoded by the
// look-ahead and its checksum cached; look-ahead off; checksum cache cold; the subject
// callback (a whole-file MD5 under the duplicate database's lock); the same warm step in
// "Shrink" mode. Also opening a folder of 10^5 files. panel_median_ms is the key to the duplicate
// panel filled, which waits for the checksums when they are not cached.
#include <QApplication>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "articles/dupe_database.h"
#include "pictures/draw/picture_view.h"
#include "pictures/picture_pool.h"
#include "platform/file_utils.h"
#include "platform/settings_store.h"
#include "sorter/category_table.h"
#include "sorter/crc_table.h"
#include "sorter/dupe_lookup.h"
#include "support/jpeg_maker.h"
#include "support/temp_dir.h"
#include "ui/desktop_opener.h"
#include "ui/prompter.h"
#include "ui/qt_ui_bridge.h"
#include "viewer/viewer_form.h"

namespace harlowen {
namespace {

constexpr int kPictures = 8;

struct World {
  test::TempDir dir;
  std::string pictures;
  QtUiBridge bridge;
  QtPrompter prompter;
  SystemDesktopOpener opener;
  std::mutex mutex;
  std::set<std::string> decoded;

  World() {
    SettingsStoreSetPath(dir.File("registry.ini"));
    SettingsStoreReload();
    JpegPoolInitModule(&bridge, [this](const std::string& path, uint32_t w, uint32_t h, PictureRecord& record,
                                       uint32_t flags, std::string_view key) {
      const int result = LoadPictureForView(path, w, h, record, flags, key);
      std::lock_guard lock(mutex);
      decoded.insert(path);
      return result;
    });
    pictures = dir.File("pictures");
    const std::string copies = dir.File("category");
    mkdir(pictures.c_str(), 0700);
    mkdir(copies.c_str(), 0700);
    for (int i = 0; i < kPictures; ++i) {
      test::JpegOptions options;
      options.width = 4000;
      options.height = 3000;
      options.seed = static_cast<uint32_t>(i + 1);
      const std::string jpeg = test::MakeJpeg(options);
      std::string name = "p";
      name += std::to_string(i);
      name += ".jpg";
      std::ofstream(JoinPath(pictures, name), std::ios::binary) << jpeg;
      std::ofstream(JoinPath(copies, name), std::ios::binary) << jpeg;
    }
    CatReset();
    CatScanFolder(CatAdd("bank", "copies", copies, 0, 0));
  }
  ~World() { JpegPoolShutdown(); }
  void ClearDecoded() {
    std::lock_guard lock(mutex);
    decoded.clear();
  }
  bool Decoded(const std::string& path) {
    std::lock_guard lock(mutex);
    return decoded.count(path) != 0;
  }
};

void SpinUntil(const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!done() && std::chrono::steady_clock::now() < end) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

World* GetWorld() {
  static World* world = new World();
  return world;
}

enum Case { kWarm, kNoLookAhead, kChecksumCold, kSubject, kShrink };

void ViewerNextPicture(benchmark::State& state) {
  const Case which = static_cast<Case>(state.range(0));
  World* world = GetWorld();
  TFormViewer::SetStartTimerIntervals(3600 * 1000, 3600 * 1000);
  ViewerContext context{&world->bridge, &world->prompter, &world->opener};
  auto viewer = std::make_unique<TFormViewer>(nullptr, context, 0, 0, kViewerModeSorter, "bench");
  viewer->setAttribute(Qt::WA_DeleteOnClose, false);
  CatReset();
  CatScanFolder(CatAdd("bank", "copies", world->dir.File("category"), 0, 0));
  viewer->Options().lookahead = which == kNoLookAhead ? 0 : 1;
  if (which == kSubject) viewer->SetSubjectCallback(&DupeFindSubjectByContents);
  if (which == kShrink) viewer->SetSizeMode(1);  // decoded reduced: no full-size scaling at paint
  viewer->resize(1280, 900);
  viewer->show();
  QString shown;
  QObject::connect(viewer.get(), &TFormViewer::pictureShown, [&](const QString& path) { shown = path; });
  world->ClearDecoded();
  viewer->ShowFolder(world->pictures);
  SpinUntil([&] { return !shown.isEmpty(); });
  // One untimed pass, so every checksum is in the cache before the first timed step.
  for (int64_t row = 1; row < viewer->FileCount(); ++row) {
    shown.clear();
    viewer->SelectOnly(row);
    SpinUntil([&] { return !shown.isEmpty(); });
  }
  std::vector<double> times;
  std::vector<double> panelTimes;
  for (auto _ : state) {
    if (viewer->CurrentRow() + 1 == viewer->FileCount()) {
      // The last picture has no look-ahead: start over, untimed.
      shown.clear();
      world->ClearDecoded();
      viewer->SelectOnly(0);
      SpinUntil([&] { return !shown.isEmpty(); });
    }
    const int64_t next = (viewer->CurrentRow() + 1) % viewer->FileCount();
    const std::string path = JoinPath(world->pictures, viewer->FileNameAt(next));
    // The look-ahead's decode (and the checksums) are done before the key.
    if (which != kNoLookAhead) SpinUntil([&] { return world->Decoded(path); });
    if (which == kChecksumCold) CrcTableClear();
    shown.clear();
    world->ClearDecoded();  // the next look-ahead is asked for in this step's paint
    QElapsedTimer timer;
    timer.start();
    viewer->NextPicture();
    SpinUntil([&] { return shown == QString::fromStdString(path); });
    const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    state.SetIterationTime(seconds);
    times.push_back(seconds * 1000.0);
    // The duplicate panel may fill after the picture, when the checksums had to be read.
    SpinUntil([&] { return !viewer->DupesPending(); });
    panelTimes.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
  }
  auto median = [](std::vector<double>& v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  if (!times.empty()) {
    state.counters["median_ms"] = median(times);
    state.counters["p95_ms"] = times[std::min(times.size() - 1, times.size() * 95 / 100)];
    state.counters["panel_median_ms"] = median(panelTimes);
  }
  viewer.reset();
}
BENCHMARK(ViewerNextPicture)->Arg(kWarm)->Arg(kNoLookAhead)->Arg(kChecksumCold)->Arg(kSubject)->Arg(kShrink)
    ->UseManualTime()->Iterations(40)->Unit(benchmark::kMillisecond);

void ViewerOpenFolder(benchmark::State& state) {
  static test::TempDir* dir = [] {
    auto* made = new test::TempDir();
    for (int i = 0; i < 100000; ++i) {
      std::string name = "f";
      name += std::to_string(i);
      name += ".jpg";
      std::ofstream(made->File(name)) << i;
    }
    return made;
  }();
  World* world = GetWorld();
  TFormViewer::SetStartTimerIntervals(3600 * 1000, 3600 * 1000);
  ViewerContext context{&world->bridge, &world->prompter, &world->opener};
  auto viewer = std::make_unique<TFormViewer>(nullptr, context, 0, 0, kViewerModeDownloader, "bench-folder");
  viewer->setAttribute(Qt::WA_DeleteOnClose, false);
  viewer->show();
  for (auto _ : state) {
    viewer->ShowFolder(dir->path());
    QCoreApplication::processEvents();
  }
  state.counters["files"] = static_cast<double>(viewer->FileCount());
}
BENCHMARK(ViewerOpenFolder)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace harlowen

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
