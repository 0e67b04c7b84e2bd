// The whole program against the private INN2 server: prepared settings, -autostart, pictures
// posted by uuenview arriving byte-identical, and a shut-down that ends every thread before
// dup.lst and the settings are written. Once in-process, once as the real program.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QTest>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/inn_program_fixture.h"
#include "app/program.h"
#include "articles/dupe_database.h"
#include "articles/group_table.h"
#include "downloader/main_window.h"
#include "downloader/report_list_model.h"
#include "downloader/status_form.h"
#include "viewer/viewer_form.h"
#include "news/download_session.h"
#include "news/engine_settings.h"
#include "platform/settings_store.h"
#include "platform/start_lock.h"
#include "platform/file_utils.h"
#include "qtsupport/qt_test_support.h"
#include "qtsupport/recording_desktop_opener.h"
#include "qtsupport/scripted_prompter.h"
#include "support/eventually.h"
#include "support/fake_news_server.h"
#include "support/jpeg_maker.h"
#include "support/stored_values.h"
#include "support/uuenview_posts.h"
#include "ui/form_list.h"
#include "ui/worker_exit_list.h"

namespace harlowen {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::FileContents;
using test::FilesByName;
using test::SpinUntil;

const char kGroup[] = "alt.binaries.pictures.road";

// In any order: dup.lst is written in its hash table's order.
std::multiset<std::string> Lines(const std::string& text) {
  std::multiset<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.insert(line);
  return lines;
}

// The settings a user would have: the server, a download folder, duplicates on, one group.
void PrepareSettings(const std::string& server, const std::string& downloadFolder) {
  test::PrepareSettings(server, downloadFolder, kGroup, [](EngineSettings& s) { s.dupes.enabled = true; });
}

class ProgramInn : public test::InnProgramTest {
 protected:
  static void SetUpTestSuite() {
    // New pictures each time a suite starts: the duplicate database outlives it in-process.
    static uint32_t starts = 0;
    Inn().Start(kGroup, {{"road_y.jpg", 'y', 0}, {"road_uum.jpg", 'u', 200}, {"road_bm.jpg", 'b', 200}}, "road",
                10 * ++starts);
  }
  static const std::vector<test::InnPictures::Posted>& PostedFiles() { return Inn().Pictures(); }

  void SetUp() override {
    InnProgramTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_NO_FATAL_FAILURE(PrepareSettings(Inn().Server().Address(), DownloadFolder()));
  }

  bool AllArrived() const { return Inn().AllArrived(DownloadFolder()); }

