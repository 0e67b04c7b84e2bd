#pragma once
// TFormNewsgroups ("Newsgroup Configuration"): the groups of the group table, to add, delete,
// enable, disable, reorder, sort, set a pointer on and open the headers window for. Made once
// at start-up (loading the group table); its once-a-second refresh redraws changed rows and
// saves the table when something changed. Window thread only; the group lock is never held
// while a question is asked.
#include <QMainWindow>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "downloader/group_list_manager.h"

namespace Ui {
class TFormNewsgroups;
}

class QTimer;

namespace harlowen {

class ConfigFormLink;
class Prompter;
class TFormGrabber;

class TFormNewsgroups : public QMainWindow {
  Q_OBJECT

 public:
  // `grabber` (may be null) runs the add-group dialog's Refresh.
  TFormNewsgroups(Prompter& prompter, ConfigFormLink& config, TFormGrabber* grabber, QWidget* parent = nullptr);
  ~TFormNewsgroups() override;

  // Opens a headers window on a group id; the Headers button stays disabled until one is set.
  void SetHeadersOpener(std::function<void(int32_t groupId)> opener);

  TGroupListManager& Manager() { return *manager_; }
  QTimer* TimerUpdate() const { return timerUpdate_; }
  // Selected rows, in order.
  std::vector<int> SelectedRows() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Refresh(bool force);
  void ReportSave(bool ok);
  void SetRowSelected(int row, bool selected);
  void ClearSelection();
  // The one selected row for Headers and Pointer; -1 (after the message) otherwise.
  int SingleSelectedRow();

  void AddClick();
  void DeleteClick();
  void SetEnabled(bool enable);
  void MoveUpClick();
  void MoveDownClick();
  void MoveToTopClick();
  void MoveToBottomClick();
  void HeadersClick();
  void PointerClick();
  void SelectAll();
  void SelectNone();
  void InvertSelection();
  void SortClick();
  void ShowPopup(const QPoint& pos);
  bool Drop(int sourceRow, int targetRow);

  std::unique_ptr<Ui::TFormNewsgroups> ui_;
  Prompter& prompter_;
  ConfigFormLink& config_;
  TFormGrabber* grabber_;
  std::unique_ptr<TGroupListManager> manager_;
  QTimer* timerUpdate_;
  std::function<void(int32_t)> headersOpener_;
  bool saveErrorShown_ = false;
  bool anySelected_ = false;
};

}  // namespace harlowen
