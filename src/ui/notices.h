#pragma once
// The three small notices of the download control: pausing, graceful stop and refused
// connection. Made once at start-up, then only shown and hidden. Window thread only.
#include <QDialog>
#include <QPointer>

#include <memory>
#include <string_view>

#include "news/window_controls.h"

class QTimer;

namespace Ui {
class TFormPause;
class TFormGracefulStop;
class TFormConnRefused;
}  // namespace Ui

namespace harlowen {

class TFormPause : public QDialog {
  Q_OBJECT

 public:
  explicit TFormPause(QWidget* owner = nullptr);
  ~TFormPause() override;
  // 7000 ms, stopped until whoever shows the notice starts it; when it fires the notice hides.
  QTimer* TimerClose() const { return timerClose_; }

 private:
  void TimerCloseTimer();
  std::unique_ptr<Ui::TFormPause> ui_;
  QTimer* timerClose_;
};

class TFormGracefulStop : public QDialog {
  Q_OBJECT

 public:
  explicit TFormGracefulStop(QWidget* owner = nullptr);
  ~TFormGracefulStop() override;

 private:
  std::unique_ptr<Ui::TFormGracefulStop> ui_;
};

// Shown when a server refuses a worker: centred over the main window, with the server's reply,
// and the status window hidden.
class TFormConnRefused : public QDialog, public RefusedConnectionNotice {
  Q_OBJECT

 public:
  explicit TFormConnRefused(QWidget* mainWindow = nullptr);
  ~TFormConnRefused() override;
  // The window to hide when the notice shows.
  void SetStatusWindow(QWidget* statusWindow) { statusWindow_ = statusWindow; }
  void ShowRefused(std::string_view serverReply) override;

 private:
  std::unique_ptr<Ui::TFormConnRefused> ui_;
  QPointer<QWidget> mainWindow_;
  QPointer<QWidget> statusWindow_;
};

}  // namespace harlowen