  static int64_t StoredPointer() {
    SettingsStoreReload();
    ProfileKey key;
    ProfileOpen(nullptr, RegKeyName() + "\\group0", key, true);
    const int64_t pointer = ProfileReadInt(key, "pointer", -1);
    ProfileClose(key);
    return pointer;
  }
};

// The workers, the window thread's bridge and the shut-down: rerun under ThreadSanitizer.
using ProgramInnThreads = ProgramInn;

TEST_F(ProgramInnThreads, AutostartFetchesEveryPostAndCloseSavesEverything) {
  test::ScriptedPrompter prompter;
  test::RecordingDesktopOpener opener;
  THarlowen program(&prompter, &opener);
  ASSERT_TRUE(program.StartEngine({"-autostart"}));
  EXPECT_EQ(GroupCount(), 1);
  program.CreateWindows();
  TForm1* main = program.MainWindow();
  ASSERT_NE(main, nullptr);
  EXPECT_TRUE(main->TimerAutoStart()->isActive());
  main->TimerAutoStart()->setInterval(1);
  ASSERT_TRUE(SpinUntil([&] { return AllArrived(); }, 90s)) << "the posts did not all arrive";
  EXPECT_EQ(FilesByName(DownloadFolder()).size(), PostedFiles().size()) << "nothing partial or extra is left";
  EXPECT_GE(DupeDatabase().Count(), static_cast<int64_t>(PostedFiles().size()));
  // Each file has its row in the status window's Received Files list.
  const ReportListModel& received = program.StatusWindow()->ReceivedRows();
  auto listed = [&](const std::string& name) {
    for (int64_t r = 0; r < received.Rows(); ++r) {
      for (int c = 0; c < received.columnCount(); ++c) {
        if (received.Cell(r, c).find(name) != std::string::npos) return true;
      }
    }
    return false;
  };
  ASSERT_TRUE(SpinUntil([&] { return received.Rows() >= static_cast<int64_t>(PostedFiles().size()); }, 10s));
  EXPECT_EQ(received.Rows(), static_cast<int64_t>(PostedFiles().size()));
  for (const auto& p : PostedFiles()) EXPECT_TRUE(listed(p.name)) << p.name;
  // With nothing left to fetch every worker idles and the button reads "Start" again.
  ASSERT_TRUE(SpinUntil([&] { return !main->Running(); }, 10s));
  EXPECT_EQ(main->findChild<QPushButton*>("ButtonStart")->text(), "Start");

  main->close();
  EXPECT_EQ(program.ShutDown(10s), 0);
  EXPECT_FALSE(program.Stuck());
  EXPECT_TRUE(fs::exists(StartFolder() + "/dup.lst"));
  EXPECT_GT(StoredPointer(), 0) << "the group's pointer is kept";
  EXPECT_TRUE(prompter.AllAnswered());
}

TEST_F(ProgramInnThreads, PauseHoldsEveryWorkerUntilResume) {
  test::ScriptedPrompter prompter;
  test::RecordingDesktopOpener opener;
  THarlowen program(&prompter, &opener);
  ASSERT_TRUE(program.StartEngine({}));
  program.CreateWindows();
  TForm1* main = program.MainWindow();
  EXPECT_FALSE(main->TimerAutoStart()->isActive());
  auto* start = main->findChild<QPushButton*>("ButtonStart");
  auto* pause = main->findChild<QPushButton*>("ButtonPause");
  start->click();
  pause->click();
  EXPECT_EQ(pause->text(), "Resume");
  // A worker may finish what it holds; after that nothing more arrives while paused.
  test::SpinUntil([] { return false; }, 1500ms);
  const size_t held = FilesByName(DownloadFolder()).size();
  test::SpinUntil([] { return false; }, 1500ms);
  EXPECT_EQ(FilesByName(DownloadFolder()).size(), held);
  EXPECT_LT(held, PostedFiles().size());
  EXPECT_TRUE(program.Session()->header().paused.load());

  pause->click();
  EXPECT_EQ(pause->text(), "Pause");
  ASSERT_TRUE(SpinUntil([&] { return AllArrived(); }, 90s));
  main->close();
  EXPECT_EQ(program.ShutDown(10s), 0);
}

// The pop-up "View" over a worker's panel opens the downloader's viewer on the picture that
// worker received last; over a worker that received nothing it opens none. Three pictures for
// four workers: at least one worker has none.
TEST_F(ProgramInn, ViewOverAWorkerOpensItsPictureInTheDownloadersViewer) {
  test::ScriptedPrompter prompter;
  test::RecordingDesktopOpener opener;
  THarlowen program(&prompter, &opener);
  ASSERT_TRUE(program.StartEngine({"-autostart"}));
  program.CreateWindows();
  TForm1* main = program.MainWindow();
  main->TimerAutoStart()->setInterval(1);
  ASSERT_TRUE(SpinUntil([&] { return AllArrived(); }, 90s));
  ASSERT_TRUE(SpinUntil([&] { return !main->Running(); }, 10s));
  std::set<std::string> received;
  for (const auto& [name, path] : FilesByName(DownloadFolder())) received.insert(path.string());

  auto shownViewers = [] {
    std::vector<TFormViewer*> out;
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (auto* v = qobject_cast<TFormViewer*>(w); v != nullptr && v->isVisible()) out.push_back(v);
    }
    return out;
  };
  int with = 0, without = 0;
  for (int n = 1; n <= 4; ++n) {
    std::string folder, name;
    program.Session()->messageWorker(n).currentFile(&folder, &name);
    const std::string picture = name.empty() ? std::string() : (fs::path(folder) / name).string();
    (picture.empty() ? without : with) += 1;
    SCOPED_TRACE("worker " + std::to_string(n) + " " + picture);

    // A right click on the worker's panel, then "View" in the menu that comes up.
    QWidget* content = main->findChild<QWidget*>("LabelContent" + QString::number(n));
    ASSERT_NE(content, nullptr);
    QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(2, 2), content->mapToGlobal(QPoint(2, 2)));
    QApplication::sendEvent(content, &click);
    QMenu* menu = main->PopupMenuWorker();
    ASSERT_TRUE(SpinUntil([&] { return menu->isVisible(); }, 5s));
    EXPECT_EQ(main->WorkerUnderPopup(), n);
    QAction* view = menu->findChild<QAction*>("PopupView");
    ASSERT_TRUE(view->isEnabled());
    const size_t before = shownViewers().size();
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(view).center());
    ASSERT_TRUE(SpinUntil([&] { return !menu->isVisible(); }, 5s));

    const std::vector<TFormViewer*> viewers = shownViewers();
    if (picture.empty()) {
      EXPECT_EQ(viewers.size(), before) << "no picture, no viewer";
      continue;
    }
    EXPECT_TRUE(received.count(picture)) << "a finished file, under its own name";
    ASSERT_EQ(viewers.size(), before + 1);
    TFormViewer* opened = nullptr;
    for (TFormViewer* v : viewers) {
      if (v->CurrentPath() == picture) opened = v;
    }
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(opened->ModeFlags(), kViewerModeDownloader);
    EXPECT_EQ(opened->SubKey(), kViewerDownloaderSubKey);
    opened->close();
  }
  EXPECT_GE(with, 1);
  EXPECT_GE(without, 1);

  main->close();
  EXPECT_EQ(program.ShutDown(10s), 0);
  EXPECT_TRUE(prompter.AllAnswered());
}

