/*
 * Builds the main window, which holds four worker panels in a 2x2 grid, the menu bar, the command
 * buttons and a worker context menu. Each panel shows its worker's URL, a status text and a
 * progress bar, or a preview of the picture that worker decodes. Panels pace their painting with
 * single-shot frame timers: a change that arrives while a frame is open is stored and applied when
 * the frame ends. Menu entries and buttons tied to a command callback are enabled only while that
 * callback is set. Start, stop and pause work through flags on each worker, and a 100 ms timer
 * polls the workers' states to switch the Start/Stop caption and hide the notices. FinishCreate
 * starts the polling timers and marks the window as created, which the startup wizard check waits
 * for.
 */
#include "downloader/main_window.h"

#include <algorithm>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QProgressBar>
#include <QStackedWidget>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include "articles/config.h"
#include "articles/dupe_database.h"
#include "platform/file_utils.h"
#include "articles/group_table.h"
#include "downloader/window_links.h"
#include "news/download_session.h"
#include "news/header_downloader.h"
#include "news/jpeg_preview.h"
#include "platform/settings_store.h"
#include "ui/app_icon.h"
#include "ui/desktop_opener.h"
#include "ui/form_list.h"
#include "ui/notices.h"
#include "ui/text_conversions.h"
#include "ui/window_helpers.h"
#include "ui_main_window.h"

namespace harlowen {

namespace {

// Pixels left between the panels, both across and down, in WorkerPanelRects.
constexpr int kPanelGap = 7;
// A preview is painted at most this often: once a frame.
constexpr int kPreviewFrameMs = 16;
// A panel's texts and progress bar: read, not watched, so painted less often.
constexpr int kPanelFrameMs = 50;

// Poll interval of the timer that reads the worker states and keeps running_ and the Start/Stop
// caption in step with them.
constexpr int kStartStopMs = 100;
// The Stop button's second press: working sockets are closed this long after it, while the
// window goes on serving the workers' calls.
constexpr int kHardStopMs = 1500;
// After FinishCreate(true), Start is pressed once after this delay.
constexpr int kAutoStartMs = 3000;
// The wizard check repeats at this interval until the window is created and has a config.
constexpr int kStartupWizardMs = 1000;

// Paused counts as busy, so the button keeps reading Stop while the workers are paused.
bool Busy(const TWorker* w) {
  const int state = w->state.load();
  return state == kStateWorking || state == kStatePaused;
}

// Shows a resting state ("(paused)", "(stopped)", "(disabled)"): a pause has reached it, or has
// nothing to stop there. An idle worker shows "(paused)" only at its next cycle.
bool AtRest(const TWorker* w) {
  const int state = w->state.load();
  // Any state other than these three counts as at rest.
  return state != kStateWorking && state != kStateIdle && state != kStateWaitingForConnection;
}

}  // namespace

// Splits the area into top-left, top-right, bottom-left and bottom-right rects. Any odd pixel goes
// to the right column or bottom row. For example, width 208 and height 107 give left 100 and right
// 101 wide, with the right column starting at x 107; they also give top 50 and bottom 50 high,
// with the bottom row starting at y 57.
std::array<QRect, 4> WorkerPanelRects(int width, int height) {
  const int leftWidth = (width - kPanelGap) / 2;
  const int rightWidth = width - kPanelGap - leftWidth;
  const int topHeight = (height - kPanelGap) / 2;
  const int bottomHeight = height - kPanelGap - topHeight;
  const int right = leftWidth + kPanelGap;
  const int bottom = topHeight + kPanelGap;
  return {QRect(0, 0, leftWidth, topHeight), QRect(right, 0, rightWidth, topHeight),
          QRect(0, bottom, leftWidth, bottomHeight), QRect(right, bottom, rightWidth, bottomHeight)};
}

// --- TPreviewBox

TPreviewBox::TPreviewBox(QWidget* parent) : QWidget(parent), frameTimer_(new QTimer(this)) {
  // Qt does not erase the box before paintEvent, so the paint paths below are what fill it.
  setAttribute(Qt::WA_OpaquePaintEvent);
  view_.flags = kPreviewDrawFlags;
  frameTimer_->setObjectName("TimerPreviewFrame");
  frameTimer_->setInterval(kPreviewFrameMs);
  frameTimer_->setSingleShot(true);
  // After a repaint, further requests within 16 ms only set repaintPending_. At the timeout, one
  // update runs and the timer restarts, so a steady stream gives at most one update per frame. A
  // frame with no request lets the timer stop, and the next request then paints at once.
  connect(frameTimer_, &QTimer::timeout, this, [this] {
    if (!repaintPending_) return;
    repaintPending_ = false;
    update();
    frameTimer_->start();
  });
}

void TPreviewBox::SetSource(Source source, Frame frame, Resized resized) {
  source_ = std::move(source);
  frame_ = std::move(frame);
  resized_ = std::move(resized);
  // The worker learns the box's current size right away, not only at its next resize.
  if (resized_) resized_(size());
}

bool TPreviewBox::HasPicture() const {
  // Calls the source with a painter that does nothing, only to learn whether a record exists to
  // draw.
  return (frame_ && frame_() != nullptr) || (source_ && source_([](const PictureRecord&) {}));
}

void TPreviewBox::RequestRepaint() {
  if (frameTimer_->isActive()) {
    repaintPending_ = true;
    return;
  }
  // Paints now and opens a frame: requests before the timer ends are merged into one update.
  update();
  frameTimer_->start();
}

void TPreviewBox::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Each resize passes the new size to the worker, which reduces its frames for it.
  if (resized_) resized_(size());
}

