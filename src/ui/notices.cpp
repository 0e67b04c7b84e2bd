/*
 * Builds the three download-control notices from their designer forms. The pause notice owns a
 * 7000 ms timer that is not started here; when it fires, it stops itself and hides the notice. The
 * refused-connection notice shows a server's reply, trimmed of its line end, in a field centred
 * over the main window. It then hides the status window if one was set and still exists.
 */
#include "ui/notices.h"

#include <QTimer>

#include "ui/text_conversions.h"
#include "ui/window_helpers.h"
#include "ui_graceful_stop_notice.h"
#include "ui_pause_notice.h"
#include "ui_refused_notice.h"

namespace harlowen {

TFormPause::TFormPause(QWidget* owner) : QDialog(owner), ui_(std::make_unique<Ui::TFormPause>()) {
  ui_->setupUi(this);
  timerClose_ = new QTimer(this);
  timerClose_->setObjectName("TimerClose");
  timerClose_->setInterval(7000);
  connect(timerClose_, &QTimer::timeout, this, &TFormPause::TimerCloseTimer);
}

TFormPause::~TFormPause() = default;

void TFormPause::TimerCloseTimer() {
  // Stopped first so the interval does not fire again while the notice is hidden.
  timerClose_->stop();
  hide();
}

TFormGracefulStop::TFormGracefulStop(QWidget* owner)
    : QDialog(owner), ui_(std::make_unique<Ui::TFormGracefulStop>()) {
  ui_->setupUi(this);
}

TFormGracefulStop::~TFormGracefulStop() = default;

TFormConnRefused::TFormConnRefused(QWidget* mainWindow)
    : QDialog(mainWindow), ui_(std::make_unique<Ui::TFormConnRefused>()), mainWindow_(mainWindow) {
  ui_->setupUi(this);
  // OK only hides the notice, because it is made once and shown again for later refusals.
  connect(ui_->ButtonOk, &QPushButton::clicked, this, &QWidget::hide);
}

TFormConnRefused::~TFormConnRefused() = default;

void TFormConnRefused::ShowRefused(std::string_view serverReply) {
  // One reply line: its line end is not part of what the server said.
  while (!serverReply.empty() && (serverReply.back() == '\n' || serverReply.back() == '\r')) {
    serverReply.remove_suffix(1);
  }
  CenterForm(mainWindow_, this);
  SetEditTextA(ui_->EditErrorMessage, serverReply);
  // Starts the field at the first character so the opening of a long reply is visible; "502
  // busy\r\n" shows as "502 busy".
  ui_->EditErrorMessage->setCursorPosition(0);
  show();
  if (statusWindow_) statusWindow_->hide();
}

}  // namespace harlowen
