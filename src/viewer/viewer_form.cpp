/*
 * Implements the main viewer window. It browses a folder's files, paints the current picture and
 * its closest duplicate, and keeps the caption, category lists and settings in step. Selecting a
 * file runs ShowCurrentFile, which resets per-file state and may ask the facts thread for
 * duplicates and a subject. The paint then requests a decode from a shared pool, and the pool's
 * posted ready message comes back through event() to repaint. The panelsReady_ flag holds back
 * redundant shows during bulk list changes, and closing_ stops painting, captions and answers once
 * the window starts closing.
 */
#include "viewer/viewer_form.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStyledItemDelegate>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "articles/string_helpers.h"
#include "pictures/draw/metafile_view.h"
#include "pictures/picture_failure.h"
#include "pictures/picture_loading.h"
#include "pictures/picture_pool.h"
#include "viewer/shown_file_facts.h"
#include "platform/file_utils.h"
#include "platform/settings_store.h"
#include "sorter/all_scan.h"
#include "sorter/category_table.h"
#include "sorter/crc_table.h"
#include "sorter/dupe_lookup.h"
#include "sorter/rating_names.h"
#include "ui/prompter.h"
#include "ui/qt_ui_bridge.h"
#include "ui/qt_window_target.h"
#include "ui/text_conversions.h"
#include "ui/window_helpers.h"
#include "ui_viewer_form.h"
#include "viewer/all_scan_form.h"
#include "viewer/file_list_model.h"
#include "viewer/picture_box.h"
#include "viewer/viewer_sorting.h"
#include "viewer/viewer_tools.h"
#include "viewer/viewer_dialogs.h"

namespace harlowen {
namespace {

// Counts of live viewers, and of those doing category work. The last category viewer to go frees
// the category indexes in the destructor.
int g_liveViewers = 0;
int g_liveCategoryViewers = 0;
// The application's display name before a viewer with kViewerAppTitle first took it.
QString g_displayNameBefore;
bool g_displayNameTaken = false;
// Single-shot delays after construction, before selecting the first file and before requesting the
// category scan. Changed for every later viewer by SetStartTimerIntervals.
int g_startupIntervalMs = 1250;
int g_scanIntervalMs = 500;
// When set, ViewerBeep hands the type to this hook instead of sounding the system beep.
std::function<void(int)> g_beepHook;

constexpr const char* kCrcFileName = "crc.lst";
// Decode flag sets passed to the pool. DecodeFlags picks one by size mode, and PaintDupePicture
// uses kFlagsDupe.
constexpr uint32_t kFlagsDefault = 56;
constexpr uint32_t kFlagsShrink = 36;
constexpr uint32_t kFlagsFullSize = 2096;
constexpr uint32_t kFlagsStretch = 40;
constexpr uint32_t kFlagsNoMode = 32;
constexpr uint32_t kFlagsDupe = 60;

// Integer division rounds down. For example, 1536 bytes with kilobytes gives "1 KB", and 1023
// bytes gives "1023 B" even with kilobytes.
std::string SizeWithUnit(int64_t size, bool kilobytes) {
  char text[64];
  if (kilobytes && size >= 1024) {
    std::snprintf(text, sizeof text, "%lld %s", static_cast<long long>(size / 1024), "KB");
  } else {
    std::snprintf(text, sizeof text, "%lld %s", static_cast<long long>(size), "B");
  }
  return text;
}

// The folder list shows each level's bare name, so typing a name's first letters finds it; the
// depth is drawn as an indent.
constexpr int kFolderDepthRole = Qt::UserRole + 1;

// Shifts each folder row right by its depth times 12 pixels, so depth 3 starts 36 pixels in. The
// size hint grows by the same amount so deep names are not clipped.
class FolderIndentDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QStyleOptionViewItem shifted(option);
    shifted.rect.adjust(Indent(index), 0, 0, 0);
    QStyledItemDelegate::paint(painter, shifted, index);
  }
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    return QStyledItemDelegate::sizeHint(option, index) + QSize(Indent(index), 0);
  }

 private:
  static int Indent(const QModelIndex& index) { return index.data(kFolderDepthRole).toInt() * 12; }
};

// The folder part of a full path ("/" for a file in the root).
std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

}  // namespace

void ViewerBeep(int type) {
  if (g_beepHook) {
    g_beepHook(type);
  } else {
    QApplication::beep();
  }
}

void SetViewerBeepHook(std::function<void(int)> hook) { g_beepHook = std::move(hook); }

int TFormViewer::LiveViewers() { return g_liveViewers; }
int TFormViewer::LiveCategoryViewers() { return g_liveCategoryViewers; }

void TFormViewer::SetStartTimerIntervals(int startupMs, int scanMs) {
  g_startupIntervalMs = startupMs;
  g_scanIntervalMs = scanMs;
}

bool TFormViewer::MatchesFileMask(const std::string& fileName) {
  return MatchesMask(FileNamePart(fileName), kViewerFileMask);
}

// Order matters. The counters and shared tables come first. target_ exists before facts_, which
// posts to it. setupUi runs before BuildControls, and BuildControls before LoadSettings, which
// checks the mode buttons. LoadSettings runs before ApplyModeFlags, which reads the loaded
// options.
TFormViewer::TFormViewer(QWidget* owner, const ViewerContext& context, int pictureWidth, int pictureHeight,
                         uint32_t modeFlags, std::string subKey)
    : QMainWindow(owner), ui_(std::make_unique<Ui::TFormViewer>()), context_(context), mode_(modeFlags),
      subKey_(subKey.empty() ? std::string(kViewerDefaultSubKey) : std::move(subKey)) {
  // The window deletes itself when closed, so the destructor is where state is saved and shared
  // tables are released.
  setAttribute(Qt::WA_DeleteOnClose);
  ++g_liveViewers;
  if (!HasMode(kViewerNoCategoryWork)) {
    ++g_liveCategoryViewers;
    countedForCategories_ = true;
  }
  startFolder_ = harlowen::CurrentFolder();
  baseTitle_ = HasMode(kViewerKeepMenu) ? "Glimmerd" : "Image Viewer";
  lowColour_ = IsLowColourScreen(nullptr);
  SetPaletteDisplay(lowColour_);

  // Shared by every viewer: the pools, the category table and the checksum cache. The pools
  // scale for the view as they decode, so the paint only copies.
  if (context_.bridge != nullptr) JpegPoolInitModule(context_.bridge, &LoadPictureForView);
  CatInit();
  // The checksum list is read from the start folder, where SaveSettings later stores it.
  if (CrcTableInit()) CrcTableLoad(JoinPath(startFolder_, kCrcFileName));
  target_ = QtWindowTarget::Create(this, *context_.bridge);
  facts_ = std::make_unique<ShownFileFacts>(target_);

  ui_->setupUi(this);
  BuildControls();
  // The lists start at the start folder; OpenPath may move them on.
  MoveListsTo(startFolder_);
  LoadSettings();
  ApplyModeFlags();
  PlaceWindow(pictureWidth, pictureHeight);
  if (!HasMode(kViewerNoCategories)) FillBankList();
  sorting_ = new TViewerSorting(*this);
  tools_ = new TViewerTools(*this);
  if (!HasMode(kViewerNoCategoryWork)) {
    // Once the window is whole: the notice runs an event loop.
    if (lowColour_ && options_.nocolornotice == 0) ShowColourNotice();
    startupTimer_.setSingleShot(true);
    // Both timers are single shots; each handler also stops its timer before doing its work.
    startupTimer_.start(g_startupIntervalMs);
    scanTimer_.setSingleShot(true);
    scanTimer_.start(g_scanIntervalMs);
  }
  WriteClickLabels();
  UpdateCaption(false);
}

// closing_ is set first so that paints, captions and fact answers arriving during teardown return
// early.
TFormViewer::~TFormViewer() {
  closing_ = true;
  if (target_) target_->Close();
  // Before the category table can go: its lookups read it.
  if (facts_) facts_->Stop();
  startupTimer_.stop();
  scanTimer_.stop();
  slideTimer_.stop();
  // The thread first: its window may still get its last posts, which do nothing once detached.
  if (scanThread_) {
    scanThread_->Terminate();
    scanThread_->Join();
    scanThread_.reset();
  }
  delete scanForm_.data();
  // The quick start writes into the options when it closes; it goes before them.
  delete quickStart_.data();
  // SaveSettings writes the categories and options while the category table and options_ are still
  // live.
  SaveSettings();
  if (countedForCategories_ && --g_liveCategoryViewers == 0) CatFreeAllIndexes();
  // The program's name again, unless another viewer has taken it since.
  if (tookDisplayName_ && QGuiApplication::applicationDisplayName() == windowTitle()) {
    QGuiApplication::setApplicationDisplayName(g_displayNameBefore);
  }
  --g_liveViewers;
}