void TPreviewBox::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  view_.background = palette().color(QPalette::Window);
  // The worker's reduced frame when it fits this size; the record itself (under the decoder's
  // lock) otherwise, as after a resize.
  if (frame_ && PaintPreviewFrame(painter, size(), view_.background, frame_())) return;
  const bool drawn = source_ && source_([&](const PictureRecord& record) {
    PaintPictureView(painter, size(), view_, &record);
  });
  // With neither a fitting frame nor a record, the box is cleared to the window color.
  if (!drawn) ClearPictureView(painter, size(), view_.background);
}

// --- TWorkerPanel

TWorkerPanel::TWorkerPanel(int number, QWidget* parent) : QWidget(parent), number_(number) {
  // The object names carry the panel number 1 to 4. BuildPanels finds the content label and
  // progress bar by these names.
  const QString n = QString::number(number);
  setObjectName("PanelWorker" + n);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);

  url_ = new QLineEdit(this);
  url_->setObjectName("EditUrl" + n);
  url_->setReadOnly(true);
  layout->addWidget(url_);

  stack_ = new QStackedWidget(this);
  auto* textPage = new QFrame(stack_);
  textPage->setFrameShape(QFrame::StyledPanel);
  auto* textLayout = new QVBoxLayout(textPage);
  content_ = new QLabel(textPage);
  content_->setObjectName("LabelContent" + n);
  content_->setAlignment(Qt::AlignCenter);
  content_->setWordWrap(true);
  progress_ = new QProgressBar(textPage);
  progress_->setObjectName("ProgressBarWorker" + n);
  progress_->setRange(0, 100);
  progress_->setValue(0);
  progress_->setTextVisible(false);
  frame_ = new QTimer(this);
  frame_->setObjectName("TimerPanelFrame" + n);
  frame_->setInterval(kPanelFrameMs);
  frame_->setSingleShot(true);
  connect(frame_, &QTimer::timeout, this, &TWorkerPanel::EndFrame);
  textLayout->addStretch(1);
  textLayout->addWidget(content_);
  textLayout->addWidget(progress_);
  textLayout->addStretch(1);
  preview_ = new TPreviewBox(stack_);
  preview_->setObjectName("PaintBoxImage" + n);
  stack_->addWidget(textPage);
  stack_->addWidget(preview_);
  layout->addWidget(stack_, 1);
  // See eventFilter: the preview box is sized even while the text page is shown.
  stack_->installEventFilter(this);

  viewerDisabled_ = new QLabel(tr("(Viewer Disabled)"), this);
  viewerDisabled_->setObjectName("LabelViewerDisabled" + n);
  viewerDisabled_->setAlignment(Qt::AlignCenter);
  // Stays hidden until SetViewerDisabledVisible(true).
  viewerDisabled_->hide();
  layout->addWidget(viewerDisabled_);
}

bool TWorkerPanel::eventFilter(QObject* watched, QEvent* event) {
  // The stack sizes only the page it shows: the preview box takes the size it will be shown at
  // now, so that its worker reduces the first picture for it.
  if (watched == stack_ && event->type() == QEvent::Resize && stack_->currentWidget() != preview_)
    preview_->resize(stack_->contentsRect().size());
  return QWidget::eventFilter(watched, event);
}

// A visible panel whose frame timer is running holds its changes in the pending fields until
// EndFrame.
bool TWorkerPanel::Paced() const { return isVisible() && frame_->isActive(); }

void TWorkerPanel::StartFrame() {
  if (isVisible()) frame_->start();  // painted whole when shown
}

