/*
 * Shows what the download threads report and lets the user act on it. The StatusReports overrides
 * append rows to three list models and start one single-shot, zero-interval timer whose FlushRows
 * flushes all three, so rows reported before the event loop runs again go in together. Statistic
 * codes either add to a counter box or feed a thread's ThroughputCell. A one-second timer refills
 * the picked-list pie and progress only when the header change counter has moved. Row buttons act
 * on the first selected row and depend on the selection and on which openers are linked.
 */
#include "downloader/status_form.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QTreeView>

#include <unistd.h>

#include <algorithm>
#include <climits>

#include "articles/config.h"
#include "articles/dupe_database.h"
#include "articles/filter.h"
#include "articles/group_table.h"
#include "articles/header_record.h"
#include "articles/picked_list.h"
#include "downloader/add_list_dialog.h"
#include "downloader/pie_chart.h"
#include "downloader/report_list_model.h"
#include "downloader/window_links.h"
#include "platform/file_utils.h"
#include "platform/settings_store.h"
#include "ui/dialog_keys.h"
#include "ui/desktop_opener.h"
#include "ui/prompter.h"
#include "ui/text_conversions.h"
#include "ui/window_helpers.h"
#include "ui_status_form.h"
#include "viewer/viewer_form.h"

namespace harlowen {

namespace {

constexpr const char* kNoLogSelection = "Please select something in the log list first.";
constexpr const char* kNoFileSelection = "Please select something in the file list first.";
constexpr int kReceivedPathColumn = 4;

// Maps the icon number from MessageLogIcon to a row icon; any number other than 0, 1 or 2 leaves
// the row without one.
ReportIcon RowIcon(int code) {
  switch (MessageLogIcon(code)) {
    case 0:
      return ReportIcon::Aborted;
    case 1:
      return ReportIcon::Rejected;
    case 2:
      return ReportIcon::Received;
    default:
      return ReportIcon::None;
  }
}

// The last column takes the spare width, and the user cannot drag columns into another order.
void SetupReportView(QTreeView* view, ReportListModel* model) {
  view->setModel(model);
  view->header()->setStretchLastSection(true);
  view->header()->setSectionsMovable(false);
}

std::string StatusKey() { return RegKeyPath("statuswindow"); }

}  // namespace

TFormStatus::TFormStatus(QWidget* parent, Prompter& prompter, DesktopOpener& opener, StatusFormLinks links)
    : QWidget(parent, Qt::Window), ui_(std::make_unique<Ui::TFormStatus>()), prompter_(prompter), opener_(opener) {
  ui_->setupUi(this);
  errors_ = new ReportListModel({"Thread", "Phase", "Code", "Message"}, 2, this);
  log_ = new ReportListModel({"Subject", "Status"}, -1, this);
  received_ = new ReportListModel({"Filename", "Size", "Group", "Subject", "PathName"}, 1, this);
  // The subject columns are set for the log (0) and the received list (3); the error list sets
  // none.
  log_->SetSubjectColumn(0);
  received_->SetSubjectColumn(3);
  SetupReportView(ui_->ListViewErrorLog, errors_);
  SetupReportView(ui_->ListViewLog, log_);
  SetupReportView(ui_->ListViewReceivedFiles, received_);
  ui_->ListViewErrorLog->header()->resizeSection(0, 90);
  ui_->ListViewErrorLog->header()->resizeSection(2, 50);
  ui_->ListViewLog->header()->resizeSection(0, 380);
  const int receivedWidths[] = {120, 80, 170, 190};
  // Only the first four received columns get widths; the last one, PathName, stretches.
  for (int i = 0; i < 4; ++i) ui_->ListViewReceivedFiles->header()->resizeSection(i, receivedWidths[i]);

  pie_ = new PieChart(ui_->ChartHolder);
  pie_->setObjectName("Chart1");
  ui_->LayoutChart->addWidget(pie_);
  kbpsBoxes_ = {ui_->EditKbps0, ui_->EditKbps1, ui_->EditKbps2, ui_->EditKbps3, ui_->EditKbps4};
  // A 0..0 range would make Qt draw a busy indicator, so the bar starts at 0..1 until
  // UpdateThroughput raises the maximum.
  ui_->ProgressBarThroughput->setRange(0, 1);
  ui_->ProgressBarThroughput->setValue(0);
  ui_->ProgressBarProgress->setRange(0, 100);
  ui_->PageControl1->setCurrentIndex(kPageLog);

  // With a zero interval the flush runs once control returns to the event loop, however many rows
  // were appended in the meantime.
  flushTimer_.setSingleShot(true);
  flushTimer_.setInterval(0);
  connect(&flushTimer_, &QTimer::timeout, this, &TFormStatus::FlushRows);
  timerUpdate_.setInterval(1000);
  connect(&timerUpdate_, &QTimer::timeout, this, &TFormStatus::TimerUpdateTick);
  // Runs every second from construction on, whether or not the window is visible.
  timerUpdate_.start();

  connect(ui_->ButtonClose, &QPushButton::clicked, this, &QWidget::hide);
  DialogKeys(this, nullptr, ui_->ButtonClose);
  connect(ui_->ButtonLogBlack, &QPushButton::clicked, this,
          [this] { AddToList(ui_->ListViewLog, *log_, false, kNoLogSelection); });
  connect(ui_->ButtonLogWhite, &QPushButton::clicked, this,
          [this] { AddToList(ui_->ListViewLog, *log_, true, kNoLogSelection); });
  connect(ui_->ButtonBlack, &QPushButton::clicked, this,
          [this] { AddToList(ui_->ListViewReceivedFiles, *received_, false, kNoFileSelection); });
  connect(ui_->ButtonWhite, &QPushButton::clicked, this,
          [this] { AddToList(ui_->ListViewReceivedFiles, *received_, true, kNoFileSelection); });
  connect(ui_->ButtonLogInfo, &QPushButton::clicked, this,
          [this] { ShowInfo(ui_->ListViewLog, *log_, kNoLogSelection); });
  connect(ui_->ButtonInfo, &QPushButton::clicked, this,
          [this] { ShowInfo(ui_->ListViewReceivedFiles, *received_, kNoFileSelection); });
  connect(ui_->ButtonImageViewer, &QPushButton::clicked, this, &TFormStatus::ReceivedViewerClick);
  connect(ui_->ListViewReceivedFiles, &QTreeView::doubleClicked, this, [this](const QModelIndex& index) {
    if (index.isValid()) OpenReceived(received_->Cell(index.row(), kReceivedPathColumn), true);
  });
  connect(ui_->ButtonOpen, &QPushButton::clicked, this, &TFormStatus::ButtonOpenClick);
  connect(ui_->ButtonDelete, &QPushButton::clicked, this, &TFormStatus::ButtonDeleteClick);
  connect(ui_->Button1, &QPushButton::clicked, this, &TFormStatus::ButtonClearClick);
  connect(ui_->ButtonDupList, &QPushButton::clicked, this, &TFormStatus::ButtonDupListClick);
  connect(ui_->ButtonViewer, &QPushButton::clicked, this, &TFormStatus::ButtonViewerClick);
  connect(ui_->ButtonGlimmerd, &QPushButton::clicked, this, &TFormStatus::ButtonGlimmerdClick);
  connect(ui_->ButtonDebug, &QPushButton::clicked, this, &TFormStatus::ButtonDebugClick);
  connect(ui_->ButtonSortGroupList, &QPushButton::clicked, this, &TFormStatus::ButtonSortGroupListClick);
  connect(ui_->ButtonExplore, &QPushButton::clicked, this, &TFormStatus::ButtonExploreClick);
  connect(ui_->ButtonSearch, &QPushButton::clicked, this, &TFormStatus::ButtonSearchClick);

  // Row buttons wait for a row.
  FollowSelection(ui_->ListViewLog, [this](int rows) {
    logSelected_ = rows > 0;
    ui_->ButtonLogBlack->setEnabled(logSelected_);
    ui_->ButtonLogWhite->setEnabled(logSelected_);
    // The Info buttons also need an info opener, so UpdateHookButtons sets them rather than this
    // handler.
    UpdateHookButtons();
  });
  FollowSelection(ui_->ListViewReceivedFiles, [this](int rows) {
    fileSelected_ = rows > 0;
    for (QPushButton* b : {ui_->ButtonImageViewer, ui_->ButtonOpen, ui_->ButtonDelete, ui_->ButtonBlack, ui_->ButtonWhite}) {
      b->setEnabled(fileSelected_);
    }
    UpdateHookButtons();
  });

  // A count of nothing reads 0, not an empty box.
  for (int code = kStatConnectionFailures; code <= kStatJpegExploits; ++code) ShowCounter(code);

  // The selection flags are still false here, so both Info buttons start disabled even when an
  // info opener is linked.
  SetLinks(std::move(links));
  LoadPlacement();
  // Fills the pie once at start. changeMark_ starts at -1, so the first tick refills it again
  // whenever the counter differs from -1.
  UpdatePickProgress();
}

// Placement and column widths are saved only when the window is destroyed; Close only hides the
// window and saves nothing.
TFormStatus::~TFormStatus() { SavePlacement(); }

void TFormStatus::SetLinks(StatusFormLinks links) {
  links_ = std::move(links);
  UpdateHookButtons();
}

// Viewer and Glimmerd need only the viewer opener. Each Info button needs the info opener and a
// selected row in its own list.
void TFormStatus::UpdateHookButtons() {
  const bool viewer = static_cast<bool>(links_.openers.viewer);
  ui_->ButtonViewer->setEnabled(viewer);
  ui_->ButtonGlimmerd->setEnabled(viewer);
  const bool info = static_cast<bool>(links_.openers.info);
  ui_->ButtonLogInfo->setEnabled(info && logSelected_);
  ui_->ButtonInfo->setEnabled(info && fileSelected_);
  ui_->ButtonSearch->setEnabled(static_cast<bool>(links_.openers.search));
}

void TFormStatus::LoadPlacement() {
  ProfileKey key;
  ProfileOpen(nullptr, StatusKey(), key, true);
  // The window's current position and size are passed as the values to use when nothing is stored.
  const int left = static_cast<int>(ProfileReadInt(key, "left", x()));
  const int top = static_cast<int>(ProfileReadInt(key, "top", y()));
  const int height = static_cast<int>(ProfileReadInt(key, "height", this->height()));
  const int width = static_cast<int>(ProfileReadInt(key, "width", this->width()));
  ProfileClose(key);
  move(left, top);
  // The stored size is clamped to 200..10000 wide and 150..10000 high; the position is used as
  // read.
  resize(std::clamp(width, 200, 10000), std::clamp(height, 150, 10000));
  LoadColumnWidths(ui_->ListViewReceivedFiles->header(), RegKeyPath("statuswindow\\listrecv"));
  LoadColumnWidths(ui_->ListViewLog->header(), RegKeyPath("statuswindow\\listlog"));
}

void TFormStatus::SavePlacement() {
  ProfileKey key;
  ProfileOpen(nullptr, StatusKey(), key, true);
  ProfileWriteInt(key, "top", y());
  ProfileWriteInt(key, "left", x());
  ProfileWriteInt(key, "width", width());
  ProfileWriteInt(key, "height", height());
  ProfileClose(key);
  SaveColumnWidths(ui_->ListViewReceivedFiles->header(), RegKeyPath("statuswindow\\listrecv"));
  SaveColumnWidths(ui_->ListViewLog->header(), RegKeyPath("statuswindow\\listlog"));
}

// Starts the timer only when no flush is pending, so a burst of reports shares a single FlushRows.
void TFormStatus::QueueFlush() {
  if (!flushTimer_.isActive()) flushTimer_.start();
}

void TFormStatus::FlushRows() {
  errors_->Flush();
  log_->Flush();
  received_->Flush();
}

void TFormStatus::AddError(int thread, int code, const std::string& phase, const std::string& message) {
  // Error rows carry no header identity, and the error list has no Black, White or Info buttons
  // that would use one.
  errors_->Append({ReportThreadName(thread), phase, std::to_string(code), message}, ReportIcon::None, nullptr);
  QueueFlush();
  // While Auto popup is ticked, every error shows the window again, even after the user closed it.
  if (ui_->CheckBoxAutoPopup->isChecked()) show();
}

void TFormStatus::AddMessageLog(const ReportedHeader& header, int code, const std::string& fileName) {
  log_->Append({header.subject, MessageLogStatusText(header, code, fileName)}, RowIcon(code), header.identity);
  QueueFlush();
}

void TFormStatus::AddReceivedFile(const std::string& folder, const std::string& fileName,
                                  const ReportedHeader& header) {
  // A report without a header identity adds no row and counts neither a file nor bytes.
  if (header.identity == nullptr) return;
  const std::string path = JoinPath(folder, fileName);
  const int64_t size = FileSizeByFind(path);
  std::string group;
  // A group id the table does not know shows as "unknown".
  if (!GroupNameById(header.groupId, group)) group = "unknown";
  received_->Append({fileName, std::to_string(size), group, header.subject, path}, ReportIcon::Received,
                    header.identity);
  QueueFlush();
  // The file is counted even when its size could not be read.
  AddStatistic(kStatFilesDownloaded, 1);
  // A file gone before it could be measured adds nothing rather than taking a byte away.
  if (size > 0) AddStatistic(kStatBytesDownloaded, size);
}

void TFormStatus::AddStatistic(int code, int64_t amount) {
  // Codes in the counter range add to counters_, which is indexed by the code itself. Other codes
  // are thread throughput counted from kStatThroughputBase, and a code outside both ranges is
  // ignored.
  if (code >= kStatConnectionFailures && code <= kStatJpegExploits) {
    counters_[static_cast<size_t>(code)] += amount;
    ShowCounter(code);
    return;
  }
  // For example, code kStatThroughputBase + 2 goes to the third cell and the third KB/s box.
  const int thread = code - kStatThroughputBase;
  if (thread < 0 || thread >= static_cast<int>(throughput_.size())) return;
  ThroughputCell& cell = throughput_[static_cast<size_t>(thread)];
  cell.Report(amount);
  // The box is emptied when the shown value is 0 or less.
  kbpsBoxes_[static_cast<size_t>(thread)]->setText(QString::fromStdString(cell.BoxText()));
  UpdateThroughput();
}

int64_t TFormStatus::Counter(int code) const {
  // A code outside the counter range reads 0 instead of indexing past the array.
  if (code < kStatConnectionFailures || code > kStatJpegExploits) return 0;
  return counters_[static_cast<size_t>(code)];
}

void TFormStatus::ShowCounter(int code) {
  QLineEdit* box = nullptr;
  switch (code) {
    case kStatConnectionFailures: box = ui_->EditNoConnectCount; break;
    case kStatSkippedMissingPieces: box = ui_->EditMissingPiecesCount; break;
    case kStatAbortedFailedPieces: box = ui_->EditDeleteFailedCount; break;
    case kStatAbortedNotTerminated: box = ui_->EditNotTerminatedCount; break;
    case kStatConnectionsRefused: box = ui_->EditRefusedCount; break;
    case kStatBytesDownloaded: box = ui_->EditByteCount; break;
    case kStatFilesDownloaded: box = ui_->EditFileCount; break;
    case kStatTryAgain: box = ui_->EditTryAgain; break;
    case kStatBlackFileAborts: box = ui_->EditBlackFile; break;
    case kStatWhiteFileAborts: box = ui_->EditWhiteFile; break;
    default: return;  // JPEG exploits are counted only
  }
  box->setText(QString::number(counters_[static_cast<size_t>(code)]));
}

void TFormStatus::UpdateThroughput() {
  const ThroughputSum sum = SumThroughput(throughput_);
  ui_->EditKbpsTotal->setText(QString::number(sum.total));
  ui_->EditKbpsAverage->setText(QString::number(sum.average));
  // The maximum only grows: it is the highest total seen so far, and the bar shows the current
  // total against it.
  if (sum.total > maxThroughput_) {
    maxThroughput_ = sum.total;
    // The bar takes an int, so its maximum is capped at INT_MAX; the label shows the full value.
    ui_->ProgressBarThroughput->setMaximum(static_cast<int>(std::min<int64_t>(maxThroughput_, INT_MAX)));
    ui_->LabelMaxThroughput->setText(QString::number(maxThroughput_));
  }
  SetProgressValue(ui_->ProgressBarThroughput, static_cast<int>(std::clamp<int64_t>(sum.total, 0, INT_MAX)));
}

void TFormStatus::TimerUpdateTick() {
  const int64_t counter = HeaderChangeCounter();
  // If nothing has changed since the last tick, the pie and progress are left as they are.
  if (counter == changeMark_) return;
  changeMark_ = counter;
  UpdatePickProgress();
}

void TFormStatus::UpdatePickProgress() {
  PickTotals totals{};
  PickStatistics(totals);
  PickProgress progress = MakePickProgress(totals);
  pie_->SetSlices(std::move(progress.slices));
  SetProgressValue(ui_->ProgressBarProgress, progress.percent);
  ui_->LabelProgressBytes->setText(QString::fromStdString(progress.bytesText));
  // Counts actual refills for PickProgressUpdates, which skipped ticks do not raise.
  ++pickUpdates_;
}

void TFormStatus::ShowPage(Page page) { ui_->PageControl1->setCurrentIndex(page); }

// Only the first selected row counts. With none selected, the complaint is shown as an error and
// -1 is returned, so every caller checks for a negative row.
int64_t TFormStatus::SelectedRow(QTreeView* view, const char* complaint) {
  const QModelIndexList rows = view->selectionModel()->selectedRows();
  if (rows.isEmpty()) {
    prompter_.Message(this, {MessageButtons::Ok, MessageIcon::Error}, "Error", complaint);
    return -1;
  }
  return rows.front().row();
}

void TFormStatus::AddToList(QTreeView* view, const ReportListModel& model, bool white, const char* complaint) {
  const int64_t row = SelectedRow(view, complaint);
  if (row < 0) return;
  // Opens on the row's header identity and the white or black keyword list; Black keeps the
  // dialog's own title and button text.
  TFormAddList dialog(this, model.Identity(row), white ? FilterWhiteList() : FilterBlackList());
  if (white) {
    dialog.setWindowTitle("Add to White List");
    dialog.SetOkText("Add Selected Fields to White List");
  }
  // The filter window refreshes the changed list only after the dialog was accepted and only when
  // a filter link is set.
  if (prompter_.Exec(dialog) != QDialog::Accepted || links_.filter == nullptr) return;
  if (white) {
    links_.filter->RefreshWhiteList();
  } else {
    links_.filter->RefreshBlackList();
  }
}

void TFormStatus::ShowInfo(QTreeView* view, const ReportListModel& model, const char* complaint) {
  // Without an info opener nothing happens, not even the no-selection message.
  if (!links_.openers.info) return;
  const int64_t row = SelectedRow(view, complaint);
  if (row >= 0) links_.openers.info(model.Identity(row));
}

void TFormStatus::ReceivedViewerClick() {
  const int64_t row = SelectedRow(ui_->ListViewReceivedFiles, kNoFileSelection);
  if (row >= 0) OpenReceived(received_->Cell(row, kReceivedPathColumn), true);
}

// With viaViewer, a linked viewer gets the file when its mask matches and the opener returns true;
// otherwise the desktop opens it. With no viewer linked, picture names go to the desktop directly
// and other names only after Yes. Without viaViewer, the desktop opens the file at once. Example
// with no viewer: x.jpg opens, while x.exe asks first.
void TFormStatus::OpenReceived(const std::string& path, bool viaViewer) {
  if (viaViewer) {
    if (links_.openers.viewer) {
      // The mask is asked first, so no viewer window flashes up for a file it would refuse.
      if (TFormViewer::MatchesFileMask(path) &&
          links_.openers.viewer(kViewerModeDownloader, kViewerDownloaderSubKey, &DupeFindSubjectByContents, path))
        return;
      // Reached when the mask refuses the file or the viewer opener returns false; the desktop
      // then opens the file without asking.
      OpenOnDesktop(prompter_, opener_, this, path);
      return;
    } else if (IsPictureFileName(path)) {
      OpenOnDesktop(prompter_, opener_, this, path);
      return;
    }
    // A file from a stranger that is no picture goes to the desktop's program only when asked.
    if (MessageBoxF(prompter_, this, {MessageButtons::YesNo, MessageIcon::Question}, "Confirm",
                    "%s is not a picture. Open it with the program your desktop chooses ?",
                    path.c_str()) != MessageReply::Yes) {
      return;
    }
  }
  OpenOnDesktop(prompter_, opener_, this, path);
}

void TFormStatus::ButtonOpenClick() {
  const int64_t row = SelectedRow(ui_->ListViewReceivedFiles, kNoFileSelection);
  // Open passes false, so the desktop gets the file without the picture check or the question.
  if (row >= 0) OpenReceived(received_->Cell(row, kReceivedPathColumn), false);
}

void TFormStatus::ButtonDeleteClick() {
  const int64_t row = SelectedRow(ui_->ListViewReceivedFiles, kNoFileSelection);
  if (row < 0) return;
  const std::string path = received_->Cell(row, kReceivedPathColumn);
  // The file is deleted for good, so No is the default.
  if (MessageBoxF(prompter_, this, {MessageButtons::YesNo, MessageIcon::Question, true}, "Confirm", "Delete %s ?",
                  path.c_str()) != MessageReply::Yes) {
    return;
  }
  // unlink, not remove: a folder that took the file's place is never deleted.
  if (::unlink(path.c_str()) != 0) {
    prompter_.Message(this, {MessageButtons::Ok, MessageIcon::Error}, "Error", "Unable to delete file");
    return;
  }
  // The row is removed only once the file is gone; if unlink fails, the row stays.
  received_->RemoveRow(row);
}

void TFormStatus::ButtonClearClick() {
  if (prompter_.Message(this, {MessageButtons::YesNo, MessageIcon::Question}, "Confirm",
                        "Reset the list of received files ?") == MessageReply::Yes) {
    received_->Clear();
  }
}

void TFormStatus::OpenViewer(int modeFlags, const std::string& subKey, const std::string& path) {
  // Without a viewer opener, both viewer buttons do nothing.
  if (links_.openers.viewer) links_.openers.viewer(modeFlags, subKey, &DupeFindSubjectByContents, path);
}

void TFormStatus::ButtonViewerClick() { OpenViewer(kViewerModeDownloader, kViewerDownloaderSubKey, {}); }

// Glimmerd opens the viewer in sorter mode with an empty sub key and no file.
void TFormStatus::ButtonGlimmerdClick() { OpenViewer(kViewerModeSorter, {}, {}); }

void TFormStatus::ButtonExploreClick() {
  if (links_.config == nullptr) return;
  EnsureDirectoryAndExplore(prompter_, opener_, this, links_.config->DownloadFolderText());
}

void TFormStatus::ButtonDebugClick() {
  if (links_.debugWindow == nullptr) return;
  CenterForm(links_.mainWindow, links_.debugWindow);
  links_.debugWindow->show();
  // raise brings a window that is already open to the front.
  links_.debugWindow->raise();
}

void TFormStatus::ButtonDupListClick() {
  if (links_.dupListWindow == nullptr) return;
  // With no main window linked, the dup list is centred over the status window.
  CenterForm(links_.mainWindow != nullptr ? links_.mainWindow : this, links_.dupListWindow);
  links_.dupListWindow->show();
  links_.dupListWindow->raise();
}

void TFormStatus::ButtonSortGroupListClick() {
  if (prompter_.Message(this, {MessageButtons::YesNo, MessageIcon::Question}, "Confirm",
                        "Sort the list of newsgroups ?") == MessageReply::Yes) {
    GroupSortByName();
  }
}

void TFormStatus::ButtonSearchClick() {
  if (links_.openers.search) links_.openers.search();
}

}  // namespace harlowen