// Close comes before deletion, so setting closing_ here also stops work from events delivered in
// between.
void TFormViewer::closeEvent(QCloseEvent* event) {
  closing_ = true;
  QMainWindow::closeEvent(event);
}

// Creates the picture and duplicate boxes, the big duplicate label and the size-mode group, and
// wires every button. panelsReady_ becomes true only at the end, so selection changes during
// construction show nothing.
void TFormViewer::BuildControls() {
  pictureBox_ = new ViewerPictureBox(*this, ViewerPictureBox::Role::Picture, ui_->PanelPicture);
  pictureBox_->setObjectName("PictureBox");
  ui_->LayoutPicture->addWidget(pictureBox_);
  dupeBox_ = new ViewerPictureBox(*this, ViewerPictureBox::Role::Dupe, ui_->FrameDupePicture);
  dupeBox_->setObjectName("DupePictureBox");
  ui_->LayoutDupePicture->addWidget(dupeBox_);
  viewA_.flags = kDrawOpaque;
  viewB_.flags = kDrawOpaque;
  viewA_.background = palette().color(QPalette::Window);
  viewB_.background = viewA_.background;

  bigDupeLabel_ = new QLabel(pictureBox_);
  bigDupeLabel_->setObjectName("LabelBigDupe");
  QFont big = bigDupeLabel_->font();
  big.setBold(true);
  big.setPointSize(28);
  bigDupeLabel_->setFont(big);
  bigDupeLabel_->setStyleSheet("color: red;");
  bigDupeLabel_->setAlignment(Qt::AlignCenter);
  bigDupeLabel_->setAttribute(Qt::WA_TransparentForMouseEvents);
  bigDupeLabel_->hide();

  modeGroup_ = new QButtonGroup(this);
  // Button ids 0 to 3 are the size modes stored as "viewermode" and switched on in DecodeFlags.
  modeGroup_->addButton(ui_->RadioDefault, 0);
  modeGroup_->addButton(ui_->RadioShrink, 1);
  modeGroup_->addButton(ui_->RadioFullSize, 2);
  modeGroup_->addButton(ui_->RadioStretch, 3);
  connect(modeGroup_, &QButtonGroup::idClicked, this, &TFormViewer::SetSizeMode);

  if (HasMode(kViewerNoFilePanels)) {
    // Without file panels the lists are deleted and their pointers nulled, and files_ stays null.
    // Browsing methods then fall back to currentPath_.
    delete ui_->FileListBox;
    ui_->FileListBox = nullptr;
    delete ui_->DirectoryListBox;
    ui_->DirectoryListBox = nullptr;
  } else {
    files_ = new FileListModel(kViewerFileMask, this);
    ui_->FileListBox->setModel(files_);
    connect(ui_->FileListBox->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &TFormViewer::FileCurrentChanged);
    connect(ui_->FileListBox, &QListView::doubleClicked, this, &TFormViewer::ShowCurrentFile);
    // Enter and a double-click (or the style's single click) both arrive as activated.
    connect(ui_->DirectoryListBox, &QListWidget::activated, this, &TFormViewer::FolderActivated);
    ui_->DirectoryListBox->setItemDelegate(new FolderIndentDelegate(ui_->DirectoryListBox));
  }

  connect(ui_->ButtonPrev, &QPushButton::clicked, this, &TFormViewer::PrevPicture);
  connect(ui_->ButtonNext, &QPushButton::clicked, this, &TFormViewer::NextPicture);
  connect(ui_->ButtonSlideShow, &QPushButton::clicked, this, [this] {
    if (SlideShowRunning()) {
      StopSlideShow();
    } else {
      StartSlideShow();
    }
  });
  connect(ui_->EditDelay, &QLineEdit::textChanged, this, &TFormViewer::ApplyDelay);
  connect(ui_->ButtonDelayUp, &QToolButton::clicked, this, [this] { StepDelay(1); });
  connect(ui_->ButtonDelayDown, &QToolButton::clicked, this, [this] { StepDelay(-1); });
  connect(&slideTimer_, &QTimer::timeout, this, &TFormViewer::SlideShowTick);
  slideTimer_.setInterval(1000);
  connect(&startupTimer_, &QTimer::timeout, this, &TFormViewer::StartupTimerFired);
  connect(&scanTimer_, &QTimer::timeout, this, &TFormViewer::ScanTimerFired);

  connect(ui_->ButtonDupePrev, &QPushButton::clicked, this, [this] { StepDupe(-1); });
  connect(ui_->ButtonDupeNext, &QPushButton::clicked, this, [this] { StepDupe(1); });
  connect(ui_->ButtonDupeOn, &QPushButton::clicked, this, [this] { SetDupeDetector(true); });
  connect(ui_->ButtonDupeOff, &QPushButton::clicked, this, [this] { SetDupeDetector(false); });
  // A new bank lists different categories, so any typed prefix no longer applies.
  connect(ui_->ComboBoxBank, &QComboBox::currentIndexChanged, this, [this] {
    FillCategoryList();
    typeAhead_.clear();
    UpdateTypeAheadLabel();
  });

  // Mode 0 and a one-second delay are defaults only; LoadSettings replaces both from the stored
  // settings.
  modeGroup_->button(0)->setChecked(true);
  ui_->EditDelay->setText("1");
  panelsReady_ = true;
}

void TFormViewer::ApplyModeFlags() {
  // The menu survives only when kViewerKeepMenu is set and kViewerNoMenu is not.
  if (HasMode(kViewerNoMenu) || !HasMode(kViewerKeepMenu)) {
    setMenuBar(nullptr);  // deletes it
    ui_->MainMenu = nullptr;
  }
  if (HasMode(kViewerHideSlideShow) && options_.showslideshow == 0) ui_->GroupSlideShow->hide();
  if (HasMode(kViewerNoCategories)) ui_->PanelRight->hide();
  if (HasMode(kViewerNoDupePanel) || options_.dupehide != 0) ui_->PanelDupe->hide();
  if (HasMode(kViewerNoButtonRow)) ui_->PanelButtons->hide();
  if (HasMode(kViewerNoFilePanels)) ui_->PanelLeft->hide();
  if (HasMode(kViewerFillClient)) {
    ui_->PanelLeft->hide();
    ui_->PanelRight->hide();
    ui_->PanelDupe->hide();
    ui_->LayoutMain->setContentsMargins(0, 0, 0, 0);
    ui_->LayoutPicture->setContentsMargins(0, 0, 0, 0);
    ui_->PanelPicture->setFrameShape(QFrame::NoFrame);
  }
}

// Example on a 1920x1080 area: a stored top of 1200 moves to 1030, keeping at least 50 pixels
// visible. A height of 1300 is cut to 1080.
void TFormViewer::PlaceWindow(int pictureWidth, int pictureHeight) {
  const QScreen* screen = this->screen() != nullptr ? this->screen() : QGuiApplication::primaryScreen();
  const QRect area = screen != nullptr ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
  QRect g = geometry();
  if (pictureWidth > 0 && pictureHeight > 0) {
    // The layouts place the picture box only once shown: grow the window then.
    wantedPicture_ = QSize(pictureWidth, pictureHeight);
  }
  if (g.top() >= area.height() - 50) g.moveTop(area.height() - 50);
  if (g.left() >= area.width() - 50) g.moveLeft(area.width() - 50);
  if (g.height() > area.height()) g.setHeight(area.height());
  if (g.width() > area.width()) g.setWidth(area.width());
  setGeometry(g);
}

void TFormViewer::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // Runs once. The wanted size is cleared so later show events do not resize again.
  if (!wantedPicture_.isValid() || wantedPicture_.isEmpty()) return;
  const QSize wanted = wantedPicture_;
  wantedPicture_ = QSize();
  const QScreen* screen = this->screen() != nullptr ? this->screen() : QGuiApplication::primaryScreen();
  const QRect area = screen != nullptr ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
  const QSize box = pictureBox_->size();
  // Example: a window of 800x600 with a 500x400 box and a wanted size of 1024x768 becomes
  // 1324x968, each side capped at the screen's available area.
  resize(std::min(width() + wanted.width() - box.width(), area.width()),
         std::min(height() + wanted.height() - box.height(), area.height()));
}