// Nothing is held from painting: a widget whose updates were off when its paint came would
// leave its area blank. What changes within a frame is kept here and set when it ends.
void TWorkerPanel::EndFrame() {
  bool changed = false;
  // Compares each value with the control's text, so only a real change counts. A change reopens
  // the frame, so a burst that follows is paced too. If nothing changed, the timer stays stopped
  // and the next change is applied at once.
  auto apply = [&changed](auto* control, std::optional<QString>& pending) {
    if (!pending) return;
    if (control->text() != *pending) {
      control->setText(*pending);
      changed = true;
    }
    pending.reset();
  };
  apply(url_, pendingUrl_);
  apply(content_, pendingContent_);
  if (pendingProgress_) {
    if (progress_->value() != *pendingProgress_) {
      SetProgressValue(progress_, *pendingProgress_);
      changed = true;
    }
    pendingProgress_.reset();
  }
  // ShowWantedPage defers while paced, so the page choice is settled here.
  if (const int page = WantedPage(); stack_->currentIndex() != page) {
    stack_->setCurrentIndex(page);
    changed = true;
  }
  if (changed) frame_->start();
}

// Example for one 50 ms frame: text A opens the frame and is set at once, B and C come while paced
// and are stored, and EndFrame sets C.
template <typename Control>
void TWorkerPanel::SetText(Control* control, std::optional<QString>& pending, std::string_view text) {
  // The subject of the post in work among them, as a server passed it on.
  QString shown = HeaderToText(text);
  // Laid out and painted with the frame's end: the latest text of those given meanwhile.
  if (Paced()) {
    pending = std::move(shown);
    return;
  }
  // An older pending value is dropped so that EndFrame does not overwrite this newer one.
  pending.reset();
  // An equal text opens no frame.
  if (control->text() == shown) return;  // it would be laid out and painted again
  StartFrame();
  control->setText(shown);
}

// The preview page only once the box has something to paint: until its first rows are
// decoded, the label and progress bar stay.
int TWorkerPanel::WantedPage() const { return previewWanted_ && preview_->HasPicture() ? 1 : 0; }

void TWorkerPanel::ShowWantedPage() {
  if (Paced()) return;  // the frame's end shows it
  const int page = WantedPage();
  if (stack_->currentIndex() == page) return;
  StartFrame();
  stack_->setCurrentIndex(page);
}

void TWorkerPanel::SetUrlText(std::string_view text) { SetText(url_, pendingUrl_, text); }
void TWorkerPanel::SetContentText(std::string_view text) { SetText(content_, pendingContent_, text); }
void TWorkerPanel::SetPreviewVisible(bool visible) {
  previewWanted_ = visible;
  ShowWantedPage();
}
void TWorkerPanel::SetViewerDisabledVisible(bool visible) { viewerDisabled_->setVisible(visible); }
void TWorkerPanel::SetProgress(int percent) {
  // Out-of-range values are pinned: -5 shows as 0 and 130 as 100.
  const int value = std::clamp(percent, 0, 100);
  if (Paced()) {
    pendingProgress_ = value;
    return;
  }
  pendingProgress_.reset();
  // An equal value opens no frame.
  if (progress_->value() == value) return;
  StartFrame();
  SetProgressValue(progress_, value);
}
void TWorkerPanel::RepaintPreview() {
  preview_->RequestRepaint();
  // A repaint may bring the first decoded picture, so the page switches once HasPicture turns
  // true.
  if (previewWanted_ && stack_->currentWidget() != preview_) ShowWantedPage();
}

// The tooltip is cleared for one-line captions, so a previous failure's tooltip does not linger.
void TStatusLabel::SetCaption(std::string_view caption) {
  setText(BytesToText(caption));
  // A failure's second line (what to do about it) may be wider than the window: whole on hover.
  setToolTip(caption.find('\n') != std::string_view::npos ? text() : QString());
}

// --- TForm1

