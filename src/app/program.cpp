#include "app/program.h"

#include "app/launch.h"

#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QPointer>
#include <QDialog>
#include <QSocketNotifier>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>

#include "articles/config.h"
#include "articles/dupe_database.h"
#include "articles/group_table.h"
#include "downloader/about_form.h"
#include "downloader/add_list_dialog.h"
#include "downloader/config_form.h"
#include "downloader/debug_form.h"
#include "downloader/dup_view_form.h"
#include "downloader/filter_form.h"
#include "downloader/grabber_form.h"
#include "downloader/headers_window.h"
#include "downloader/hide_on_taskbar.h"
#include "downloader/info_form.h"
#include "downloader/newsgroups_form.h"
#include "downloader/quick_start_form.h"
#include "downloader/status_form.h"
#include "downloader/main_window.h"
#include "downloader/news_window_services.h"
#include "downloader/reader_form.h"
#include "downloader/writer_form.h"
#include "downloader/xpat_form.h"
#include "downloader/window_links.h"
#include "news/download_session.h"
#include "pictures/picture_record.h"
#include "platform/settings_store.h"
#include "ui/app_icon.h"
#include "ui/desktop_opener.h"
#include "ui/form_list.h"
#include "ui/notices.h"
#include "ui/prompter.h"
#include "ui/qt_ui_bridge.h"
#include "ui/screen_keeper.h"
#include "ui/window_helpers.h"
#include "ui/window_openers.h"
#include "ui/worker_exit_list.h"
#include "viewer/viewer_form.h"

