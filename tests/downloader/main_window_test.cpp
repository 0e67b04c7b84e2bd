/*
 * Tests the downloader's main window, TForm1, against one header worker and four message workers
 * that never run. Each test sets the workers' state and flag fields directly, as a running worker
 * would, then spins the event loop until the window reacts. The tests check that Start, Stop,
 * Pause and the window's timers change those shared flags; that menus, buttons and shortcuts call
 * the commands the window was given; and that worker panels tile, repaint once a frame and show
 * their previews on screen. The group table, duplicate data and posts-left note are process-wide,
 * so the fixture empties them around every test.
 */
#include <sys/socket.h>
#include <unistd.h>

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QStackedWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "articles/config.h"
#include "articles/dupe_database.h"
#include "articles/group_table.h"
#include "articles/intern.h"
#include "articles/work_handout.h"
#include "downloader/main_window.h"
#include "downloader/window_links.h"
#include "news/header_downloader.h"
#include "news/posts_left.h"
#include "pictures/preview_frame.h"
#include "platform/settings_store.h"
#include "qtsupport/qt_test_support.h"
#include "qtsupport/recording_desktop_opener.h"
#include "qtsupport/scripted_prompter.h"
#include "ui/notices.h"

namespace harlowen {
namespace {

using namespace std::chrono_literals;
using test::SpinUntil;

// Configuration link with a server name the test can set and empty credentials. It counts
// UpdateConfigSettings calls so a test can see the window refill its settings before a start.
class FakeConfig : public ConfigFormLink {
 public:
  std::string ServerName() const override { return server; }
  std::string UserName() const override { return {}; }
  std::string Password() const override { return {}; }
  bool ForceAuth() const override { return false; }
  std::string DownloadFolderText() const override { return {}; }
  void UpdateConfigSettings() override { ++updates; }
  // Non-empty by default, so the window is ready to start once a group exists. Tests set it empty
  // to reach the not-ready message.
  std::string server = "news.example.com";
  int updates = 0;
};

// The window over idle stand-in workers: made stopped and never started, so the test sets their
// state as a running worker would.
class MainWindowTest : public test::WindowTest {
 protected:
  // Globals are initialised and emptied before anything is built, so GroupAdd in a test starts
  // from an empty table. The workers are created before the window because SetWorkers only
  // receives raw pointers to them.
  void SetUp() override {
    test::WindowTest::SetUp();
    GlobstrInit();
    GroupTableInit();
    DupeInit();
    while (GroupCount() > 0) GroupDelete(0);
    // Marked stopped so that the window sees a worker that has not been started.
    header_ = std::make_unique<THeaderDownloader>(WorkerServices{});
    header_->stopped = true;
    // Message workers are numbered 1 to 4, so worker n lines up with Panel(n) and PreparePopup(n)
    // in the tests, which index messages_ with n - 1.
    for (int n = 1; n <= 4; ++n) {
      auto& w = messages_[static_cast<size_t>(n - 1)];
      w = std::make_unique<TMsgDownloader>(WorkerServices{});
      w->stopped = true;
      w->workerNumber = n;
    }
    window_ = std::make_unique<TForm1>(prompter_, opener_);
    MainWindowWorkers workers;
    workers.header = header_.get();
    for (size_t i = 0; i < 4; ++i) workers.messages[i] = messages_[i].get();
    window_->SetWorkers(workers, nullptr);
    window_->SetNotices(&pause_, &graceful_);
    window_->SetConfigLink(&config_);
    // The trailing slash is needed because the window joins file names straight onto this folder;
    // the tests look for stats files and manuals under StartFolder() + "/".
    window_->SetStartFolder(StartFolder() + "/");
    // The 1 ms intervals let the caption tick and the hard stop fire almost at once under
    // SpinUntil. Tests that need a timer to stay pending raise its interval again.
    window_->TimerStartStopTimer()->setInterval(1);
    window_->TimerHardStop()->setInterval(1);
  }
  // The posts-left note is cleared and the window destroyed while the workers it points to still
  // exist; groups are emptied afterwards so the next test starts clean.
  void TearDown() override {
    ClearPostsLeft();
    window_.reset();
    while (GroupCount() > 0) GroupDelete(0);
    test::WindowTest::TearDown();
  }

  // Returns the header worker first, then message workers 1 to 4. The pause-notice cases rely on
  // this order to match their five states.
  std::vector<TWorker*> Workers() {
    std::vector<TWorker*> all{header_.get()};
    for (auto& w : messages_) all.push_back(w.get());
    return all;
  }
  // Stops at the first worker that fails pred and returns false; returns true only when all five
  // pass.
  template <typename Pred>
  bool All(Pred pred) {
    for (TWorker* w : Workers()) {
      if (!pred(*w)) return false;
    }
    return true;
  }
  void SetStates(int state) {
    for (TWorker* w : Workers()) w->state = state;
  }
  // Looks the button up by object name, so the name must match the one the window gives it.
  QPushButton* Button(const char* name) { return window_->findChild<QPushButton*>(name); }
  QString StartCaption() { return Button("ButtonStart")->text(); }