TForm1::TForm1(Prompter& prompter, DesktopOpener& opener, QWidget* parent)
    : QMainWindow(parent), ui_(std::make_unique<Ui::TForm1>()), prompter_(prompter), opener_(opener) {
  ui_->setupUi(this);
  setWindowIcon(ApplicationIcon());
  headerStatus_ = new TStatusLabel(ui_->HeaderStatusHolder);
  headerStatus_->setObjectName("LabelHeaderStatus");
  // A long failure (a folder's path, then the reason) takes a second line rather than lose its end.
  headerStatus_->setWordWrap(true);
  ui_->HeaderStatusLayout->addWidget(headerStatus_);
  BuildPanels();
  BuildMenus();

  connect(ui_->ButtonStart, &QPushButton::clicked, this, &TForm1::ButtonStartClick);
  connect(ui_->ButtonPause, &QPushButton::clicked, this, &TForm1::ButtonPauseClick);
  connect(ui_->ButtonConfig, &QPushButton::clicked, this, [this] { ShowConfigPage(MainConfigPage::Current); });
  connect(ui_->ButtonGroups, &QPushButton::clicked, this, [this] {
    if (commands_.showGroups) commands_.showGroups();
  });
  connect(ui_->ButtonFilter, &QPushButton::clicked, this, [this] {
    if (commands_.showFilter) commands_.showFilter();
  });
  connect(ui_->ButtonHeaders, &QPushButton::clicked, this, [this] {
    if (commands_.showHeaders) commands_.showHeaders();
  });
  connect(ui_->ButtonHelp, &QPushButton::clicked, this,
          [this] { ViewDocumentation(prompter_, opener_, this, "harlowen", startFolder_, false); });
  // UpdateCommandStates enables each listed button only while its callback is set. Help and the
  // Start/Pause buttons are not listed.
  commandButtons_ = {
      {ui_->ButtonConfig, [this] { return bool(commands_.showConfigPage); }},
      {ui_->ButtonGroups, [this] { return bool(commands_.showGroups); }},
      {ui_->ButtonFilter, [this] { return bool(commands_.showFilter); }},
      {ui_->ButtonHeaders, [this] { return bool(commands_.showHeaders); }},
  };

  // Each timer is owned by the window and calls its handler on timeout.
  auto makeTimer = [this](const char* name, int ms, bool singleShot, void (TForm1::*handler)()) {
    auto* timer = new QTimer(this);
    timer->setObjectName(name);
    timer->setInterval(ms);
    timer->setSingleShot(singleShot);
    connect(timer, &QTimer::timeout, this, handler);
    return timer;
  };
  timerStartStop_ = makeTimer("TimerStartStopTimer", kStartStopMs, false, &TForm1::TimerStartStopTimerTick);
  timerHardStop_ = makeTimer("TimerHardStop", kHardStopMs, true, &TForm1::TimerHardStopTimerTick);
  timerAutoStart_ = makeTimer("TimerAutoStart", kAutoStartMs, true, &TForm1::TimerAutoStartTimerTick);
  timerStartupWizard_ = makeTimer("TimerStartupWizard", kStartupWizardMs, false, &TForm1::TimerStartupWizardTimerTick);

  // Pause stays disabled until Start goes through CheckReady.
  ui_->ButtonPause->setEnabled(false);
  // Documentation lookups and statistics dumps resolve against this relative folder, which is the
  // current directory.
  startFolder_ = "./";

  // Alt+F8 and Alt+F10 reach the window whichever control (or window) has the focus.
  qApp->installEventFilter(this);

  // The size saved by the destructor is read back and clamped between the minimum size and 16384,
  // so a stored width of 100000 becomes 16384.
  ProfileKey key;
  ProfileOpen(nullptr, RegKeyName(), key, true);
  const int64_t width = ProfileReadInt(key, "main_width", this->width());
  const int64_t height = ProfileReadInt(key, "main_height", this->height());
  ProfileClose(key);
  resize(static_cast<int>(std::clamp<int64_t>(width, minimumWidth(), 16384)),
         static_cast<int>(std::clamp<int64_t>(height, minimumHeight(), 16384)));
  // commands_ is still empty here, so every entry bound to a callback starts disabled until
  // SetCommands.
  UpdateCommandStates();
}

TForm1::~TForm1() {
  // The application-wide filter is removed first, so no later key event reaches a window being
  // destroyed.
  qApp->removeEventFilter(this);
  ProfileKey key;
  ProfileOpen(nullptr, RegKeyName(), key, true);
  ProfileWriteInt(key, "main_width", width());
  ProfileWriteInt(key, "main_height", height());
  ProfileClose(key);
}

void TForm1::BuildPanels() {
  for (int n = 1; n <= 4; ++n) {
    auto* panel = new TWorkerPanel(n, ui_->PanelWorkers);
    // panels_[0..3] hold workers 1 to 4. SetWorkers pairs messages[i] with panels_[i].
    panels_[static_cast<size_t>(n - 1)] = panel;
    // The URL field keeps its own edit menu; the rest of the panel names its worker.
    for (QWidget* w : std::initializer_list<QWidget*>{panel, panel->Preview(), panel->findChild<QWidget*>(
                                                          "LabelContent" + QString::number(n)),
                                                      panel->findChild<QWidget*>("ProgressBarWorker" + QString::number(n))}) {
      // The context menu opens from the panel, its preview, its content label and its progress
      // bar.
      w->setContextMenuPolicy(Qt::CustomContextMenu);
      connect(w, &QWidget::customContextMenuRequested, this,
              [this, n, w](const QPoint& at) { PreparePopup(n)->popup(w->mapToGlobal(at)); });
    }
  }
  // A resize of the holder lays the panels out again through eventFilter.
  ui_->PanelWorkers->installEventFilter(this);
  LayoutPanels();
}

void TForm1::LayoutPanels() {
  const QRect area = ui_->PanelWorkers->contentsRect();
  const auto rects = WorkerPanelRects(area.width(), area.height());
  // Each rect is shifted by the contents rect's corner, so the grid sits inside the frame's
  // margins.
  for (size_t i = 0; i < panels_.size(); ++i) panels_[i]->setGeometry(rects[i].translated(area.topLeft()));
}

