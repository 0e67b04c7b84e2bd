/*
 * Collects each worker's protocol log lines into five list widgets, one per tab page, while the
 * enable switch is on. The switch is loaded from and written back to the settings store under
 * "enabledebug". Workers call Enabled() to decide whether to format a line at all, and AddLine()
 * checks again before appending it. The group-list worker number bypasses the switch and forwards
 * to the separate line list given to SetGroupListLog. Two buttons copy all lines, or only the
 * selected ones, of the active page to the clipboard.
 */
#include "downloader/debug_form.h"

#include <QListWidget>

#include "articles/config.h"
#include "news/window_controls.h"
#include "platform/settings_store.h"
#include "ui/dialog_keys.h"
#include "ui/text_conversions.h"
#include "ui/trimmed_list.h"
#include "ui/window_helpers.h"
#include "ui_debug_form.h"

namespace harlowen {

TFormDebug::TFormDebug(QWidget* parent) : QWidget(parent, Qt::Window), ui_(std::make_unique<Ui::TFormDebug>()) {
  ui_->setupUi(this);
  // The array index is the worker number, so worker 0 logs to ListBoxDebug1. CopyActive also
  // indexes this array by the current tab index, so the tab order must match this order.
  lists_ = {ui_->ListBoxDebug1, ui_->ListBoxDebug2, ui_->ListBoxDebug3, ui_->ListBoxDebug4, ui_->ListBoxDebug5};
  ProfileKey key;
  ProfileOpen(nullptr, RegKeyName(), key, true);
  const bool on = ProfileReadInt(key, "enabledebug", 0) != 0;
  ProfileClose(key);
  ui_->CheckBoxEnableDebug->setChecked(on);
  // enabled_ is an atomic copy of the checkbox state. Enabled() is asked from worker threads,
  // which must not read the widget.
  enabled_.store(on);
  ui_->PageControl1->setCurrentIndex(0);
  connect(ui_->CheckBoxEnableDebug, &QCheckBox::toggled, this, [this](bool checked) { enabled_.store(checked); });
  connect(ui_->ButtonClose, &QPushButton::clicked, this, &QWidget::hide);
  DialogKeys(this, nullptr, ui_->ButtonClose);
  connect(ui_->Button1, &QPushButton::clicked, this, [this] { CopyActive(false); });
  connect(ui_->Button2, &QPushButton::clicked, this, [this] { CopyActive(true); });
}

TFormDebug::~TFormDebug() {
  ProfileKey key;
  ProfileOpen(nullptr, RegKeyName(), key, true);
  // Saved from the checkbox rather than enabled_; the toggled handler keeps the two equal.
  ProfileWriteInt(key, "enabledebug", ui_->CheckBoxEnableDebug->isChecked() ? 1 : 0);
  ProfileClose(key);
}

void TFormDebug::SetGroupListLog(LineListControl* log) {
  groupListLog_ = log;
  // The atomic flag mirrors the pointer, so Enabled() can answer from any thread without reading
  // the pointer.
  groupListLogged_.store(log != nullptr);
}

bool TFormDebug::Enabled(int workerNumber) const {
  // The group-list worker ignores the debug switch: it is logged exactly when a log target has
  // been set.
  if (workerNumber == kGroupListWorker) return groupListLogged_.load();
  // Any other number outside 0-4, for example 5 or -1, answers false.
  return workerNumber >= 0 && workerNumber < static_cast<int>(lists_.size()) && enabled_.load();
}

void TFormDebug::AddLine(int workerNumber, const std::string& line) {
  if (workerNumber == kGroupListWorker) {
    if (groupListLog_ != nullptr) groupListLog_->AddLine(line);
    return;
  }
  // A line formatted just before the switch went off is dropped too.
  if (workerNumber < 0 || workerNumber >= static_cast<int>(lists_.size()) || !enabled_.load()) return;
  AddTrimmedLine(lists_[static_cast<size_t>(workerNumber)], BytesToText(line));
}

// Unlike AddLine, this uses at(), so a number outside 0-4 throws std::out_of_range instead of
// being ignored.
QListWidget* TFormDebug::List(int workerNumber) const { return lists_.at(static_cast<size_t>(workerNumber)); }

void TFormDebug::CopyActive(bool onlySelected) {
  const int page = ui_->PageControl1->currentIndex();
  // currentIndex is -1 when the tab widget has no pages. Both that case and any page beyond the
  // fifth are ignored.
  if (page < 0 || page >= static_cast<int>(lists_.size())) return;
  CopyListBoxToClipboard(lists_[static_cast<size_t>(page)], onlySelected);
}

}  // namespace harlowen