namespace harlowen {

namespace {

void Say(const std::string& text) { std::fprintf(stderr, "harlowen: %s\n", text.c_str()); }

// Ends when the worker's thread has ended (or never ran); joins it then.
bool WorkerEnded(TWorker& worker) { return worker.Terminate(std::chrono::milliseconds(0)); }

}  // namespace

THarlowen::THarlowen(Prompter* prompter, DesktopOpener* opener) : prompter_(prompter), opener_(opener) {}

THarlowen::~THarlowen() {
  if (engineStarted_ && !shutDown_ && !stuck_) ShutDown();
}

Prompter& THarlowen::prompter() {
  if (prompter_ == nullptr) {
    ownPrompter_ = std::make_unique<QtPrompter>();
    prompter_ = ownPrompter_.get();
  }
  return *prompter_;
}

DesktopOpener& THarlowen::opener() {
  if (opener_ == nullptr) {
    ownOpener_ = std::make_unique<SystemDesktopOpener>();
    opener_ = ownOpener_.get();
  }
  return *opener_;
}

bool THarlowen::StartEngine(const std::vector<std::string>& args) {
  FormListCreate();
  start_ = EngineStartUp(args);
  for (const auto& w : start_.commandLine.warnings) Say(w);
  for (const auto& w : start_.warnings) Say(w);
  if (!start_.ok) {
    Say(start_.error);
    return false;
  }
  engineStarted_ = true;
  // Pointers and dup.lst are saved while the download runs, so a kill loses little.
  EngineStartStateSaver();
  return true;
}

bool THarlowen::ShowsBoxes() const {
  if (QApplication::instance() == nullptr) return false;
  const QString platform = QGuiApplication::platformName();
  return !(start_.commandLine.autostart && (platform == "offscreen" || platform == "minimal"));
}

void THarlowen::ShowStartFailure() {
  if (!ShowsBoxes() || start_.error.empty()) return;
  prompter().Message(nullptr, MessageStyle{MessageButtons::Ok, MessageIcon::Error}, "Error", start_.error);
}

void THarlowen::ShowStartWarnings() {
  // Started from the menu, nobody reads stderr: a stored file left unread must be seen.
  std::vector<std::string> warnings = start_.commandLine.warnings;
  warnings.insert(warnings.end(), start_.warnings.begin(), start_.warnings.end());
  if (!ShowsBoxes() || warnings.empty()) return;
  std::string text;
  for (const auto& w : warnings) text += (text.empty() ? "" : "\n") + w;
  prompter().Message(nullptr, MessageStyle{MessageButtons::Ok, MessageIcon::Warning}, "Warning", text);
}

void THarlowen::CreateWindows() {
  exitList_ = std::make_unique<TWorkerExitList>();
  bridge_ = std::make_unique<QtUiBridge>();
  // Every window without one of its own takes the program's icon.
  QApplication::setWindowIcon(ApplicationIcon());
  // The worker previews are decoded to 256 colours on a screen that shows no more.
  SetPaletteDisplay(IsLowColourScreen(nullptr));
  KeepWindowsOnScreen(QCoreApplication::instance());
  // On a fresh settings file each window stores its defaults as it is made: written once, at
  // the end, the window thread waits for the disk once.
  SettingsBatch storeOnce;

  // Main window first; the newsgroup window takes the configuration and the group-list dialog,
  // so it follows them.
  main_ = std::make_unique<TForm1>(prompter(), opener());
  main_->SetStartFolder(start_.startFolder);
  tray_ = std::make_unique<THideOnTaskbar>(std::make_unique<QtTrayIcon>(), prompter(), main_.get(), main_->windowIcon());
  config_ = std::make_unique<TFormConfig>(prompter(), opener());
  debug_ = std::make_unique<TFormDebug>();
  status_ = std::make_unique<TFormStatus>(nullptr, prompter(), opener());
  filter_ = std::make_unique<TFormFilter>(nullptr, prompter());
  WorkerServices services;
  services.bridge = bridge_.get();
  services.status = status_.get();
  services.debugLog = debug_.get();
  grabber_ = std::make_unique<TFormGrabber>(*bridge_, services, *config_);
  debug_->SetGroupListLog(grabber_.get());
  newsgroups_ = std::make_unique<TFormNewsgroups>(prompter(), *config_, grabber_.get());
  pause_ = std::make_unique<TFormPause>(main_.get());
  quickStart_ = std::make_unique<TFormQuickStartHarlowen>();
  gracefulStop_ = std::make_unique<TFormGracefulStop>(main_.get());
  refused_ = std::make_unique<TFormConnRefused>(main_.get());
  refused_->SetStatusWindow(status_.get());
  dupView_ = std::make_unique<TFormDupView>(nullptr, prompter(), DupeDatabase());

  StatusFormLinks links;
  links.config = config_.get();
  links.filter = filter_.get();
  links.mainWindow = main_.get();
  links.debugWindow = debug_.get();
  links.dupListWindow = dupView_.get();
  openers_ = Openers();
  links.openers = openers_;
  links.openers.info = [this](const HeaderRecord* header) { ShowHeaderInfo(status_.get(), header); };
  status_->SetLinks(links);
  newsgroups_->SetHeadersOpener([this](int32_t groupId) { OpenHeaders(groupId); });

  // The workers report to the status and debug windows, which exist now.
  session_ = std::make_unique<TDownloadSession>(services);
  MainWindowWorkers workers;
  workers.header = &session_->header();
  for (int n = 1; n <= TDownloadSession::kMessageWorkers; ++n) workers.messages[static_cast<size_t>(n - 1)] = &session_->messageWorker(n);
  main_->SetWorkers(workers, refused_.get());
  main_->SetNotices(pause_.get(), gracefulStop_.get());
  main_->SetConfigLink(config_.get());
  main_->SetCommands(Commands());
  // Stopped, they take no work before Start.
  session_->header().Start();
  for (int n = 1; n <= TDownloadSession::kMessageWorkers; ++n) session_->messageWorker(n).Start();
  main_->FinishCreate(start_.commandLine.autostart);
  main_->show();
}

NewsWindowServices THarlowen::NewsServices() {
  NewsWindowServices s;
  s.bridge = bridge_.get();
  s.workers.bridge = bridge_.get();
  s.workers.status = status_.get();
  s.workers.debugLog = debug_.get();
  s.exitList = exitList_.get();
  s.refusedNotice = refused_.get();
  return s;
}

WindowOpeners THarlowen::Openers() {
  WindowOpeners o;
  o.viewer = [this](int modeFlags, const std::string& subKey, const WindowOpeners::SubjectByContents& lookup,
                    const std::string& path) {
    return OpenViewerWindow(ViewerContext{bridge_.get(), &prompter(), &opener()}, modeFlags, subKey, lookup, path);
  };
  o.read = [this](const HeaderRecord* header) {
    // Destroyed when closed; the main window closes it before the program ends.
    auto* reader = new TFormIReader(NewsServices(), prompter());
    reader->Open(header);
    reader->show();
  };
  o.post = [this](int groupId) {
    TFormWriter writer(NewsServices(), prompter());
    writer.SelectNewsgroup(groupId);
    CenterForm(main_.get(), &writer);
    prompter().Exec(writer);
  };
  o.search = [this] {
    auto* search = new TFormXPat(NewsServices());
    CenterForm(status_.get(), search);
    search->show();
  };
  return o;
}

MainWindowCommands THarlowen::Commands() {
  MainWindowCommands c;
  c.showConfigPage = [this](MainConfigPage page, bool wizard) {
    static const std::pair<MainConfigPage, ConfigPage> pages[] = {
        {MainConfigPage::Wizard, ConfigPage::StartWizard}, {MainConfigPage::Mode, ConfigPage::Mode},
        {MainConfigPage::Server, ConfigPage::Server},      {MainConfigPage::Download, ConfigPage::Download},
        {MainConfigPage::Threads, ConfigPage::Threads},    {MainConfigPage::Dup, ConfigPage::Dup},
        {MainConfigPage::Multi, ConfigPage::Multi},        {MainConfigPage::Misc, ConfigPage::Misc},
    };
    CenterForm(main_.get(), config_.get());
    std::optional<ConfigPage> target;
    for (const auto& [from, to] : pages) {
      if (from == page) target = to;
    }
    if (wizard) target = ConfigPage::StartWizard;
    config_->PrepareToShow(target);
    config_->show();
    config_->raise();
    config_->activateWindow();
  };
  c.showStatusPage = [this](MainStatusPage page) {
    static const std::pair<MainStatusPage, TFormStatus::Page> pages[] = {
        {MainStatusPage::ErrorLog, TFormStatus::kPageErrors},
        {MainStatusPage::MessageLog, TFormStatus::kPageLog},
        {MainStatusPage::ReceivedFiles, TFormStatus::kPageReceived},
        {MainStatusPage::Statistics, TFormStatus::kPageStatistics},
        {MainStatusPage::Threads, TFormStatus::kPageThreads},
        {MainStatusPage::SelectedList, TFormStatus::kPageSelected},
        {MainStatusPage::Tools, TFormStatus::kPageTools},
    };
    CenterForm(main_.get(), status_.get());
    for (const auto& [from, to] : pages) {
      if (from == page) status_->ShowPage(to);
    }
    status_->show();
    status_->raise();
    status_->activateWindow();
  };
  c.statusAction = [this](MainStatusAction action) {
    switch (action) {
      case MainStatusAction::Viewer: status_->ButtonViewerClick(); break;
      case MainStatusAction::Glimmerd: status_->ButtonGlimmerdClick(); break;
      case MainStatusAction::Explore: status_->ButtonExploreClick(); break;
      case MainStatusAction::Debug: status_->ButtonDebugClick(); break;
      case MainStatusAction::DupList: status_->ButtonDupListClick(); break;
      case MainStatusAction::SortGroupList: status_->ButtonSortGroupListClick(); break;
    }
  };
  c.showGroups = [this] {
    CenterForm(main_.get(), newsgroups_.get());
    newsgroups_->show();
    newsgroups_->raise();
    newsgroups_->activateWindow();
  };
  c.shrinkToTaskbar = [this] { tray_->ShrinkToTaskbar(); };
  c.bossKey = [this] { return tray_->BossKey(); };
  c.showFilter = [this] {
    CenterForm(main_.get(), filter_.get());
    filter_->show();
    filter_->raise();
    filter_->activateWindow();
  };
  c.showAbout = [this] {
    TFormAboutHarlowen about(main_.get());
    CenterForm(main_.get(), &about);
    prompter().Exec(about);
  };
  // No group chosen: the first stays.
  c.post = [this] { openers_.post(-1); };
  c.viewPicture = [this](const std::string& path) {
    openers_.viewer(kViewerModeDownloader, kViewerDownloaderSubKey, &DupeFindSubjectByContents, path);
  };
  c.addToList = [this](const HeaderRecord* header, bool white) {
    OpenAddToList(main_.get(), prompter(), header, white, filter_.get());
  };
  c.showHeaders = [this] { OpenHeaders(GroupFirstId()); };
  c.info = [this](const HeaderRecord* header) { ShowHeaderInfo(main_.get(), header); };
  return c;
}

TFormHeaders* THarlowen::OpenHeaders(int32_t groupId) {
  HeadersWindowLinks links;
  links.filter = filter_.get();
  links.openers = openers_;
  links.startFolder = start_.startFolder;
  auto* window = new TFormHeaders(prompter(), opener(), std::move(links));
  window->setAttribute(Qt::WA_DeleteOnClose);
  window->ShowGroup(groupId);
  window->show();
  std::erase_if(headers_, [](const QPointer<TFormHeaders>& w) { return w.isNull(); });
  headers_.emplace_back(window);
  return window;
}

std::vector<TFormHeaders*> THarlowen::HeadersWindows() const {
  std::vector<TFormHeaders*> windows;
  for (const auto& w : headers_) {
    if (!w.isNull()) windows.push_back(w.data());
  }
  return windows;
}

int THarlowen::ShutDown(std::chrono::milliseconds bound) {
  if (shutDown_) return 0;
  shutDown_ = true;
  int code = 0;
  const auto deadline = std::chrono::steady_clock::now() + bound;
  // Readers and searches still open hand their workers to the exit list as they close.
  FormListCloseAll(FormList());
  if (session_) {
    std::vector<TWorker*> workers{&session_->header()};
    for (int n = 1; n <= TDownloadSession::kMessageWorkers; ++n) workers.push_back(&session_->messageWorker(n));
    for (TWorker* w : workers) {
      w->quit = true;
      w->stopped = true;
      w->Terminate(std::chrono::milliseconds(0));  // asks; the join follows
    }
    // The group-list worker ends the same way, its window's queued work served meanwhile.
    if (grabber_) grabber_->Shutdown();
    auto allEnded = [&] {
      bool ended = true;
      for (TWorker* w : workers) ended = WorkerEnded(*w) && ended;
      return ended;
    };
    // A worker waiting in a Call to the window is served meanwhile, so its join cannot hang.
    const bool ended = bridge_ ? bridge_->WaitDraining(allEnded, bound) : allEnded();
    if (!ended) {
      for (int i = 0; i < static_cast<int>(workers.size()); ++i) {
        if (!WorkerEnded(*workers[static_cast<size_t>(i)])) {
          Say(std::string(i == 0 ? "the header worker" : "message worker " + std::to_string(i)) +
              " did not end in time");
        }
      }
      stuck_ = true;
    }
  }
  if (exitList_) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (!exitList_->JoinAll(bridge_.get(), std::max(std::chrono::milliseconds(100), left))) {
      Say(std::to_string(exitList_->Count()) + " reader, post or search thread(s) did not end in time");
      stuck_ = true;
    }
  }
  // The windows store their places as they go, each in the same file: written once, at the end.
  std::optional<SettingsBatch> storeOnce(std::in_place);
  // Open viewers save their settings and end their scans while the bridge still serves them.
  std::vector<QPointer<TFormViewer>> viewers;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (auto* viewer = qobject_cast<TFormViewer*>(w)) viewers.emplace_back(viewer);
  }
  for (auto& viewer : viewers) delete viewer.data();
  if (bridge_) bridge_->ShutDown();
  // Closed readers and searches are destroyed now, before the windows they report to.
  if (QCoreApplication::instance() != nullptr) QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

  // Every window saves its settings as it goes, the last made first.
  for (auto& w : headers_) delete w.data();
  headers_.clear();
  dupView_.reset();
  refused_.reset();
  gracefulStop_.reset();
  quickStart_.reset();
  pause_.reset();
  newsgroups_.reset();
  grabber_.reset();
  filter_.reset();
  status_.reset();
  debug_.reset();
  config_.reset();
  tray_.reset();
  main_.reset();
  storeOnce.reset();
  if (!stuck_) session_.reset();

  EngineShutDownOptions options;
  const auto left = deadline - std::chrono::steady_clock::now();
  options.threadBound = std::max(std::chrono::milliseconds(100),
                                 std::chrono::duration_cast<std::chrono::milliseconds>(left));
  EngineShutDownResult down = EngineShutDown(options);
  if (!down.ok) {
    std::string text;
    for (const auto& f : down.failures) {
      Say(f);
      text += f + "\n";
    }
    if (ShowsBoxes()) prompter().Message(nullptr, MessageStyle{MessageButtons::Ok, MessageIcon::Error}, "Error", text);
    code = 1;
  }
  return code;
}

