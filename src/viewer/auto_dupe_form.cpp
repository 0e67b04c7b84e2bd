#include "viewer/auto_dupe_form.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <strings.h>

#include "pictures/draw/metafile_view.h"
#include "pictures/picture_pool.h"
#include "platform/file_utils.h"
#include "ui/prompter.h"
#include "ui/qt_ui_bridge.h"
#include "ui/qt_window_target.h"
#include "ui/text_conversions.h"
#include "ui/window_helpers.h"
#include "viewer/delete_files_form.h"

namespace harlowen {

namespace {

constexpr uint32_t kThumbnailFlags = 60;
constexpr const char* kScrambleKey = "wrenk";
constexpr int64_t kTagOriginal = 0;
constexpr int64_t kTagDuplicate = 1;

bool IsMetafilePath(const std::string& path) {
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos || path.find('/', dot) != std::string::npos) return false;
  const std::string extension = path.substr(dot);
  return strcasecmp(extension.c_str(), ".wmf") == 0 || strcasecmp(extension.c_str(), ".emf") == 0;
}

std::string NamePart(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

AutoDupeThumbnail::AutoDupeThumbnail(TFormAutoDupe& form, int64_t tag, QWidget* parent)
    : QWidget(parent), form_(form), tag_(tag) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMinimumSize(160, 120);
  view_.background = palette().color(QPalette::Button);
  view_.flags = kThumbnailFlags | kDrawOpaque;  // fitted and centred as decoded
}

void AutoDupeThumbnail::SetPath(std::string path) {
  path_ = std::move(path);
  view_.cache.Clear();
  view_.clearRequested = true;
  update();
}

void AutoDupeThumbnail::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (path_.empty()) {
    ClearPictureView(painter, size(), view_.background);
    return;
  }
  if (IsMetafilePath(path_)) {
    PaintMetafileView(painter, size(), view_, BytesToText(path_), this, [this] { update(); });
    return;
  }
  TJpegSlot* slot = nullptr;
  const int result = JpegPoolRequest(JpegPoolId::kB, path_, static_cast<uint32_t>(width()),
                                     static_cast<uint32_t>(height()), kThumbnailFlags, kScrambleKey, tag_,
                                     kAutoDupePictureMessage, form_.Target(), &slot);
  if (result != kPoolReady || slot == nullptr) {
    if (result == kPoolNoFreeSlot) QTimer::singleShot(20, this, qOverload<>(&QWidget::update));
    ClearPictureView(painter, size(), view_.background);
    return;
  }
  PaintPictureView(painter, size(), view_, &slot->picture);
  JpegPoolRelease(slot);
}

TFormAutoDupe::TFormAutoDupe(QWidget* owner, QtUiBridge& bridge, Prompter& prompter, bool useRecycleBin)
    : QDialog(owner), bridge_(bridge), prompter_(prompter), useRecycleBin_(useRecycleBin) {
  setObjectName("TFormAutoDupe");
  setWindowTitle("Search For Duplicates");
  target_ = QtWindowTarget::Create(this, bridge_);
  link_->Attach(this);
  auto* layout = new QVBoxLayout(this);
  list_ = new QTreeWidget(this);
  list_->setObjectName("ListViewDupes");
  list_->setHeaderLabels({"Filename", "Duplicate"});
  list_->setRootIsDecorated(false);
  list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  list_->header()->resizeSection(0, 200);
  list_->setTextElideMode(Qt::ElideMiddle);  // a long duplicate path keeps its file name
  layout->addWidget(list_, 1);
  progress_ = new QProgressBar(this);
  progress_->setObjectName("ProgressBarAutoDupe");
  progress_->setTextVisible(false);
  layout->addWidget(progress_);
  auto* pictures = new QGridLayout;
  pictures->addWidget(new QLabel("Original:", this), 0, 0);
  pictures->addWidget(new QLabel("Duplicate:", this), 0, 1);
  original_ = new AutoDupeThumbnail(*this, kTagOriginal, this);
  original_->setObjectName("PaintBoxOrig");
  duplicate_ = new AutoDupeThumbnail(*this, kTagDuplicate, this);
  duplicate_->setObjectName("PaintBoxDup");
  pictures->addWidget(original_, 1, 0);
  pictures->addWidget(duplicate_, 1, 1);
  layout->addLayout(pictures);
  auto* buttons = new QHBoxLayout;
  auto add = [&](const char* name, const char* text) {
    auto* button = new QPushButton(text, this);
    button->setObjectName(name);
    button->setAutoDefault(false);
    buttons->addWidget(button);
    return button;
  };
  start_ = add("ButtonStart", "Start");
  stop_ = add("ButtonStop", "Stop");
  delete_ = add("ButtonDelete", "Delete");
  buttons->addStretch();
  QPushButton* quit = add("ButtonQuit", "Quit");
  layout->addLayout(buttons);
  stop_->setEnabled(false);
  delete_->setEnabled(false);
  resize(560, 520);

  connect(start_, &QPushButton::clicked, this, &TFormAutoDupe::ButtonStartClick);
  connect(stop_, &QPushButton::clicked, this, &TFormAutoDupe::ButtonStopClick);
  connect(delete_, &QPushButton::clicked, this, &TFormAutoDupe::ButtonDeleteClick);
  connect(quit, &QPushButton::clicked, this, &QDialog::reject);
  connect(list_, &QTreeWidget::itemSelectionChanged, this, &TFormAutoDupe::SelectionChanged);
}