// A server that stalls in the middle of an article: the second Stop must end it.
class ProgramStallThreads : public test::WindowTest {};

TEST_F(ProgramStallThreads, SecondStopEndsAnArticleMidWayAndRecordsNothing) {
  if (!test::HaveUuenview()) GTEST_SKIP() << "uuenview is not installed";
  test::UuenviewPost post;
  post.fileName = "stalled.jpg";
  test::JpegOptions options;
  options.width = 640;
  options.height = 480;
  post.data = test::MakeJpeg(options);
  post.group = kGroup;
  post.subject = "stalled";
  const auto articles = test::UuenviewArticles(post);
  ASSERT_EQ(articles.size(), 1u);
  test::FakeNewsServer server;
  server.Add(kGroup, articles[0]);
  std::atomic<bool> halfSent{false};
  server.onArticle = [&halfSent](test::FakeConnection& conn, const std::string&, int64_t, int, const std::string& wire) {
    conn.Send(wire.substr(0, wire.size() / 2));
    halfSent = true;
    conn.WaitForClose();
    return true;
  };
  ASSERT_TRUE(server.Start());
  const std::string download = StartFolder() + "/download/";
  PrepareSettings(server.Address(), download);

  test::ScriptedPrompter prompter;
  test::RecordingDesktopOpener opener;
  THarlowen program(&prompter, &opener);
  ASSERT_TRUE(program.StartEngine({}));
  program.CreateWindows();
  TForm1* main = program.MainWindow();
  auto* start = main->findChild<QPushButton*>("ButtonStart");
  const int64_t recordsBefore = DupeDatabase().Count();
  start->click();
  ASSERT_TRUE(SpinUntil([&] { return halfSent.load() && main->Running(); }, 30s));
  EXPECT_EQ(start->text(), "Stop");

  start->click();  // graceful: the article in hand would still be finished
  EXPECT_TRUE(program.Session()->header().stopRequested.load());
  main->TimerHardStop()->setInterval(1);
  start->click();  // hard
  EXPECT_FALSE(start->isEnabled());
  ASSERT_TRUE(SpinUntil([&] { return start->isEnabled() && !main->Running(); }, 30s));
  EXPECT_EQ(start->text(), "Start");
  EXPECT_EQ(DupeDatabase().Count(), recordsBefore) << "nothing partial is recorded";
  EXPECT_EQ(program.StatusWindow()->ReceivedRows().Rows(), 0);
  auto files = FilesByName(download);
  if (files.count("stalled.jpg")) {
    EXPECT_NE(FileContents(files["stalled.jpg"]), post.data);
  }

  main->close();
  EXPECT_EQ(program.ShutDown(10s), 0);
  server.Stop();
}

// No server needed: what a shut-down does when it cannot save.
class ProgramTest : public test::WindowTest {};