// There are three cases. With a predicate, UpdateCommandStates enables or disables the entry. With
// no predicate but a function, the entry stays enabled. With neither, the entry is disabled for
// good. hasFn is taken before fn is moved into the slot.
QAction* TForm1::AddAction(QMenu* menu, const QString& text, const char* name, std::function<void()> fn,
                           std::function<bool()> available) {
  QAction* action = menu->addAction(text);
  action->setObjectName(name);
  const bool hasFn = bool(fn);
  connect(action, &QAction::triggered, this, [fn = std::move(fn)] {
    if (fn) fn();
  });
  if (available) {
    commandActions_.emplace_back(action, std::move(available));
  } else if (!hasFn) {
    action->setEnabled(false);
  }
  return action;
}

void TForm1::BuildMenus() {
  QMenuBar* bar = menuBar();
  bar->setObjectName("MainMenu1");
  // Returns one closure per page, so each entry opens its own page.
  auto config = [this](MainConfigPage page) { return [this, page] { ShowConfigPage(page); }; };
  auto hasConfig = [this] { return bool(commands_.showConfigPage); };
  auto status = [this](MainStatusPage page) {
    return [this, page] {
      if (commands_.showStatusPage) commands_.showStatusPage(page);
    };
  };
  auto hasStatus = [this] { return bool(commands_.showStatusPage); };
  auto action = [this](MainStatusAction a) {
    return [this, a] {
      if (commands_.statusAction) commands_.statusAction(a);
    };
  };
  auto hasAction = [this] { return bool(commands_.statusAction); };

  QMenu* file = bar->addMenu(tr("&File"));
  file->setObjectName("MenuFile");
  AddAction(file, tr("Shrink To Taskbar"), "MenuShrinkToTaskbar",
            [this] {
              if (commands_.shrinkToTaskbar) commands_.shrinkToTaskbar();
            },
            [this] { return bool(commands_.shrinkToTaskbar); });
  AddAction(file, tr("Post"), "MenuPost",
            [this] {
              if (commands_.post) commands_.post();
            },
            [this] { return bool(commands_.post); });
  file->addSeparator();
  AddAction(file, tr("Quit"), "MenuQuit", [this] { close(); });

  QMenu* setup = bar->addMenu(tr("&Setup"));
  setup->setObjectName("MenuSetup");
  AddAction(setup, tr("Configuration Wizard"), "MenuConfigurationWizard", config(MainConfigPage::Wizard), hasConfig);
  setup->addSeparator();
  AddAction(setup, tr("Operating Mode"), "MenuOperatingMode", config(MainConfigPage::Mode), hasConfig);
  AddAction(setup, tr("Server (ISP) Settings"), "MenuServerSettings", config(MainConfigPage::Server), hasConfig);
  AddAction(setup, tr("Download Settings"), "MenuDownloadSettings", config(MainConfigPage::Download), hasConfig);
  AddAction(setup, tr("Number of Concurrent Threads"), "MenuThreads", config(MainConfigPage::Threads), hasConfig);
  AddAction(setup, tr("Duplicate Checker"), "MenuDuplicateChecker", config(MainConfigPage::Dup), hasConfig);
  AddAction(setup, tr("Multi-Part Assembly"), "MenuMultiPart", config(MainConfigPage::Multi), hasConfig);
  AddAction(setup, tr("Misc"), "MenuMisc", config(MainConfigPage::Misc), hasConfig);
  setup->addSeparator();
  AddAction(setup, tr("Filters"), "MenuFilters",
            [this] {
              if (commands_.showFilter) commands_.showFilter();
            },
            [this] { return bool(commands_.showFilter); });

  QMenu* stats = bar->addMenu(tr("S&tatistics"));
  stats->setObjectName("MenuStatistics");
  AddAction(stats, tr("Error Log"), "MenuErrorLog", status(MainStatusPage::ErrorLog), hasStatus);
  AddAction(stats, tr("Message Log"), "MenuMessageLog", status(MainStatusPage::MessageLog), hasStatus);
  AddAction(stats, tr("Received Files List"), "MenuReceivedFiles", status(MainStatusPage::ReceivedFiles), hasStatus);
  AddAction(stats, tr("General Statistics"), "MenuGeneralStatistics", status(MainStatusPage::Statistics), hasStatus);
  AddAction(stats, tr("Threads / Throughput"), "MenuThreadsThroughput", status(MainStatusPage::Threads), hasStatus);
  AddAction(stats, tr("Pick && Choose List"), "MenuPickChooseList", status(MainStatusPage::SelectedList), hasStatus);

  QMenu* tools = bar->addMenu(tr("T&ools"));
  tools->setObjectName("MenuTools");
  AddAction(tools, tr("Tools Window"), "MenuToolsWindow", status(MainStatusPage::Tools), hasStatus);
  tools->addSeparator();
  // The viewer entries need both the status action and the picture viewer callback.
  auto hasViewer = [this] { return bool(commands_.statusAction) && bool(commands_.viewPicture); };
  AddAction(tools, tr("Image Viewer"), "MenuImageViewer", action(MainStatusAction::Viewer), hasViewer);
  AddAction(tools, tr("Image Sorting Tool (Glimmerd)"), "MenuImageSortingTool", action(MainStatusAction::Glimmerd),
            hasViewer);
  tools->addSeparator();
  AddAction(tools, tr("Explore Download Directory"), "MenuExploreDownload", action(MainStatusAction::Explore), hasAction);
  AddAction(tools, tr("Debug Windows"), "MenuDebugWindows", action(MainStatusAction::Debug), hasAction);
  AddAction(tools, tr("View Duplicate List"), "MenuViewDuplicateList", action(MainStatusAction::DupList), hasAction);
  AddAction(tools, tr("Sort Newsgroup List"), "MenuSortNewsgroupList", action(MainStatusAction::SortGroupList),
            hasAction);

  QMenu* help = bar->addMenu(tr("&Help"));
  help->setObjectName("MenuHelp");
  AddAction(help, tr("User Manual"), "MenuUserManual",
            [this] { ViewDocumentation(prompter_, opener_, this, "harlowen", startFolder_, false); });
  AddAction(help, tr("Tutorial (Streaming Download Mode)"), "MenuTutorial",
            [this] { ViewDocumentation(prompter_, opener_, this, "harlowen_tutorial", startFolder_, false); });
  help->addSeparator();
  AddAction(help, tr("About"), "MenuAbout",
            [this] {
              if (commands_.showAbout) commands_.showAbout();
            },
            [this] { return bool(commands_.showAbout); });

  popup_ = new QMenu(this);
  popup_->setObjectName("PopupMenuWorker");
  QAction* view = popup_->addAction(tr("View"));
  view->setObjectName("PopupView");
  connect(view, &QAction::triggered, this, &TForm1::PopupView);
  commandActions_.emplace_back(view, [this] { return bool(commands_.viewPicture); });
  QAction* info = popup_->addAction(tr("Info"));
  info->setObjectName("PopupInfo");
  connect(info, &QAction::triggered, this, &TForm1::PopupInfo);
  commandActions_.emplace_back(info, [this] { return bool(commands_.info); });
  // Skip has no predicate and stays enabled; PopupSkip does nothing when the menu's worker is
  // null.
  QAction* skip = popup_->addAction(tr("Skip"));
  skip->setObjectName("PopupSkip");
  connect(skip, &QAction::triggered, this, &TForm1::PopupSkip);
  popup_->addSeparator();
  QAction* white = popup_->addAction(tr("White List"));
  white->setObjectName("PopupWhiteList");
  connect(white, &QAction::triggered, this, [this] { PopupList(true); });
  commandActions_.emplace_back(white, [this] { return bool(commands_.addToList); });
  QAction* black = popup_->addAction(tr("Black List"));
  black->setObjectName("PopupBlackList");
  connect(black, &QAction::triggered, this, [this] { PopupList(false); });
  commandActions_.emplace_back(black, [this] { return bool(commands_.addToList); });
}

