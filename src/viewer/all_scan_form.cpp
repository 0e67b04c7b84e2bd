/*
 * A modeless dialog that the scan thread drives through the AllScanView calls. It reaches the
 * thread through a shared AllScanLink, attached here and detached in the destructor, and a cancel
 * goes back through that link.
 */
#include "viewer/all_scan_form.h"

#include <QPushButton>

#include "ui/window_helpers.h"
#include "ui_all_scan_form.h"

namespace harlowen {

TFormAllScan::TFormAllScan(QWidget* owner) : QDialog(owner), ui_(std::make_unique<Ui::TFormAllScan>()) {
  ui_->setupUi(this);
  connect(ui_->ButtonCancel, &QPushButton::clicked, this, &TFormAllScan::ButtonCancelClick);
  link_->Attach(this);
}

TFormAllScan::~TFormAllScan() { link_->Detach(); }

// The window is centred before the request, so it already sits over the owner when the thread
// shows it.
void TFormAllScan::RequestScan(QWidget* owner, TThreadAllScan& thread) {
  CenterForm(owner, this);
  thread.RequestScan();
}

void TFormAllScan::ShowScan() { show(); }

void TFormAllScan::HideScan() { hide(); }

void TFormAllScan::ShowProgress(int64_t currentIndex, int64_t indexedFiles) {
  ui_->LabelDirs->setText(QString::number(currentIndex));
  ui_->LabelFiles->setText(QString::number(indexedFiles));
}

void TFormAllScan::reject() { ButtonCancelClick(); }

// Only asks for the cancel; the window stays up until the thread hides it.
void TFormAllScan::ButtonCancelClick() { link_->RequestCancel(); }

}  // namespace harlowen
