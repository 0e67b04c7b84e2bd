/*
 * Runs the duplicate search window and its two thumbnail boxes. StartScan hands the path list and
 * lookup to a TThreadAutoDupe, which reports back through the AutoDupeView overrides by way of an
 * AutoDupeLink. ScanFinished joins the thread, sorts the results by path and fills the list; each
 * row keeps its index into results_. Selecting a row points the boxes at the file and its copy.
 * Each box asks the picture pool for a decoded picture under this window's target and its own tag,
 * and event() repaints whichever box the pool's message names. Delete hands the selected pairs to
 * TFormDeleteFiles.
 */
#include "viewer/auto_dupe_form.h"

#include <QHeaderView>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include "pictures/draw/metafile_view.h"
#include "pictures/picture_pool.h"
#include "sorter/dupe_lookup.h"
#include "platform/file_utils.h"
#include "ui/prompter.h"
#include "ui/qt_ui_bridge.h"
#include "ui/qt_window_target.h"
#include "ui/text_conversions.h"
#include "ui/window_helpers.h"
#include "ui_auto_dupe_form.h"
#include "viewer/delete_files_form.h"

namespace harlowen {

namespace {

// Used both in the view's flags and in every pool request this box makes.
constexpr uint32_t kThumbnailFlags = 60;
constexpr const char* kScrambleKey = "wrenk";
// Tags naming the two boxes, both in pool requests and in the messages event() sorts by.
constexpr int64_t kTagOriginal = 0;
constexpr int64_t kTagDuplicate = 1;

}  // namespace

AutoDupeThumbnail::AutoDupeThumbnail(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  view_.background = palette().color(QPalette::Button);
  view_.flags = kThumbnailFlags | kDrawOpaque;  // fitted and centred as decoded
}

void AutoDupeThumbnail::Bind(TFormAutoDupe* form, int64_t tag) {
  form_ = form;
  tag_ = tag;
  update();
}

void AutoDupeThumbnail::SetPath(std::string path) {
  path_ = std::move(path);
  // The previous file's cached picture must not outlive a change of path.
  view_.cache.Clear();
  view_.clearRequested = true;
  update();
}

void AutoDupeThumbnail::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // An empty path, which ShowResults sets after each refill, or a box not yet bound paints only
  // the background.
  if (path_.empty() || form_ == nullptr) {
    ClearPictureView(painter, size(), view_.background);
    return;
  }
  // Metafiles bypass the pool; the view calls back into update() to repaint this box.
  if (IsMetafilePath(path_)) {
    PaintMetafileView(painter, size(), view_, BytesToText(path_), this, [this] { update(); });
    return;
  }
  TJpegSlot* slot = nullptr;
  const uint32_t flags = kThumbnailFlags | (IsPaletteDisplay() != 0 ? kDecodeFixedPalette : 0);
  const int result = JpegPoolRequest(JpegPoolId::kB, path_, static_cast<uint32_t>(width()),
                                     static_cast<uint32_t>(height()), flags, kScrambleKey, tag_,
                                     kAutoDupePictureMessage, form_->Target(), &slot);
  // Any result but a ready slot paints the background for now; a full pool is retried by a repaint
  // 20 ms later.
  if (result != kPoolReady || slot == nullptr) {
    if (result == kPoolNoFreeSlot) QTimer::singleShot(20, this, qOverload<>(&QWidget::update));
    ClearPictureView(painter, size(), view_.background);
    return;
  }
  PaintPictureView(painter, size(), view_, &slot->picture);
  // The slot is held only for the duration of this paint and goes back to the pool at once.
  JpegPoolRelease(slot);
}

TFormAutoDupe::TFormAutoDupe(QWidget* owner, QtUiBridge& bridge, Prompter& prompter, bool useRecycleBin)
    : QDialog(owner),
      ui_(std::make_unique<Ui::TFormAutoDupe>()),
      bridge_(bridge),
      prompter_(prompter),
      useRecycleBin_(useRecycleBin) {
  ui_->setupUi(this);
  ui_->ListViewDupes->header()->resizeSection(0, 200);
  target_ = QtWindowTarget::Create(this, bridge_);
  // The link made by link_'s initializer receives reports until StartScan swaps in a fresh one.
  link_->Attach(this);
  ui_->PaintBoxOrig->Bind(this, kTagOriginal);
  ui_->PaintBoxDup->Bind(this, kTagDuplicate);

  connect(ui_->ButtonStart, &QPushButton::clicked, this, &TFormAutoDupe::ButtonStartClick);
  connect(ui_->ButtonStop, &QPushButton::clicked, this, &TFormAutoDupe::ButtonStopClick);
  connect(ui_->ButtonDelete, &QPushButton::clicked, this, &TFormAutoDupe::ButtonDeleteClick);
  connect(ui_->ButtonQuit, &QPushButton::clicked, this, &QDialog::reject);
  connect(ui_->ListViewDupes, &QTreeWidget::itemSelectionChanged, this, &TFormAutoDupe::SelectionChanged);
}

TFormAutoDupe::~TFormAutoDupe() {
  // Stop and join before detaching, so the thread ends while the list it reads still exists.
  StopThread();
  link_->Detach();
  target_->Close();
}

void TFormAutoDupe::StopThread() {
  if (thread_ == nullptr) return;
  thread_->Stop();
  thread_->Join();
  thread_.reset();
}

void TFormAutoDupe::done(int result) {
  // The thread reads the list this window handed it: it ends before the window does.
  StopThread();
  link_->Detach();
  target_->Close();
  QDialog::done(result);
}