// Must run whenever commands_ changes; SetCommands and the constructor call it.
void TForm1::UpdateCommandStates() {
  for (auto& [action, available] : commandActions_) action->setEnabled(available());
  for (auto& [button, available] : commandButtons_) button->setEnabled(available());
}

void TForm1::SetWorkers(const MainWindowWorkers& workers, RefusedConnectionNotice* refusedNotice) {
  workers_ = workers;
  // Only a THeaderDownloader receives the status label and refused notice. Any other header worker
  // is stored but gets neither.
  if (auto* header = dynamic_cast<THeaderDownloader*>(workers_.header)) {
    header->setStatusLabel(headerStatus_);
    header->setRefusedNotice(refusedNotice);
  }
  for (size_t i = 0; i < workers_.messages.size(); ++i) {
    TMsgDownloader* worker = workers_.messages[i];
    // A null worker leaves its panel unbound: its preview keeps no source.
    if (worker == nullptr) continue;
    worker->setPanel(panels_[i]);
    worker->setMainWindowReady(true);
    // The three closures hold the raw worker pointer, so the worker has to stay alive while its
    // panel can paint or resize.
    panels_[i]->Preview()->SetSource(
        [worker](const std::function<void(const PictureRecord&)>& paint) { return worker->drawPreview(paint); },
        [worker] { return worker->latestPreview(); },
        [worker](QSize size) {
          // Negative size parts become 0 before the conversion to unsigned.
          worker->setPreviewControl(static_cast<uint32_t>(std::max(size.width(), 0)),
                                    static_cast<uint32_t>(std::max(size.height(), 0)));
        });
  }
}