TEST_F(ProgramTest, AFailedSaveIsShownAndEndsWithCodeOne) {
  // A dup.lst that cannot be read is never written over, and saying so is a failed save.
  std::filesystem::create_directory(StartFolder() + "/dup.lst");
  test::ScriptedPrompter prompter;
  test::RecordingDesktopOpener opener;
  THarlowen program(&prompter, &opener);
  ASSERT_TRUE(program.StartEngine({}));
  program.CreateWindows();
  program.MainWindow()->close();
  prompter.ExpectMessage("Error", std::nullopt, MessageReply::Ok);
  EXPECT_EQ(program.ShutDown(10s), 1);
  EXPECT_TRUE(prompter.AllAnswered());
  EXPECT_TRUE(std::filesystem::is_directory(StartFolder() + "/dup.lst"));
}

TEST_F(ProgramTest, PostAndSearchOpenTheirWindowsAndShutDownEndsASearchStillGoing) {
  test::FakeNewsServer server;
  server.Add("alt.test.search", "Subject: harbour\r\nFrom: Ann <ann@example.test>\r\n\r\nx\r\n");
  std::atomic<bool> searched{false};
  server.onXpat = [&](test::FakeConnection& c, const std::string&) {
    searched = true;
    c.Send("221 matches follow\r\n");
    c.WaitForClose();  // held until the program ends the search
    return true;
  };
  ASSERT_TRUE(server.Start());
  test::ScriptedPrompter prompter;
  test::RecordingDesktopOpener opener;
  THarlowen program(&prompter, &opener);
  ASSERT_TRUE(program.StartEngine({}));
  {
    GroupHold hold;  // groups of a test before in this process
    while (GroupCount() > 0) GroupDelete(0);
  }
  GroupAdd("alt.test.search", server.Address(), "", "");
  program.CreateWindows();
  TForm1* main = program.MainWindow();

  // File > Post: the post window, modal, with the group chosen.
  QAction* post = main->findChild<QAction*>("MenuPost");
  ASSERT_TRUE(post->isEnabled());
  prompter.ExpectExec("Post Message", [](QDialog& d) {
    EXPECT_EQ(d.findChild<QComboBox*>("ComboBoxNewsgroup")->currentText(), "alt.test.search");
    d.reject();
  });
  post->trigger();

  // The status window's Search: a new search window each time.
  auto* search = program.StatusWindow()->findChild<QPushButton*>("ButtonSearch");
  ASSERT_TRUE(search->isEnabled());
  search->click();
  search->click();
  std::vector<QWidget*> windows;
  for (QWidget* w : FormList()->Forms())
    if (w->windowTitle() == "NNTP Search Tool") windows.push_back(w);
  ASSERT_EQ(windows.size(), 2u);
  windows[0]->findChild<QLineEdit*>("EditSearchString")->setText("harbour");
  windows[0]->findChild<QPushButton*>("ButtonSearch")->click();
  ASSERT_TRUE(test::SpinUntil([&] { return searched.load(); }));

  // Closing the program closes the searches; the one held by the server is ended and joined.
  main->close();
  EXPECT_EQ(program.ShutDown(10s), 0);
  EXPECT_FALSE(program.Stuck());
  EXPECT_EQ(program.ExitList()->Count(), 0u);
  EXPECT_TRUE(prompter.AllAnswered());
  server.Stop();
}

TEST_F(ProgramTest, TheDownloadersViewerCommandsOpenViewersInTheirModes) {
  test::ScriptedPrompter prompter;
  test::RecordingDesktopOpener opener;
  THarlowen program(&prompter, &opener);
  ASSERT_TRUE(program.StartEngine({}));
  program.CreateWindows();
  auto viewers = [] {
    std::vector<std::pair<uint32_t, std::string>> out;
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (auto* v = qobject_cast<TFormViewer*>(w); v != nullptr && v->isVisible()) out.emplace_back(v->ModeFlags(), v->SubKey());
    }
    std::sort(out.begin(), out.end());
    return out;
  };
  program.StatusWindow()->findChild<QPushButton*>("ButtonViewer")->click();
  program.StatusWindow()->findChild<QPushButton*>("ButtonGlimmerd")->click();
  program.MainWindow()->findChild<QAction*>("MenuImageSortingTool")->trigger();
  EXPECT_EQ(viewers(), (std::vector<std::pair<uint32_t, std::string>>{
                           {30, "harlowen\\viewer"}, {257, "kvviewer"}, {257, "kvviewer"}}));
  program.MainWindow()->close();
  EXPECT_EQ(program.ShutDown(10s), 0);
  EXPECT_TRUE(viewers().empty());
}

