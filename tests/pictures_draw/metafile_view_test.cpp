#include "pictures/draw/metafile_view.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QFile>
#include <chrono>
#include <fstream>
#include <random>
#include <thread>

#include "metafile_test_util.h"
#include "support/metafile_makers.h"
#include "support/temp_dir.h"

namespace harlowen {
namespace {

using test::CountColour;
using test::MakeEmf;
using test::MakeWmf;
using test::MetaRect;
using test::PaintMetafileSettled;
using test::Rgb;

constexpr uint32_t kRed = 0xFF0000;
constexpr uint32_t kBlue = 0x0000FF;
constexpr uint32_t kWhite = 0xFFFFFF;

class MetafileViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    store().Forget();
    store().SetConverterPath(QString::fromUtf8(test::kRealConverter));
    store().SetTimeLimit(30000);
    store().SetOutputCap(qint64{64} << 20);
    view.background = QColor::fromRgb(kWhite);
    view.flags = kDecodeFitStepBack | kDrawCentre;
  }
  void TearDown() override {
    store().Forget();
    store().SetConverterPath(QString());
  }
  static MetafileStore& store() { return MetafileStore::Instance(); }
  QString Write(const std::string& name, const std::string& bytes) {
    dir.Write(name, bytes);
    return QString::fromStdString(dir.File(name));
  }
  // A stand-in converter: a script run directly, never through a shell command line.
  QString StandIn(const std::string& name, const std::string& body) {
    const std::string path = dir.File(name);
    dir.Write(name, "#!/bin/sh\necho run >> " + dir.File(name + ".runs") + "\n" + body + "\n");
    chmod(path.c_str(), 0755);
    return QString::fromStdString(path);
  }
  int Runs(const std::string& standIn) {
    std::ifstream in(dir.File(standIn + ".runs"));
    int n = 0;
    for (std::string line; std::getline(in, line);) ++n;
    return n;
  }

  test::TempDir dir;
  PictureView view;
};

// Left half red, right half blue, twice as wide as high.
const std::vector<MetaRect> kHalves = {{0, 0, 100, 100, kRed}, {100, 0, 200, 100, kBlue}};

TEST_F(MetafileViewTest, DrawnFittedAndCentred) {
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {{"a.wmf", MakeWmf(200, 100, kHalves)}, {"a.emf", MakeEmf(200, 100, kHalves)}};
  for (const auto& c : cases) {
    const QString path = Write(c.name, c.bytes);
    view.flags = kDecodeFitStepBack | kDrawCentre;
    int repaints = 0;
    const QImage out = PaintMetafileSettled(view, path, QSize(400, 300), &repaints);
    EXPECT_EQ(repaints, 2) << c.name << ": once converted, once rendered";
    EXPECT_EQ(store().StateOf(path), MetafileStore::State::Ready) << c.name;
    // 400 x 200, centred: rows 50..249.
    EXPECT_EQ(Rgb(out, 100, 150), kRed) << c.name;
    EXPECT_EQ(Rgb(out, 300, 150), kBlue) << c.name;
    EXPECT_EQ(Rgb(out, 10, 60), kRed) << c.name;
    EXPECT_EQ(Rgb(out, 390, 240), kBlue) << c.name;
    EXPECT_EQ(Rgb(out, 200, 20), kWhite) << c.name;
    EXPECT_EQ(Rgb(out, 200, 280), kWhite) << c.name;

    // Limited to its own size and centred: the picture's own size in the middle.
    view.flags = kDecodeFitStepBack | kDrawCentre | kDrawNoEnlarge;
    const QImage small = PaintMetafileSettled(view, path, QSize(1000, 1000), &repaints);
    EXPECT_EQ(repaints, 1) << c.name << ": the conversion is kept, rendered at the new size";
    EXPECT_EQ(Rgb(small, 500, 400), kWhite) << c.name;
    EXPECT_EQ(Rgb(small, 5, 500), kWhite) << c.name;
    EXPECT_EQ(Rgb(small, 480, 500), kRed) << c.name;
    EXPECT_EQ(Rgb(small, 520, 500), kBlue) << c.name;
  }
}

TEST_F(MetafileViewTest, FirstPaintClearsAndDoesNotWait) {
  const QString path = Write("a.wmf", MakeWmf(200, 100, kHalves));
  // A converter that takes its time: the paint returns with the view cleared.
  store().SetConverterPath(StandIn("slow", "sleep 1; exec " + std::string(test::kRealConverter)));
  QImage surface = test::Surface(400, 300);
  QPainter painter(&surface);
  QObject context;
  PaintMetafileView(painter, surface.size(), view, path, &context, [] {});
  painter.end();
  EXPECT_EQ(store().StateOf(path), MetafileStore::State::Converting);
  EXPECT_EQ(CountColour(surface, kWhite), 400 * 300);
  EXPECT_EQ(Rgb(PaintMetafileSettled(view, path, QSize(400, 300)), 100, 150), kRed);
}

