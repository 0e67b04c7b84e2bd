#pragma once
// The main window: the four message workers' panels with their previews, the header worker's
// status line, Start / Stop / Pause for the whole download and the menus that open the other
// windows. It owns no engine state: it writes the workers' control words and reads their state
// on its 100 ms timer. Window thread only.
#include <QLabel>
#include <QMainWindow>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "news/msg_downloader.h"
#include "news/window_controls.h"
#include "pictures/draw/picture_view.h"

class QAction;
class QEvent;
class QMenu;
class QProgressBar;
class QLineEdit;
class QStackedWidget;
class QTimer;

namespace Ui {
class TForm1;
}

namespace harlowen {

class ConfigFormLink;
class DesktopOpener;
class FilterFormLink;
class Prompter;
class TFormGracefulStop;
class TFormPause;
struct HeaderRecord;

// The four panels tile an area of `width` x `height` two by two with 7 pixel gaps: panels 1 and 2
// on top, 3 and 4 below; the left column and the top row take the smaller half.
std::array<QRect, 4> WorkerPanelRects(int width, int height);

// Paints a worker's picture as it arrives: opaque, fitted and centred without enlarging, the
// background alone while no picture has begun.
class TPreviewBox : public QWidget {
  Q_OBJECT

 public:
  // Runs `paint` with the picture under the decoder's lock; false when there is none.
  using Source = std::function<bool(const std::function<void(const PictureRecord&)>& paint)>;

  // The picture reduced for the box on the worker's side, as of its latest rows; null: paint
  // through Source.
  using Frame = std::function<std::shared_ptr<const PreviewFrame>()>;
  // Told the box's size whenever it changes.
  using Resized = std::function<void(QSize size)>;

  explicit TPreviewBox(QWidget* parent = nullptr);
  void SetSource(Source source, Frame frame = {}, Resized resized = {});
  // New rows arrived: painted at once, or at the end of the frame when a paint was just asked.
  void RequestRepaint();
  // A picture has begun and the box can paint some of it.
  bool HasPicture() const;
  // Paints are this far apart at least; tests may set it.
  QTimer* FrameTimer() const { return frameTimer_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  Source source_;
  Frame frame_;
  Resized resized_;
  PictureView view_;
  QTimer* frameTimer_;
  bool repaintPending_ = false;
};

// One message worker's panel: the URL field, the content label, the progress bar, the
// "(Viewer Disabled)" label and the preview box. The worker fills it through WorkerPanel.
class TWorkerPanel : public QWidget, public WorkerPanel {
  Q_OBJECT

 public:
  TWorkerPanel(int number, QWidget* parent = nullptr);

  void SetUrlText(std::string_view text) override;
  void SetContentText(std::string_view text) override;
  void SetPreviewVisible(bool visible) override;
  void SetViewerDisabledVisible(bool visible) override;
  void SetProgress(int percent) override;
  void RepaintPreview() override;

  int Number() const { return number_; }
  TPreviewBox* Preview() const { return preview_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  int number_;
  QLineEdit* url_;
  QLabel* content_;
  QProgressBar* progress_;
  // A worker may change its texts, page and progress hundreds of times a second. The first
  // change is shown at once and begins a frame; what changes within it is shown, with the
  // latest values, when it ends.
  bool Paced() const;
  void StartFrame();
  void EndFrame();
  template <typename Control>
  void SetText(Control* control, std::optional<QString>& pending, std::string_view text);
  int WantedPage() const;
  void ShowWantedPage();
  QTimer* frame_;
  std::optional<QString> pendingUrl_, pendingContent_;  // set when the frame ends
  std::optional<int> pendingProgress_;
  bool previewWanted_ = false;  // the worker's page: set when the frame ends
  QLabel* viewerDisabled_;
  TPreviewBox* preview_;
  QStackedWidget* stack_;
};

// The header worker's status line.
class TStatusLabel : public QLabel, public LabelControl {
  Q_OBJECT