namespace {

int gSignalPipe[2] = {-1, -1};
bool gTermRequested = false;  // the window thread's own

void OnTermSignal(int) {
  const char byte = 1;
  // Nothing else is safe here; a full pipe already holds a request.
  [[maybe_unused]] ssize_t n = write(gSignalPipe[1], &byte, 1);
}

// Before anything can wait: a signal that came while a box was open must still end the program.
void InstallTermSignals() {
  if (pipe2(gSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  struct sigaction action {};
  action.sa_handler = OnTermSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
}

// Ends whatever the window thread waits in: each open box, then the main window as Quit does
// (or the loop, before the main window exists).
void EndOnTermSignal(THarlowen& program) {
  gTermRequested = true;
  for (int guard = 0; guard < 16; ++guard) {
    QWidget* box = QApplication::activeModalWidget();
    if (box == nullptr) break;
    if (auto* dialog = qobject_cast<QDialog*>(box)) {
      dialog->reject();
    } else {
      box->close();
    }
  }
  if (program.MainWindow() != nullptr) {
    program.MainWindow()->close();
  } else {
    QCoreApplication::quit();
  }
}

// Escaping exceptions stop at the loop: shown, then the program shuts down.
class THarlowenApplication : public QApplication {
 public:
  using QApplication::QApplication;
  bool notify(QObject* receiver, QEvent* event) override {
    try {
      return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
      Report(e.what());
    } catch (...) {
      Report("unknown exception");
    }
    return false;
  }
  void Report(const std::string& what) {
    Say(what);
    if (prompter != nullptr) prompter->Message(nullptr, MessageStyle{MessageButtons::Ok, MessageIcon::Error}, "Error", what);
    exit(0);
  }
  Prompter* prompter = nullptr;
};

}  // namespace

int RunHarlowen(int argc, char** argv) {
  if (const std::optional<int> code = LaunchStep(argc, argv)) return *code;
  InstallTermSignals();
  THarlowen program;
  std::unique_ptr<THarlowenApplication> app;
  std::unique_ptr<QSocketNotifier> notifier;
  int code = 0;
  try {
    const bool started = program.StartEngine(std::vector<std::string>(argv + 1, argv + argc));
    // The reason is on stderr already; a box only where one can be seen.
    if (!started && program.Started().commandLine.autostart) return 1;
    app = std::make_unique<THarlowenApplication>(argc, argv);
    app->setQuitOnLastWindowClosed(false);
    app->setApplicationName("harlowen");
    // Matches the windows to the menu entry harlowen.desktop and its icon.
    QGuiApplication::setDesktopFileName("harlowen");
    // Boxes shown before the windows are made (a refused start) carry it too.
    QApplication::setWindowIcon(ApplicationIcon());
    if (gSignalPipe[0] >= 0) {
      notifier = std::make_unique<QSocketNotifier>(gSignalPipe[0], QSocketNotifier::Read);
      QObject::connect(notifier.get(), &QSocketNotifier::activated, [&program] {
        char buffer[16];
        while (read(gSignalPipe[0], buffer, sizeof buffer) > 0) {
        }
        EndOnTermSignal(program);
      });
    }
    if (!started) {
      program.ShowStartFailure();
      return 1;
    }
    program.ShowStartWarnings();
    QtPrompter prompter;
    if (program.ShowsBoxes()) app->prompter = &prompter;
    program.CreateWindows();
    QObject::connect(program.MainWindow(), &TForm1::Closed, app.get(), &QCoreApplication::quit);
    if (gTermRequested) {
      program.MainWindow()->close();  // the signal came while a box was open
    } else {
      app->exec();
    }
    app->prompter = nullptr;
  } catch (const std::exception& e) {
    Say(e.what());
    if (program.ShowsBoxes()) QtPrompter().Message(nullptr, MessageStyle{MessageButtons::Ok, MessageIcon::Error}, "Error", e.what());
  } catch (...) {
    Say("unknown exception");
  }
  code = program.ShutDown();
  if (program.Stuck()) {
    std::fflush(nullptr);
    _exit(code);
  }
  return code;
}

}  // namespace harlowen