TEST_F(ProgramTest, TheQuickStartIsMadeAtStartUpSeedingItsSettingAndIsNeverShown) {
  struct RestoreKey {
    ~RestoreKey() { SetRegKeyName("harlowen"); }
  } restoreKey;
  test::ScriptedPrompter prompter;
  test::RecordingDesktopOpener opener;
  THarlowen program(&prompter, &opener);
  ASSERT_TRUE(program.StartEngine({"-regkey", "elsewhere"}));
  program.CreateWindows();
  EXPECT_EQ(test::StoredValue("harlowen", "showquickstart"), "0");
  EXPECT_EQ(test::StoredValue("elsewhere", "showquickstart"), "<missing>");
  int made = 0;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->windowTitle() == "Quick Start" && w->findChild<QWidget*>("CheckBoxShowForm") != nullptr) {
      ++made;
      EXPECT_FALSE(w->isVisible());
    }
  }
  EXPECT_EQ(made, 1);
  program.MainWindow()->close();
  EXPECT_EQ(program.ShutDown(10s), 0);
  EXPECT_EQ(test::StoredValue("harlowen", "showquickstart"), "0");
}

TEST_F(ProgramTest, AnUnreadableStoreIsShownInOneBoxAndNothingStarts) {
  std::filesystem::create_directory(SettingsPath());
  SettingsStoreReload();
  test::ScriptedPrompter prompter;
  test::RecordingDesktopOpener opener;
  {
    THarlowen program(&prompter, &opener);
    ASSERT_FALSE(program.StartEngine({}));
    prompter.ExpectMessage("Error", SettingsPath() + " could not be read (Is a directory); it is left as it is",
                           MessageReply::Ok);
    program.ShowStartFailure();
    EXPECT_TRUE(prompter.AllAnswered());
  }
  {
    // Started by -autostart on a platform that shows nothing: stderr only.
    THarlowen program(&prompter, &opener);
    ASSERT_FALSE(program.StartEngine({"-autostart"}));
    program.ShowStartFailure();
    EXPECT_EQ(prompter.Asked().size(), 1u);
  }
  EXPECT_TRUE(std::filesystem::is_directory(SettingsPath()));
}

// Every file in the folders, with its contents: what a refused start must leave as it was.
std::map<std::string, std::string> FolderContents(const std::vector<std::string>& folders) {
  std::map<std::string, std::string> files;
  for (const auto& folder : folders) {
    if (!fs::exists(folder)) continue;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
      files[entry.path().string()] = entry.is_regular_file() ? FileContents(entry.path().string()) : "(folder)";
    }
  }
  return files;
}

