#include "downloader/grabber_form.h"

#include <QCloseEvent>
#include <QMenu>

#include <chrono>

#include "downloader/window_links.h"
#include "ui/text_conversions.h"
#include "ui/trimmed_list.h"
#include "ui/window_helpers.h"
#include "ui_grabber_form.h"

namespace harlowen {

TFormGrabber::TFormGrabber(QtUiBridge& bridge, const WorkerServices& services, ConfigFormLink& config, QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TFormGrabber>()), bridge_(bridge), config_(config), home_(parent) {
  ui_->setupUi(this);
  ui_->ListBoxStatus->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(ui_->ListBoxStatus, &QWidget::customContextMenuRequested, this, &TFormGrabber::ShowLogMenu);
  connect(ui_->PopupCopyAll, &QAction::triggered, this, [this] { CopyListBoxToClipboard(ui_->ListBoxStatus, false); });
  connect(ui_->PopupCopySelected, &QAction::triggered, this,
          [this] { CopyListBoxToClipboard(ui_->ListBoxStatus, true); });
  // In every state, a failed connection included: the transfer ends and the dialog goes.
  connect(ui_->ButtonStop, &QPushButton::clicked, this, &TFormGrabber::reject);
  worker_ = std::make_unique<TNewsRc>(services);
  worker_->setDialog(this);
  worker_->setStatusLabel(this);
  worker_->Start();
}

TFormGrabber::~TFormGrabber() { Shutdown(); }

void TFormGrabber::Shutdown() {
  if (!worker_) return;
  worker_->quit.store(true);
  // The worker may be waiting for the window thread (the login question): serve it while it ends.
  if (!worker_->Terminate(std::chrono::milliseconds(0))) {
    bridge_.WaitDraining([this] { return worker_->Terminate(std::chrono::milliseconds(0)); }, std::chrono::seconds(30));
  }
  worker_.reset();
}

void TFormGrabber::StartDownload(QWidget* opener) {
  if (!worker_) return;
  if (opener != nullptr && parentWidget() != opener) setParent(opener, windowFlags());
  CenterForm(opener, this);
  show();
  raise();
  // The connection takes its TLS switch from the published record, which the box alone does
  // not change: publish what the window shows first.
  config_.UpdateConfigSettings();
  worker_->StartDownload(config_.ServerName().substr(0, TNewsRc::kMaxFieldLength),
                         config_.UserName().substr(0, TNewsRc::kMaxFieldLength),
                         config_.Password().substr(0, TNewsRc::kMaxFieldLength));
}

void TFormGrabber::ReleaseFrom(QWidget* opener) {
  if (opener == nullptr || parentWidget() != opener) return;
  const bool shown = isVisible();
  setParent(home_, windowFlags());
  if (shown) show();
}

void TFormGrabber::StopDownload() {
  if (worker_) worker_->CancelDownload();
}

void TFormGrabber::closeEvent(QCloseEvent* event) {
  StopDownload();
  QDialog::closeEvent(event);
}

void TFormGrabber::reject() {
  StopDownload();
  QDialog::reject();
}

// After a transfer that went through: nothing to stop.
void TFormGrabber::HideGroupListDialog() { hide(); }

bool TFormGrabber::ForceAuthChecked() { return config_.ForceAuth(); }

void TFormGrabber::AddLine(std::string_view line) {
  AddTrimmedLine(ui_->ListBoxStatus, BytesToText(line));
  ui_->ListBoxStatus->scrollToBottom();
}

void TFormGrabber::SetCaption(std::string_view caption) { ui_->LabelGroupsDownloaded->setText(BytesToText(caption)); }

void TFormGrabber::ShowLogMenu(const QPoint& pos) {
  QMenu menu(this);
  menu.addAction(ui_->PopupCopyAll);
  menu.addAction(ui_->PopupCopySelected);
  menu.exec(ui_->ListBoxStatus->viewport()->mapToGlobal(pos));
}

}  // namespace harlowen
