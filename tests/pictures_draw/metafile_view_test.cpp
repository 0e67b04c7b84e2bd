/*
 * Tests the metafile view. PaintMetafileView paints a WMF or EMF file through the shared
 * MetafileStore, which converts the file by running an outside converter, renders the result at
 * the size shown, and calls the painting window back as each step ends. Each test writes its files
 * to a temporary directory and usually waits with PaintMetafileSettled, which paints again after
 * each callback until the store is no longer busy. Shell scripts written by StandIn take the
 * converter's place to run slow, crash, hang or print chosen output, and their run counts show
 * when a conversion is repeated. The store is one instance for the whole process, so every test
 * clears it at start and end.
 */
#include "pictures/draw/metafile_view.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QFile>
#include <QProcess>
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
using test::MakeEmfLines;
using test::MakeEmfText;
using test::MakeWmf;
using test::MakeWmfText;
using test::MetaRect;
using test::PaintMetafileSettled;
using test::Rgb;

constexpr uint32_t kRed = 0xFF0000;
constexpr uint32_t kBlue = 0x0000FF;
constexpr uint32_t kWhite = 0xFFFFFF;

class MetafileViewTest : public ::testing::Test {
 protected:
  // The store keeps entries and settings between tests, so both are reset here before each test;
  // the tests that need tighter limits narrow them later.
  void SetUp() override {
    store().Forget();
    store().SetConverterPath(QString::fromUtf8(test::kRealConverter));
    store().SetTimeLimit(30000);
    store().SetOutputCap(qint64{64} << 20);
    // A white background makes every pixel left unpainted count as kWhite in the checks.
    view.background = QColor::fromRgb(kWhite);
    view.flags = kDecodeFitStepBack | kDrawCentre;
  }
  void TearDown() override {
    store().Forget();
    // The converter path is cleared so that no later test uses a script from this test's
    // directory.
    store().SetConverterPath(QString());
  }
  static MetafileStore& store() { return MetafileStore::Instance(); }
  QString Write(const std::string& name, const std::string& bytes) {
    dir.Write(name, bytes);
    return QString::fromStdString(dir.File(name));
  }
  // A stand-in converter: a script run directly, never through a shell command line.
  QString StandIn(const std::string& name, const std::string& body) {
    // Each run first appends the line "run" to <name>.runs and then runs the body. The file is
    // made executable so the store can start it directly.
    const std::string path = dir.File(name);
    dir.Write(name, "#!/bin/sh\necho run >> " + dir.File(name + ".runs") + "\n" + body + "\n");
    chmod(path.c_str(), 0755);
    return QString::fromStdString(path);
  }
  // A script that never ran has no .runs file, so the count is 0.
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

// Only the last extension decides, in any letter case: "c.jpg.emf" counts, while "a.wmf.jpg", a
// trailing slash and "wmff" do not.
TEST(MetafilePathTest, TheLastExtensionDecidesInAnyCase) {
  for (const char* path : {"a.wmf", "/p/x.y/B.EMF", "/p/.Wmf", "c.jpg.emf"}) EXPECT_TRUE(IsMetafilePath(path)) << path;
  for (const char* path : {"a.wmf.jpg", "/p/x.wmf/", "wmf", "/p/a.wmff", ""}) EXPECT_FALSE(IsMetafilePath(path)) << path;
}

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
    // Two callbacks: one when the conversion ends, and one when the 400 x 300 render ends.
    EXPECT_EQ(repaints, 2) << c.name << ": once converted, once rendered";
    EXPECT_EQ(store().StateOf(path), MetafileStore::State::Ready) << c.name;
    // 400 x 200, centred: rows 50..249.
    EXPECT_EQ(Rgb(out, 100, 150), kRed) << c.name;
    EXPECT_EQ(Rgb(out, 300, 150), kBlue) << c.name;
    EXPECT_EQ(Rgb(out, 10, 60), kRed) << c.name;
    EXPECT_EQ(Rgb(out, 390, 240), kBlue) << c.name;
    // Rows 20 and 280 lie in the bands left above and below the fitted picture.
    EXPECT_EQ(Rgb(out, 200, 20), kWhite) << c.name;
    EXPECT_EQ(Rgb(out, 200, 280), kWhite) << c.name;