// ---------------------------------------------------------------------------------------------
// Settings

void TFormViewer::LoadSettings() {
  // The batch spans the whole load. A stored mode outside 0 to 3 has no button and leaves the
  // default checked.
  SettingsBatch batch;
  ProfileKey key;
  ProfileOpen(nullptr, subKey_, key, true);
  const int mode = static_cast<int>(ProfileReadInt(key, "viewermode", 0));
  if (QAbstractButton* button = modeGroup_->button(mode)) button->setChecked(true);
  ui_->EditDelay->setText(BytesToText(ProfileReadString(key, "viewerseconds", "1", 64)));
  const QRect design = geometry();
  // Stored positions are floored at 0, and sizes are kept between 100 and 100000 pixels.
  const int top = std::max<int64_t>(0, ProfileReadInt(key, "viewertop", design.top()));
  const int left = std::max<int64_t>(0, ProfileReadInt(key, "viewerleft", design.left()));
  const int height = std::clamp<int64_t>(ProfileReadInt(key, "viewerheight", design.height()), 100, 100000);
  const int width = std::clamp<int64_t>(ProfileReadInt(key, "viewerwidth", design.width()), 100, 100000);
  setGeometry(left, top, width, height);
  ViewerOptionsLoad(key, options_);
  if (ProfileReadInt(key, "maximized", 0) != 0) setWindowState(windowState() | Qt::WindowMaximized);
  ProfileClose(key);
  LoadFont(subKey_ + "\\catfont");
  // Category viewers load the category table from their own section; non-category viewers leave it
  // to others.
  if (!HasMode(kViewerNoCategoryWork)) CatLoad(subKey_, {});
}

// Writes the mode, delay, geometry, options, font, categories and, when dupekeepdatabase is set,
// the checksum list.
void TFormViewer::SaveSettings() {
  SettingsBatch batch;
  ProfileKey key;
  ProfileOpen(nullptr, subKey_, key, true);
  // checkedId is -1 when no mode button is checked, which is stored as 0.
  ProfileWriteInt(key, "viewermode", std::max(0, SizeMode()));
  ProfileWriteString(key, "viewerseconds", TextToBytes(ui_->EditDelay->text()));
  const bool maximised = isMaximized();
  // Geometry is written only in the normal state, so the saved restore size is not overwritten by
  // a maximized or minimized frame.
  if (!maximised && !isMinimized()) {
    const QRect g = geometry();
    ProfileWriteInt(key, "viewertop", g.top());
    ProfileWriteInt(key, "viewerleft", g.left());
    ProfileWriteInt(key, "viewerwidth", g.width());
    ProfileWriteInt(key, "viewerheight", g.height());
  }
  ViewerOptionsSave(key, options_);
  ProfileWriteInt(key, "maximized", maximised ? 1 : 0);
  ProfileClose(key);
  SaveFont(subKey_ + "\\catfont");
  if (!HasMode(kViewerNoCategoryWork)) CatSave(subKey_, {});
  std::string error;
  if (options_.dupekeepdatabase != 0 && !CrcTableSave(JoinPath(startFolder_, kCrcFileName), &error)) {
    MessageBoxF(*context_.prompter, this, {MessageButtons::Ok, MessageIcon::Error}, "Error",
                "The checksum list could not be stored: %s", error.c_str());
  }
}

void TFormViewer::StoreCategories() {
  if (HasMode(kViewerNoCategoryWork)) return;
  if (!CatSave(subKey_, {})) StoreFailed();
}

// Called when the quick start finishes, so its check box is kept even if the viewer later dies.
// Failure is judged by the batch's Finish result.
void TFormViewer::StoreOptions() {
  SettingsBatch batch;
  ProfileKey key;
  ProfileOpen(nullptr, subKey_, key, true);
  ViewerOptionsSave(key, options_);
  ProfileClose(key);
  SaveFont(subKey_ + "\\catfont");
  if (!batch.Finish()) StoreFailed();
}

void TFormViewer::StoreFailed() {
  MessageBoxF(*context_.prompter, this, {MessageButtons::Ok, MessageIcon::Error}, "Error",
              "The settings could not be stored: %s", SettingsStoreLastError().c_str());
}

// The category list's font in the stored form of a logical font.
void TFormViewer::LoadFont(const std::string& name) {
  // Defaults come from the list's current font, so a missing key keeps what the form already
  // shows.
  QFont font = ui_->ListBoxCategory->font();
  ProfileKey key;
  ProfileOpen(nullptr, name, key, true);
  const int size = static_cast<int>(ProfileReadInt(key, "size", std::max(1, font.pointSize())));
  ProfileReadInt(key, "charset", 1);
  ProfileReadInt(key, "color", 0);
  ProfileReadInt(key, "height", -std::max(1, QFontInfo(font).pixelSize()));
  ProfileReadInt(key, "pitch", 0);
  font.setBold(ProfileReadInt(key, "bold", font.bold() ? 1 : 0) != 0);
  font.setItalic(ProfileReadInt(key, "italic", font.italic() ? 1 : 0) != 0);
  font.setUnderline(ProfileReadInt(key, "underline", font.underline() ? 1 : 0) != 0);
  font.setStrikeOut(ProfileReadInt(key, "strikeout", font.strikeOut() ? 1 : 0) != 0);
  const std::string family = ProfileReadString(key, "name", TextToBytes(font.family()), 256);
  ProfileClose(key);
  if (!family.empty()) font.setFamily(BytesToText(family));
  // Point sizes from 1 to 499 are applied; anything else keeps the current size.
  if (size > 0 && size < 500) font.setPointSize(size);
  ui_->ListBoxCategory->setFont(font);
}

// The colour is packed as red | green<<8 | blue<<16, so pure red (255,0,0) is stored as 255 and
// pure blue as 16711680.
void TFormViewer::SaveFont(const std::string& name) {
  const QFont font = ui_->ListBoxCategory->font();
  const QColor colour = ui_->ListBoxCategory->palette().color(QPalette::Text);
  ProfileKey key;
  ProfileOpen(nullptr, name, key, true);
  ProfileWriteInt(key, "charset", 1);
  ProfileWriteInt(key, "color", colour.red() | (colour.green() << 8) | (colour.blue() << 16));
  ProfileWriteInt(key, "height", -std::max(1, QFontInfo(font).pixelSize()));
  ProfileWriteInt(key, "pitch", 0);
  ProfileWriteInt(key, "size", std::max(1, font.pointSize()));
  ProfileWriteInt(key, "bold", font.bold() ? 1 : 0);
  ProfileWriteInt(key, "italic", font.italic() ? 1 : 0);
  ProfileWriteInt(key, "underline", font.underline() ? 1 : 0);
  ProfileWriteInt(key, "strikeout", font.strikeOut() ? 1 : 0);
  // The family name is cut to 255 bytes, matching the 256-byte limit LoadFont reads with.
  ProfileWriteString(key, "name", TextToBytes(font.family()).substr(0, 255));
  ProfileClose(key);
}

// ---------------------------------------------------------------------------------------------
// Timers and the scan

void TFormViewer::StartupTimerFired() {
  // If OpenPath has already selected a file, that selection is kept. Otherwise the first file is
  // selected and shown.
  startupTimer_.stop();
  if (files_ != nullptr && files_->Count() > 0 && !ui_->FileListBox->selectionModel()->hasSelection()) {
    SelectOnly(0);
  }
  if (options_.showquickstart != 0) ShowQuickStart();
}

void TFormViewer::ScanTimerFired() {
  scanTimer_.stop();
  if (options_.dupedisable == 0) RequestCategoryScan();
}

// The scan form and its thread are made on the first request and reused. The destructor terminates
// and joins the thread.
void TFormViewer::RequestCategoryScan() {
  if (HasMode(kViewerNoCategoryWork) || context_.bridge == nullptr) return;
  if (!scanForm_) {
    scanForm_ = new TFormAllScan(this);
    scanThread_ = std::make_unique<TThreadAllScan>(*context_.bridge, scanForm_->Link());
  }
  scanForm_->RequestScan(this, *scanThread_);
}

// ---------------------------------------------------------------------------------------------
// Browsing

