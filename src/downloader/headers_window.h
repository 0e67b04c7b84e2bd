#pragma once
// TFormHeaders ("Header Selector: <group>"): the downloaded headers of one group in the
// "Available Messages" list and, in pick and choose mode, the queue of posts to fetch in the
// "Selected Messages" list, with the commands that move headers between them, reorder the
// queue, reject or override headers, and load, save and print the queue. A new window is made
// for every opening (its opener makes it delete itself when closed). Its timer rebuilds both lists from the header
// store; the lists are models over copied rows (header_list_model.h). Window thread only.
#include <QMainWindow>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "downloader/header_list_model.h"
#include "ui/window_openers.h"

namespace Ui {
class TFormHeaders;
}

class QAction;
class QMenu;
class QTableView;
class QTimer;

namespace harlowen {

class DesktopOpener;
class FilterFormLink;
class Prompter;
class TFormFindHeaders;
class TGroupListManager;

struct HeadersWindowLinks {
  FilterFormLink* filter = nullptr;  // refreshed after Black or White added something
  WindowOpeners openers;             // read and post; their controls stay disabled while empty
  std::string startFolder;           // where the documentation is looked for
};

class TFormHeaders : public QMainWindow {
  Q_OBJECT

 public:
  TFormHeaders(Prompter& prompter, DesktopOpener& opener, HeadersWindowLinks links, QWidget* parent = nullptr);
  ~TFormHeaders() override;  // writes the window's settings

  // Shows the group's headers; the caption names the group.
  void ShowGroup(int32_t groupId);
  int32_t CurrentGroup() const { return groupId_; }

  void RebuildAvailable();
  void RebuildPicked();
  // The periodic refresh: layout for the pick mode, both lists, the buttons, the next interval.
  void TimerUpdateTick();
  // The standard (0) or pick-and-choose (1) layout; nothing when already laid out so, unless forced.
  void SetPickLayout(bool pickMode, bool force);
  int LayoutMode() const { return layoutMode_; }

  THeaderListModel& AvailableModel() { return *available_; }
  THeaderListModel& PickedModel() { return *picked_; }
  QTimer* TimerUpdate() const { return timerUpdate_; }
  TFormFindHeaders* Finder() const { return finder_; }

  // Clocks tests may set: the steady clock timing a refresh, the wall clock of the age filter.
  void SetSteadyClock(std::function<std::chrono::steady_clock::time_point()> clock) { steady_ = std::move(clock); }
  void SetWallClock(std::function<int64_t()> clock) { wall_ = std::move(clock); }

  // The finder's side.
  void SetFindText(std::string text) { findText_ = std::move(text); }
  bool FindStarted() const { return findStarted_; }
  void FindStart();
  void FindNext();

  // The headers of the selected rows of a list, in row order; in the single-line view each row's
  // set members follow it.
  std::vector<HeaderRecord*> SelectedHeaders(HeaderListKind kind) const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildMenus();
  QAction* AddAction(QMenu* menu, const QString& text, const char* name, std::function<void()> fn);
  void LoadSettings();
  void SaveSettings();
  HeaderViewOptions Options() const;
  QTableView* ViewOf(HeaderListKind kind) const;
  THeaderListModel& ModelOf(HeaderListKind kind) const;
  // The first selected header of the current list; says so and answers null when none.
  HeaderRecord* SelectedItem();

  void SelectClick();
  void UnselectClick();
  void MoveTo(bool top);
  void DropOnSelf(int targetRow);
  void RejectClick();
  void OverrideClick();
  void InfoClick();
  void ReadClick();
  void ListClick(bool white);
  void FindClick();
  void PostClick();
  void HelpClick();
  void ColumnClick(HeaderListKind kind, int column);
  void ToggleSetting(int& flag);
  void SetAge(int days);
  void SearchStringClick();
  bool RefuseOutsidePickMode();
  void LoadClick();
  void SaveClick();
  void PrintClick();
  void UpdateButtons();
  void UpdateMenuChecks();
  void UpdateSortImages(HeaderListKind kind);
  void ShowPopup(HeaderListKind kind, const QPoint& pos);
  // Drag and drop between and within the two lists.
  bool AcceptsDrag(HeaderListKind target, const QMimeData* data) const;
  // A drop AcceptsDrag took.
  void Drop(HeaderListKind target, const QMimeData* data, const QPoint& pos);

  std::unique_ptr<Ui::TFormHeaders> ui_;
  Prompter& prompter_;
  DesktopOpener& opener_;
  HeadersWindowLinks links_;
  THeaderListModel* available_;
  THeaderListModel* picked_;
  std::unique_ptr<TGroupListManager> groups_;
  TFormFindHeaders* finder_;
  QTimer* timerUpdate_;
  std::function<std::chrono::steady_clock::time_point()> steady_;
  std::function<int64_t()> wall_;

  int32_t groupId_ = -1;
  int singleLine_ = 1;
  int hideIncomplete_ = 0;
  int hideAllRejected_ = 0;
  int hideUserRejected_ = 0;
  int layoutMode_ = 1;
  int selectedHeight_ = 150;
  HeaderListKind current_ = HeaderListKind::Available;
  std::string findText_;
  bool findFromStart_ = false;
  bool findStarted_ = false;

  QMenu* popupAvailable_ = nullptr;
  QMenu* popupPicked_ = nullptr;
  QAction* menuSingleLine_ = nullptr;
  QAction* menuHideIncomplete_ = nullptr;
  QAction* menuHideAll_ = nullptr;
  QAction* menuHideUser_ = nullptr;
  QAction* menuAge_ = nullptr;
  std::vector<std::pair<QAction*, int>> ageItems_;
  QAction* menuSearch_ = nullptr;
  QAction* menuPost_ = nullptr;
  std::vector<QAction*> readItems_;
};

}  // namespace harlowen