    // Limited to its own size and centred: the picture's own size in the middle.
    view.flags = kDecodeFitStepBack | kDrawCentre | kDrawNoEnlarge;
    const QImage small = PaintMetafileSettled(view, path, QSize(1000, 1000), &repaints);
    // Only one callback this time: the conversion is kept, and only the new render is waited for.
    EXPECT_EQ(repaints, 1) << c.name << ": the conversion is kept, rendered at the new size";
    // Without enlarging, the 200 x 100 picture sits at x 400..599 and y 450..549. So (500, 400) is
    // above it, and (480, 500) and (520, 500) fall on either side of the split.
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
  // All 400 x 300 pixels are background, so nothing is drawn while the conversion runs.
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
  // Handles events until the script logs its first run, bounded by 60 s.
  while (Runs("slow") < 1 && !bound.hasExpired()) {
    QCoreApplication::processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(Runs("slow"), 1);
  // The file changes while the first conversion runs. The store has to convert it again, so the
  // script runs twice and the red and blue halves replace the all-blue picture.
  Write("a.emf", MakeEmf(200, 100, kHalves));
  int repaints = 0;
  const QImage out = PaintMetafileSettled(view, path, QSize(400, 300), &repaints);
  EXPECT_EQ(repaints, 2) << "converted, then rendered";
  // The first window gets exactly one callback, even though its conversion was replaced.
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
    // The context dies at the end of this block while the conversion is still under way, so its
    // callback must never run.
    PaintMetafileView(painter, surface.size(), view, path, &context, [&] { called = true; });
  }
  // Another view waits for the same conversion to end.
  PaintMetafileSettled(view, path, QSize(40, 30));
  EXPECT_FALSE(called);
}

std::string Garbage(size_t n) {
  // The fixed seed 7 gives the same bytes on every run.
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
  // Tighter limits of 2 s and 1 MiB, so the hanging script is stopped and the flooding one hits
  // the cap within one case.
  store().SetTimeLimit(2000);
  store().SetOutputCap(1 << 20);
  int i = 0;
  for (const auto& c : cases) {
    // A new file name for each case keeps each case's store entry apart.
    const QString path = Write("hostile" + std::to_string(i++) + ".wmf", c.bytes);
    // "-" points the store at a path where no file exists, so the converter cannot be started.
    if (c.standIn == "-") {
      store().SetConverterPath(QString::fromStdString(dir.File("no-such-converter")));
    } else if (!c.standIn.empty()) {
      // Scripts are named after i has been incremented, so each case gets its own script and run
      // log.
      store().SetConverterPath(StandIn("standin" + std::to_string(i), c.standIn));
    } else {
      store().SetConverterPath(QString::fromUtf8(test::kRealConverter));
    }
    const QImage out = PaintMetafileSettled(view, path, QSize(100, 80));
    // Every case has to end within the bounded wait rather than stay converting, and it must leave
    // the view all background.
    EXPECT_NE(store().StateOf(path), MetafileStore::State::Converting) << c.name;
    EXPECT_EQ(CountColour(out, kWhite), 100 * 80) << c.name;
  }
}

TEST_F(MetafileViewTest, AFailedConversionIsRetriedOnlyWhenTheFileChanges) {
  const QString path = Write("a.wmf", MakeWmf(200, 100, kHalves));
  store().SetConverterPath(StandIn("crash", "kill -SEGV $$"));
  PaintMetafileSettled(view, path, QSize(40, 30));
  // The second paint of an unchanged file must not run the crashing script again.
  PaintMetafileSettled(view, path, QSize(40, 30));
  EXPECT_EQ(store().StateOf(path), MetafileStore::State::Failed);
  EXPECT_EQ(Runs("crash"), 1);

  // Rewritten under its name: converted again, now by the real converter.
  Write("a.wmf", MakeWmf(200, 100, kHalves, 72));
  // The file was written again, so the store must convert it afresh, this time with the real
  // converter.
  store().SetConverterPath(QString::fromUtf8(test::kRealConverter));
  const QImage out = PaintMetafileSettled(view, path, QSize(400, 300));
  EXPECT_EQ(store().StateOf(path), MetafileStore::State::Ready);
  EXPECT_EQ(Rgb(out, 100, 150), kRed);

  // A file that went away.
  QFile::remove(path);
  // A removed file paints as plain background.
  EXPECT_EQ(CountColour(PaintMetafileSettled(view, path, QSize(40, 30)), kWhite), 40 * 30);
}

// The converter run on `bytes` directly: its exit code and its output.
std::pair<int, std::string> Convert(const std::string& bytes) {
  QProcess p;
  // The converter reads the metafile on standard input and writes SVG on standard output.
  p.setProgram(QString::fromUtf8(test::kRealConverter));
  p.start();
  p.write(bytes.data(), static_cast<qint64>(bytes.size()));
  p.closeWriteChannel();
  p.waitForFinished(60000);
  const QByteArray out = p.readAllStandardOutput();
  // A crashed or killed process gives -1 instead of an exit code.
  return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, out.toStdString()};
}