TEST_F(ProgramTest, ASecondCopyOnTheSameFolderAndKeyIsRefusedInABoxBeforeItTouchesAnything) {
  // The first copy's lock, as another process holds it: a descriptor of its own.
  const int first = open(StartLockPath(StartFolder() + "/", "harlowen").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(first, 0);
  ASSERT_EQ(flock(first, LOCK_EX | LOCK_NB), 0);
  std::ofstream(StartFolder() + "/dup.lst") << "kept.jpg/pictures/\n";
  const auto before = FolderContents({StartFolder(), ParentFolder(SettingsPath())});

  test::ScriptedPrompter prompter;
  test::RecordingDesktopOpener opener;
  for (const char* key : {"harlowen", "HARLOWEN"}) {
    SCOPED_TRACE(key);
    THarlowen program(&prompter, &opener);
    ASSERT_FALSE(program.StartEngine({"-regkey", key}));
    prompter.ExpectMessage("Error",
                           "Harlowen is already running in " + StartFolder() + "/ with the settings \"" + key +
                               "\". Only one copy may use them at a time: close the other one first, or start "
                               "this one in another folder or with -regkey and another name.",
                           MessageReply::Ok);
    program.ShowStartFailure();
    EXPECT_TRUE(prompter.AllAnswered());
  }
  EXPECT_EQ(FolderContents({StartFolder(), ParentFolder(SettingsPath())}), before);
  EXPECT_FALSE(fs::exists(SettingsPath()));

  // Another key in the same folder is another set of files: it starts.
  THarlowen other(&prompter, &opener);
  EXPECT_TRUE(other.StartEngine({"-regkey", "pictures"})) << other.Started().error;
  close(first);
}

TEST_F(ProgramTest, ARegkeyNameThatCannotNameAKeyIsShownInABox) {
  test::ScriptedPrompter prompter;
  test::RecordingDesktopOpener opener;
  THarlowen program(&prompter, &opener);
  ASSERT_TRUE(program.StartEngine({"-regkey", ".."}));
  EXPECT_EQ(RegKeyName(), "harlowen");
  prompter.ExpectMessage("Warning",
                         "-regkey: the name \"..\" cannot name a settings key (empty, \"/\", \"..\", control "
                         "characters or 1028 characters or more); using \"harlowen\"",
                         MessageReply::Ok);
  program.ShowStartWarnings();
  EXPECT_TRUE(prompter.AllAnswered());
  // A name that is taken as it stands asks nothing.
  THarlowen fine(&prompter, &opener);
  ASSERT_TRUE(fine.StartEngine({"-regkey", "pictures"}));
  fine.ShowStartWarnings();
  EXPECT_TRUE(prompter.AllAnswered());
}

TEST_F(ProgramTest, AStoredFileLeftUnreadIsShownInTheStartBox) {
  // A menu start has no terminal: what went only to stderr was never seen.
  std::filesystem::create_directory(StartFolder() + "/dup.lst");
  test::ScriptedPrompter prompter;
  test::RecordingDesktopOpener opener;
  THarlowen program(&prompter, &opener);
  ASSERT_TRUE(program.StartEngine({"-regkey", ".."}));
  prompter.ExpectMessage("Warning", std::nullopt, MessageReply::Ok);
  program.ShowStartWarnings();
  ASSERT_TRUE(prompter.AllAnswered());
  const std::string& box = prompter.Asked().back();
  EXPECT_NE(box.find("-regkey: the name"), std::string::npos) << box;
  EXPECT_NE(box.find(StartFolder() + "/dup.lst could not be read"), std::string::npos) << box;
  // The dup.lst left unread is not saved over at the end, and that is said too.
  prompter.ExpectMessage("Error", std::nullopt, MessageReply::Ok);
  EXPECT_EQ(program.ShutDown(10s), 1);
}

#ifdef HARLOWEN_PROGRAM
// The real program with no display, its stderr kept in `errors`.
struct RunningProgram {
  pid_t pid = -1;
  std::string errors;
  std::string Stderr() const { return FileContents(errors); }
  // The exit status, or -1 when it did not end within `bound` (it is then killed).
  int Wait(std::chrono::seconds bound = 60s) {
    int status = 0;
    const bool ended = test::Eventually([&] { return waitpid(pid, &status, WNOHANG) == pid; }, bound);
    if (ended) return status;
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
  }
};

RunningProgram StartProgram(const std::string& startFolder, const std::string& configHome, bool autostart) {
  RunningProgram running;
  running.errors = startFolder + "/../stderr.txt";
  fs::remove(running.errors);  // what an earlier run said is gone before this one can be waited on
  running.pid = fork();
  if (running.pid == 0) {
    if (chdir(startFolder.c_str()) != 0) _exit(120);
    const int fd = open(running.errors.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd < 0 || dup2(fd, 2) < 0) _exit(122);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("XDG_CONFIG_HOME", configHome.c_str(), 1);
    if (autostart) {
      execl(HARLOWEN_PROGRAM, HARLOWEN_PROGRAM, "-autostart", static_cast<char*>(nullptr));
    } else {
      execl(HARLOWEN_PROGRAM, HARLOWEN_PROGRAM, static_cast<char*>(nullptr));
    }
    _exit(121);
  }
  return running;
}

bool Exited(int status, int code) { return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == code; }

// A registry.ini that cannot be read is refused: said on stderr, exit code 1, the file as it was.
TEST_F(ProgramTest, RealProgramRefusesAnUnreadableStore) {
  struct Case {
    const char* what;
    std::function<void(const std::string& path)> damage;
    const char* reason;
  };
  const Case cases[] = {
      // Reading /proc/self/mem at its start fails with EIO, as a failing disk does.
      {"unreadable", [](const std::string& path) { ASSERT_EQ(0, symlink("/proc/self/mem", path.c_str())); },
       "(Input/output error)"},
      {"a folder", [](const std::string& path) { ASSERT_TRUE(fs::create_directory(path)); }, "(Is a directory)"},
      {"garbage", [](const std::string& path) { std::ofstream(path) << std::string("GIF89a\0\x01\x02", 9); },
       "(it holds a NUL byte)"},
  };
  const std::string configHome = StartFolder() + "/config";
  const std::string path = configHome + "/Kovrane/registry.ini";
  const std::string run = StartFolder() + "/run";
  fs::create_directories(run);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(configHome);
    fs::create_directories(configHome + "/Kovrane");
    c.damage(path);
    const auto before = fs::symlink_status(path).type();
    const std::string text = fs::is_regular_file(fs::symlink_status(path)) ? FileContents(path) : "";
    RunningProgram program = StartProgram(run, configHome, true);
    EXPECT_TRUE(Exited(program.Wait(), 1));
    EXPECT_NE(program.Stderr().find(path + " could not be read " + c.reason + "; it is left as it is"),
              std::string::npos)
        << program.Stderr();
    EXPECT_EQ(fs::symlink_status(path).type(), before);
    if (fs::is_regular_file(fs::symlink_status(path))) {
      EXPECT_EQ(FileContents(path), text);
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(configHome + "/Kovrane"), fs::directory_iterator()), 1);
    EXPECT_FALSE(fs::exists(run + "/dup.lst"));
  }
}