TFormAutoDupe::~TFormAutoDupe() {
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
  StopThread();
  paths_ = std::move(paths);
  lookup_ = std::move(lookup);
  // A fresh link per run: what an earlier run still has queued reaches nobody.
  link_->Detach();
  link_ = std::make_shared<AutoDupeLink>();
  link_->Attach(this);
  progress_->setRange(0, static_cast<int>(std::min<size_t>(paths_.size(), INT32_MAX)));
  progress_->setValue(0);
  start_->setEnabled(false);
  delete_->setEnabled(false);
  stop_->setEnabled(true);
  list_->clear();
  list_->addTopLevelItem(new QTreeWidgetItem(QStringList{"Duplicate Scan in Progress..."}));
  thread_ = std::make_unique<TThreadAutoDupe>(bridge_, link_, paths_, lookup_);
  thread_->Start();
}

void TFormAutoDupe::ShowProgress(int64_t examined) {
  progress_->setValue(static_cast<int>(std::min<int64_t>(examined, progress_->maximum())));
}

void TFormAutoDupe::ScanFinished(std::vector<AutoDupeResult> results, int64_t examined) {
  ShowProgress(examined);
  if (thread_ != nullptr) {
    thread_->Join();  // its last act was this post
    thread_.reset();
  }
  results_ = std::move(results);
  std::sort(results_.begin(), results_.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
  start_->setEnabled(true);
  stop_->setEnabled(false);
  ShowResults();
}

void TFormAutoDupe::ShowResults() {
  list_->clear();
  for (size_t i = 0; i < results_.size(); ++i) {
    const AutoDupeResult& result = results_[i];
    if (!FileExists(result.path)) continue;
    auto* item = new QTreeWidgetItem(QStringList{BytesToText(NamePart(result.path)), BytesToText(result.dupe.path)});
    item->setData(0, Qt::UserRole, static_cast<qulonglong>(i));
    list_->addTopLevelItem(item);
  }
  if (list_->topLevelItemCount() == 0) {
    list_->addTopLevelItem(new QTreeWidgetItem(QStringList{"No Duplicates Found"}));
    delete_->setEnabled(false);
  } else {
    delete_->setEnabled(true);
  }
  original_->SetPath({});
  duplicate_->SetPath({});
}

void TFormAutoDupe::ButtonStartClick() { StartScan(paths_, lookup_); }

void TFormAutoDupe::ButtonStopClick() {
  if (thread_ != nullptr) thread_->Stop();
}

void TFormAutoDupe::ButtonDeleteClick() {
  std::vector<DeleteFileItem> items;
  for (QTreeWidgetItem* item : list_->selectedItems()) {
    const QVariant index = item->data(0, Qt::UserRole);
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
  if (prompter_.Exec(confirm) == QDialog::Accepted) ShowResults();
}

void TFormAutoDupe::SelectionChanged() {
  QTreeWidgetItem* item = list_->currentItem();
  const QVariant index = item != nullptr && item->isSelected() ? item->data(0, Qt::UserRole) : QVariant();
  if (!index.isValid()) return;
  const AutoDupeResult& result = results_[index.toULongLong()];
  original_->SetPath(result.path);
  duplicate_->SetPath(result.dupe.path);
}

bool TFormAutoDupe::event(QEvent* event) {
  if (event->type() == WindowMessageEvent::TypeOf(kAutoDupePictureMessage)) {
    const auto* message = static_cast<WindowMessageEvent*>(event);
    if (message->LParam() == kTagOriginal) original_->update();
    if (message->LParam() == kTagDuplicate) duplicate_->update();
    return true;
  }
  return QDialog::event(event);
}

}  // namespace harlowen