// A picture's text that reads as markup stays text: nothing it names is opened or drawn.
TEST_F(MetafileViewTest, TextThatLooksLikeMarkupStaysText) {
  // A red PNG on disk: any red in the output would mean that markup hidden in the picture's text
  // loaded it.
  QImage red(200, 100, QImage::Format_RGB32);
  red.fill(QColor::fromRgb(kRed));
  const std::string png = dir.File("red.png");
  ASSERT_TRUE(red.save(QString::fromStdString(png)));
  // An SVG image element pointing at the PNG, placed inside the text so that it would load if the
  // converter copied it out unescaped.
  const std::string image = "<image xlink:href=\"" + png + "\" x=\"0\" y=\"0\" width=\"200\" height=\"100\"/>";
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"WMF text closing its element", MakeWmfText(200, 100, "</text>" + image + "<text>")},
      {"WMF text naming /dev/stdin", MakeWmfText(200, 100, "</text><image xlink:href=\"/dev/stdin\" width=\"9\" height=\"9\"/>")},
      {"WMF 8-bit text and entities", MakeWmfText(200, 100, "Gr\xF6\xDF" "e & &amp; \x01")},
      {"EMF text closing its CDATA", MakeEmfText(200, 100, "a]]>" + image + "<![CDATA[b")},
      {"EMF font name closing its attribute", MakeEmfText(200, 100, "x", "a\" fill=\"red\" font-size=\"900")},
  };
  view.background = QColor::fromRgb(kWhite);
  int i = 0;
  for (const auto& c : cases) {
    // Each case also goes straight through the converter, and its SVG has to pass
    // CheckMetafileSvg.
    const auto [status, svg] = Convert(c.bytes);
    EXPECT_EQ(status, 0) << c.name;
    const SvgCheck check = CheckMetafileSvg(svg);
    EXPECT_TRUE(check.ok) << c.name << ": " << check.reason << "\n" << svg;

    const QString path = Write("text" + std::to_string(i++) + ".wmf", c.bytes);
    const QImage out = PaintMetafileSettled(view, path, QSize(200, 100));
    EXPECT_EQ(store().StateOf(path), MetafileStore::State::Ready) << c.name;
    // Not one red pixel, so the image named in the text was never loaded; some non-white pixels
    // show that the text itself was drawn.
    EXPECT_EQ(CountColour(out, kRed), 0) << c.name;
    EXPECT_LT(CountColour(out, kWhite), 200 * 100) << c.name << ": the text is drawn";
  }
}

// Whatever a converter writes, an SVG that reaches outside itself is never read.
TEST_F(MetafileViewTest, ConvertedPicturesReachingOutsideAreRefused) {
  QImage red(200, 100, QImage::Format_RGB32);
  red.fill(QColor::fromRgb(kRed));
  const std::string png = dir.File("red.png");
  ASSERT_TRUE(red.save(QString::fromStdString(png)));
  // A second SVG file holding a red gradient, which the "gradient of another file" case refers to
  // from outside.
  dir.Write("red.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"><linearGradient id=\"g\">"
                       "<stop offset=\"0\" stop-color=\"#f00\"/></linearGradient></svg>");
  // The opening tag used by the scripted outputs: SVG and xlink namespaces, 200 x 100.
  const std::string head =
      "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
      "width=\"200\" height=\"100\">";
  // An EMF of 300 lines. Under the limits set below, the real converter's SVG of it is expected to
  // be refused with a reason naming elements.
  const std::string lines = MakeEmfLines(200, 100, 300);
  const struct {
    const char* name;
    std::string svg;      // what the stand-in converter writes
    std::string bytes;    // the file; a WMF of two halves unless given
    const char* reason;   // nullptr: drawn
  } cases[] = {
      {"local gradient",
       head + "<defs><linearGradient id=\"g\"><stop offset=\"0\" stop-color=\"#f00\"/>"
              "<stop offset=\"1\" stop-color=\"#f00\"/></linearGradient></defs>"
              "<rect width=\"200\" height=\"100\" fill=\"url(#g)\"/></svg>",
       "", nullptr},
      {"image from a file", head + "<image xlink:href=\"" + png + "\" width=\"200\" height=\"100\"/></svg>",
       "", "external reference"},
      {"gradient of another file",
       head + "<rect width=\"200\" height=\"100\" fill=\"url(" + dir.File("red.svg") + "#g)\"/></svg>",
       "", "url()"},
      {"stylesheet", "<?xml-stylesheet href=\"" + dir.File("a.css") + "\"?>" + head + "</svg>", "",
       "processing instruction"},
      {"entity from a file",
       "<!DOCTYPE svg [<!ENTITY e SYSTEM \"" + png + "\">]>" + head + "<text>&e;</text></svg>", "",
       "document type"},
      {"more elements than allowed", "", lines, "elements"},
  };
  // These limits hold for every case below, including the local gradient, which still passes.
  store().SetSvgLimits(SvgLimits{100, 64});
  int i = 0;
  for (const auto& c : cases) {
    const std::string name = "out" + std::to_string(i);
    dir.Write(name + ".svg", c.svg);
    // An empty svg means the real converter; otherwise a script prints the prepared file.
    store().SetConverterPath(c.svg.empty() ? QString::fromUtf8(test::kRealConverter)
                                           : StandIn("conv" + std::to_string(i), "cat " + dir.File(name + ".svg")));
    const QString path = Write("pic" + std::to_string(i++) + ".emf",
                               c.bytes.empty() ? MakeEmf(200, 100, kHalves) : c.bytes);
    const QImage out = PaintMetafileSettled(view, path, QSize(200, 100));
    // The one accepted case draws red from a gradient defined inside the document itself.
    if (c.reason == nullptr) {
      EXPECT_EQ(store().StateOf(path), MetafileStore::State::Ready) << c.name;
      EXPECT_EQ(Rgb(out, 100, 50), kRed) << c.name;
      continue;
    }
    EXPECT_EQ(store().StateOf(path), MetafileStore::State::Failed) << c.name;
    // The store's failure text must contain the reason given for the case.
    EXPECT_TRUE(store().FailureOf(path).contains(QString::fromUtf8(c.reason))) << c.name << ": "
        << store().FailureOf(path).toStdString();
    // Refused output leaves the view cleared.
    EXPECT_EQ(CountColour(out, kWhite), 200 * 100) << c.name;
  }

  // The converter's own check refused its output: said so, not as a broken file.
  store().SetConverterPath(StandIn("refusing", "exit 4"));
  // The script exits with code 4, and the failure must name a refusal rather than report a broken
  // file.
  const QString path = Write("refused.emf", MakeEmf(200, 100, kHalves));
  PaintMetafileSettled(view, path, QSize(200, 100));
  EXPECT_TRUE(store().FailureOf(path).contains("refused")) << store().FailureOf(path).toStdString();
}

