#pragma once
// The debug window: the protocol log of the header thread and the four message threads, one
// list each, kept while its switch is on. The group-list worker's lines go to the group-list
// dialog's own list. Workers ask Enabled() from any thread; lines arrive on the window thread.
#include <QWidget>

#include <array>
#include <atomic>
#include <memory>

#include "news/debug_log.h"

namespace Ui {
class TFormDebug;
}  // namespace Ui

class QListWidget;

namespace harlowen {

class LineListControl;

class TFormDebug : public QWidget, public DebugLog {
  Q_OBJECT

 public:
  // Reads "enabledebug" and shows the header thread's page.
  explicit TFormDebug(QWidget* parent = nullptr);
  // Writes "enabledebug".
  ~TFormDebug() override;

  // Window thread, before the group-list worker starts: where its lines go (null: dropped).
  void SetGroupListLog(LineListControl* log);

  bool Enabled(int workerNumber) const override;
  void AddLine(int workerNumber, const std::string& line) override;

  // The list of worker 0-4.
  QListWidget* List(int workerNumber) const;

 private:
  void CopyActive(bool onlySelected);

  std::unique_ptr<Ui::TFormDebug> ui_;
  std::array<QListWidget*, 5> lists_{};
  std::atomic<bool> enabled_{false};
  std::atomic<bool> groupListLogged_{false};
  LineListControl* groupListLog_ = nullptr;
};

}  // namespace harlowen
