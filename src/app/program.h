#pragma once
// The program's life: the engine's start-up, the windows in their order, the workers, and the
// shut-down that ends every thread before anything is saved. RunHarlowen is main(); tests drive
// THarlowen in-process under their own QApplication.
#include <QPointer>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "news/engine.h"
#include "ui/window_openers.h"

namespace harlowen {

class DesktopOpener;
class Prompter;
class QtUiBridge;
class TDownloadSession;
class TForm1;
class TFormConnRefused;
class TFormGracefulStop;
class TFormPause;
class TFormQuickStartHarlowen;
class TFormConfig;
class TFormDebug;
class TFormDupView;
class TFormFilter;
class TFormGrabber;
class TFormHeaders;
class TFormNewsgroups;
class TFormStatus;
class THideOnTaskbar;
class TWorkerExitList;
struct MainWindowCommands;
struct NewsWindowServices;

class THarlowen {
 public:
  // Null prompter or opener: the desktop's own.
  THarlowen(Prompter* prompter = nullptr, DesktopOpener* opener = nullptr);
  ~THarlowen();  // ShutDown() when it has not run
  THarlowen(const THarlowen&) = delete;
  THarlowen& operator=(const THarlowen&) = delete;

  // The engine's start-up (args after the program name); warnings and errors go to stderr.
  // Before the QApplication exists, so Qt never sees an option of ours.
  bool StartEngine(const std::vector<std::string>& args);
  const EngineStartResult& Started() const { return start_; }
  // With a QApplication, after StartEngine failed: the reason in one box, when a box can be shown.
  void ShowStartFailure();
  // With a QApplication, after StartEngine: its warnings (a "-regkey" name that cannot name a
  // key, a stored file that could not be read) in one box, when a box can be shown.
  void ShowStartWarnings();
  // False with -autostart on a platform that shows nothing (offscreen): nobody could answer a
  // box, so errors go to stderr only.
  bool ShowsBoxes() const;

  // With a QApplication: the bridge, the windows (main window first) and the five workers,
  // whose threads run stopped from now on. The main window is shown.
  void CreateWindows();
  TForm1* MainWindow() const { return main_.get(); }
  TFormConfig* ConfigWindow() const { return config_.get(); }
  TFormStatus* StatusWindow() const { return status_.get(); }
  TDownloadSession* Session() const { return session_.get(); }
  QtUiBridge* Bridge() const { return bridge_.get(); }
  // Workers of windows that have gone, still running (joined at shut-down).
  TWorkerExitList* ExitList() const { return exitList_.get(); }
  // The viewer, the reader, the post window and the search, as other windows open them.
  WindowOpeners Openers();
  // A new headers window on the group, deleted when closed (or at shut-down).
  TFormHeaders* OpenHeaders(int32_t groupId);
  // The headers windows open now, oldest first.
  std::vector<TFormHeaders*> HeadersWindows() const;

  // After the main window closed: every thread is told to end and joined within `bound` while
  // the bridge keeps serving them; then the windows are destroyed in reverse order, each saving
  // its settings, and dup.lst, the groups and the settings are written. Answers the exit code:
  // 0, or 1 when a save failed (said in a message box and on stderr). A thread still alive
  // after the bound is named on stderr; `stuck` then answers true and the caller must end the
  // process with _exit (its objects cannot be destroyed).
  int ShutDown(std::chrono::milliseconds bound = std::chrono::seconds(10));
  bool Stuck() const { return stuck_; }

 private:
  Prompter& prompter();
  DesktopOpener& opener();
  MainWindowCommands Commands();
  NewsWindowServices NewsServices();

  std::unique_ptr<Prompter> ownPrompter_;
  std::unique_ptr<DesktopOpener> ownOpener_;
  Prompter* prompter_;
  DesktopOpener* opener_;
  EngineStartResult start_;
  bool engineStarted_ = false;
  bool shutDown_ = false;
  bool stuck_ = false;

  std::unique_ptr<TWorkerExitList> exitList_;
  std::unique_ptr<QtUiBridge> bridge_;
  // Made in this order, destroyed in the reverse.
  std::unique_ptr<TForm1> main_;
  std::unique_ptr<THideOnTaskbar> tray_;
  std::unique_ptr<TFormConfig> config_;
  std::unique_ptr<TFormDebug> debug_;
  std::unique_ptr<TFormStatus> status_;
  std::unique_ptr<TFormFilter> filter_;
  std::unique_ptr<TFormGrabber> grabber_;
  std::unique_ptr<TFormNewsgroups> newsgroups_;
  std::unique_ptr<TFormPause> pause_;
  std::unique_ptr<TFormQuickStartHarlowen> quickStart_;  // made and kept, never shown
  std::unique_ptr<TFormGracefulStop> gracefulStop_;
  std::unique_ptr<TFormConnRefused> refused_;
  std::unique_ptr<TFormDupView> dupView_;
  std::unique_ptr<TDownloadSession> session_;
  // Hooks to windows built elsewhere, handed to the windows that open them.
  WindowOpeners openers_;
  std::vector<QPointer<TFormHeaders>> headers_;
};

// main(): start-up, the event loop under one guard, shut-down; 1 when start-up or a save failed.
// SIGTERM and SIGINT close the main window as File > Quit does, so the settings and dup.lst are
// saved; they also end any box the program waits in, from start-up to the end of shut-down.
int RunHarlowen(int argc, char** argv);

}  // namespace harlowen