using MetafileRenderTest = MetafileViewTest;

// A render is made once per size shown, off the window thread: painting again at that size
// draws the kept image, and a new size is drawn from the old render until its own is there.
TEST_F(MetafileRenderTest, RenderedOncePerSizeShown) {
  const QString path = Write("a.emf", MakeEmf(200, 100, kHalves));
  int repaints = 0;
  PaintMetafileSettled(view, path, QSize(400, 200), &repaints);
  // Converting and then rendering gives two callbacks. At the same size again there is none,
  // because the render is kept.
  EXPECT_EQ(repaints, 2);
  PaintMetafileSettled(view, path, QSize(400, 200), &repaints);
  EXPECT_EQ(repaints, 0) << "the render is kept";
  EXPECT_FALSE(store().Busy(path));

  QImage surface = test::Surface(200, 100);
  QPainter painter(&surface);
  QObject context;
  // At the new 200 x 100 size, the paint starts a render and returns at once.
  PaintMetafileView(painter, surface.size(), view, path, &context, [] {});
  painter.end();
  EXPECT_TRUE(store().Busy(path)) << "a render at the new size is under way";
  // Until the new render arrives, the 400 x 200 render, scaled down, fills the view.
  EXPECT_EQ(Rgb(surface, 50, 50), kRed) << "meanwhile the old render, scaled";
  EXPECT_EQ(Rgb(surface, 150, 50), kBlue);
  // Settling finishes the pending render, so the store is idle afterwards.
  PaintMetafileSettled(view, path, QSize(200, 100), &repaints);
  EXPECT_FALSE(store().Busy(path));
}

// Renders asked for and dropped while the thread works: nothing late reaches a newer picture.
TEST_F(MetafileRenderTest, RendersDroppedWhileUnderWay) {
  const QString path = Write("a.emf", MakeEmf(200, 100, kHalves));
  // Each round leaves an 800 x 400 render under way and then drops everything with Forget.
  for (int round = 0; round < 5; ++round) {
    PaintMetafileSettled(view, path, QSize(40, 20));
    QImage surface = test::Surface(800, 400);
    QPainter painter(&surface);
    QObject context;
    PaintMetafileView(painter, surface.size(), view, path, &context, [] {});
    painter.end();
    store().Forget();
  }
  // The file is rewritten all blue, so any late render of the old halves would show as red.
  Write("a.emf", MakeEmf(200, 100, {{0, 0, 200, 100, kBlue}}));
  const QImage out = PaintMetafileSettled(view, path, QSize(400, 200));
  // Both halves are blue: nothing from the dropped rounds reached the new picture.
  EXPECT_EQ(Rgb(out, 100, 100), kBlue);
  EXPECT_EQ(Rgb(out, 300, 100), kBlue);
}

}  // namespace
}  // namespace harlowen