  test::ScriptedPrompter prompter_;
  test::RecordingDesktopOpener opener_;
  FakeConfig config_;
  TFormPause pause_;
  TFormGracefulStop graceful_;
  // Owned by the fixture and declared before window_. Members are destroyed in reverse order, so
  // the window goes before the workers it holds pointers to.
  std::unique_ptr<THeaderDownloader> header_;
  std::array<std::unique_ptr<TMsgDownloader>, 4> messages_;
  std::unique_ptr<TForm1> window_;
};

// Covers all four combinations of server name and group. With no server name, the server message
// wins even when a group exists, so the server is checked first.
TEST_F(MainWindowTest, StartIsRefusedWithoutServerOrGroups) {
  struct Case {
    std::string server;
    bool group;
    const char* message;  // null: ready
  } cases[] = {
      {"", false, "Please set your server name by clicking the <Config> button."},
      {"", true, "Please set your server name by clicking the <Config> button."},
      {"news.example.com", false, "Please add some newsgroups by pressing the <Group> button."},
      {"news.example.com", true, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.server + (c.group ? " with a group" : " without groups"));
    while (GroupCount() > 0) GroupDelete(0);
    if (c.group) GroupAdd("alt.binaries.test", "news.example.com", "", "");
    config_.server = c.server;
    // Each case starts from stopped workers, so a refused Start can be seen to leave them stopped.
    for (TWorker* w : Workers()) w->stopped = true;
    // CheckReady shows the error itself, so its message is queued first. The same message is
    // queued again before the click because Start runs the same check.
    if (c.message != nullptr) prompter_.ExpectMessage("Error", c.message, MessageReply::Ok);
    EXPECT_EQ(window_->CheckReady(), c.message == nullptr);
    if (c.message != nullptr) {
      prompter_.ExpectMessage("Error", c.message, MessageReply::Ok);
      Button("ButtonStart")->click();
      EXPECT_TRUE(All([](TWorker& w) { return w.stopped.load(); })) << "a refused Start leaves every worker stopped";
      EXPECT_FALSE(Button("ButtonPause")->isEnabled());
    }
    // Confirms that every queued message was actually shown, once for CheckReady and once for the
    // click.
    EXPECT_TRUE(prompter_.AllAnswered());
  }
  // Without a configuration to ask, nothing is ready and nothing is asked.
  window_->SetConfigLink(nullptr);
  // With no configuration link, CheckReady fails; no message is queued for this call.
  EXPECT_FALSE(window_->CheckReady());
}

TEST_F(MainWindowTest, StartStopAndHardStopFollowTheWorkersStates) {
  GroupAdd("alt.binaries.test", "news.example.com", "", "");
  // False means no autostart, so only the clicks below start anything.
  window_->FinishCreate(false);
  EXPECT_FALSE(Button("ButtonPause")->isEnabled());
  // A stop request left from before would undo the Start at the workers' next cycle.
  for (TWorker* w : Workers()) {
    // Stale stopRequested and paused flags are set first, to show that Start clears them along
    // with stopped.
    w->stopRequested = true;
    w->paused = true;
  }
  Button("ButtonStart")->click();
  EXPECT_EQ(config_.updates, 1) << "the record is refilled from the configuration before a start";
  EXPECT_TRUE(All([](TWorker& w) { return !w.stopped && !w.paused && !w.stopRequested; }));
  EXPECT_TRUE(Button("ButtonPause")->isEnabled());
  // Start also sets the header worker's idle counter to kForceRescan.
  EXPECT_EQ(header_->idleCounter.load(), THeaderDownloader::kForceRescan);
  // The caption follows the states only.
  test::SpinEvents();
  EXPECT_EQ(StartCaption(), "Start");
  messages_[2]->state = kStatePaused;
  ASSERT_TRUE(SpinUntil([&] { return StartCaption() == "Stop"; }));
  EXPECT_TRUE(window_->Running());

  // First Stop: a graceful request to all, with its notice until no request is pending.
  Button("ButtonStart")->click();
  EXPECT_TRUE(All([](TWorker& w) { return w.stopRequested.load(); }));
  EXPECT_TRUE(graceful_.isVisible());
  test::SpinEvents();
  EXPECT_TRUE(graceful_.isVisible());
  // The workers take the graceful request back. The notice goes once no request is pending, but
  // the caption stays Stop because message worker 3 still reports kStatePaused.
  for (TWorker* w : Workers()) {
    w->stopRequested = false;
    w->stopped = true;
  }
  ASSERT_TRUE(SpinUntil([&] { return !graceful_.isVisible(); }));
  EXPECT_EQ(StartCaption(), "Stop") << "a worker is still busy";

  // Second Stop: both buttons off, every worker stopped; only working ones lose their socket.
  messages_[0]->state = kStateWorking;
  messages_[1]->state = kStatePaused;
  messages_[1]->paused = true;
  // A 60 s interval keeps the hard-stop timer pending, so the test can check that no socket is
  // touched before the timer fires.
  window_->TimerHardStop()->setInterval(60000);
  Button("ButtonStart")->click();
  EXPECT_FALSE(Button("ButtonStart")->isEnabled());
  EXPECT_FALSE(Button("ButtonPause")->isEnabled());
  // The second Stop sets stopped on every worker and clears paused, including on worker 2, which
  // was set paused above.
  EXPECT_TRUE(All([](TWorker& w) { return w.stopped && !w.paused; }));
  EXPECT_TRUE(window_->TimerHardStop()->isActive());
  EXPECT_FALSE(messages_[0]->socket().StopRequested()) << "no socket is touched before the timer";
  window_->TimerHardStop()->setInterval(1);
  // The timer is restarted at 1 ms so that it fires now.
  window_->TimerHardStop()->start();
  ASSERT_TRUE(SpinUntil([&] { return Button("ButtonStart")->isEnabled(); }));
  // Only message worker 1, in kStateWorking, gets a socket stop. Worker 2, paused, keeps its
  // socket, as does the header worker.
  EXPECT_TRUE(messages_[0]->socket().StopRequested());
  EXPECT_FALSE(messages_[1]->socket().StopRequested());
  EXPECT_FALSE(header_->socket().StopRequested());
  EXPECT_FALSE(Button("ButtonPause")->isEnabled()) << "Pause waits for the next Start";
  EXPECT_FALSE(window_->TimerHardStop()->isActive());

  // With every state stopped, the next tick turns the caption back to Start and Running reports
  // false.
  SetStates(kStateStopped);
  ASSERT_TRUE(SpinUntil([&] { return StartCaption() == "Start"; }));
  EXPECT_FALSE(window_->Running());
}

// Start after a stop fetches what the stop left: an article held (its file cut off) is handed
// out again; one finished is not. Posts a server out of reach left are no longer said to be left.
TEST_F(MainWindowTest, StartHandsOutAgainWhatAStopLeft) {
  GroupRecord* group = GroupAdd("alt.binaries.test", "news.example.com", "", "");
  const int32_t id = group->id;
  // Adds two overview lines with article numbers 1 and 2, fields separated by tabs: number,
  // subject, poster.
  for (int n : {1, 2}) ASSERT_NE(nullptr, GroupAddXoverLineToGroup(id, std::to_string(n) + "\tPost\tposter <p@x>"));
  while (HeaderRecord* h = GroupNextToDownload(kDownloadSequential)) HeaderMarkProcessed(h);
  // Article 1 finished and article 2 held: the two outcomes a stop can leave behind.
  ASSERT_TRUE(GroupMarkDone(id, 1));
  GroupHoldArticle(id, 2);
  // Records a connection failure so that posts are reported as left; Start must clear this.
  NotePostsLeft("Cannot connect to news.example.com:119: Connection refused");
  window_->FinishCreate(false);
  Button("ButtonStart")->click();
  EXPECT_FALSE(PostsLeft());
  // Only the held article 2 comes back; the finished article 1 does not, so the next call returns
  // null.
  HeaderRecord* again = GroupNextToDownload(kDownloadSequential);
  ASSERT_NE(nullptr, again);
  EXPECT_EQ(2, again->number);
  EXPECT_EQ(nullptr, GroupNextToDownload(kDownloadSequential));
}

TEST_F(MainWindowTest, PauseAndResumeSetAllFive) {
  GroupAdd("alt.binaries.test", "news.example.com", "", "");
  Button("ButtonStart")->click();
  QPushButton* pause = Button("ButtonPause");
  pause->click();
  EXPECT_EQ(pause->text(), "Resume");
  EXPECT_TRUE(All([](TWorker& w) { return w.paused.load(); }));
  EXPECT_TRUE(pause_.isVisible());
  EXPECT_TRUE(pause_.TimerClose()->isActive()) << "the notice hides itself later";
  pause->click();
  EXPECT_EQ(pause->text(), "Pause");
  EXPECT_TRUE(All([](TWorker& w) { return !w.paused.load(); }));
  // Pause and Resume follow the header worker's word.
  header_->paused = true;
  pause->click();
  EXPECT_EQ(pause->text(), "Pause");
  EXPECT_TRUE(All([](TWorker& w) { return !w.paused.load(); }));
}

// The "Pausing..." notice says the workers will pause: it stays while one is still at work and
// goes as soon as every panel shows a resting state, or when the pause is lifted.
TEST_F(MainWindowTest, PauseNoticeGoesOnceThePauseHasTakenEffect) {
  GroupAdd("alt.binaries.test", "news.example.com", "", "");
  window_->FinishCreate(false);
  // A day-long interval keeps the notice's own timer from hiding it during a case; only the window
  // can hide it here.
  pause_.TimerClose()->setInterval(24 * 3600 * 1000);  // only the window hides it here
  Button("ButtonStart")->click();
  QPushButton* pause = Button("ButtonPause");
  // Header worker first, then message workers 1 to 4.
  struct Case {
    const char* what;
    std::array<int, 5> states;
    bool stays;
  } cases[] = {
      {"a message worker still at its message",
       {kStatePaused, kStatePaused, kStateDisabled, kStatePaused, kStateWorking}, true},
      {"an idle worker, paused at its next cycle", {kStatePaused, kStatePaused, kStateIdle, kStatePaused, kStatePaused},
       true},
      {"the header worker still in its pass", {kStateWorking, kStatePaused, kStatePaused, kStatePaused, kStatePaused},
       true},
      {"every panel resting",
       {kStatePaused, kStatePaused, kStateDisabled, kStateDisabledForHeaders, kStateStopped}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Not running, not paused: the next tick that finds a paused or working state says "Stop".
    for (TWorker* w : Workers()) w->paused = false;
    SetStates(kStateStopped);
    ASSERT_TRUE(SpinUntil([&] { return StartCaption() == "Start" && !pause_.isVisible(); }));
    pause->click();
    ASSERT_TRUE(pause_.isVisible());
    std::vector<TWorker*> workers = Workers();
    // These states include a paused or working one, so the caption changes to Stop at the next
    // tick. That same tick has therefore judged the notice.
    for (size_t i = 0; i < workers.size(); ++i) workers[i]->state = c.states[i];
    // The tick that changed the caption has looked at these states.
    ASSERT_TRUE(SpinUntil([&] { return StartCaption() == "Stop"; }));
    // The notice stays in the first three cases, which each hold a working or idle state. The
    // fourth holds only paused, disabled, disabled-for-headers and stopped states, which all count
    // as resting.
    EXPECT_EQ(pause_.isVisible(), c.stays);
    if (c.stays) {
      // Once every state is paused, the window hides the notice on a later tick.
      SetStates(kStatePaused);
      EXPECT_TRUE(SpinUntil([&] { return !pause_.isVisible(); }));
    }
    // However the notice went, the window has also stopped its close timer.
    EXPECT_FALSE(pause_.TimerClose()->isActive());
  }
  // Lifted before it took effect: by Resume, and by a second Stop.
  SetStates(kStateWorking);
  pause->click();
  ASSERT_EQ(pause->text(), "Pause");
  pause->click();
  ASSERT_TRUE(pause_.isVisible());
  pause->click();
  EXPECT_TRUE(SpinUntil([&] { return !pause_.isVisible(); }));
  pause->click();
  ASSERT_TRUE(pause_.isVisible());
  // With a graceful stop already requested, this click on Start counts as the second Stop, which
  // must also lift the pause notice.
  for (TWorker* w : Workers()) w->stopRequested = true;
  Button("ButtonStart")->click();
  EXPECT_TRUE(SpinUntil([&] { return !pause_.isVisible(); }));
}

// Worked examples. At 100 x 100 the 7 px gap leaves 93, split 46 then 47, so the right column
// starts at 53. At 101 x 57 the widths are 47 and 47 (right at 54) and the heights 25 and 25
// (bottom at 32). At 8 x 7, 1 px of width splits 0 and 1 and no height remains.
TEST_F(MainWindowTest, PanelsTileTwoByTwoWithSevenPixelGaps) {
  struct Case {
    int w, h;
    std::array<QRect, 4> rects;
  } cases[] = {
      {100, 100, {QRect(0, 0, 46, 46), QRect(53, 0, 47, 46), QRect(0, 53, 46, 47), QRect(53, 53, 47, 47)}},
      {101, 57, {QRect(0, 0, 47, 25), QRect(54, 0, 47, 25), QRect(0, 32, 47, 25), QRect(54, 32, 47, 25)}},
      {8, 7, {QRect(0, 0, 0, 0), QRect(7, 0, 1, 0), QRect(0, 7, 0, 0), QRect(7, 7, 1, 0)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
    EXPECT_EQ(WorkerPanelRects(c.w, c.h), c.rects);
  }
  // In a shown window, each panel's geometry must match WorkerPanelRects for the current size of
  // the PanelWorkers area.
  window_->resize(900, 700);
  window_->show();
  test::SpinEvents();
  QWidget* area = window_->findChild<QWidget*>("PanelWorkers");
  const auto expected = WorkerPanelRects(area->width(), area->height());
  for (int n = 1; n <= 4; ++n) EXPECT_EQ(window_->Panel(n)->geometry(), expected[static_cast<size_t>(n - 1)]);
}

TEST_F(MainWindowTest, AltF8WritesStatisticsAndAltF10IsTheBossKeyAnywhere) {
  GroupAdd("alt.binaries.test", "news.example.com", "", "");
  int bossKeys = 0;
  bool bossKeyOn = true;
  MainWindowCommands commands;
  // Counts every boss-key call. The return value tells the window whether the key was taken, which
  // the KeyCounter part below checks.
  commands.bossKey = [&] {
    ++bossKeys;
    return bossKeyOn;
  };
  window_->SetCommands(commands);
  window_->show();
  // A separate top-level widget, used to show which shortcut works outside the main window.
  QWidget other;
  other.show();
  auto exists = [&](const char* name) { return std::filesystem::exists(StartFolder() + "/" + name); };

  // Alt+F8 belongs to the main window alone.
  QTest::keyClick(&other, Qt::Key_F8, Qt::AltModifier);
  EXPECT_FALSE(exists("stats_groups.txt"));
  // Pressed on a child button, Alt+F8 still reaches the main window, which writes both statistics
  // files to the start folder.
  QTest::keyClick(Button("ButtonConfig"), Qt::Key_F8, Qt::AltModifier);
  EXPECT_TRUE(exists("stats_groups.txt"));
  EXPECT_TRUE(exists("stats_dup.txt"));
  EXPECT_EQ(bossKeys, 0);

  // Alt+F10 counts in the other window and on a main-window button. Plain F10 does not count,
  // which gives 2.
  QTest::keyClick(&other, Qt::Key_F10, Qt::AltModifier);
  QTest::keyClick(Button("ButtonStart"), Qt::Key_F10, Qt::AltModifier);
  QTest::keyClick(Button("ButtonStart"), Qt::Key_F10);
  EXPECT_EQ(bossKeys, 2);

  // The key reaches the control only while the boss key is off.
  struct KeyCounter : QWidget {
    int f10 = 0;
    void keyPressEvent(QKeyEvent* e) override { f10 += e->key() == Qt::Key_F10; }
  } counter;
  counter.show();
  for (bool on : {true, false}) {
    bossKeyOn = on;
    const int before = counter.f10;
    QTest::keyClick(&counter, Qt::Key_F10, Qt::AltModifier);
    // When bossKey returns true the key is taken and the widget sees nothing; when it returns
    // false the widget gets one press.
    EXPECT_EQ(counter.f10 - before, on ? 0 : 1) << on;
  }
}

TEST_F(MainWindowTest, AutostartClicksStartAfterItsTimer) {
  GroupAdd("alt.binaries.test", "news.example.com", "", "");
  // The default 3 s delay is checked before it is shortened for the test.
  EXPECT_EQ(window_->TimerAutoStart()->interval(), 3000);
  window_->TimerAutoStart()->setInterval(1);
  window_->FinishCreate(true);
  // Every worker no longer stopped shows that the timer clicked Start.
  ASSERT_TRUE(SpinUntil([&] { return All([](TWorker& w) { return !w.stopped.load(); }); }));
  // The timer runs once and is not left active after it fires.
  EXPECT_FALSE(window_->TimerAutoStart()->isActive());

  // Without the switch nothing starts on its own.
  auto other = std::make_unique<TForm1>(prompter_, opener_);
  other->FinishCreate(false);
  EXPECT_FALSE(other->TimerAutoStart()->isActive());
}

TEST_F(MainWindowTest, StartupWizardOpensOnlyWithoutAServerName) {
  for (bool named : {false, true}) {
    SCOPED_TRACE(named ? "server named" : "no server");
    // A fresh window for each case, so each one's startup timer fires once with the server name
    // set just before FinishCreate.
    auto window = std::make_unique<TForm1>(prompter_, opener_);
    config_.server = named ? "news.example.com" : "";
    window->SetConfigLink(&config_);
    std::vector<std::pair<MainConfigPage, bool>> opened;
    MainWindowCommands commands;
    commands.showConfigPage = [&](MainConfigPage page, bool wizard) { opened.emplace_back(page, wizard); };
    window->SetCommands(commands);
    window->TimerStartupWizard()->setInterval(1);
    window->FinishCreate(false);
    // Once the timer is no longer active it has fired and made its decision.
    ASSERT_TRUE(SpinUntil([&] { return !window->TimerStartupWizard()->isActive(); }));
    if (named) {
      EXPECT_TRUE(opened.empty());
    } else {
      ASSERT_EQ(opened.size(), 1u);
      EXPECT_EQ(opened[0], std::make_pair(MainConfigPage::Wizard, true));
    }
  }
}

TEST_F(MainWindowTest, MenusAndButtonsOpenTheirWindows) {
  std::vector<std::string> calls;
  MainWindowCommands commands;
  commands.showConfigPage = [&](MainConfigPage page, bool wizard) {
    calls.push_back("config " + std::to_string(static_cast<int>(page)) + (wizard ? " wizard" : ""));
  };
  commands.showStatusPage = [&](MainStatusPage page) { calls.push_back("status " + std::to_string(static_cast<int>(page))); };
  commands.statusAction = [&](MainStatusAction a) { calls.push_back("action " + std::to_string(static_cast<int>(a))); };
  commands.showFilter = [&] { calls.push_back("filter"); };
  commands.showGroups = [&] { calls.push_back("groups"); };
  commands.showAbout = [&] { calls.push_back("about"); };
  commands.shrinkToTaskbar = [&] { calls.push_back("shrink"); };
  commands.post = [&] { calls.push_back("post"); };
  commands.showHeaders = [&] { calls.push_back("headers"); };

  // Build the same strings the commands record, so each table entry can be compared with the
  // single call its trigger makes.
  auto config = [](MainConfigPage p, bool wizard = false) {
    return "config " + std::to_string(static_cast<int>(p)) + (wizard ? " wizard" : "");
  };
  auto status = [](MainStatusPage p) { return "status " + std::to_string(static_cast<int>(p)); };
  auto action = [](MainStatusAction a) { return "action " + std::to_string(static_cast<int>(a)); };
  const std::vector<std::pair<const char*, std::string>> table = {
      {"MenuShrinkToTaskbar", "shrink"},
      {"MenuPost", "post"},
      {"MenuConfigurationWizard", config(MainConfigPage::Wizard, true)},
      {"MenuOperatingMode", config(MainConfigPage::Mode)},
      {"MenuServerSettings", config(MainConfigPage::Server)},
      {"MenuDownloadSettings", config(MainConfigPage::Download)},
      {"MenuThreads", config(MainConfigPage::Threads)},
      {"MenuDuplicateChecker", config(MainConfigPage::Dup)},
      {"MenuMultiPart", config(MainConfigPage::Multi)},
      {"MenuMisc", config(MainConfigPage::Misc)},
      {"MenuFilters", "filter"},
      {"MenuErrorLog", status(MainStatusPage::ErrorLog)},
      {"MenuMessageLog", status(MainStatusPage::MessageLog)},
      {"MenuReceivedFiles", status(MainStatusPage::ReceivedFiles)},
      {"MenuGeneralStatistics", status(MainStatusPage::Statistics)},
      {"MenuThreadsThroughput", status(MainStatusPage::Threads)},
      {"MenuPickChooseList", status(MainStatusPage::SelectedList)},
      {"MenuToolsWindow", status(MainStatusPage::Tools)},
      {"MenuExploreDownload", action(MainStatusAction::Explore)},
      {"MenuDebugWindows", action(MainStatusAction::Debug)},
      {"MenuViewDuplicateList", action(MainStatusAction::DupList)},
      {"MenuSortNewsgroupList", action(MainStatusAction::SortGroupList)},
      {"MenuAbout", "about"},
  };
  // Before the windows exist their entries are disabled.
  for (const auto& [name, call] : table) {
    QAction* a = window_->findChild<QAction*>(name);
    ASSERT_NE(a, nullptr) << name;
    EXPECT_FALSE(a->isEnabled()) << name;
  }
  EXPECT_FALSE(Button("ButtonConfig")->isEnabled());
  window_->SetCommands(commands);
  for (const auto& [name, call] : table) {
    calls.clear();
    QAction* a = window_->findChild<QAction*>(name);
    EXPECT_TRUE(a->isEnabled()) << name;
    // Each trigger must record exactly one call: the one paired with that entry.
    a->trigger();
    EXPECT_EQ(calls, std::vector<std::string>{call}) << name;
  }
  const std::vector<std::pair<const char*, std::string>> buttons = {
      {"ButtonConfig", config(MainConfigPage::Current)}, {"ButtonGroups", "groups"}, {"ButtonFilter", "filter"},
      {"ButtonHeaders", "headers"}};
  for (const auto& [name, call] : buttons) {
    calls.clear();
    Button(name)->click();
    EXPECT_EQ(calls, std::vector<std::string>{call}) << name;
  }
  QAction* quit = window_->findChild<QAction*>("MenuQuit");
  EXPECT_TRUE(quit->isEnabled());
  // This window was given no viewer command, so the viewer entries stay off.
  for (const char* name : {"MenuImageViewer", "MenuImageSortingTool"}) {
    EXPECT_FALSE(window_->findChild<QAction*>(name)->isEnabled()) << name;
  }

  // Help and User Manual open the manual from the start folder, the tutorial its own page.
  std::ofstream(StartFolder() + "/harlowen.html") << "<html></html>";
  std::ofstream(StartFolder() + "/harlowen_tutorial.html") << "<html></html>";
  // The Help button and the User Manual entry both open harlowen.html; the Tutorial entry opens
  // its own page.
  Button("ButtonHelp")->click();
  window_->findChild<QAction*>("MenuUserManual")->trigger();
  window_->findChild<QAction*>("MenuTutorial")->trigger();
  EXPECT_EQ(window_->findChild<QAction*>("MenuTutorial")->text(), "Tutorial (Streaming Download Mode)");
  ASSERT_EQ(opener_.opened.size(), 3u);
  EXPECT_EQ(opener_.opened[0], StartFolder() + "/harlowen.html");
  EXPECT_EQ(opener_.opened[1], StartFolder() + "/harlowen.html");
  EXPECT_EQ(opener_.opened[2], StartFolder() + "/harlowen_tutorial.html");
}

TEST_F(MainWindowTest, PopupWithoutABlockOrConnectionDoesNothing) {
  std::vector<bool> lists;
  MainWindowCommands commands;
  commands.addToList = [&](const HeaderRecord*, bool white) { lists.push_back(white); };
  commands.info = [&](const HeaderRecord*) { lists.push_back(false); };
  window_->SetCommands(commands);
  for (int n = 1; n <= 4; ++n) {
    // PreparePopup records which worker the menu is for. Info stays enabled even though the worker
    // holds no block.
    QMenu* menu = window_->PreparePopup(n);
    EXPECT_EQ(window_->WorkerUnderPopup(), n);
    EXPECT_TRUE(menu->findChild<QAction*>("PopupInfo")->isEnabled());
    // Every entry is triggered on a worker with neither a block nor a connection; the checks below
    // show that none of them acted.
    for (const char* name : {"PopupInfo", "PopupSkip", "PopupWhiteList", "PopupBlackList"}) {
      menu->findChild<QAction*>(name)->trigger();
    }
    TMsgDownloader& w = *messages_[static_cast<size_t>(n - 1)];
    EXPECT_FALSE(w.skip.load());
    EXPECT_FALSE(w.socket().StopRequested());
  }
  EXPECT_TRUE(lists.empty()) << "no worker holds a block";
  // Collects the popup's entry texts in order, skipping separators.
  const std::vector<QString> items = [&] {
    std::vector<QString> texts;
    for (QAction* a : window_->PopupMenuWorker()->actions()) {
      if (!a->isSeparator()) texts.push_back(a->text());
    }
    return texts;
  }();
  EXPECT_EQ(items, (std::vector<QString>{"View", "Info", "Skip", "White List", "Black List"}));
}

TEST_F(MainWindowTest, ViewerEntriesFollowTheViewerCommand) {
  std::vector<std::string> calls;
  MainWindowCommands commands;
  commands.statusAction = [&](MainStatusAction a) {
    calls.push_back(a == MainStatusAction::Viewer ? "viewer" : a == MainStatusAction::Glimmerd ? "glimmerd" : "other");
  };
  window_->SetCommands(commands);
  // Setting statusAction alone leaves the image viewer menu entry and each popup's View entry
  // disabled.
  EXPECT_FALSE(window_->findChild<QAction*>("MenuImageViewer")->isEnabled());
  window_->PreparePopup(1);
  EXPECT_FALSE(window_->PopupMenuWorker()->findChild<QAction*>("PopupView")->isEnabled());

  std::vector<std::string> viewed;
  // Once viewPicture is set and the commands are applied again, the viewer entries enable.
  commands.viewPicture = [&](const std::string& path) { viewed.push_back(path); };
  window_->SetCommands(commands);
  window_->findChild<QAction*>("MenuImageViewer")->trigger();
  window_->findChild<QAction*>("MenuImageSortingTool")->trigger();
  // The two menu entries go through statusAction with the Viewer and Glimmerd actions.
  EXPECT_EQ(calls, (std::vector<std::string>{"viewer", "glimmerd"}));
  for (int n = 1; n <= 4; ++n) {
    QMenu* menu = window_->PreparePopup(n);
    QAction* view = menu->findChild<QAction*>("PopupView");
    EXPECT_TRUE(view->isEnabled());
    view->trigger();
  }
  // View is enabled in each popup but does nothing, because no worker has a current picture.
  EXPECT_TRUE(viewed.empty()) << "no worker has a current picture";
}

TEST_F(MainWindowTest, PanelsShowWhatTheirWorkersSay) {
  WorkerPanel& panel = *window_->Panel(2);
  // These bytes are not valid UTF-8; the field shows them as Latin-1, so each one becomes é.
  panel.SetUrlText("Pictures \xe9t\xe9 (1/2)");
  // 140 is clamped to the bar's maximum of 100.
  panel.SetProgress(140);
  EXPECT_EQ(window_->findChild<QLineEdit*>("EditUrl2")->text(), QString::fromUtf8("Pictures \xc3\xa9t\xc3\xa9 (1/2)"));
  EXPECT_EQ(window_->findChild<QProgressBar*>("ProgressBarWorker2")->value(), 100);
  // The subject of the post in work, as the server passed it on, reads decoded.
  panel.SetUrlText("=?UTF-8?Q?Gr=C3=BC=C3=9Fe?= (1/2)");
  EXPECT_EQ(window_->findChild<QLineEdit*>("EditUrl2")->text(), QString::fromUtf8("Gr\u00fc\u00dfe (1/2)"));
  EXPECT_TRUE(window_->findChild<QLineEdit*>("EditUrl2")->isReadOnly());
}

// The status line below the panels shows a long failure whole, the reason at its end included.
TEST_F(MainWindowTest, ALongStatusLineIsShownWhole) {
  window_->resize(800, 600);
  window_->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
  auto* line = window_->findChild<TStatusLabel*>("LabelHeaderStatus");
  ASSERT_NE(nullptr, line);
  line->SetCaption("Downloading stopped: the download folder /home/someone/Harlowen/download/landscapes/ cannot be "
                   "used (Not a directory)");
  // Word-wraps the label's text inside its contents rectangle and checks that the result fits in
  // both width and height.
  auto fits = [line] {
    const QRect room = line->contentsRect();
    const QRect needed = line->fontMetrics().boundingRect(room, Qt::TextWordWrap, line->text());
    return needed.width() <= room.width() && needed.height() <= room.height();
  };
  // Polled because the label may only grow to fit after later layout passes.
  EXPECT_TRUE(SpinUntil(fits)) << line->width() << "x" << line->height();
}

// What the window last painted of `widget`, as the screen shows it.
QImage OnScreen(QWidget* widget) {
  // Grabs the window as the screen shows it and crops it to the widget's rectangle, mapped into
  // window coordinates. RGB32 makes the comparison with Drawn independent of the two images'
  // native formats.
  QWidget* window = widget->window();
  const QImage screen = window->windowHandle()->screen()->grabWindow(window->winId()).toImage();
  const QRect area(widget->mapTo(window, QPoint(0, 0)), widget->size());
  return screen.copy(area).convertToFormat(QImage::Format_RGB32);
}

// What `widget` paints now.
QImage Drawn(QWidget* widget) { return widget->grab().toImage().convertToFormat(QImage::Format_RGB32); }

// Gives a preview box a picture of its own size, red in the middle, once `begun` is set.
void GivePicture(TPreviewBox* box, const bool* begun) {
  // Until *begun is set the source returns no frame. Example: a 200 x 100 box gets a 100 x 50
  // picture with inclusive dest {50, 25, 149, 74}, centred, so the box's centre pixel (100, 50) is
  // red.
  box->SetSource([](const auto&) { return false; }, [box, begun]() -> std::shared_ptr<const PreviewFrame> {
    if (!*begun) return nullptr;
    auto frame = std::make_shared<PreviewFrame>();
    frame->controlWidth = static_cast<uint32_t>(box->width());
    frame->controlHeight = static_cast<uint32_t>(box->height());
    frame->width = frame->controlWidth / 2;
    frame->height = frame->controlHeight / 2;
    frame->dest = {frame->width / 2, frame->height / 2, frame->width / 2 + frame->width - 1,
                   frame->height / 2 + frame->height - 1};
    // One opaque red ARGB value per pixel, width times height of them.
    frame->pixels.assign(size_t{frame->width} * frame->height, 0xffff0000u);
    return frame;
  });
}

// Checks only the centre pixel, which GivePicture's centred picture always covers.
bool ShowsRed(const QImage& image) { return image.pixel(image.width() / 2, image.height() / 2) == qRgb(255, 0, 0); }

// Counts the paints a widget gets.
class PaintCounter : public QObject {
 public:
  explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
  int paints = 0;

 protected:
  // Returns false, so the paint still goes on after being counted.
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return false;
  }
};

// What the workers ask only marks their panels: nothing paints inside their calls (a progress
// bar's own repaint would paint every preview waiting in the window), and many requests paint
// with the next frame.
TEST_F(MainWindowTest, WorkersRequestsPaintWithTheNextFrame) {
  window_->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
  const bool begun = true;
  GivePicture(window_->Panel(2)->Preview(), &begun);
  window_->Panel(2)->SetPreviewVisible(true);
  test::SpinEvents();
  PaintCounter preview(window_->Panel(2)->Preview());
  auto* progress = window_->findChild<QProgressBar*>("ProgressBarWorker1");
  PaintCounter bar(progress);
  // A hundred preview repaints and progress steps arrive in one burst, with no events processed in
  // between.
  for (int percent = 1; percent <= 100; ++percent) {
    window_->Panel(2)->RepaintPreview();
    window_->Panel(1)->SetProgress(percent);
  }
  // No paint happened inside the calls; they only marked the widgets.
  EXPECT_EQ(preview.paints, 0);
  EXPECT_EQ(bar.paints, 0);
  EXPECT_TRUE(test::SpinUntil([&] { return preview.paints > 0 && bar.paints > 0 && progress->value() == 100; }));
  // The burst is painted together in a few frames, not once per call.
  EXPECT_LT(preview.paints, 10);
}

// A worker changes its panel's texts, page and progress with every article: within a frame only
// the first change is painted, and the latest texts are shown when the frame ends.
TEST_F(MainWindowTest, PanelChangesPaintOnceAFrame) {
  window_->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
  TWorkerPanel* panel = window_->Panel(1);
  auto* frame = panel->findChild<QTimer*>("TimerPanelFrame1");
  ASSERT_NE(frame, nullptr);
  // An hour-long interval keeps the frame from ending during the loop, so only the first change
  // may paint.
  frame->setInterval(std::chrono::hours(1));
  auto* url = window_->findChild<QLineEdit*>("EditUrl1");
  auto* content = window_->findChild<QLabel*>("LabelContent1");
  PaintCounter urlPaints(url);
  PaintCounter contentPaints(content);
  for (int i = 0; i <= 50; ++i) {
    panel->SetUrlText("subject " + std::to_string(i));
    panel->SetContentText("file" + std::to_string(i) + ".jpg");
    panel->SetPreviewVisible(i % 2 == 1);
    panel->SetProgress(i);
    // Events are processed after every change, so any paint the panel asked for would be counted
    // here.
    QCoreApplication::processEvents();
  }
  EXPECT_LE(urlPaints.paints, 1);
  EXPECT_LE(contentPaints.paints, 1);
  const int before = urlPaints.paints;
  // An interval of 0 with start ends the frame at once, and the latest texts and progress are then
  // painted.
  frame->setInterval(0);
  frame->start();  // the frame ends
  EXPECT_TRUE(test::SpinUntil([&] { return urlPaints.paints > before && contentPaints.paints > 0; }));
  EXPECT_EQ(url->text(), "subject 50");
  EXPECT_EQ(content->text(), "file50.jpg");
  EXPECT_EQ(window_->findChild<QProgressBar*>("ProgressBarWorker1")->value(), 50);
}

// A busy worker's next calls come as soon as a frame ends, before the window painted it. Each
// frame's page, label and progress bar reach the screen all the same: never a blank panel.
TEST_F(MainWindowTest, EveryFrameOfABusyPanelReachesTheScreen) {
  window_->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
  TWorkerPanel* panel = window_->Panel(1);
  bool begun = true;
  GivePicture(panel->Preview(), &begun);
  auto* stack = panel->findChild<QStackedWidget*>();
  auto* frame = panel->findChild<QTimer*>("TimerPanelFrame1");
  frame->setInterval(std::chrono::hours(1));
  // The articles of 4-part pictures: part 1 shows its rows, parts 2-4 the file name.
  int article = 0;
  // Steps through 4-part pictures. Part is (article - 1) % 4 + 1, so articles 1 to 4 are parts 1
  // to 4 and article 5 is part 1 again. The name number is article / 4, so article 4 reads "bench1
  // (004/004)". Only part 1 sets the content text and shows the preview.
  auto nextArticle = [&] {
    ++article;
    const int part = (article - 1) % 4 + 1;
    panel->SetUrlText("bench" + std::to_string(article / 4) + " (00" + std::to_string(part) + "/004)");
    if (part == 1) panel->SetContentText("bench" + std::to_string(article / 4) + ".jpg");
    for (int percent = 0; percent <= 100; percent += 20) {
      panel->SetPreviewVisible(part == 1);
      panel->SetProgress(percent);
    }
  };
  // When a frame ends, the next article's calls come straight away and the interval goes back to
  // an hour. The loop below takes that restored interval as the sign that the frame ended.
  QObject::connect(frame, &QTimer::timeout, panel, [&] {
    nextArticle();
    frame->setInterval(std::chrono::hours(1));
  });
  nextArticle();
  for (int frames = 0; frames < 8; ++frames) {
    frame->setInterval(0);  // ends the frame
    ASSERT_TRUE(SpinUntil([&] { return frame->interval() > 0; }));
    test::SpinEvents();
    const QImage shown = OnScreen(stack);
    // The screen must match what the panel draws now, and show red exactly when the preview page
    // is current.
    EXPECT_TRUE(shown == Drawn(stack)) << "frame " << frames << ": the screen is not what the panel shows";
    EXPECT_EQ(ShowsRed(shown), stack->currentWidget() == panel->Preview()) << "frame " << frames;
  }
  // At least 8 articles: the first one, plus one more for each frame that ended.
  EXPECT_GE(article, 8);
}

// The preview page is shown once its box has rows to paint: until then the panel keeps its label.
TEST_F(MainWindowTest, PreviewPageWaitsForTheFirstRows) {
  window_->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
  TWorkerPanel* panel = window_->Panel(2);
  // Starts false, so the box has no rows yet and the source returns no frame.
  bool begun = false;
  GivePicture(panel->Preview(), &begun);
  auto* stack = panel->findChild<QStackedWidget*>();
  auto* label = window_->findChild<QLabel*>("LabelContent2");
  panel->SetContentText("bench7.jpg");
  panel->SetPreviewVisible(true);
  panel->RepaintPreview();
  // Waits until the screen has caught up with the panel before checking that the label is still
  // shown.
  ASSERT_TRUE(SpinUntil([&] { return OnScreen(stack) == Drawn(stack); }));
  EXPECT_TRUE(label->isVisible());
  EXPECT_FALSE(ShowsRed(OnScreen(stack)));
  // Rows are available now, so the preview page replaces the label.
  begun = true;
  panel->RepaintPreview();
  EXPECT_TRUE(SpinUntil([&] { return ShowsRed(OnScreen(stack)); }));
  EXPECT_FALSE(label->isVisible());
  // The worker's next article has no rows to show: its label comes back.
  begun = false;
  panel->SetPreviewVisible(false);
  EXPECT_TRUE(SpinUntil([&] { return label->isVisible() && OnScreen(stack) == Drawn(stack); }));
  EXPECT_FALSE(ShowsRed(OnScreen(stack)));
}

// While a panel shows its text, its preview box already has the size it will be shown at: the
// worker reduces its first picture for that size.
TEST_F(MainWindowTest, HiddenPreviewBoxFollowsThePanelSize) {
  window_->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
  const bool begun = true;
  GivePicture(window_->Panel(3)->Preview(), &begun);
  // Two window sizes, to show that the hidden box follows each resize.
  for (const QSize size : {QSize(900, 700), QSize(700, 520)}) {
    window_->resize(size);
    test::SpinEvents();
    TWorkerPanel* panel = window_->Panel(3);
    panel->SetPreviewVisible(false);
    auto* stack = panel->findChild<QStackedWidget*>();
    ASSERT_NE(stack, nullptr);
    ASSERT_TRUE(SpinUntil([&] { return stack->currentWidget() != panel->Preview(); }));
    test::SpinEvents();
    // While the text page is current, the hidden preview box already has the text page's size.
    EXPECT_EQ(panel->Preview()->size(), stack->currentWidget()->size());
    const QSize hidden = panel->Preview()->size();
    panel->SetPreviewVisible(true);
    ASSERT_TRUE(SpinUntil([&] { return stack->currentWidget() == panel->Preview(); }));
    test::SpinEvents();
    // Showing the preview does not resize the box, so a picture reduced while it was hidden fits.
    EXPECT_EQ(panel->Preview()->size(), hidden) << "shown at the size it was given";
  }
}

TEST_F(MainWindowTest, CloseSetsQuitOnEveryWorkerAndSizeIsKept) {
  // Closed must be emitted once per close.
  QSignalSpy closed(window_.get(), &TForm1::Closed);
  window_->resize(700, 500);
  window_->show();
  window_->close();
  EXPECT_EQ(closed.count(), 1);
  // Closing sets quit on every one of the five workers.
  EXPECT_TRUE(All([](TWorker& w) { return w.quit.load(); }));
  // Destroying the window is what stores its size, so the profile is read only afterwards.
  window_.reset();
  ProfileKey key;
  ProfileOpen(nullptr, RegKeyName(), key, true);
  EXPECT_EQ(ProfileReadInt(key, "main_width", 0), 700);
  EXPECT_EQ(ProfileReadInt(key, "main_height", 0), 500);
  ProfileClose(key);
  // A new window starts at the stored 700 x 500.
  auto again = std::make_unique<TForm1>(prompter_, opener_);
  EXPECT_EQ(again->size(), QSize(700, 500));
}

}  // namespace
}  // namespace harlowen