// A box nobody answers never holds the program: SIGTERM ends it, whether it waits at start-up or
// at shut-down, and a save that failed still ends it with code 1. With -autostart and no display
// there is no box at all.
TEST_F(ProgramTest, RealProgramEndsOnSigtermWhileABoxWaits) {
  const std::string configHome = StartFolder() + "/config";
  const std::string run = StartFolder() + "/run";
  fs::create_directories(configHome + "/Kovrane");
  fs::create_directories(run + "/dup.lst");  // read as nothing, so never saved over: a failed save
  auto said = [](const RunningProgram& p, const std::string& text) {
    return test::Eventually([&] { return p.Stderr().find(text) != std::string::npos; }, 60s);
  };
  {
    SCOPED_TRACE("the store is a folder: a box at start-up");
    fs::create_directory(configHome + "/Kovrane/registry.ini");
    RunningProgram program = StartProgram(run, configHome, false);
    ASSERT_TRUE(said(program, "could not be read (Is a directory)")) << program.Stderr();
    kill(program.pid, SIGTERM);
    EXPECT_TRUE(Exited(program.Wait(), 1));
    fs::remove(configHome + "/Kovrane/registry.ini");
  }
  {
    SCOPED_TRACE("dup.lst was not saved: a box at shut-down");
    RunningProgram program = StartProgram(run, configHome, false);
    ASSERT_TRUE(said(program, "dup.lst could not be read")) << program.Stderr();
    kill(program.pid, SIGTERM);
    ASSERT_TRUE(said(program, "dup.lst was not saved")) << program.Stderr();
    kill(program.pid, SIGTERM);
    EXPECT_TRUE(Exited(program.Wait(), 1));
  }
  {
    SCOPED_TRACE("-autostart with no display: no box");
    RunningProgram program = StartProgram(run, configHome, true);
    ASSERT_TRUE(said(program, "dup.lst could not be read")) << program.Stderr();
    kill(program.pid, SIGTERM);
    const int status = program.Wait();
    EXPECT_TRUE(Exited(status, 1)) << status << program.Stderr();
    EXPECT_NE(program.Stderr().find("dup.lst was not saved"), std::string::npos);
  }
  EXPECT_TRUE(fs::is_directory(run + "/dup.lst"));
}

// Whether process `pid` holds the flock() lock on `path`, as /proc/locks tells it (looking never
// takes the lock, so it cannot make a start-up fail).
bool HoldsLock(pid_t pid, const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return false;
  std::ifstream locks("/proc/locks");
  for (std::string line; std::getline(locks, line);) {
    std::istringstream fields(line);
    std::string number, kind, advisory, mode, owner, where;
    fields >> number >> kind >> advisory >> mode >> owner >> where;
    if (kind == "FLOCK" && owner == std::to_string(pid) &&
        where.size() > where.rfind(':') && where.substr(where.rfind(':') + 1) == std::to_string(st.st_ino)) {
      return true;
    }
  }
  return false;
}

