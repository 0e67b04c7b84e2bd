#pragma once
// The status window: the download threads' reports (errors, one line per processed header, the
// files received, counters and each thread's KB/s), the picked list's progress, and a page of
// tools that open other windows. Window thread only; the threads reach it through their
// UiBridge with copies made under the group lock.
#include <QTimer>
#include <QWidget>

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "downloader/status_figures.h"
#include "news/status_reports.h"
#include "ui/window_openers.h"

namespace Ui {
class TFormStatus;
}  // namespace Ui

class QLineEdit;
class QModelIndex;
class QTreeView;

namespace harlowen {

class ConfigFormLink;
class DesktopOpener;
class FilterFormLink;
class PieChart;
class Prompter;
class ReportListModel;

// The windows the status window shows or reads from; any may be null (its button then does
// nothing).
struct StatusFormLinks {
  ConfigFormLink* config = nullptr;   // the download folder for "Explore Downloads"
  FilterFormLink* filter = nullptr;   // refreshed after Black or White added something
  QWidget* mainWindow = nullptr;      // the debug window is centred over it
  QWidget* debugWindow = nullptr;
  QWidget* dupListWindow = nullptr;
  WindowOpeners openers;
};

class TFormStatus : public QWidget, public StatusReports {
  Q_OBJECT

 public:
  enum Page { kPageErrors, kPageLog, kPageReceived, kPageStatistics, kPageTools, kPageThreads, kPageSelected };

  TFormStatus(QWidget* parent, Prompter& prompter, DesktopOpener& opener, StatusFormLinks links = {});
  ~TFormStatus() override;

  // Window links and hooks filled in once those windows exist; the buttons follow.
  void SetLinks(StatusFormLinks links);

  // StatusReports.
  void AddError(int thread, int code, const std::string& phase, const std::string& message) override;
  void AddMessageLog(const ReportedHeader& header, int code, const std::string& fileName) override;
  void AddReceivedFile(const std::string& folder, const std::string& fileName, const ReportedHeader& header) override;
  void AddStatistic(int code, int64_t amount) override;

  void ShowPage(Page page);

  // The main window's menu.
  void ButtonViewerClick();
  void ButtonGlimmerdClick();
  void ButtonExploreClick();
  void ButtonDebugClick();
  void ButtonDupListClick();
  void ButtonSortGroupListClick();

  // Counters by statistic code (1-11).
  int64_t Counter(int code) const;
  const ReportListModel& ErrorRows() const { return *errors_; }
  const ReportListModel& LogRows() const { return *log_; }
  const ReportListModel& ReceivedRows() const { return *received_; }
  // Inserts the rows reported so far now rather than at the next batch.
  void FlushRows();
  const PieChart& Pie() const { return *pie_; }
  int64_t MaxThroughput() const { return maxThroughput_; }
  // How often the picked-list progress was refilled (the timer acts only on a change).
  int64_t PickProgressUpdates() const { return pickUpdates_; }
  QTimer& UpdateTimer() { return timerUpdate_; }

 private:
  void QueueFlush();
  void UpdateThroughput();
  void UpdatePickProgress();
  void TimerUpdateTick();
  void ShowCounter(int code);
  // The selected row of a list, or -1 after saying there is none.
  int64_t SelectedRow(QTreeView* view, const char* complaint);
  void AddToList(QTreeView* view, const ReportListModel& model, bool white, const char* complaint);
  void ShowInfo(QTreeView* view, const ReportListModel& model, const char* complaint);
  void ReceivedViewerClick();
  void OpenReceived(const std::string& path, bool viaViewer);
  void ButtonOpenClick();
  void ButtonDeleteClick();
  void ButtonClearClick();
  void ButtonSearchClick();
  void OpenViewer(int modeFlags, const std::string& subKey, const std::string& path);
  void UpdateHookButtons();
  void LoadPlacement();
  void SavePlacement();

  std::unique_ptr<Ui::TFormStatus> ui_;
  Prompter& prompter_;
  DesktopOpener& opener_;
  StatusFormLinks links_;
  bool logSelected_ = false;
  bool fileSelected_ = false;
  ReportListModel* errors_;
  ReportListModel* log_;
  ReportListModel* received_;
  PieChart* pie_;
  QTimer flushTimer_;
  QTimer timerUpdate_;
  std::array<int64_t, 12> counters_{};
  std::array<ThroughputCell, 5> throughput_{};
  std::array<QLineEdit*, 5> kbpsBoxes_{};
  int64_t maxThroughput_ = 0;
  int64_t changeMark_ = -1;
  int64_t pickUpdates_ = 0;
};

}  // namespace harlowen
