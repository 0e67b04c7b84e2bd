// window-shots OUTDIR [NAME...]: opens every registered window (or the named ones) filled with
// sample data on the offscreen platform and writes OUTDIR/<name>.png. Fails when a window cannot
// be built or drawn, or when a control of it takes a literal "&" for a mnemonic mark.
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPixmap>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <set>

#include "pictures/draw/picture_view.h"
#include "pictures/picture_pool.h"
#include "platform/settings_store.h"
#include "qtsupport/mnemonic_marks.h"
#include "ui/app_icon.h"
#include "ui/prompter.h"
#include "ui/qt_ui_bridge.h"
#include "window_shots/window_shots.h"

namespace harlowen::shots {
namespace {

class NoPrompter : public Prompter {
 public:
  MessageReply Message(QWidget*, MessageStyle style, const std::string&, const std::string&) override {
    return style.buttons == MessageButtons::YesNo ? MessageReply::No : MessageReply::Cancel;
  }
  std::optional<std::string> Input(QWidget*, const std::string&, const std::string&, const std::string&) override {
    return std::nullopt;
  }
  std::optional<std::string> OpenFileName(QWidget*, const std::string&, const std::string&, const std::string&) override {
    return std::nullopt;
  }
  std::optional<std::string> SaveFileName(QWidget*, const std::string&, const std::string&, const std::string&) override {
    return std::nullopt;
  }
  std::optional<std::string> Folder(QWidget*, const std::string&) override { return std::nullopt; }
  std::unique_ptr<QPrinter> Printer(QWidget*) override { return nullptr; }
  int Exec(QDialog&) override { return 0; }
};

}  // namespace

std::vector<Entry>& Registry() {
  static std::vector<Entry> entries;
  return entries;
}

Prompter& QuietPrompter() {
  static NoPrompter prompter;
  return prompter;
}

QtUiBridge& PictureBridge() {
  static QtUiBridge* bridge = [] {
    auto* made = new QtUiBridge(QCoreApplication::instance());
    JpegPoolInitModule(made, &LoadPictureForView);  // as the viewer decodes
    // Post routines run before the application's children (the bridge) are deleted.
    qAddPostRoutine([] { JpegPoolShutdown(); });
    return made;
  }();
  return *bridge;
}

void WriteSamplePicture(const std::string& path, int seed) {
  QImage image(640, 480, QImage::Format_RGB32);
  QPainter painter(&image);
  QLinearGradient sky(0, 0, 0, 300);
  sky.setColorAt(0, QColor(70, 120, 200 - seed * 20));
  sky.setColorAt(1, QColor(200, 220, 240));
  painter.fillRect(0, 0, 640, 300, sky);
  painter.fillRect(0, 300, 640, 180, QColor(60 + seed * 30, 130, 60));
  painter.setBrush(QColor(250, 210, 80));
  painter.setPen(Qt::NoPen);
  painter.drawEllipse(QPoint(480 - seed * 60, 110), 50, 50);
  painter.end();
  image.save(QString::fromStdString(path), "JPG", 90);
}

namespace {
std::string sampleRoot;  // Removed when the run ends.
}  // namespace

const std::string& SampleFolder() {
  static const std::string folder = [] {
    std::string root = QDir::tempPath().toStdString() + "/harlowen-shots-XXXXXX";
    if (!::mkdtemp(root.data())) return std::string("/");
    sampleRoot = root;
    for (const char* sub : {"/downloads", "/downloads/alt.binaries.pictures", "/downloads/holiday 2026", "/downloads/scans"})
      ::mkdir((root + sub).c_str(), 0755);
    return root + "/downloads";
  }();
  return folder;
}

// The offscreen platform draws no frame; a plain title bar above the window shows its caption.
QPixmap WithTitleBar(const QWidget& window, const QPixmap& body) {
  if (body.isNull()) return body;
  const int bar = window.fontMetrics().height() + 10;
  QPixmap out(body.width(), body.height() + bar);
  out.fill(QColor(0x3c, 0x3f, 0x46));
  QPainter p(&out);
  p.setPen(Qt::white);
  // The window's icon, as a title bar shows it: the program's unless the window has its own.
  const int icon = bar - 8;
  p.drawPixmap(6, 4, window.windowIcon().pixmap(icon, icon));
  p.drawText(QRect(12 + icon, 0, body.width() - 18 - icon, bar), Qt::AlignVCenter | Qt::AlignLeft,
             window.windowTitle());
  p.drawPixmap(0, bar, body);
  return out;
}

}  // namespace harlowen::shots

int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // Qt's own event dispatcher: glib's allocator is not instrumented for the sanitizers.
  ::setenv("QT_NO_GLIB", "1", 1);
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  QApplication app(argc, argv);
  // As the program sets it.
  QApplication::setWindowIcon(harlowen::ApplicationIcon());
  if (argc < 2) {
    std::fprintf(stderr, "usage: window-shots OUTDIR [NAME...]\n");
    return 2;
  }
  const QString outDir = QString::fromLocal8Bit(argv[1]);
  if (!QDir().mkpath(outDir)) {
    std::fprintf(stderr, "window-shots: cannot make %s\n", argv[1]);
    return 1;
  }
  // Windows read and write settings while they are built and closed: never the user's own.
  harlowen::SettingsStoreSetPath(harlowen::shots::SampleFolder() + "/../registry.ini");
  harlowen::SettingsStoreReload();
  std::set<std::string> wanted(argv + 2, argv + argc);
  int failed = 0;
  int written = 0;
  for (const auto& entry : harlowen::shots::Registry()) {
    if (!wanted.empty() && !wanted.count(entry.name)) continue;
    std::unique_ptr<QWidget> window = entry.factory();
    if (!window) {
      std::fprintf(stderr, "window-shots: %s could not be built\n", entry.name.c_str());
      ++failed;
      continue;
    }
    window->show();
    for (int i = 0; i < 5; ++i) {
      QCoreApplication::sendPostedEvents();
      QCoreApplication::processEvents();
    }
    // A literal "&" shown as a mnemonic mark ("black _white") fails the window.
    bool strayMarks = false;
    for (const std::string& stray : harlowen::test::StrayMnemonicMarks(*window)) {
      std::fprintf(stderr, "window-shots: %s takes a literal & for a mnemonic: %s\n", entry.name.c_str(), stray.c_str());
      strayMarks = true;
    }
    if (strayMarks) ++failed;
    const QPixmap shot = harlowen::shots::WithTitleBar(*window, window->grab());
    const QString file = outDir + "/" + QString::fromStdString(entry.name) + ".png";
    if (shot.isNull() || !shot.save(file, "PNG")) {
      std::fprintf(stderr, "window-shots: %s could not be drawn or saved\n", entry.name.c_str());
      ++failed;
      continue;
    }
    window->close();
    ++written;
  }
  if (!harlowen::shots::sampleRoot.empty()) QDir(QString::fromStdString(harlowen::shots::sampleRoot)).removeRecursively();
  std::printf("window-shots: %d written to %s, %d failed\n", written, argv[1], failed);
  return failed == 0 ? 0 : 1;
}