TEST_F(MetafileViewTest, AFileRewrittenDuringItsConversionIsConvertedAgain) {
  const QString path = Write("a.emf", MakeEmf(200, 100, {{0, 0, 200, 100, kBlue}}));
  store().SetConverterPath(StandIn("slow", "sleep 1; exec " + std::string(test::kRealConverter)));
  QObject first;
  int firstCalls = 0;
  QImage surface = test::Surface(40, 30);
  QPainter painter(&surface);
  PaintMetafileView(painter, surface.size(), view, path, &first, [&] { ++firstCalls; });
  painter.end();
  // Rewritten once the first converter runs (a busy machine may take its time to start it).
  const QDeadlineTimer bound(60000);
  while (Runs("slow") < 1 && !bound.hasExpired()) {
    QCoreApplication::processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(Runs("slow"), 1);
  Write("a.emf", MakeEmf(200, 100, kHalves));
  int repaints = 0;
  const QImage out = PaintMetafileSettled(view, path, QSize(400, 300), &repaints);
  EXPECT_EQ(repaints, 2) << "converted, then rendered";
  EXPECT_EQ(firstCalls, 1) << "the first view is told too";
  EXPECT_EQ(Runs("slow"), 2);
  EXPECT_EQ(Rgb(out, 100, 150), kRed);
  EXPECT_EQ(Rgb(out, 300, 150), kBlue);
}

TEST_F(MetafileViewTest, AWindowGoneBeforeTheEndIsNotCalled) {
  const QString path = Write("a.wmf", MakeWmf(200, 100, kHalves));
  bool called = false;
  {
    QObject context;
    QImage surface = test::Surface(40, 30);
    QPainter painter(&surface);
    PaintMetafileView(painter, surface.size(), view, path, &context, [&] { called = true; });
  }
  // Another view waits for the same conversion to end.
  PaintMetafileSettled(view, path, QSize(40, 30));
  EXPECT_FALSE(called);
}

std::string Garbage(size_t n) {
  std::mt19937 gen(7);
  std::string s(n, '\0');
  for (char& ch : s) ch = static_cast<char>(gen());
  return s;
}

TEST_F(MetafileViewTest, HostileFilesAndConvertersLeaveTheViewCleared) {
  const std::string wmf = MakeWmf(200, 100, kHalves);
  const std::string emf = MakeEmf(200, 100, kHalves);
  std::string lyingEmf = emf;
  lyingEmf[4] = '\x7F';  // header size far beyond the file
  lyingEmf[5] = '\x7F';
  const struct {
    const char* name;
    std::string bytes;
    std::string standIn;  // empty: the real converter
  } cases[] = {
      {"empty file", "", ""},
      {"garbage", Garbage(4096), ""},
      {"WMF cut inside its header", wmf.substr(0, 30), ""},
      {"WMF cut before its rectangles", wmf.substr(0, 22 + 18 + 30), ""},
      {"EMF cut inside its header", emf.substr(0, 60), ""},
      {"EMF header size beyond the file", lyingEmf, ""},
      {"converter crashes", wmf, "kill -SEGV $$"},
      {"converter hangs", wmf, "exec sleep 60"},
      {"converter floods its output", wmf, "exec yes"},
      {"converter writes no SVG", wmf, "echo '<svg'; exit 0"},
      {"converter fails", wmf, "exit 2"},
      {"converter leaves a large file unread", wmf + std::string(4 << 20, '\0'), "exit 0"},
      {"converter missing", wmf, "-"},
  };
  store().SetTimeLimit(2000);
  store().SetOutputCap(1 << 20);
  int i = 0;
  for (const auto& c : cases) {
    const QString path = Write("hostile" + std::to_string(i++) + ".wmf", c.bytes);
    if (c.standIn == "-") {
      store().SetConverterPath(QString::fromStdString(dir.File("no-such-converter")));
    } else if (!c.standIn.empty()) {
      store().SetConverterPath(StandIn("standin" + std::to_string(i), c.standIn));
    } else {
      store().SetConverterPath(QString::fromUtf8(test::kRealConverter));
    }
    const QImage out = PaintMetafileSettled(view, path, QSize(100, 80));
    EXPECT_NE(store().StateOf(path), MetafileStore::State::Converting) << c.name;
    EXPECT_EQ(CountColour(out, kWhite), 100 * 80) << c.name;
  }
}

TEST_F(MetafileViewTest, AFailedConversionIsRetriedOnlyWhenTheFileChanges) {
  const QString path = Write("a.wmf", MakeWmf(200, 100, kHalves));
  store().SetConverterPath(StandIn("crash", "kill -SEGV $$"));
  PaintMetafileSettled(view, path, QSize(40, 30));
  PaintMetafileSettled(view, path, QSize(40, 30));
  EXPECT_EQ(store().StateOf(path), MetafileStore::State::Failed);
  EXPECT_EQ(Runs("crash"), 1);

  // Rewritten under its name: converted again, now by the real converter.
  Write("a.wmf", MakeWmf(200, 100, kHalves, 72));
  store().SetConverterPath(QString::fromUtf8(test::kRealConverter));
  const QImage out = PaintMetafileSettled(view, path, QSize(400, 300));
  EXPECT_EQ(store().StateOf(path), MetafileStore::State::Ready);
  EXPECT_EQ(Rgb(out, 100, 150), kRed);

  // A file that went away.
  QFile::remove(path);
  EXPECT_EQ(CountColour(PaintMetafileSettled(view, path, QSize(40, 30)), kWhite), 40 * 30);
}

}  // namespace
}  // namespace harlowen