void TForm1::SetNotices(TFormPause* pause, TFormGracefulStop* gracefulStop) {
  pause_ = pause;
  gracefulStop_ = gracefulStop;
}

void TForm1::SetCommands(MainWindowCommands commands) {
  commands_ = std::move(commands);
  UpdateCommandStates();
}

void TForm1::FinishCreate(bool autostart) {
  // Only the timers start here, so no worker is started before the window is fully set up.
  if (autostart) timerAutoStart_->start();
  timerStartStop_->start();
  timerStartupWizard_->start();
  created_ = true;
}

template <typename Fn>
void TForm1::ForEachWorker(Fn fn) {
  if (workers_.header != nullptr) fn(*workers_.header);
  for (TMsgDownloader* w : workers_.messages) {
    if (w != nullptr) fn(static_cast<TWorker&>(*w));
  }
}

bool TForm1::CheckReady() {
  // With no config this fails with no message shown.
  if (config_ == nullptr) return false;
  const MessageStyle error{MessageButtons::Ok, MessageIcon::Error};
  if (config_->ServerName().empty()) {
    MessageBoxF(prompter_, this, error, "Error", "Please set your server name by clicking the <Config> button.");
    return false;
  }
  if (GroupCount() == 0) {
    MessageBoxF(prompter_, this, error, "Error", "Please add some newsgroups by pressing the <Group> button.");
    return false;
  }
  return true;
}

// A press does one of three things. When not running, it starts all workers. When running with no
// stop pending, it asks for a graceful stop and shows its notice. When a stop is already pending,
// it sets stopped, disables both buttons under a wait cursor and arms the hard stop timer.
void TForm1::ButtonStartClick() {
  if (!running_) {
    if (!CheckReady()) return;
    // The record is rebuilt from the controls first: a switch the window shows (TLS) but never
    // published would otherwise not reach the next connection.
    config_->UpdateConfigSettings();
    ui_->ButtonPause->setEnabled(true);
    PrepareDownloadStart([this] { return AnyBlockInWork(workers_.messages); });
    // A stop request still pending would undo the start at the workers' next cycle.
    ForEachWorker([](TWorker& w) {
      w.stopRequested = false;
      w.paused = false;
      w.stopped = false;
      w.rescanNow();
    });
    // running_ is not set here: the poll timer sets it once a worker reports busy, so the caption
    // reads Stop up to 100 ms later.
    ui_->ButtonPause->setText(tr("Pause"));
    return;
  }
  bool pending = false;
  // A stop counts as pending when any worker already has stopRequested or stopped set.
  ForEachWorker([&](TWorker& w) { pending = pending || w.stopRequested.load() || w.stopped.load(); });
  if (!pending) {
    ForEachWorker([](TWorker& w) { w.stopRequested = true; });
    if (gracefulStop_) {
      CenterForm(this, gracefulStop_);
      gracefulStop_->show();
    }
    return;
  }
  ui_->ButtonStart->setEnabled(false);
  ui_->ButtonPause->setEnabled(false);
  setCursor(Qt::WaitCursor);
  ui_->ButtonStart->setCursor(Qt::WaitCursor);
  ForEachWorker([](TWorker& w) {
    w.paused = false;
    w.stopped = true;
  });
  // Fires once, 1.5 s later, and TimerHardStopTimerTick then closes what is still working.
  timerHardStop_->start();
  ui_->ButtonPause->setText(tr("Pause"));
}

void TForm1::TimerStartStopTimerTick() {
  bool busy = false;
  bool pending = false;
  ForEachWorker([&](TWorker& w) {
    busy = busy || Busy(&w);
    pending = pending || w.stopRequested.load();
  });
  // The graceful stop notice goes once no worker still has a stop request.
  if (!pending && gracefulStop_ && gracefulStop_->isVisible()) gracefulStop_->hide();
  // The notice says the workers will pause: it goes once every one of them has, or once the
  // pause is lifted (Resume, Stop).
  if (pause_ && pause_->isVisible() && workers_.header != nullptr) {
    bool done = true;
    // If the header worker is not paused (after Resume), done stays true and the notice goes at
    // once.
    if (workers_.header->paused.load()) ForEachWorker([&](TWorker& w) { done = done && AtRest(&w); });
    if (done) {
      pause_->TimerClose()->stop();
      pause_->hide();
    }
  }
  // running_ follows the workers: when all are idle, the caption goes back to Start.
  if (busy && !running_) {
    running_ = true;
    ui_->ButtonStart->setText(tr("Stop"));
  } else if (!busy && running_) {
    running_ = false;
    ui_->ButtonStart->setText(tr("Start"));
  }
}