// A second copy on the same start folder and key ends at once with its reason and writes nothing;
// a copy that was killed leaves nothing that refuses the next one.
TEST_F(ProgramTest, RealProgramRefusesASecondCopyAndAKilledOneLeavesNoLock) {
  const std::string configHome = StartFolder() + "/config";
  const std::string secondConfig = StartFolder() + "/config2";
  const std::string run = StartFolder() + "/run";
  fs::create_directories(configHome + "/Kovrane");
  fs::create_directories(secondConfig);
  fs::create_directories(run);
  std::ofstream(run + "/newsrc.lst") << "alt.pictures\n";
  const std::string lock = StartLockPath(run + "/", "harlowen");

  RunningProgram first = StartProgram(run, configHome, true);
  ASSERT_TRUE(test::Eventually([&] { return HoldsLock(first.pid, lock); }, 60s)) << first.Stderr();
  {
    // Its own settings folder, so that what the first writes meanwhile cannot blur the check.
    const auto before = FolderContents({run, secondConfig});
    RunningProgram second = StartProgram(run, secondConfig, true);
    EXPECT_TRUE(Exited(second.Wait(), 1));
    EXPECT_NE(second.Stderr().find("Harlowen is already running in " + run + "/ with the settings \"harlowen\""),
              std::string::npos)
        << second.Stderr();
    EXPECT_EQ(FolderContents({run, secondConfig}), before);
    EXPECT_TRUE(fs::is_empty(secondConfig)) << "no settings written";
  }
  kill(first.pid, SIGKILL);
  EXPECT_NE(first.Wait(), -1);

  RunningProgram third = StartProgram(run, configHome, true);
  ASSERT_TRUE(test::Eventually([&] { return HoldsLock(third.pid, lock); }, 60s)) << third.Stderr();
  kill(third.pid, SIGTERM);
  EXPECT_TRUE(Exited(third.Wait(), 0)) << third.Stderr();
  EXPECT_EQ(third.Stderr().find("already running"), std::string::npos);
}

// Runs the real program with no display; answers its exit status.
int RunProgram(const std::string& startFolder, const std::string& configHome, const std::function<bool()>& done,
               std::chrono::seconds settle, std::chrono::seconds bound = 90s) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(startFolder.c_str()) != 0) _exit(120);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("XDG_CONFIG_HOME", configHome.c_str(), 1);
    execl(HARLOWEN_PROGRAM, HARLOWEN_PROGRAM, "-autostart", static_cast<char*>(nullptr));
    _exit(121);
  }
  // Until `done` (or the bound passes), then a little longer so that a second run would have
  // fetched anything it was going to.
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (!done() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(50ms);
  std::this_thread::sleep_for(settle);
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

TEST_F(ProgramInn, RealProgramRunsHeadlessAndSavesOnSigterm) {
  // The program reads the store under XDG_CONFIG_HOME: the fixture's store goes there.
  const std::string configHome = StartFolder() + "/config";
  fs::create_directories(configHome + "/Kovrane");
  fs::copy_file(SettingsPath(), configHome + "/Kovrane/registry.ini");
  const std::string program = StartFolder() + "/run";
  fs::create_directories(program);
  const std::string download = DownloadFolder();
  {
    // The download folder as the program will see it.
    SettingsStoreSetPath(configHome + "/Kovrane/registry.ini");
    SettingsStoreReload();
    EngineSettings s = EngineSettingsLoad(program + "/");
    s.config.downloadFolder = download;
    std::string error;
    ASSERT_TRUE(EngineSettingsSave(s, &error)) << error;
    ASSERT_TRUE(SettingsStoreFlush());
  }

  int status = RunProgram(program, configHome, [&] { return AllArrived(); }, 1s);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(AllArrived());
  ASSERT_TRUE(fs::exists(program + "/dup.lst"));
  const std::multiset<std::string> dupList = Lines(FileContents(program + "/dup.lst"));

  // A second run finds nothing new: no file is added and dup.lst holds the same records.
  status = RunProgram(program, configHome, [] { return false; }, 0s, 8s);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(FilesByName(download).size(), PostedFiles().size());
  EXPECT_EQ(Lines(FileContents(program + "/dup.lst")), dupList);
}
#endif

}  // namespace
}  // namespace harlowen
