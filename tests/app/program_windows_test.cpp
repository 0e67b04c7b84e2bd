// The program's windows as a person meets them: on the screen wherever their places were stored,
// and every text with a literal "&" showing it.
#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "app/program.h"
#include "downloader/config_form.h"
#include "downloader/main_window.h"
#include "downloader/status_form.h"
#include "platform/settings_store.h"
#include "qtsupport/mnemonic_marks.h"
#include "qtsupport/qt_test_support.h"
#include "qtsupport/recording_desktop_opener.h"
#include "qtsupport/scripted_prompter.h"
#include "support/stored_values.h"

namespace harlowen {
namespace {

using namespace std::chrono_literals;

class ProgramWindowsTest : public test::WindowTest {};

void StoreInts(const char* name, const std::vector<std::pair<const char*, int64_t>>& values) {
  ProfileKey key;
  ProfileOpen(nullptr, name, key, true);
  for (const auto& [value, number] : values) ProfileWriteInt(key, value, number);
  ProfileClose(key);
}

TEST_F(ProgramWindowsTest, StoredPlacesBeyondTheScreenOpenOnIt) {
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  StoreInts("harlowen", {{"main_width", area.width() * 3}, {"main_height", area.height() * 3}});
  StoreInts("harlowen\\statuswindow", {{"left", area.right() - 40}, {"top", area.bottom() - 40}});
  StoreInts("kvviewer", {{"viewerleft", area.right() - 100}, {"viewertop", area.bottom() - 30}});
  test::ScriptedPrompter prompter;
  test::RecordingDesktopOpener opener;
  THarlowen program(&prompter, &opener);
  ASSERT_TRUE(program.StartEngine({}));
  program.CreateWindows();
  test::SpinEvents();
  program.MainWindow()->findChild<QAction*>("MenuImageSortingTool")->trigger();
  program.StatusWindow()->show();
  test::SpinEvents();
  std::vector<QWidget*> shown;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->isVisible() && w->isWindow()) shown.push_back(w);
  }
  EXPECT_GE(shown.size(), 3u);
  for (QWidget* w : shown) {
    const QRect frame = w->frameGeometry();
    SCOPED_TRACE(w->windowTitle().toStdString());
    EXPECT_TRUE(area.contains(frame.topLeft())) << frame.x() << "," << frame.y();
    // Whole, unless its minimum size is larger than the test platform's screen.
    EXPECT_TRUE(frame.right() <= area.right() || w->width() == w->minimumWidth()) << frame.width();
    EXPECT_TRUE(frame.bottom() <= area.bottom() || w->height() == w->minimumHeight()) << frame.height();
  }
  program.MainWindow()->close();
  EXPECT_EQ(program.ShutDown(10s), 0);
}

TEST_F(ProgramWindowsTest, EveryWindowShowsItsLiteralAmpersands) {
  test::ScriptedPrompter prompter;
  test::RecordingDesktopOpener opener;
  THarlowen program(&prompter, &opener);
  ASSERT_TRUE(program.StartEngine({}));
  program.CreateWindows();
  // The windows made at start and those the main and status windows open.
  program.MainWindow()->findChild<QAction*>("MenuImageSortingTool")->trigger();
  program.StatusWindow()->findChild<QPushButton*>("ButtonViewer")->click();
  program.StatusWindow()->findChild<QPushButton*>("ButtonGlimmerd")->click();
  test::SpinEvents();
  int walked = 0;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (!w->isWindow() || w->windowType() == Qt::Popup) continue;
    ++walked;
    EXPECT_EQ(test::StrayMnemonicMarks(*w), std::vector<std::string>{}) << w->windowTitle().toStdString();
  }
  EXPECT_GE(walked, 10);  // the walk reached the program's windows
  program.MainWindow()->close();
  EXPECT_EQ(program.ShutDown(10s), 0);
}

// On a fresh settings file every window stores its defaults as it is made, and its place as it
// goes: a slow disk takes each write on the window thread, before the download can begin and
// before the program can end.
TEST_F(ProgramWindowsTest, TheWindowsWriteTheSettingsOnceAtStartAndOnceAtTheEnd) {
  std::atomic<int> writes{0};
  const std::string settings = SettingsPath();
  const std::thread::id windowThread = std::this_thread::get_id();
  std::atomic<int> elsewhere{0};
  SetSettingsWriteHookForTests([&](const std::string& path) {
    if (path == settings) ++(std::this_thread::get_id() == windowThread ? writes : elsewhere);
  });
  test::ScriptedPrompter prompter;
  test::RecordingDesktopOpener opener;
  THarlowen program(&prompter, &opener);
  ASSERT_TRUE(program.StartEngine({}));
  const int atEngineStart = writes.exchange(0);
  program.CreateWindows();
  const int whileWindowsMade = writes.exchange(0);
  EXPECT_LE(atEngineStart, 1);
  EXPECT_EQ(whileWindowsMade, 1);
  // What the windows stored is on the disk, not only in memory.
  EXPECT_NE(test::StoredFileValue(settings, "harlowen\\statuswindow", "width"), "<missing>");

  // At the end each window stores where it was, the windows together.
  program.StatusWindow()->move(program.StatusWindow()->x() + 13, program.StatusWindow()->y());
  const int left = program.StatusWindow()->x();
  program.MainWindow()->resize(program.MainWindow()->width() + 17, program.MainWindow()->height());
  program.MainWindow()->close();
  EXPECT_EQ(program.ShutDown(10s), 0);
  SetSettingsWriteHookForTests(nullptr);
  // The windows' places, and the configuration's and filter lists' saves that must say whether
  // they reached the disk.
  EXPECT_LE(writes.load(), 3) << elsewhere.load();
  EXPECT_EQ(test::StoredFileValue(settings, "harlowen\\statuswindow", "left"), std::to_string(left));
}

}  // namespace
}  // namespace harlowen