void TForm1::TimerHardStopTimerTick() {
  ForEachWorker([](TWorker& w) {
    // Only workers still working are hard-stopped; paused or resting ones are left as they are.
    if (w.state.load() == kStateWorking) w.hardStop();
  });
  unsetCursor();
  ui_->ButtonStart->unsetCursor();
  // Start is enabled again, but Pause stays disabled until the next successful Start.
  ui_->ButtonStart->setEnabled(true);
}

void TForm1::ButtonPauseClick() {
  if (workers_.header == nullptr) return;
  // The header worker's paused flag stands for all the workers, since this method sets and clears
  // them together.
  if (workers_.header->paused.load()) {
    ui_->ButtonPause->setText(tr("Pause"));
    ForEachWorker([](TWorker& w) { w.paused = false; });
    return;
  }
  ui_->ButtonPause->setText(tr("Resume"));
  ForEachWorker([](TWorker& w) { w.paused = true; });
  if (pause_) {
    // The notice's own close timer is started before it is shown.
    pause_->TimerClose()->start();
    CenterForm(this, pause_);
    pause_->show();
  }
}

void TForm1::TimerAutoStartTimerTick() {
  timerAutoStart_->stop();
  // The click runs ButtonStartClick as a user's press would, including CheckReady's messages.
  ui_->ButtonStart->click();
}

void TForm1::TimerStartupWizardTimerTick() {
  // Keeps firing every second until the window is created and has a config, then checks once and
  // stops.
  if (!created_ || config_ == nullptr) return;
  timerStartupWizard_->stop();
  if (config_->ServerName().empty()) ShowConfigPage(MainConfigPage::Wizard);
}

void TForm1::ShowConfigPage(MainConfigPage page) {
  // The second argument is true only for the Wizard page.
  if (commands_.showConfigPage) commands_.showConfigPage(page, page == MainConfigPage::Wizard);
}

QMenu* TForm1::PreparePopup(int worker) {
  popupWorker_ = worker;
  return popup_;
}

TMsgDownloader* TForm1::PopupWorker() const {
  // A number outside 1 to 4, such as the initial 0 before any menu opened, gives null.
  if (popupWorker_ < 1 || popupWorker_ > 4) return nullptr;
  return workers_.messages[static_cast<size_t>(popupWorker_ - 1)];
}

void TForm1::PopupSkip() {
  if (TMsgDownloader* w = PopupWorker()) w->requestSkip();
}

void TForm1::PopupView() {
  TMsgDownloader* w = PopupWorker();
  if (w == nullptr || !commands_.viewPicture) return;
  std::string folder, name;
  w->currentFile(&folder, &name);
  if (folder.empty() && name.empty()) return;
  // With both parts, they are joined; with one, that part is used alone. For example, folder "a"
  // and an empty name give "a".
  commands_.viewPicture(folder.empty() ? name : name.empty() ? folder : JoinPath(folder, name));
}

void TForm1::PopupList(bool white) {
  TMsgDownloader* w = PopupWorker();
  if (w == nullptr || !commands_.addToList) return;
  // The dialog copies the header's texts under the group lock as it is made; no lock is held
  // while it runs.
  const HeaderRecord* block = w->grantedBlock();
  if (block == nullptr) return;
  commands_.addToList(block, white);
}

void TForm1::PopupInfo() {
  TMsgDownloader* w = PopupWorker();
  if (w == nullptr || !commands_.info) return;
  // The window copies the header's fields under the group lock as it is made.
  if (const HeaderRecord* block = w->grantedBlock()) commands_.info(block);
}

void TForm1::DumpStatistics() {
  // Both files are written into startFolder_, so by default into the current directory.
  GroupStatsDump(startFolder_ + "stats_groups.txt");
  DupeDumpStats(startFolder_ + "stats_dup.txt");
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  if (watched == ui_->PanelWorkers && event->type() == QEvent::Resize) {
    LayoutPanels();
    // Returning false lets the holder handle its resize as well.
    return false;
  }
  if (event->type() != QEvent::KeyPress) return false;
  const auto* key = static_cast<QKeyEvent*>(event);
  if (!(key->modifiers() & Qt::AltModifier)) return false;
  auto* widget = qobject_cast<QWidget*>(watched);
  if (widget == nullptr) return false;
  if (key->key() == Qt::Key_F10) {
    // Alt+F10 counts from any widget of any window, but is consumed only when bossKey is set and
    // returns true.
    return commands_.bossKey && commands_.bossKey();
  }
  // Alt+F8 counts only from widgets of this window.
  if (key->key() == Qt::Key_F8 && widget->window() == this) {
    DumpStatistics();
    return true;
  }
  return false;
}

void TForm1::closeEvent(QCloseEvent* event) {
  // Every worker gets its quit flag first, then the forms in the list are closed and Closed is
  // emitted after the event is accepted.
  ForEachWorker([](TWorker& w) { w.quit = true; });
  FormListCloseAll(FormList());
  event->accept();
  emit Closed();
}

}  // namespace harlowen