QListView* TFormViewer::FileList() const { return ui_->FileListBox; }
QListWidget* TFormViewer::FolderList() const { return ui_->DirectoryListBox; }
QListWidget* TFormViewer::CategoryList() const { return ui_->ListBoxCategory; }
QMenuBar* TFormViewer::MainMenu() const { return ui_->MainMenu; }

std::string TFormViewer::CurrentFolder() const { return files_ != nullptr ? files_->Folder() : std::string(); }

int64_t TFormViewer::FileCount() const { return files_ != nullptr ? files_->Count() : 0; }

int64_t TFormViewer::CurrentRow() const {
  if (files_ == nullptr) return -1;
  const QModelIndex index = ui_->FileListBox->selectionModel()->currentIndex();
  // -1 without file panels or without a current index; callers treat that as no file.
  return index.isValid() ? index.row() : -1;
}

std::string TFormViewer::FileNameAt(int64_t row) const {
  return files_ != nullptr && row >= 0 && row < files_->Count() ? files_->NameAt(row) : std::string();
}

// Without file panels, the single open path stands in for the selection. Rows are sorted so paths
// come in list order, not click order.
std::vector<std::string> TFormViewer::SelectedPaths() const {
  std::vector<std::string> paths;
  if (files_ == nullptr) {
    if (!currentPath_.empty()) paths.push_back(currentPath_);
    return paths;
  }
  QModelIndexList rows = ui_->FileListBox->selectionModel()->selectedRows();
  std::sort(rows.begin(), rows.end(), [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
  for (const QModelIndex& index : rows) paths.push_back(files_->PathAt(index.row()));
  return paths;
}

bool TFormViewer::MoveListsTo(const std::string& folder) {
  if (files_ == nullptr) return false;
  // The folder list is refilled even when the folder could not be read, and the load result is
  // returned to the caller.
  const bool read = files_->Load(folder);
  FillFolderList(folder);
  return read;
}

// Example for "/home/ann": rows "/" at depth 0, "home" at 1 and "ann" at 2, then each sub-folder
// of /home/ann at depth 3, with "ann" current. Empty parts from "//" are skipped.
void TFormViewer::FillFolderList(const std::string& shown) {
  QListWidget* list = ui_->DirectoryListBox;
  list->clear();
  // Every entry holds its full path: a folder not yet read is the root.
  const std::string folder = shown.empty() || shown[0] != '/' ? std::string("/") : shown;
  // The path from "/", each level one deeper, then the sub-folders one level below it.
  std::string path = "/";
  int depth = 0;
  auto add = [&](const std::string& text, const std::string& full, int level) {
    auto* item = new QListWidgetItem(BytesToText(text), list);
    // The full path is kept as raw bytes under Qt::UserRole; FolderActivated and SelectFolderEntry
    // read it back from there.
    item->setData(Qt::UserRole, QByteArray::fromStdString(full));
    item->setData(kFolderDepthRole, level);
  };
  add("/", "/", 0);
  size_t start = 1;
  while (start < folder.size()) {
    size_t slash = folder.find('/', start);
    if (slash == std::string::npos) slash = folder.size();
    const std::string part = folder.substr(start, slash - start);
    if (!part.empty()) {
      path = JoinPath(path, part);
      add(part, path, ++depth);
    }
    start = slash + 1;
  }
  // Taken before the sub-folders are added, so the shown folder itself stays the current row.
  const int current = list->count() - 1;
  for (const std::string& sub : ReadSubFolders(folder)) add(sub, JoinPath(folder, sub), depth + 1);
  list->setCurrentRow(current);
}

bool TFormViewer::SelectFolderEntry(const std::string& folder) {
  QListWidget* list = ui_->DirectoryListBox;
  if (list == nullptr || folder.empty() || folder[0] != '/') return false;
  // Filling at the parent makes the folder appear as one of its sub-folder rows. For example,
  // "/home/ann" is found among /home's entries.
  FillFolderList(ParentFolder(folder));
  for (int row = 0; row < list->count(); ++row) {
    if (list->item(row)->data(Qt::UserRole).toByteArray().toStdString() != folder) continue;
    list->setCurrentRow(row);
    list->scrollToItem(list->item(row));
    return true;
  }
  // When the folder is not found, the list is refilled for the files' folder, so it never stays on
  // the parent.
  FillFolderList(CurrentFolder());
  return false;
}

void TFormViewer::FolderActivated(const QModelIndex& index) {
  const std::string folder = index.data(Qt::UserRole).toByteArray().toStdString();
  // A stale entry whose folder has been removed is ignored.
  if (folder.empty() || !IsDirectory(folder)) return;
  typeAhead_.clear();
  // As at start-up: the first file is selected and shown.
  ShowFolder(folder);
}

void TFormViewer::OpenPath(const std::string& path) {
  if (files_ == nullptr) {
    currentPath_ = path;
    ShowCurrentFile();
    return;
  }
  // Selection changes while the lists reload would each call ShowCurrentFile; holding panelsReady_
  // false leaves only the final call.
  panelsReady_ = false;
  MoveListsTo(FolderOf(path));
  // A name not found leaves whatever current row the reload left, and that file, or none, is
  // shown.
  const int64_t row = files_->Find(PathFileName(path));
  if (row >= 0) {
    const QModelIndex index = files_->index(static_cast<int>(row));
    ui_->FileListBox->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    ui_->FileListBox->scrollTo(index);
  }
  panelsReady_ = true;
  ShowCurrentFile();
}

void TFormViewer::ShowFolder(const std::string& folder) {
  if (files_ == nullptr) return;
  panelsReady_ = false;
  MoveListsTo(folder);
  panelsReady_ = true;
  if (files_->Count() > 0) {
    SelectOnly(0);
  } else {
    // An empty folder has no current row, so this clears currentPath_ and shows the blank view.
    ShowCurrentFile();
  }
}

// Reloads the folder and selects the same file by name, without showing it again. A vanished file
// leaves no current selection.
void TFormViewer::RefreshPanels() {
  if (files_ == nullptr) return;
  const std::string current = CurrentRow() >= 0 ? files_->NameAt(CurrentRow()) : std::string();
  panelsReady_ = false;
  MoveListsTo(files_->Folder());
  const int64_t row = current.empty() ? -1 : files_->Find(current);
  if (row >= 0) {
    ui_->FileListBox->selectionModel()->setCurrentIndex(files_->index(static_cast<int>(row)),
                                                        QItemSelectionModel::ClearAndSelect);
  }
  panelsReady_ = true;
}

bool TFormViewer::GetCurrentFilePath(std::string& path, bool quiet) {
  // Without file panels this succeeds even when no path is open, so callers must check for an
  // empty result.
  if (files_ == nullptr) {
    path = currentPath_;
    return true;
  }
  const int64_t selected = ui_->FileListBox->selectionModel()->selectedRows().size();
  // One selected row or none uses the current row. With two or more selected this fails, with a
  // message unless quiet.
  if (selected < 2) {
    const int64_t row = CurrentRow();
    path = row >= 0 ? files_->PathAt(row) : std::string();
    if (!path.empty()) return true;
  }
  if (!quiet) {
    if (selected >= 2) {
      context_.prompter->Message(this, {MessageButtons::Ok, MessageIcon::Error}, "error",
                                 "Please only select one item at a time when using this command!");
    } else {
      context_.prompter->Message(this, {MessageButtons::Ok, MessageIcon::Error}, "Error",
                                 "Select a file in the left-hand list first!");
    }
  }
  return false;
}

void TFormViewer::SelectOnly(int64_t row) {
  if (files_ == nullptr || row < 0 || row >= files_->Count()) return;
  // The flag is restored rather than set, so a call made while panels are not ready selects the
  // row but shows nothing.
  const bool ready = panelsReady_;
  panelsReady_ = false;
  const QModelIndex index = files_->index(static_cast<int>(row));
  ui_->FileListBox->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
  ui_->FileListBox->scrollTo(index);
  panelsReady_ = ready;
  ShowCurrentFile();
}

void TFormViewer::PrevPicture() {
  if (FileCount() == 0) return;
  const int64_t row = CurrentRow();
  // Wraps around: with no current row, or at row 0, it goes to the last file.
  SelectOnly(row <= 0 ? FileCount() - 1 : row - 1);
}

void TFormViewer::NextPicture() {
  if (FileCount() == 0) return;
  const int64_t row = CurrentRow();
  // Example with 5 files: row 4, or no current row, goes to row 0.
  SelectOnly(row < 0 || row >= FileCount() - 1 ? 0 : row + 1);
}

void TFormViewer::FileCurrentChanged() {
  if (panelsReady_) ShowCurrentFile();
}

// Resets per-file state, then works out duplicates and the subject. showingFile_ keeps
// FindDuplicates from asking on its own, so one AskFacts call covers both. The decode happens in
// the next paint, triggered by the update at the end.
void TFormViewer::ShowCurrentFile() {
  if (!panelsReady_ || closing_) return;
  if (files_ != nullptr) {
    const int64_t row = CurrentRow();
    currentPath_ = row >= 0 ? files_->PathAt(row) : std::string();
  }
  sizeText_.clear();
  pictureFailure_.clear();
  showingFile_ = true;
  // A subject is awaited only when a subject callback was set and a file is open.
  subjectPending_ = static_cast<bool>(subject_) && !currentPath_.empty();
  subjectFound_ = false;
  subjectText_.clear();
  shownHadComment_ = false;
  UpdateCaption(false);
  // With dupecheckmove set, no search runs here and the panel shows no duplicates.
  if (options_.dupecheckmove != 0) {
    dupes_.Clear();
    dupeIndex_ = 0;
    dupesPending_ = false;
    ShowDupePanel();
  } else {
    FindDuplicates();
  }
  showingFile_ = false;
  AskFacts();
  // The rating is parsed from the file's name with the configured separator, and is -1 when no
  // file is open.
  currentRating_ = currentPath_.empty() ? -1 : ParseRating(currentPath_, RatingSeparator(options_));
  pendingRating_ = -1;
  if (ui_->ListBoxCategory->isVisibleTo(this) && options_.resetcatnewimage != 0) {
    ui_->ListBoxCategory->clearSelection();
    ui_->ListBoxCategory->setCurrentRow(-1);
    typeAhead_.clear();
  }
  UpdateTypeAheadLabel();
  viewA_.scrollX = 0;
  viewA_.scrollY = 0;
  viewA_.clearRequested = true;
  pictureWidth_ = 0;
  pictureHeight_ = 0;
  pictureBox_->update();
}

// ---------------------------------------------------------------------------------------------
// Size modes, panning, slide show

int TFormViewer::SizeMode() const { return modeGroup_->checkedId(); }

void TFormViewer::SetSizeMode(int mode) {
  if (QAbstractButton* button = modeGroup_->button(mode)) button->setChecked(true);
  viewA_.scrollX = 0;
  viewA_.scrollY = 0;
  viewA_.clearRequested = true;
  pictureBox_->update();
}

// Full size (2) toggles back to default (0); from shrink or stretch, it goes to full size.
void TFormViewer::ToggleFullSize() { SetSizeMode(SizeMode() == 2 ? 0 : 2); }

uint32_t TFormViewer::DecodeFlags() const {
  uint32_t flags = kFlagsNoMode;
  // With the mode buttons hidden, fastmode alone chooses between the shrink and default sets.
  if (!ui_->RadioGroupMode->isVisibleTo(this)) {
    flags = options_.fastmode != 0 ? kFlagsShrink : kFlagsDefault;
  } else {
    switch (SizeMode()) {
      case 0: flags = kFlagsDefault; break;
      case 1: flags = kFlagsShrink; break;
      case 2: flags = kFlagsFullSize; break;
      case 3: flags = kFlagsStretch; break;
      default: break;
    }
  }
  if (options_.grayscale != 0) flags |= kDecodeGrey;
  // The fixed palette is added only on low-colour screens with the duplicate panel allowed, and
  // then only when alwaysflat is set or duplicates are listed.
  if (lowColour_ && !HasMode(kViewerNoDupePanel) && (options_.alwaysflat != 0 || dupes_.Size() > 0)) {
    flags |= kDecodeFixedPalette;
  }
  return flags;
}

void TFormViewer::PictureMousePress(QPoint position) {
  // No panning when the last paint's flags include kDecodeFit or kDecodeFitStepBack.
  if ((viewA_.flags & (kDecodeFit | kDecodeFitStepBack)) != 0) return;
  panning_ = true;
  pictureBox_->setCursor(Qt::SizeAllCursor);
  panStart_ = position;
  panStartX_ = viewA_.scrollX;
  panStartY_ = viewA_.scrollY;
}

void TFormViewer::PictureMouseMove(QPoint position) {
  if (!panning_) return;
  // Dragging left scrolls right. Example: start scroll 100, pressed at x 300, moved to x 250,
  // gives 150. Each axis is floored at 0.
  viewA_.scrollX = std::max(0, panStartX_ + panStart_.x() - position.x());
  viewA_.scrollY = std::max(0, panStartY_ + panStart_.y() - position.y());
  pictureBox_->update();
}

void TFormViewer::PictureMouseRelease() {
  if (!panning_) return;
  panning_ = false;
  pictureBox_->unsetCursor();
}

// Text to slide interval in milliseconds. Example: "0.5" gives 500 and "2" gives 2000. Empty,
// non-numeric, trailing text like "2x", zero, negative or non-finite input all give 1.
int TFormViewer::DelayInterval(const std::string& text) {
  char* end = nullptr;
  const std::string trimmed(TrimSpaces(std::string_view(text)));
  const double seconds = std::strtod(trimmed.c_str(), &end);
  if (trimmed.empty() || end == trimmed.c_str() || *end != 0 || !std::isfinite(seconds) || seconds <= 0) return 1;
  const double ms = std::floor(seconds * 1000.0);
  if (ms < 1) return 1;
  // The cap is 2,073,600,000 ms, which still fits in an int.
  return ms > 86400000.0 * 24 ? 86400000 * 24 : static_cast<int>(ms);
}

void TFormViewer::ApplyDelay() { slideTimer_.setInterval(DelayInterval(TextToBytes(ui_->EditDelay->text()))); }

void TFormViewer::StepDelay(int step) {
  // strtol reads only the leading integer, so "2.5" steps from 2. The result is kept between 0 and
  // 32767, and the text change reaches ApplyDelay through textChanged.
  const int seconds = static_cast<int>(std::strtol(TextToBytes(ui_->EditDelay->text()).c_str(), nullptr, 10));
  ui_->EditDelay->setText(QString::number(std::clamp(seconds + step, 0, 32767)));
}

void TFormViewer::StartSlideShow() {
  // The field is read again on start, in case its text was set while signals were not connected.
  ApplyDelay();
  ui_->ButtonSlideShow->setText("&Stop");
  slideTimer_.start();
}

void TFormViewer::StopSlideShow() {
  ui_->ButtonSlideShow->setText("&Start");
  slideTimer_.stop();
}

bool TFormViewer::SlideShowRunning() const { return slideTimer_.isActive(); }
int TFormViewer::SlideShowInterval() const { return slideTimer_.interval(); }

void TFormViewer::SlideShowTick() {
  if (closing_ || files_ == nullptr) return;
  // Below one second a tick is skipped while the shown picture is still decoding, so pictures are
  // not passed over unseen.
  if (slideTimer_.interval() < 1000 && picturePending_) return;
  NextPicture();
}

// ---------------------------------------------------------------------------------------------
// Caption

std::string TFormViewer::SizeText(int64_t width, int64_t height, int64_t fileSize, bool kilobytes) {
  // Example: 640, 480, 2048 bytes with kilobytes gives " (640 x 480, 2 KB)".
  return " (" + std::to_string(width) + " x " + std::to_string(height) + ", " + SizeWithUnit(fileSize, kilobytes) +
         ")";
}

std::string TFormViewer::FormatFileTime(int64_t unixSeconds) {
  const time_t t = static_cast<time_t>(unixSeconds);
  struct tm local {};
  // Local time as month/day/year hour:minute:second; empty when the time cannot be converted.
  if (localtime_r(&t, &local) == nullptr) return {};
  char text[64];
  std::snprintf(text, sizeof text, "%02d/%02d/%04d %02d:%02d:%02d", local.tm_mon + 1, local.tm_mday,
                local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec);
  return text;
}

std::string TFormViewer::CaptionCommentText(const std::string& comment) {
  constexpr size_t kBuffer = 80;
  std::string_view text = comment;
  const std::string_view marker = TJpegComments::kNameValueHeader;
  // A leading name-value header is removed regardless of case.
  if (text.size() >= marker.size() && strncasecmp(text.data(), marker.data(), marker.size()) == 0) {
    text.remove_prefix(marker.size());
  }
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // Stops once 78 bytes are out, so the text is at most 79 bytes, since ", " adds two at once.
    if (kBuffer - out.size() < 3) break;
    const char c = text[i];
    if (c == '\r') continue;
    // A newline becomes ", " only between text. For example, "a\r\nb\n" gives "a, b", with no
    // comma at the start or end.
    if (c == '\n') {
      if (!out.empty() && i + 1 < text.size()) out += ", ";
      continue;
    }
    out += c;
  }
  // A cut inside a UTF-8 character would turn the whole text into Latin-1.
  if (IsValidUtf8(comment) && !IsValidUtf8(out)) {
    while (!out.empty() && (static_cast<unsigned char>(out.back()) & 0xC0) == 0x80) out.pop_back();
    if (!out.empty() && (static_cast<unsigned char>(out.back()) & 0x80) != 0) out.pop_back();
  }
  return out;
}

std::string TFormViewer::CommentText() {
  // Only the first comment is used, and a first comment of 1024 bytes or more gives no caption
  // text.
  comments_.LoadIfChanged(currentPath_);
  if (comments_.Comments().empty()) return {};
  const std::string& first = comments_.Comments().front().text;
  if (first.size() >= 1024) return {};
  return CaptionCommentText(first);
}

void TFormViewer::SetCaption(const std::string& caption) {
  const QString title = BytesToText(caption);
  if (HasMode(kViewerAppTitle)) {
    // The global saved name is taken once for the process. tookDisplayName_ marks this window for
    // the destructor's restore check.
    if (!g_displayNameTaken) {
      g_displayNameBefore = QGuiApplication::applicationDisplayName();
      g_displayNameTaken = true;
    }
    tookDisplayName_ = true;
    // First: the window title is formatted with the display name as it stands.
    QGuiApplication::setApplicationDisplayName(title);
  }
  setWindowTitle(title);
}

void TFormViewer::ShowColourNotice() {
  TFormColorMode notice(this);
  CenterForm(this, &notice);
  context_.prompter->Exec(notice);
  // The notice's check box is written to the settings at once, not only when the viewer closes.
  options_.nocolornotice = notice.NoMoreNotices() ? 1 : 0;
  ProfileKey key;
  ProfileOpen(nullptr, subKey_, key, true);
  ProfileWriteInt(key, "nocolornotice", options_.nocolornotice);
  ProfileClose(key);
}

void TFormViewer::UpdateCaption(bool commentLookup) {
  if (closing_) return;
  // With no file, the caption is the base title alone.
  if (currentPath_.empty()) {
    SetCaption(baseTitle_);
    return;
  }
  // Example: "Image Viewer: /p/a.jpg (640 x 480, 2 KB) Beach", with the subject or comment
  // appended last.
  std::string caption = baseTitle_ + ": " + currentPath_ + sizeText_;
  std::string extra;
  // The subject comes from the facts thread; until it answers, the comment waits too.
  if (subjectFound_) extra = subjectText_;
  // commentLookup is false when ShowCurrentFile calls before the decode. The paint passes whether
  // the picture had a comment, so the file is read for comments only then.
  if (extra.empty() && !subjectPending_ && options_.showcomments != 0 && commentLookup) extra = CommentText();
  if (!extra.empty()) caption += " " + extra;
  SetCaption(caption);
}

// ---------------------------------------------------------------------------------------------
// Painting

void TFormViewer::PaintPicture(QPainter& painter, QSize size) {
  // Nothing is shown while closing, and an empty path paints the background.
  if (closing_) return;
  if (currentPath_.empty()) {
    ClearPictureView(painter, size, viewA_.background);
    return;
  }
  const uint32_t flags = DecodeFlags();
  viewA_.flags = flags | kDrawOpaque;
  if (IsMetafilePath(currentPath_)) {
    picturePending_ = false;
    const QString path = BytesToText(currentPath_);
    PaintMetafileView(painter, size, viewA_, path, this, [this] { pictureBox_->update(); });
    if (MetafileStore::Instance().StateOf(path) == MetafileStore::State::Ready) emit pictureShown(path);
    return;
  }
  TJpegSlot* slot = nullptr;
  const int result = JpegPoolRequest(JpegPoolId::kA, currentPath_, static_cast<uint32_t>(size.width()),
                                     static_cast<uint32_t>(size.height()), flags, kViewerScrambleKey,
                                     kViewerTagPicture, kPictureReadyMessage, target_, &slot);
  // Not ready: the pool will post kPictureReadyMessage tagged kViewerTagPicture to target_, and
  // event() then repaints. picturePending_ lets the slide show wait for that.
  if (result != kPoolReady || slot == nullptr) {
    picturePending_ = result == kPoolDecoding || result == kPoolNoFreeSlot;
    // Every slot busy: nobody will tell us, so look again shortly.
    if (result == kPoolNoFreeSlot) QTimer::singleShot(20, pictureBox_, qOverload<>(&QWidget::update));
    // Otherwise the previous picture stays on screen until the new one is ready, unless a clear
    // was requested.
    if (viewA_.clearRequested || result == kPoolNotStarted) ClearPictureView(painter, size, viewA_.background);
    return;
  }
  picturePending_ = false;
  const PictureRecord& picture = slot->picture;
  const bool failed = slot->result != kPictureOk;
  pictureWidth_ = failed ? 0 : static_cast<int>(picture.fullWidth);
  pictureHeight_ = failed ? 0 : static_cast<int>(picture.fullHeight);
  const std::string before = sizeText_;
  const int64_t fileSize = FileSizeByFind(currentPath_);
  if (options_.showsize == 0) {
    sizeText_.clear();
  } else if (failed) {
    // No "0 x 0": the picture's size is not known.
    sizeText_ = " (" + SizeWithUnit(fileSize, options_.showkb != 0) + ")";
  } else {
    sizeText_ = SizeText(picture.fullWidth, picture.fullHeight, fileSize, options_.showkb != 0);
  }
  shownHadComment_ = !failed && picture.hadComment != 0;
  // The caption is rebuilt only when the size text changed or sizes are shown, which limits title
  // updates on repeated paints.
  if (sizeText_ != before || options_.showsize != 0) UpdateCaption(shownHadComment_);
  if (failed) {
    pictureFailure_ = "This file cannot be shown: " +
                      PictureFailureReason(slot->result, fileSize, picture.fullWidth, picture.fullHeight) + ".";
    PaintPictureMessage(painter, size, viewA_.background, BytesToText(pictureFailure_));
    // The text is not part of any picture: whatever comes next starts from a clear box.
    viewA_.clearRequested = true;
  } else {
    pictureFailure_.clear();
    PaintPictureView(painter, size, viewA_, &picture);
  }
  // The slot is released after painting, so the pool can reuse it.
  JpegPoolRelease(slot);
  LookAhead();
  emit pictureShown(BytesToText(currentPath_));
}

void TFormViewer::LookAhead() {
  // Only the next row is prefetched, with no wrap past the last file.
  if (options_.lookahead == 0 || files_ == nullptr) return;
  const int64_t row = CurrentRow();
  if (row < 0 || row + 1 >= files_->Count()) return;
  const std::string next = files_->PathAt(row + 1);
  LookAheadFacts(next);
  if (IsMetafilePath(next)) return;
  TJpegSlot* slot = nullptr;
  // No message and no target: nobody is told when this decode ends, and a slot that happens to be
  // ready is released at once.
  if (JpegPoolRequest(JpegPoolId::kA, next, static_cast<uint32_t>(pictureBox_->width()),
                      static_cast<uint32_t>(pictureBox_->height()), DecodeFlags(), kViewerScrambleKey,
                      kViewerTagLookAhead, 0, {}, &slot) == kPoolReady) {
    JpegPoolRelease(slot);
  }
}

void TFormViewer::PaintDupePicture(QPainter& painter, QSize size) {
  // The duplicate box has no file of its own; dupePath_ is set by ShowDupePanel.
  if (closing_ || dupePath_.empty()) {
    ClearPictureView(painter, size, viewB_.background);
    return;
  }
  const uint32_t flags =
      kFlagsDupe | (options_.grayscale != 0 ? kDecodeGrey : 0) | (lowColour_ ? kDecodeFixedPalette : 0);
  viewB_.flags = flags | kDrawOpaque;
  if (IsMetafilePath(dupePath_)) {
    PaintMetafileView(painter, size, viewB_, BytesToText(dupePath_), this, [this] { dupeBox_->update(); });
    return;
  }
  TJpegSlot* slot = nullptr;
  // Decoded in pool kB, so duplicate decodes do not compete with the main picture's pool.
  const int result = JpegPoolRequest(JpegPoolId::kB, dupePath_, static_cast<uint32_t>(size.width()),
                                     static_cast<uint32_t>(size.height()), flags, kViewerScrambleKey, kViewerTagDupe,
                                     kPictureReadyMessage, target_, &slot);
  if (result != kPoolReady || slot == nullptr) {
    if (result == kPoolNoFreeSlot) QTimer::singleShot(20, dupeBox_, qOverload<>(&QWidget::update));
    ClearPictureView(painter, size, viewB_.background);
    return;
  }
  dupeWidth_ = static_cast<int>(slot->picture.fullWidth);
  dupeHeight_ = static_cast<int>(slot->picture.fullHeight);
  // The label is rewritten with the file size and pixel dimensions. For example, "2 KB 640x480"
  // replaces the size-only text set by ShowDupePanel.
  const QString sizeText = BytesToText(SizeWithUnit(dupeFileSize_, options_.showkb != 0)) +
                           QString(" %1x%2").arg(dupeWidth_).arg(dupeHeight_);
  if (ui_->LabelDupeSize->text() != sizeText) ui_->LabelDupeSize->setText(sizeText);
  PaintPictureView(painter, size, viewB_, &slot->picture);
  JpegPoolRelease(slot);
}

bool TFormViewer::event(QEvent* event) {
  // The facts thread's answer carries its serial in WParam; TakeFacts drops it unless it matches
  // the latest question.
  if (event->type() == WindowMessageEvent::TypeOf(kShownFileFactsMessage)) {
    TakeFacts(static_cast<uint64_t>(static_cast<WindowMessageEvent*>(event)->WParam()));
    return true;
  }
  if (event->type() == WindowMessageEvent::TypeOf(kPictureReadyMessage)) {
    const auto* message = static_cast<WindowMessageEvent*>(event);
    if (!closing_) {
      // The tag says which box's decode finished; the look-ahead request posts nothing.
      if (message->LParam() == kViewerTagPicture) pictureBox_->update();
      if (message->LParam() == kViewerTagDupe) dupeBox_->update();
    }
    return true;
  }
  if (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest) {
    // After a resize or relayout, both views are redrawn from a cleared background.
    viewA_.clearRequested = true;
    viewB_.clearRequested = true;
  }
  return QMainWindow::event(event);
}

// ---------------------------------------------------------------------------------------------
// Child viewers

TFormViewer* TFormViewer::OpenChildViewer(uint32_t modeFlags, const std::string& path, int width, int height) {
  // The child has no owner widget and its own "\fullviewer" section, so its settings are kept
  // apart from its parent's. It is shown before OpenPath, so its showEvent growth uses the wanted
  // size.
  auto* child = new TFormViewer(nullptr, context_, width, height, modeFlags, subKey_ + "\\fullviewer");
  child->SetSubjectCallback(subject_);
  child->show();
  child->OpenPath(path);
  return child;
}

void TFormViewer::PictureDoubleClick() {
  // A child viewer opens no further children. The picture's full size becomes the child's wanted
  // picture size, 0 for a failed decode.
  if (HasMode(kViewerChild) || currentPath_.empty()) return;
  OpenChildViewer(kViewerModeFullChild, currentPath_, pictureWidth_, pictureHeight_);
}

void TFormViewer::DupePictureClick() {
  // The duplicate opens in its own child window at its decoded size.
  if (dupePath_.empty()) return;
  OpenChildViewer(kViewerModeDupeChild, dupePath_, dupeWidth_, dupeHeight_);
}

// ---------------------------------------------------------------------------------------------
// Categories

std::string TFormViewer::CurrentBank() const { return TextToBytes(ui_->ComboBoxBank->currentText()); }

std::string TFormViewer::CurrentCategory() const {
  // The record's own bytes: the label adds the hot keys and shows a Latin-1 name as Unicode.
  const int slot = CurrentCategorySlot();
  if (slot < 0) return {};
  // The record is read under the category lock, since other threads may change the table.
  CatLockHold hold;
  const CategoryRecord* record = CatLiveRecord(slot);
  return record != nullptr ? record->name : std::string();
}

int TFormViewer::CurrentCategorySlot() const {
  const QList<QListWidgetItem*> selected = ui_->ListBoxCategory->selectedItems();
  // The first selected item is used, or the current item when nothing is selected. Its UserRole
  // holds the table slot, not a row number.
  const QListWidgetItem* item = selected.isEmpty() ? ui_->ListBoxCategory->currentItem() : selected.front();
  return item != nullptr ? item->data(Qt::UserRole).toInt() : -1;
}

void TFormViewer::FillBankList(const std::string& bank) {
  // An empty argument keeps the bank now shown. Example: if "Cars" is no longer in the table,
  // index 0 is chosen.
  const std::string current = bank.empty() ? CurrentBank() : bank;
  std::vector<std::string> banks = CatBankNames();
  std::sort(banks.begin(), banks.end());
  // Signals are blocked while the combo is rebuilt, so its handler does not refill repeatedly; the
  // list is filled once below.
  QSignalBlocker block(ui_->ComboBoxBank);
  ui_->ComboBoxBank->clear();
  for (const std::string& bank : banks) ui_->ComboBoxBank->addItem(BytesToText(bank));
  const int index = ui_->ComboBoxBank->findText(BytesToText(current));
  ui_->ComboBoxBank->setCurrentIndex(index >= 0 ? index : 0);
  FillCategoryList();
}

void TFormViewer::FillCategoryList() {
  QListWidget* list = ui_->ListBoxCategory;
  list->clear();
  for (const CategoryLabel& label : CatCategoryLabels(CurrentBank())) {
    auto* item = new QListWidgetItem(BytesToText(label.text), list);
    item->setData(Qt::UserRole, label.slot);
  }
}

const char* TFormViewer::ClickModeText(int mode) {
  switch (mode) {
    // These mode values match the ones the configuration dialog stores for its click radio
    // buttons.
    case 1: return "move file";
    case 2: return "copy file";
    case 3: return "go to dir";
    case 4: return "none";
    case 5: return "edit cat";
    case 6: return "popup mnu";
    default: return "unknown";
  }
}

void TFormViewer::WriteClickLabels() {
  ui_->LabelClickLeft->setText(ClickModeText(options_.singleclickmode));
  ui_->LabelClickRight->setText(ClickModeText(options_.rightclickmode));
  ui_->LabelClickShift->setText(ClickModeText(options_.shiftclickmode));
  ui_->LabelClickControl->setText(ClickModeText(options_.controlclickmode));
  ui_->LabelClickAlt->setText(ClickModeText(options_.altclickmode));
}

void TFormViewer::UpdateTypeAheadLabel() {
  char text[64];
  if (pendingRating_ >= 0) {
    // Example: pending rating 3 with "ab" typed gives "*R3 ab", and current rating 4 gives "R4
    // ab". With no rating, only the typed text is shown.
    std::snprintf(text, sizeof text, "*R%d %s", pendingRating_, typeAhead_.c_str());
  } else if (currentRating_ >= 0) {
    std::snprintf(text, sizeof text, "R%d %s", currentRating_, typeAhead_.c_str());
  } else {
    std::snprintf(text, sizeof text, "%s", typeAhead_.c_str());
  }
  ui_->LabelTypeAhead->setText(BytesToText(text));
}

// ---------------------------------------------------------------------------------------------
// Duplicates

void TFormViewer::FindDuplicates() {
  // Search is skipped entirely for viewers without category work.
  if (HasMode(kViewerNoCategoryWork)) return;
  std::string bank;
  std::string category;
  if (options_.duperestrictbank != 0 || options_.duperestrictcat != 0) bank = CurrentBank();
  if (options_.duperestrictcat != 0) {
    category = CurrentCategory();
    // The error is shown, yet the search still runs with an empty category.
    if (category.empty()) {
      context_.prompter->Message(this, {MessageButtons::Ok, MessageIcon::Error}, "Error",
                                 "Select a category from the right-hand list first!");
    }
  }
  dupeIndex_ = 0;
  dupes_.Clear();
  dupesPending_ = false;
  // Here only when every checksum is cached; reading files is the facts thread's work.
  if (options_.dupedisable == 0 && !currentPath_.empty() &&
      !CatFindDupes(dupes_, currentPath_, options_, bank, category, kDupesCachedOnly)) {
    dupesPending_ = true;
    pendingBank_ = bank;
    pendingCategory_ = category;
    AskFacts();
  }
  ShowDupePanel();
}

void TFormViewer::AskFacts() {
  // Asks only when something is awaited. During ShowCurrentFile, showingFile_ defers the question
  // to one call at its end.
  if (showingFile_ || facts_ == nullptr || (!dupesPending_ && !subjectPending_)) return;
  ShownFileQuestion question;
  // Each question gets a new serial, so an answer for an earlier file no longer matches
  // factsSerial_ and is dropped.
  question.serial = ++factsSerial_;
  question.path = currentPath_;
  question.dupes = dupesPending_;
  question.options = options_;
  question.bank = pendingBank_;
  question.category = pendingCategory_;
  if (subjectPending_) question.subject = subject_;
  facts_->Ask(std::move(question));
}

void TFormViewer::LookAheadFacts(const std::string& next) {
  // Each next file is handed over once. Look-ahead is skipped when duplicate checking is off or
  // only runs on moves.
  if (facts_ == nullptr || next == lookAheadFacts_ || HasMode(kViewerNoCategoryWork) ||
      options_.dupedisable != 0 || options_.dupecheckmove != 0) {
    return;
  }
  std::string bank;
  std::string category;
  if (options_.duperestrictbank != 0 || options_.duperestrictcat != 0) bank = CurrentBank();
  if (options_.duperestrictcat != 0) {
    category = CurrentCategory();
    // Without a selected category no look-ahead is made, and unlike FindDuplicates no message is
    // shown.
    if (category.empty()) return;
  }
  lookAheadFacts_ = next;
  facts_->LookAhead(next, options_, bank, category);
}

void TFormViewer::TakeFacts(uint64_t serial) {
  ShownFileAnswer answer;
  if (closing_ || facts_ == nullptr || serial != factsSerial_ || !facts_->Take(serial, &answer)) return;
  // Each part is taken only if still awaited, so a late part cannot overwrite a newer result.
  if (answer.dupesDone && dupesPending_) {
    dupesPending_ = false;
    dupes_ = std::move(answer.dupes);
    dupeIndex_ = 0;
    ShowDupePanel();
  }
  if (answer.subjectDone && subjectPending_) {
    subjectPending_ = false;
    subjectFound_ = answer.hasSubject;
    subjectText_ = std::move(answer.subject);
    UpdateCaption(shownHadComment_);
  }
}

void TFormViewer::ShowDupePanel() {
  // The list is sorted again on every call, so the index always counts through the sorted order.
  if (options_.dupedisable == 0) dupes_.Sort(CompareDupeRecords);
  const bool has = options_.dupedisable == 0 && !dupesPending_ && dupeIndex_ < dupes_.Size();
  dupeWidth_ = 0;
  dupeHeight_ = 0;
  if (has) {
    const DupeEntry& entry = dupes_[dupeIndex_];
    const std::string kind(DupeKindText(entry.kind));
    bool big = false;
    switch (entry.kind) {
      case DupeKind::kDuplicate: big = options_.ldupeexactname != 0; break;
      case DupeKind::kSameContents: big = options_.ldupeexactsize != 0; break;
      case DupeKind::kSameName: big = options_.ldupesamename != 0; break;
      case DupeKind::kSameSize: big = options_.ldupesamesize != 0; break;
      default: break;
    }
    bigDupeLabel_->setText(BytesToText(kind));
    bigDupeLabel_->setGeometry(pictureBox_->rect());
    // The big red label covers the picture for each kind whose "l" option is set.
    bigDupeLabel_->setVisible(big);
    std::string bank;
    std::string name;
    {
      CatLockHold hold;
      if (const CategoryRecord* record = CatLiveRecord(entry.category)) {
        bank = record->bank;
        name = record->name;
      }
    }
    ui_->LabelDupeBank->setText(BytesToText(bank));
    ui_->LabelDupeCategory->setText(BytesToText(name));
    ui_->LabelDupeFileName->setText(BytesToText(PathFileName(entry.path)));
    ui_->LabelDupeSize->setText(BytesToText(SizeWithUnit(entry.size, options_.showkb != 0)));
    ui_->LabelDupeDate->setText(BytesToText(FormatFileTime(entry.writeTime)));
    dupePath_ = entry.path;
    dupeFileSize_ = entry.size;
    char heading[128];
    // Example: the second of five duplicates shows "<kind> (2/5)".
    std::snprintf(heading, sizeof heading, "%s (%lld/%lld)", kind.c_str(), static_cast<long long>(dupeIndex_ + 1),
                  static_cast<long long>(dupes_.Size()));
    ui_->LabelDupeHeading->setText(heading);
  } else {
    bigDupeLabel_->hide();
    // Still looking: neither an answer nor a stale one.
    ui_->LabelDupeHeading->setText(dupesPending_ ? "" : "No Duplicates");
    for (QLabel* label : {ui_->LabelDupeBank, ui_->LabelDupeCategory, ui_->LabelDupeFileName, ui_->LabelDupeSize,
                          ui_->LabelDupeDate}) {
      label->clear();
    }
    dupePath_.clear();
    dupeFileSize_ = 0;
  }
  ui_->ButtonDupePrev->setEnabled(has && dupeIndex_ > 0);
  ui_->ButtonDupeNext->setEnabled(has && dupeIndex_ + 1 < dupes_.Size());
  viewB_.clearRequested = true;
  dupeBox_->update();
  const bool off = options_.dupedisable != 0;
  ui_->ButtonDupeOn->setEnabled(off);
  ui_->ButtonDupeOff->setEnabled(!off);
  // Overrides any heading set above while the checker is off.
  if (off) ui_->LabelDupeHeading->setText("Dup Chk Disabled");
}

void TFormViewer::StepDupe(int step) {
  // The index is kept within 0 and Size()-1; a step past either end redraws without moving.
  if (step < 0 && dupeIndex_ > 0) --dupeIndex_;
  if (step > 0 && dupeIndex_ + 1 < dupes_.Size()) ++dupeIndex_;
  ShowDupePanel();
}

void TFormViewer::SetDupeDetector(bool on) {
  // Only the option changes and the panel is redrawn; no search runs here.
  options_.dupedisable = on ? 0 : 1;
  ShowDupePanel();
}

// ---------------------------------------------------------------------------------------------
// Small dialogs

int TFormViewer::Confirm(const std::string& text, int beepType) {
  TFormConfirm form(this, beepType, text);
  CenterForm(this, &form);
  // 1 for Ok, and 2 for Cancel or any other way of closing.
  return context_.prompter->Exec(form) == QDialog::Accepted ? 1 : 2;
}

void TFormViewer::ShowQuickStart() {
  // Made once and kept. It is modeless, so a later call just refreshes it and brings it forward.
  if (!quickStart_) {
    quickStart_ = new TFormQuickStart(this, *context_.prompter, *context_.opener);
    // Its check box is an option: kept at once, not only when the viewer closes.
    connect(quickStart_, &QDialog::finished, this, &TFormViewer::StoreOptions);
  }
  quickStart_->Setup(&options_, startFolder_);
  CenterForm(this, quickStart_);
  quickStart_->show();
  quickStart_->raise();
}

void TFormViewer::ShowAbout() {
  TFormAboutViewer form(this);
  CenterForm(this, &form);
  context_.prompter->Exec(form);
}

// ---------------------------------------------------------------------------------------------

bool OpenViewerWindow(const ViewerContext& context, int modeFlags, const std::string& subKey,
                      const WindowOpeners::SubjectByContents& lookup, const std::string& path) {
  // The viewer is built before the mask check; a path that fails the mask deletes it unshown and
  // returns false.
  auto* viewer = new TFormViewer(nullptr, context, 0, 0, static_cast<uint32_t>(modeFlags), subKey);
  viewer->SetSubjectCallback(lookup);
  if (!path.empty() && !TFormViewer::MatchesFileMask(path)) {
    delete viewer;
    return false;
  }
  viewer->show();
  // Shown first so the window's layout exists before the path is opened and selected.
  if (!path.empty()) viewer->OpenPath(path);
  return true;
}

}  // namespace harlowen