 public:
  using QLabel::QLabel;
  void SetCaption(std::string_view caption) override;
};

// The five workers the window drives. They are made stopped by whoever owns them.
struct MainWindowWorkers {
  TWorker* header = nullptr;
  std::array<TMsgDownloader*, 4> messages{};
};

// Pages of the configuration window the menus open; Current keeps the page it shows.
enum class MainConfigPage { Current, Wizard, Mode, Server, Download, Threads, Dup, Multi, Misc };
// Pages of the status window.
enum class MainStatusPage { ErrorLog, MessageLog, ReceivedFiles, Statistics, Threads, SelectedList, Tools };
// The status window's button actions the Tools menu repeats.
enum class MainStatusAction { Viewer, Glimmerd, Explore, Debug, DupList, SortGroupList };

// How the window reaches the others. A command left empty leaves its menu entry and button
// disabled (the window it opens is not part of this program yet).
struct MainWindowCommands {
  // The window opens centred over the main window; `wizard` only for the wizard start page.
  std::function<void(MainConfigPage page, bool wizard)> showConfigPage;
  std::function<void(MainStatusPage page)> showStatusPage;
  std::function<void(MainStatusAction action)> statusAction;
  std::function<void()> showGroups;
  std::function<void()> showFilter;
  std::function<void()> showHeaders;
  std::function<void()> showAbout;
  // File > Post: the post window, modal.
  std::function<void()> post;
  std::function<void()> shrinkToTaskbar;
  // Alt+F10 from any window of the program; true when it took the key (the boss key is on).
  std::function<bool()> bossKey;
  // White or Black List on a worker's block: the header's texts are the dialog's to copy under
  // the group lock; OK reloads the filter window's list.
  std::function<void(const HeaderRecord* header, bool white)> addToList;
  // Info on a worker's block: the information window of its header.
  std::function<void(const HeaderRecord* header)> info;
  // A worker's current picture in the downloader's viewer; empty: no viewer (its entries stay
  // disabled, with the Tools menu's viewer entries).
  std::function<void(const std::string& path)> viewPicture;
};

class TForm1 : public QMainWindow {
  Q_OBJECT

 public:
  TForm1(Prompter& prompter, DesktopOpener& opener, QWidget* parent = nullptr);
  ~TForm1() override;  // writes "main_width" and "main_height"

  // The start-up steps after making the window, in this order. The workers get the panels, the
  // status label and the refused notice; the window writes their words from now on.
  void SetWorkers(const MainWindowWorkers& workers, RefusedConnectionNotice* refusedNotice);
  void SetNotices(TFormPause* pause, TFormGracefulStop* gracefulStop);
  void SetConfigLink(ConfigFormLink* config) { config_ = config; }
  void SetCommands(MainWindowCommands commands);
  void SetStartFolder(std::string folder) { startFolder_ = std::move(folder); }
  // Ends the create steps: with `autostart` Start is clicked 3 s later.
  void FinishCreate(bool autostart);

  // Before a start: a server name and at least one group, else the reason is shown.
  bool CheckReady();
  bool Running() const { return running_; }
  // Alt+F8.
  void DumpStatistics();

  // Timers tests may set.
  QTimer* TimerStartStopTimer() const { return timerStartStop_; }
  QTimer* TimerHardStop() const { return timerHardStop_; }
  QTimer* TimerAutoStart() const { return timerAutoStart_; }
  QTimer* TimerStartupWizard() const { return timerStartupWizard_; }

  TWorkerPanel* Panel(int n) const { return panels_[static_cast<size_t>(n - 1)]; }
  // The pop-up menu of the panels of workers 1-4; `Popup(n)` prepares it for worker n.
  QMenu* PopupMenuWorker() const { return popup_; }
  QMenu* PreparePopup(int worker);
  int WorkerUnderPopup() const { return popupWorker_; }

 signals:
  // The window was closed (File > Quit, the title bar, a signal): the program ends.
  void Closed();

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildPanels();
  void BuildMenus();
  // `available` (when given) says whether the entry's command exists; otherwise it is disabled.
  QAction* AddAction(QMenu* menu, const QString& text, const char* name, std::function<void()> fn,
                     std::function<bool()> available = {});
  void UpdateCommandStates();
  void LayoutPanels();
  void ButtonStartClick();
  void ButtonPauseClick();
  void TimerStartStopTimerTick();
  void TimerHardStopTimerTick();
  void TimerAutoStartTimerTick();
  void TimerStartupWizardTimerTick();
  void ShowConfigPage(MainConfigPage page);
  // The message worker whose panel the pop-up menu was opened on; null for none.
  TMsgDownloader* PopupWorker() const;
  void PopupSkip();
  void PopupList(bool white);
  void PopupInfo();
  void PopupView();
  template <typename Fn>
  void ForEachWorker(Fn fn);

  std::unique_ptr<Ui::TForm1> ui_;
  Prompter& prompter_;
  DesktopOpener& opener_;
  std::array<TWorkerPanel*, 4> panels_{};
  TStatusLabel* headerStatus_ = nullptr;
  MainWindowWorkers workers_;
  ConfigFormLink* config_ = nullptr;
  QPointer<TFormPause> pause_;
  QPointer<TFormGracefulStop> gracefulStop_;
  MainWindowCommands commands_;
  std::string startFolder_;
  bool running_ = false;
  bool created_ = false;

  QTimer* timerStartStop_;
  QTimer* timerHardStop_;
  QTimer* timerAutoStart_;
  QTimer* timerStartupWizard_;

  QMenu* popup_ = nullptr;
  int popupWorker_ = -1;
  // Entries and buttons whose command may arrive later: enabled in SetCommands.
  std::vector<std::pair<QAction*, std::function<bool()>>> commandActions_;
  std::vector<std::pair<QWidget*, std::function<bool()>>> commandButtons_;
};

}  // namespace harlowen
