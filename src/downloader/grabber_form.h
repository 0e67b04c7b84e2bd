#pragma once
// TFormGrabber ("NewsRc Downloader"): the group-list download dialog. Made once at start-up
// with its TNewsRc (worker 100) idling; shows the transfer's status texts and the worker's log,
// which the debug window forwards to it. Shut down (the worker joined) at exit.
#include <QDialog>
#include <QPointer>

#include <memory>
#include <string_view>

#include "news/newsrc.h"
#include "news/window_controls.h"
#include "ui/qt_ui_bridge.h"

namespace Ui {
class TFormGrabber;
}

namespace harlowen {

class ConfigFormLink;

class TFormGrabber : public QDialog, public GroupListDialog, public LineListControl, public LabelControl {
  Q_OBJECT

 public:
  // `services.bridge` must be `bridge`, which outlives this dialog's Shutdown().
  TFormGrabber(QtUiBridge& bridge, const WorkerServices& services, ConfigFormLink& config, QWidget* parent = nullptr);
  ~TFormGrabber() override;

  // Places the dialog over `opener` (parented to it for the run, so it takes input while the
  // opener is modal), shows it and asks the worker for one transfer from the configuration
  // window's server.
  void StartDownload(QWidget* opener);
  // Gives the dialog back to its own parent when `opener` is about to go.
  void ReleaseFrom(QWidget* opener);
  // Ends and joins the worker, running queued window work meanwhile.
  void Shutdown();
  // The transfer and its connection end at once. Stop, Escape and closing do this and hide the
  // dialog, whatever state the transfer is in.
  void StopDownload();

  TNewsRc& Worker() { return *worker_; }

  // GroupListDialog
  void HideGroupListDialog() override;
  bool ForceAuthChecked() override;
  // LineListControl: worker 100's log lines.
  void AddLine(std::string_view line) override;
  // LabelControl: the status texts.
  void SetCaption(std::string_view caption) override;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void reject() override;

 private:
  void ShowLogMenu(const QPoint& pos);

  std::unique_ptr<Ui::TFormGrabber> ui_;
  QtUiBridge& bridge_;
  ConfigFormLink& config_;
  QPointer<QWidget> home_;
  std::unique_ptr<TNewsRc> worker_;
};

}  // namespace harlowen