void TFormAutoDupe::StartScan(std::vector<std::string> paths, TThreadAutoDupe::Lookup lookup) {
  // Any running search is stopped and joined before paths_ and lookup_ are replaced, since the
  // thread is built on them.
  StopThread();
  paths_ = std::move(paths);
  lookup_ = std::move(lookup);
  // A fresh link per run: what an earlier run still has queued reaches nobody.
  link_->Detach();
  link_ = std::make_shared<AutoDupeLink>();
  link_->Attach(this);
  // The bar counts files examined; a list longer than INT32_MAX caps the range, and ShowProgress
  // caps the value to match.
  ui_->ProgressBarAutoDupe->setRange(0, static_cast<int>(std::min<size_t>(paths_.size(), INT32_MAX)));
  ui_->ProgressBarAutoDupe->setValue(0);
  ui_->ButtonStart->setEnabled(false);
  ui_->ButtonDelete->setEnabled(false);
  ui_->ButtonStop->setEnabled(true);
  ui_->ListViewDupes->clear();
  // This placeholder row has no index data, so Delete and selection ignore it.
  ui_->ListViewDupes->addTopLevelItem(new QTreeWidgetItem(QStringList{"Duplicate Scan in Progress..."}));
  thread_ = std::make_unique<TThreadAutoDupe>(bridge_, link_, paths_, lookup_);
  thread_->Start();
}

void TFormAutoDupe::ShowProgress(int64_t examined) {
  QProgressBar* progress = ui_->ProgressBarAutoDupe;
  // Clamped so a count past the range never overflows the int the bar takes.
  SetProgressValue(progress, static_cast<int>(std::min<int64_t>(examined, progress->maximum())));
}

void TFormAutoDupe::ScanFinished(std::vector<AutoDupeResult> results, int64_t examined) {
  ShowProgress(examined);
  if (thread_ != nullptr) {
    thread_->Join();  // its last act was this post
    thread_.reset();
  }
  results_ = std::move(results);
  // Sorted by path so the list reads in folder order, whatever order the thread found them in.
  std::sort(results_.begin(), results_.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
  ui_->ButtonStart->setEnabled(true);
  ui_->ButtonStop->setEnabled(false);
  ShowResults();
}

void TFormAutoDupe::ShowResults() {
  ui_->ListViewDupes->clear();
  for (size_t i = 0; i < results_.size(); ++i) {
    const AutoDupeResult& result = results_[i];
    // Files already gone, for example after a Delete, are dropped; the row stores i itself, so
    // every remaining row still maps to its own results_ entry.
    if (!FileExists(result.path)) continue;
    auto* item = new QTreeWidgetItem(QStringList{BytesToText(PathFileName(result.path)), BytesToText(result.dupe.path)});
    item->setData(0, Qt::UserRole, static_cast<qulonglong>(i));
    ui_->ListViewDupes->addTopLevelItem(item);
  }
  if (ui_->ListViewDupes->topLevelItemCount() == 0) {
    ui_->ListViewDupes->addTopLevelItem(new QTreeWidgetItem(QStringList{"No Duplicates Found"}));
    ui_->ButtonDelete->setEnabled(false);
  } else {
    ui_->ButtonDelete->setEnabled(true);
  }
  // The list was rebuilt with nothing selected, so both boxes go blank.
  ui_->PaintBoxOrig->SetPath({});
  ui_->PaintBoxDup->SetPath({});
}

// Reruns with copies of the last list and lookup; StartScan takes them by value before replacing
// the members.
void TFormAutoDupe::ButtonStartClick() { StartScan(paths_, lookup_); }

void TFormAutoDupe::ButtonStopClick() {
  // Only asks the thread to stop; the join happens in ScanFinished or StopThread.
  if (thread_ != nullptr) thread_->Stop();
}

void TFormAutoDupe::ButtonDeleteClick() {
  std::vector<DeleteFileItem> items;
  for (QTreeWidgetItem* item : ui_->ListViewDupes->selectedItems()) {
    const QVariant index = item->data(0, Qt::UserRole);
    // Placeholder rows carry no index and are skipped.
    if (!index.isValid()) continue;
    const AutoDupeResult& result = results_[index.toULongLong()];
    items.push_back({result.path, result.dupe.path});
  }
  if (items.empty()) {
    prompter_.Message(this, {MessageButtons::Ok, MessageIcon::Error}, "Error",
                      "Please select item(s) in the list to delete");
    return;
  }
  TFormDeleteFiles confirm(this, prompter_, useRecycleBin_);
  confirm.Setup(std::move(items));
  // On accept the list is rebuilt; ShowResults' FileExists check drops the files that were
  // deleted.
  if (prompter_.Exec(confirm) == QDialog::Accepted) ShowResults();
}

void TFormAutoDupe::SelectionChanged() {
  QTreeWidgetItem* item = ui_->ListViewDupes->currentItem();
  // After a deselection the current item can remain but be unselected; then the boxes keep what
  // they show.
  const QVariant index = item != nullptr && item->isSelected() ? item->data(0, Qt::UserRole) : QVariant();
  if (!index.isValid()) return;
  const AutoDupeResult& result = results_[index.toULongLong()];
  ui_->PaintBoxOrig->SetPath(result.path);
  ui_->PaintBoxDup->SetPath(result.dupe.path);
}

bool TFormAutoDupe::event(QEvent* event) {
  if (event->type() == WindowMessageEvent::TypeOf(kAutoDupePictureMessage)) {
    const auto* message = static_cast<WindowMessageEvent*>(event);
    // The message's LParam carries the tag a box passed to the pool, so only that box repaints.
    if (message->LParam() == kTagOriginal) ui_->PaintBoxOrig->update();
    if (message->LParam() == kTagDuplicate) ui_->PaintBoxDup->update();
    return true;
  }
  return QDialog::event(event);
}

}  // namespace harlowen
