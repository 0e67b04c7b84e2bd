/*
 * Runs the header selector window: a group list beside an Available list and a Selected list, each
 * a THeaderListModel, plus menus, popups and buttons that act on the headers chosen in them. A 500
 * ms timer rebuilds both models from the current group and the picked list, and stretches its own
 * interval when rebuilds are slow. Most actions follow one path: SelectedHeaders turns the
 * selected rows into headers, the action changes the picked list under PickLock or header flags
 * under GroupHold, and then the lists are rebuilt. current_ records which list was last focused,
 * pressed or popped up, and the buttons and popup items act on that list. Geometry and the view
 * flags are read from the profile after the first rebuild and written back in the destructor.
 */
#include "downloader/headers_window.h"

#include <QHeaderView>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QSplitter>
#include <QTimer>

#include <algorithm>
#include <ctime>

#include "articles/config.h"
#include "articles/group_table.h"
#include "articles/header_record.h"
#include "articles/picked_list.h"
#include "articles/string_helpers.h"
#include "downloader/add_list_dialog.h"
#include "downloader/filter_search_form.h"
#include "downloader/find_headers_form.h"
#include "downloader/group_list_manager.h"
#include "downloader/info_form.h"
#include "platform/settings_store.h"
#include "ui/dialog_keys.h"
#include "ui/desktop_opener.h"
#include "ui/list_printing.h"
#include "ui/prompter.h"
#include "ui/text_conversions.h"
#include "ui/window_helpers.h"
#include "ui_headers_window.h"

namespace harlowen {

namespace {

constexpr MessageStyle kError{MessageButtons::Ok, MessageIcon::Error};
constexpr MessageStyle kInformation{MessageButtons::Ok, MessageIcon::Information};
// The smallest size, in pixels, given to a splitter panel, both when settings are loaded and when
// the pick layout is arranged.
constexpr int kMinimumPanel = 100;
const char kHdrFilter[] = "Header Files (*.hdr)";

// Reads the config snapshot on every call, so a change of pick mode shows up at the next timer
// tick.
bool PickModeOn() { return ConfigSnapshot()->pickMode; }

// Sets up one header list. The sort indicator is shown, but sorting itself is done by the model
// through ColumnClick. The custom context menu policy makes customContextMenuRequested fire, and
// the viewport accepts drops so eventFilter can handle moves between the lists.
void SetUpList(QTableView* view, THeaderListModel* model) {
  view->setModel(model);
  view->verticalHeader()->hide();
  // Fixed row heights: scrolling never measures rows.
  view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  // Fixed rows are the font height plus 6 pixels, e.g. a 14 px font gives 20 px rows.
  view->verticalHeader()->setDefaultSectionSize(view->fontMetrics().height() + 6);
  view->horizontalHeader()->setSectionsClickable(true);
  view->horizontalHeader()->setSortIndicatorShown(true);
  view->horizontalHeader()->setHighlightSections(false);
  // One default width per Column, in enum order from kNumber to kLines, i.e. kColumns (7) entries.
  // Saved widths loaded later replace them.
  const int widths[] = {105, 90, 80, 90, 330, 180, 70};
  for (int column = 0; column < THeaderListModel::kColumns; ++column) {
    view->horizontalHeader()->resizeSection(column, widths[column]);
  }
  view->setContextMenuPolicy(Qt::CustomContextMenu);
  view->viewport()->setAcceptDrops(true);
}

}  // namespace

// steady_ and wall_ are stored clocks: steady_ times rebuilds for the timer interval, and wall_
// supplies the seconds since 1970 that the age filter compares against.
TFormHeaders::TFormHeaders(Prompter& prompter, DesktopOpener& opener, HeadersWindowLinks links, QWidget* parent)
    : QMainWindow(parent), ui_(std::make_unique<Ui::TFormHeaders>()), prompter_(prompter), opener_(opener),
      links_(std::move(links)), steady_([] { return std::chrono::steady_clock::now(); }),
      wall_([] { return static_cast<int64_t>(std::time(nullptr)); }) {
  ui_->setupUi(this);
  // Both models and the finder are parented to the window.
  available_ = new THeaderListModel(HeaderListKind::Available, this);
  picked_ = new THeaderListModel(HeaderListKind::Selected, this);
  finder_ = new TFormFindHeaders(this);
  BuildMenus();

  groups_ = std::make_unique<TGroupListManager>(RegKeyName(), false);
  ui_->ListViewGroups->setModel(groups_.get());
  ui_->ListViewGroups->verticalHeader()->hide();
  ui_->ListViewGroups->verticalHeader()->setDefaultSectionSize(ui_->ListViewGroups->fontMetrics().height() + 6);
  ui_->ListViewGroups->horizontalHeader()->resizeSection(0, 210);
  groups_->Refresh(true);
  // A click on a group row shows that group in the Available list. Invalid indexes are ignored.
  connect(ui_->ListViewGroups, &QTableView::clicked, this, [this](const QModelIndex& index) {
    if (index.isValid()) ShowGroup(GroupIdAtIndex(index.row()));
  });

  SetUpList(ui_->ListViewHeaders, available_);
  SetUpList(ui_->ListViewPicked, picked_);
  // Each list view gets the same wiring. The filter on the view catches focus, and the filter on
  // its viewport catches presses and drag/drop. A header click re-sorts, a right click opens that
  // list's popup, and a selection change relabels the buttons.
  for (HeaderListKind kind : {HeaderListKind::Available, HeaderListKind::Selected}) {
    QTableView* view = ViewOf(kind);
    view->installEventFilter(this);
    view->viewport()->installEventFilter(this);
    connect(view->horizontalHeader(), &QHeaderView::sectionClicked, this,
            [this, kind](int column) { ColumnClick(kind, column); });
    connect(view, &QWidget::customContextMenuRequested, this,
            [this, kind](const QPoint& pos) { ShowPopup(kind, pos); });
    connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { UpdateButtons(); });
  }

  connect(ui_->ButtonInfo, &QPushButton::clicked, this, &TFormHeaders::InfoClick);
  connect(ui_->ButtonBlack, &QPushButton::clicked, this, [this] { ListClick(false); });
  connect(ui_->ButtonWhite, &QPushButton::clicked, this, [this] { ListClick(true); });
  connect(ui_->ButtonReject, &QPushButton::clicked, this, &TFormHeaders::RejectClick);
  connect(ui_->ButtonOverride, &QPushButton::clicked, this, &TFormHeaders::OverrideClick);
  connect(ui_->ButtonFind, &QPushButton::clicked, this, &TFormHeaders::FindClick);
  connect(ui_->ButtonSelect, &QPushButton::clicked, this, &TFormHeaders::SelectClick);
  connect(ui_->ButtonUnselect, &QPushButton::clicked, this, &TFormHeaders::UnselectClick);
  connect(ui_->ButtonRead, &QPushButton::clicked, this, &TFormHeaders::ReadClick);
  // Read works only when a read opener was linked in.
  ui_->ButtonRead->setEnabled(static_cast<bool>(links_.openers.read));

  RebuildAvailable();
  RebuildPicked();
  LoadSettings();
  UpdateSortImages(HeaderListKind::Available);
  UpdateSortImages(HeaderListKind::Selected);
  UpdateMenuChecks();
  UpdateButtons();
  // The first layout runs once the window exists.
  QMetaObject::invokeMethod(this, [this] { SetPickLayout(PickModeOn(), true); }, Qt::QueuedConnection);

  // The timer drives every periodic rebuild. TimerUpdateTick resets its interval after each run.
  timerUpdate_ = new QTimer(this);
  timerUpdate_->setObjectName("TimerUpdate");
  timerUpdate_->setInterval(500);
  connect(timerUpdate_, &QTimer::timeout, this, &TFormHeaders::TimerUpdateTick);
  timerUpdate_->start();
}

// Deletes the finder before saving. SaveSettings runs in the body, while the splitters and list
// headers still exist to be measured.
TFormHeaders::~TFormHeaders() {
  delete finder_;
  finder_ = nullptr;
  SaveSettings();
}

// The lambda is connected with this window as context, so it is disconnected when the window is
// destroyed.
QAction* TFormHeaders::AddAction(QMenu* menu, const QString& text, const char* name, std::function<void()> fn) {
  QAction* action = menu->addAction(text);
  action->setObjectName(name);
  connect(action, &QAction::triggered, this, [fn = std::move(fn)] { fn(); });
  return action;
}

void TFormHeaders::BuildMenus() {
  QMenuBar* bar = menuBar();
  QMenu* file = bar->addMenu(tr("&File"));
  file->setObjectName("MenuFile");
  AddAction(file, tr("Load Selected List"), "MenuLoadSelectedList", [this] { LoadClick(); });
  AddAction(file, tr("Save Selected List"), "MenuSaveSelectedList", [this] { SaveClick(); });
  AddAction(file, tr("Print Selected List"), "MenuPrintSelectedList", [this] { PrintClick(); });
  file->addSeparator();
  DialogKeys(this, nullptr, AddAction(file, tr("Close Window"), "MenuCloseWindow", [this] { close(); }));

  QMenu* settings = bar->addMenu(tr("&Settings"));
  settings->setObjectName("MenuSettings");
  menuHideIncomplete_ = AddAction(settings, tr("Hide Incomplete Multipart Messages"), "MenuHideIncomplete",
                                  [this] { ToggleSetting(hideIncomplete_); });
  menuHideUser_ = AddAction(settings, tr("Hide User-Rejected Message"), "MenuHideUserRejected",
                            [this] { ToggleSetting(hideUserRejected_); });
  menuHideAll_ = AddAction(settings, tr("Hide All Rejected Messages"), "MenuHideAllRejected",
                           [this] { ToggleSetting(hideAllRejected_); });
  menuSingleLine_ = AddAction(settings, tr("Show Multipart Messages as Single Line"), "MenuSingleLine",
                              [this] { ToggleSetting(singleLine_); });
  // Qt flips the check on a click, but ToggleSetting then calls UpdateMenuChecks, which sets every
  // check from the int flags again.
  for (QAction* a : {menuHideIncomplete_, menuHideUser_, menuHideAll_, menuSingleLine_}) a->setCheckable(true);

  QMenu* filter = bar->addMenu(tr("F&ilter"));
  filter->setObjectName("MenuFilter");
  QMenu* age = filter->addMenu(tr("Age"));
  age->setObjectName("MenuAge");
  // The Age submenu's own action is checkable, and UpdateMenuChecks checks it whenever a filter of
  // one day or more is on.
  menuAge_ = age->menuAction();
  menuAge_->setCheckable(true);
  const std::pair<const char*, int> ages[] = {{"no filter", 0},   {"1 day old", 1},   {"2 days old", 2},
                                              {"3 days old", 3},  {"4 days old", 4},  {"5 days old", 5},
                                              {"6 days old", 6},  {"1 week old", 7},  {"2 weeks old", 14},
                                              {"1 month old", 31}};
  for (const auto& [text, days] : ages) {
    // Object names carry the day count, e.g. "MenuAge14" for the two-week entry.
    const std::string name = "MenuAge" + std::to_string(days);
    QAction* item = AddAction(age, tr(text), "", [this, d = days] { SetAge(d); });
    item->setObjectName(QString::fromStdString(name));
    item->setData(days);
    item->setCheckable(true);
    ageItems_.emplace_back(item, days);
    // A separator follows the "no filter" entry, which sits apart from the real ages.
    if (days == 0) age->addSeparator();
  }
  filter->addSeparator();
  menuSearch_ = AddAction(filter, tr("Search string"), "MenuSearchString", [this] { SearchStringClick(); });
  menuSearch_->setCheckable(true);

  QMenu* post = bar->addMenu(tr("&Post"));
  post->setObjectName("MenuPost");
  menuPost_ = AddAction(post, tr("Post Message"), "MenuPostMessage", [this] { PostClick(); });
  // Post is enabled only when a post opener was linked in.
  menuPost_->setEnabled(static_cast<bool>(links_.openers.post));

  QMenu* help = bar->addMenu(tr("&Help"));
  help->setObjectName("MenuHelp");
  AddAction(help, tr("Help"), "MenuHelpHelp", [this] { HelpClick(); });

  // The Read items of both popups are gathered in readItems_ so they can be enabled together, only
  // when a read opener exists.
  popupAvailable_ = new QMenu(this);
  popupAvailable_->setObjectName("PopupMenuAvailable");
  AddAction(popupAvailable_, tr("Info"), "PopupAvailableInfo", [this] { InfoClick(); });
  readItems_.push_back(AddAction(popupAvailable_, tr("Read"), "PopupAvailableRead", [this] { ReadClick(); }));
  AddAction(popupAvailable_, tr("Select"), "PopupSelect", [this] { SelectClick(); });

  popupPicked_ = new QMenu(this);
  popupPicked_->setObjectName("PopupMenuSelected");
  AddAction(popupPicked_, tr("Info"), "PopupSelectedInfo", [this] { InfoClick(); });
  readItems_.push_back(AddAction(popupPicked_, tr("Read"), "PopupSelectedRead", [this] { ReadClick(); }));
  AddAction(popupPicked_, tr("Unselect"), "PopupUnselect", [this] { UnselectClick(); });
  popupPicked_->addSeparator();
  // Top reinserts the selected run after the picked list's sentinel, i.e. at its front. Bottom
  // reinserts it after the tail.
  AddAction(popupPicked_, tr("Move To Top"), "PopupMoveToTop", [this] { MoveTo(true); });
  AddAction(popupPicked_, tr("Move To Bottom"), "PopupMoveToBottom", [this] { MoveTo(false); });
  for (QAction* a : readItems_) a->setEnabled(static_cast<bool>(links_.openers.read));
}

// Each value falls back to the window's current geometry or a fixed default when the profile lacks
// it.
void TFormHeaders::LoadSettings() {
  ProfileKey key;
  ProfileOpen(nullptr, RegKeyPath("headerwindow"), key, true);
  const int left = static_cast<int>(ProfileReadInt(key, "left", x()));
  const int top = static_cast<int>(ProfileReadInt(key, "top", y()));
  const int width = static_cast<int>(ProfileReadInt(key, "width", this->width()));
  const int height = static_cast<int>(ProfileReadInt(key, "height", this->height()));
  const int groupsWidth =
      std::max(kMinimumPanel, static_cast<int>(ProfileReadInt(key, "panel_groups_width", 220)));
  selectedHeight_ =
      std::max(kMinimumPanel, static_cast<int>(ProfileReadInt(key, "panel_selected_height", selectedHeight_)));
  // Any nonzero stored value becomes 1, so ToggleSetting's 0/1 flip and the values written back
  // stay 0 or 1.
  singleLine_ = ProfileReadInt(key, "collapsemulti", 1) != 0 ? 1 : 0;
  hideIncomplete_ = ProfileReadInt(key, "hideincomplete", 0) != 0 ? 1 : 0;
  hideAllRejected_ = ProfileReadInt(key, "hideallrejected", 0) != 0 ? 1 : 0;
  hideUserRejected_ = ProfileReadInt(key, "hideuserrejected", 0) != 0 ? 1 : 0;
  ProfileClose(key);
  move(left, top);
  // The loaded size is never smaller than the window's minimum size.
  resize(std::max(width, minimumWidth()), std::max(height, minimumHeight()));
  // For example, a 900 px window with a 220 px groups panel gives {220, 680}. The right panel
  // never drops below 100.
  ui_->SplitterGroups->setSizes({groupsWidth, std::max(kMinimumPanel, this->width() - groupsWidth)});
  // 150 px is left for the rest of the window, e.g. height 700 with a 200 px Selected panel gives
  // {350, 200}, floored at 100.
  ui_->SplitterLists->setSizes({std::max(kMinimumPanel, this->height() - selectedHeight_ - 150), selectedHeight_});
  LoadColumnWidths(ui_->ListViewHeaders->horizontalHeader(), RegKeyPath("headerwindow\\list"));
  LoadColumnWidths(ui_->ListViewPicked->horizontalHeader(), RegKeyPath("headerwindow\\picked"));
}

void TFormHeaders::SaveSettings() {
  ProfileKey key;
  ProfileOpen(nullptr, RegKeyPath("headerwindow"), key, true);
  ProfileWriteInt(key, "top", y());
  ProfileWriteInt(key, "left", x());
  ProfileWriteInt(key, "width", width());
  ProfileWriteInt(key, "height", height());
  const QList<int> groups = ui_->SplitterGroups->sizes();
  // If the splitter reports no sizes, the default 220 is written.
  ProfileWriteInt(key, "panel_groups_width", groups.isEmpty() ? 220 : groups[0]);
  // The Selected height is measured again only while the panel is shown. Otherwise the height
  // remembered in selectedHeight_ is written.
  if (!ui_->PanelSelected->isHidden()) {
    const QList<int> lists = ui_->SplitterLists->sizes();
    if (lists.size() > 1 && lists[1] > 0) selectedHeight_ = lists[1];
  }
  ProfileWriteInt(key, "panel_selected_height", selectedHeight_);
  ProfileWriteInt(key, "collapsemulti", singleLine_);
  ProfileWriteInt(key, "hideincomplete", hideIncomplete_);
  ProfileWriteInt(key, "hideallrejected", hideAllRejected_);
  ProfileWriteInt(key, "hideuserrejected", hideUserRejected_);
  ProfileClose(key);
  SaveColumnWidths(ui_->ListViewHeaders->horizontalHeader(), RegKeyPath("headerwindow\\list"));
  SaveColumnWidths(ui_->ListViewPicked->horizontalHeader(), RegKeyPath("headerwindow\\picked"));
}

// Built fresh for every rebuild, so `now` moves forward and the age filter follows the clock.
HeaderViewOptions TFormHeaders::Options() const {
  HeaderViewOptions o;
  o.singleLine = singleLine_ != 0;
  o.hideIncomplete = hideIncomplete_ != 0;
  o.hideUserRejected = hideUserRejected_ != 0;
  o.hideAllRejected = hideAllRejected_ != 0;
  o.pickMode = PickModeOn();
  o.now = wall_();
  return o;
}

QTableView* TFormHeaders::ViewOf(HeaderListKind kind) const {
  return kind == HeaderListKind::Available ? ui_->ListViewHeaders : ui_->ListViewPicked;
}

THeaderListModel& TFormHeaders::ModelOf(HeaderListKind kind) const {
  return kind == HeaderListKind::Available ? *available_ : *picked_;
}

// Clears the Available model first, so the new group is built from an empty list. The title
// changes only when the group's name is found.
void TFormHeaders::ShowGroup(int32_t groupId) {
  groupId_ = groupId;
  available_->Clear();
  RebuildAvailable();
  std::string name;
  if (GroupNameById(groupId, name)) setWindowTitle(BytesToText("Header Selector: " + name));
}

void TFormHeaders::RebuildAvailable() { available_->Rebuild(groupId_, Options()); }

void TFormHeaders::RebuildPicked() { picked_->Rebuild(groupId_, Options()); }

// A rebuild that takes s whole seconds, clamped to 0..5, sets the next interval to 500 + 2000*s
// ms. For example, 2 s gives 4500 ms, and anything from 5 s up gives 10500 ms. The cast truncates,
// so rebuilds under one second keep 500 ms.
void TFormHeaders::TimerUpdateTick() {
  SetPickLayout(PickModeOn(), false);
  const auto start = steady_();
  RebuildAvailable();
  RebuildPicked();
  UpdateButtons();
  const auto took = std::chrono::duration_cast<std::chrono::seconds>(steady_() - start).count();
  const auto seconds = std::clamp<int64_t>(took, 0, 5);
  // Large groups must not keep the window thread busy.
  timerUpdate_->setInterval(static_cast<int>(500 + 2000 * seconds));
  groups_->Refresh(false);
}

// Does nothing unless the mode changed since the last call or force is set.
void TFormHeaders::SetPickLayout(bool pickMode, bool force) {
  const int mode = pickMode ? 1 : 0;
  if (mode == layoutMode_ && !force) return;
  ui_->PanelInfoStandard->setVisible(!pickMode);
  ui_->PanelInfoPick->setVisible(pickMode);
  ui_->ButtonSelect->setVisible(pickMode);
  ui_->ButtonUnselect->setVisible(pickMode);
  if (pickMode) {
    ui_->PanelSelected->setMinimumHeight(kMinimumPanel);
    ui_->PanelSelected->show();
    QList<int> sizes = ui_->SplitterLists->sizes();
    if (sizes.size() == 2) {
      const int articles = sizes[0];
      int selected = sizes[1];
      // The Selected panel grows only while the articles panel is large. For example, sizes {320,
      // 80} become {250, 150}, so the total height is kept.
      if (selected < 150 && articles > 300) {
        selected = 150;
      } else if (selected < 125 && articles > 250) {
        selected = 125;
      } else if (selected < 100 && articles > 200) {
        selected = 100;
      }
      if (selected != sizes[1]) ui_->SplitterLists->setSizes({articles + sizes[1] - selected, selected});
    }
  } else {
    const QList<int> sizes = ui_->SplitterLists->sizes();
    // The height is remembered only if the panel is visible and at least kMinimumPanel tall. The
    // minimum height then drops to 1 so the panel can hide.
    if (!ui_->PanelSelected->isHidden() && sizes.size() == 2 && sizes[1] >= kMinimumPanel) selectedHeight_ = sizes[1];
    ui_->PanelSelected->setMinimumHeight(1);
    ui_->PanelSelected->hide();
  }
  layoutMode_ = mode;
}

// Rows are sorted so the headers come out in list order, and rows outside the list are skipped. In
// the single-line view a row also brings every header after it on its nextInSet chain, e.g. a
// 3-part set's row gives three headers. The chain is walked under GroupHold.
std::vector<HeaderRecord*> TFormHeaders::SelectedHeaders(HeaderListKind kind) const {
  const THeaderListModel& model = ModelOf(kind);
  std::vector<int> rows;
  for (const QModelIndex& index : ViewOf(kind)->selectionModel()->selectedRows()) rows.push_back(index.row());
  std::sort(rows.begin(), rows.end());
  std::vector<HeaderRecord*> headers;
  GroupHold hold;
  for (int row : rows) {
    HeaderRecord* header = model.RowHeader(row);
    if (header == nullptr) continue;
    headers.push_back(header);
    if (!model.Row(row).singleLine) continue;
    for (HeaderRecord* member = header->nextInSet; member != nullptr; member = member->nextInSet) {
      headers.push_back(member);
    }
  }
  return headers;
}

// Uses the lowest selected row of the current list. With nothing selected, first stays -1,
// RowHeader returns null, and the error is shown here, so callers only test for null.
HeaderRecord* TFormHeaders::SelectedItem() {
  const THeaderListModel& model = ModelOf(current_);
  int first = -1;
  for (const QModelIndex& index : ViewOf(current_)->selectionModel()->selectedRows()) {
    if (first < 0 || index.row() < first) first = index.row();
  }
  HeaderRecord* header = model.RowHeader(first);
  if (header == nullptr) MessageBoxF(prompter_, nullptr, kError, "Error", "Please select something in the header list first.");
  return header;
}

// Appends the selected headers to the tail of the picked list, in list order. kPickLocked marks
// PickLock as held. The selection is cleared because the rows change lists.
void TFormHeaders::SelectClick() {
  const std::vector<HeaderRecord*> headers = SelectedHeaders(HeaderListKind::Available);
  PickLock();
  PickInsertRunAfter(PickTail(), headers, kPickLocked);
  PickUnlock();
  ui_->ListViewHeaders->clearSelection();
  RebuildAvailable();
  RebuildPicked();
  UpdateButtons();
}

// Removes each selected header, including every member of a set shown as a single line.
void TFormHeaders::UnselectClick() {
  const std::vector<HeaderRecord*> headers = SelectedHeaders(HeaderListKind::Selected);
  PickLock();
  for (HeaderRecord* header : headers) PickRemove(header, kPickLocked);
  PickUnlock();
  ui_->ListViewPicked->clearSelection();
  RebuildAvailable();
  RebuildPicked();
  UpdateButtons();
}

void TFormHeaders::MoveTo(bool top) {
  const std::vector<HeaderRecord*> headers = SelectedHeaders(HeaderListKind::Selected);
  PickLock();
  PickInsertRunAfter(top ? PickSentinel() : PickTail(), headers, kPickLocked);
  PickUnlock();
  ui_->ListViewPicked->clearSelection();
  RebuildPicked();
  UpdateButtons();
}

// A drop inside the span of the selected rows, or below the last row (null target), does nothing.
// For example, with rows 3..5 selected, a drop on row 1 inserts after row 1's predecessor, and a
// drop on row 8 inserts after row 8.
void TFormHeaders::DropOnSelf(int targetRow) {
  std::vector<int> rows;
  for (const QModelIndex& index : ui_->ListViewPicked->selectionModel()->selectedRows()) rows.push_back(index.row());
  HeaderRecord* target = picked_->RowHeader(targetRow);
  if (target == nullptr || rows.empty()) return;
  const auto [first, last] = std::minmax_element(rows.begin(), rows.end());
  if (targetRow >= *first && targetRow <= *last) return;
  const std::vector<HeaderRecord*> headers = SelectedHeaders(HeaderListKind::Selected);
  PickLock();
  // Moved upwards the rows land in front of the target, downwards behind it.
  PickInsertRunAfter(*first > targetRow ? PickPrev(target) : target, headers, kPickLocked);
  PickUnlock();
  ui_->ListViewPicked->clearSelection();
  RebuildPicked();
  UpdateButtons();
}

// Flips each header on its own, so a mixed selection swaps both ways, which is what the "Toggle
// Reject" label means. No rebuild happens here: the next timer tick shows the change.
void TFormHeaders::RejectClick() {
  const std::vector<HeaderRecord*> headers = SelectedHeaders(current_);
  {
    GroupHold hold;
    for (HeaderRecord* h : headers) HeaderSetUserReject(h, (h->userFlags & kHeaderUserReject) == 0);
  }
  UpdateButtons();
}

void TFormHeaders::OverrideClick() {
  const std::vector<HeaderRecord*> headers = SelectedHeaders(current_);
  {
    GroupHold hold;
    for (HeaderRecord* h : headers) {
      if ((h->userFlags & kHeaderUserOverride) == 0) {
        // Setting the override also unqueues the header. Clearing it does not queue it again.
        HeaderUnqueue(h);
        HeaderSetOverride(h, true);
      } else {
        HeaderSetOverride(h, false);
      }
    }
  }
  UpdateButtons();
}

void TFormHeaders::UpdateButtons() {
  int64_t rejected = 0, accepted = 0, overridden = 0, plain = 0;
  {
    const std::vector<HeaderRecord*> headers = SelectedHeaders(current_);
    GroupHold hold;
    for (const HeaderRecord* h : headers) {
      ((h->userFlags & kHeaderUserReject) != 0 ? rejected : accepted) += 1;
      ((h->userFlags & kHeaderUserOverride) != 0 ? overridden : plain) += 1;
    }
  }
  // Both kinds selected gives Toggle. With no rejected header, including an empty selection, it
  // gives Reject. Otherwise every header is rejected, and it gives Accept. The override button
  // follows the same rule.
  ui_->ButtonReject->setText(rejected > 0 && accepted > 0 ? "Toggle Reject" : rejected == 0 ? "Reject" : "Accept");
  ui_->ButtonOverride->setText(overridden > 0 && plain > 0 ? "Toggle Over"
                               : overridden == 0           ? "Override"
                                                           : "UnOverride");
}

void TFormHeaders::UpdateMenuChecks() {
  menuSingleLine_->setChecked(singleLine_ != 0);
  menuHideIncomplete_->setChecked(hideIncomplete_ != 0);
  menuHideAll_->setChecked(hideAllRejected_ != 0);
  // While Hide All is on, Hide User shows as checked and is disabled, because the wider setting
  // covers it.
  menuHideUser_->setChecked(hideUserRejected_ != 0 || hideAllRejected_ != 0);
  menuHideUser_->setEnabled(hideAllRejected_ == 0);
  const int age = available_->AgeFilter();
  menuAge_->setChecked(age >= 1);
  // "no filter" is checked for any age below 1, and each other entry only when its day count
  // matches exactly.
  for (auto& [item, days] : ageItems_) item->setChecked(days == 0 ? age < 1 : age == days);
  menuSearch_->setChecked(!available_->SearchText().empty());
}

void TFormHeaders::UpdateSortImages(HeaderListKind kind) {
  const THeaderListModel& model = ModelOf(kind);
  ViewOf(kind)->horizontalHeader()->setSortIndicator(
      model.SortColumn(), model.SortDirection() == 1 ? Qt::AscendingOrder : Qt::DescendingOrder);
}

void TFormHeaders::InfoClick() {
  if (HeaderRecord* header = SelectedItem()) ShowHeaderInfo(this, header);
}

void TFormHeaders::ReadClick() {
  // Checks for the opener before SelectedItem, so no selection error appears when reading is
  // unavailable.
  if (!links_.openers.read) return;
  if (HeaderRecord* header = SelectedItem()) links_.openers.read(header);
}

void TFormHeaders::ListClick(bool white) {
  if (HeaderRecord* header = SelectedItem()) OpenAddToList(this, prompter_, header, white, links_.filter);
}

void TFormHeaders::FindClick() {
  CenterForm(this, finder_);
  finder_->show();
  finder_->raise();
}

void TFormHeaders::PostClick() {
  if (links_.openers.post) links_.openers.post(groupId_);
}

void TFormHeaders::HelpClick() { ViewDocumentation(prompter_, opener_, this, "harlowen", links_.startFolder, false); }

// A different column starts ascending. Then the indicator is updated and a full tick runs at once
// instead of waiting for the timer.
void TFormHeaders::ColumnClick(HeaderListKind kind, int column) {
  THeaderListModel& model = ModelOf(kind);
  if (model.SortColumn() != column) {
    model.SetSortColumn(column);
    model.SetSortDirection(1);
  }
  UpdateSortImages(kind);
  TimerUpdateTick();
}

// Flips a view flag between 0 and 1 and rebuilds both lists with the new options.
void TFormHeaders::ToggleSetting(int& flag) {
  flag = flag != 0 ? 0 : 1;
  UpdateMenuChecks();
  RebuildAvailable();
  RebuildPicked();
}

// The age filter belongs to the Available model only, so only that list is cleared and rebuilt.
void TFormHeaders::SetAge(int days) {
  available_->SetAgeFilter(days);
  UpdateMenuChecks();
  available_->Clear();
  RebuildAvailable();
}

void TFormHeaders::SearchStringClick() {
  TFormFilterSearch dialog(this);
  CenterForm(this, &dialog);
  dialog.SetText(available_->SearchText());
  // The text changes only if the dialog is accepted, but the list is cleared and rebuilt either
  // way.
  if (prompter_.Exec(dialog) == QDialog::Accepted) available_->SetSearchText(dialog.Text());
  UpdateMenuChecks();
  available_->Clear();
  RebuildAvailable();
}

// Returns true, after telling the user, when the window is not in pick mode.
bool TFormHeaders::RefuseOutsidePickMode() {
  if (PickModeOn()) return false;
  MessageBoxF(prompter_, this, kError, "Error", "This feature is only available when operating in Pick & Choose Mode");
  return true;
}

void TFormHeaders::LoadClick() {
  if (RefuseOutsidePickMode()) return;
  if (auto path = prompter_.OpenFileName(this, "Load Selected List", links_.startFolder, kHdrFilter)) {
    // A negative result from PickLoad means the file could not be read. Both lists are rebuilt
    // whatever the outcome.
    if (PickLoad(*path) < 0) MessageBoxF(prompter_, this, kError, "Error", "Failed to open file");
  }
  RebuildAvailable();
  RebuildPicked();
  UpdateButtons();
}

void TFormHeaders::SaveClick() {
  if (RefuseOutsidePickMode()) return;
  MessageBoxF(prompter_, this, kInformation, "BETA feature",
              "Loading and saving the selected list is not fully tested yet.");
  // The default name is selected.hdr. An empty result means the dialog was cancelled.
  auto path = prompter_.SaveFileName(this, "Save Selected List", "selected.hdr", kHdrFilter);
  if (!path) return;
  // Unreported, the user would take the queue for kept.
  if (!PickSave(*path)) MessageBoxF(prompter_, this, kError, "Error", "Failed to open file");
}

void TFormHeaders::PrintClick() {
  // The Selected panel is hidden exactly when the layout is not in pick mode.
  if (ui_->PanelSelected->isHidden()) {
    MessageBoxF(prompter_, this, kError, "error", "This option is only available in pick-and-choose mode");
    return;
  }
  if (picked_->Rows() == 0) {
    MessageBoxF(prompter_, this, kError, "error", "The selected list is empty. Drag and drop some items there first");
    return;
  }
  PrintTheListView(prompter_, this, *picked_, *ui_->ListViewPicked->horizontalHeader(), ui_->ListViewPicked->font());
}

void TFormHeaders::FindStart() {
  // Makes the next FindNext start at row 0 instead of after the current row.
  findFromStart_ = true;
  findStarted_ = true;
}

void TFormHeaders::FindNext() {
  findStarted_ = true;
  // The search text is lower-cased once, and fields are compared to it without regard to case.
  const std::string text = StrLowerCopy(findText_);
  QTableView* view = ui_->ListViewHeaders;
  int64_t start = 0;
  // For example, with row 10 current the search starts at row 11. There is no wrap: reaching the
  // end shows the message, and a start past the last row returns silently.
  if (findFromStart_) {
    findFromStart_ = false;
  } else if (view->currentIndex().isValid()) {
    start = view->currentIndex().row() + 1;
  }
  if (start >= available_->Rows()) return;
  // A null field never matches. Empty text matches any row whose field exists.
  auto holds = [&text](const char* field) {
    return field != nullptr && (text.empty() || ContainsNoCase(field, text) != std::string::npos);
  };
  // Reads the subject from the row's own copy, so no group lock is taken.
  SubjectBuffer buffer;
  for (int64_t r = start; r < available_->Rows(); ++r) {
    const HeaderRow& row = available_->Row(r);
    if (!holds(SubjectText(row.subject, buffer).data()) && !holds(row.from)) continue;
    const QModelIndex index = available_->index(static_cast<int>(r), 0);
    // Selects the whole row and makes it current, so the next FindNext continues after it.
    view->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    view->scrollTo(index, QAbstractItemView::EnsureVisible);
    return;
  }
  MessageBoxF(prompter_, this, MessageStyle{}, "no luck", "Unable to find the text you were searching for");
}

void TFormHeaders::ShowPopup(HeaderListKind kind, const QPoint& pos) {
  // The popup's actions then act on the list that was clicked.
  current_ = kind;
  QTableView* view = ViewOf(kind);
  QMenu* menu = kind == HeaderListKind::Available ? popupAvailable_ : popupPicked_;
  menu->popup(view->viewport()->mapToGlobal(pos));
}

// Rows may move between the two lists both ways. Within Selected, a move is allowed only while it
// is sorted by the number column (0, the walk order, here queue order) ascending, so rows are
// shown in queue order. The drag format names the owner rather than a list, so either model can
// read it.
bool TFormHeaders::AcceptsDrag(HeaderListKind target, const QMimeData* data) const {
  HeaderListKind source;
  if (!available_->DraggedKind(data, source)) return false;
  if (target == HeaderListKind::Available) return source == HeaderListKind::Selected;
  if (source == HeaderListKind::Available) return true;
  return picked_->SortColumn() == THeaderListModel::kNumber && picked_->SortDirection() == 1;
}

// The drop runs the same handlers as the buttons. These act on the source list's current
// selection, not on the dragged data.
void TFormHeaders::Drop(HeaderListKind target, const QMimeData* data, const QPoint& pos) {
  HeaderListKind source;
  if (!available_->DraggedKind(data, source)) return;
  if (target == HeaderListKind::Available) {
    UnselectClick();
  } else if (source == HeaderListKind::Available) {
    SelectClick();
  } else {
    DropOnSelf(ui_->ListViewPicked->indexAt(pos).row());
  }
}

bool TFormHeaders::eventFilter(QObject* watched, QEvent* event) {
  for (HeaderListKind kind : {HeaderListKind::Available, HeaderListKind::Selected}) {
    QTableView* view = ViewOf(kind);
    // Focus on either list makes it current and relabels the buttons. The event still goes on to
    // the view.
    if (watched == view && event->type() == QEvent::FocusIn) {
      current_ = kind;
      UpdateButtons();
      return false;
    }
    if (watched != view->viewport()) continue;
    // A press makes the list current before any drag starts. HandleMoveDrop's result decides
    // whether the viewport event is consumed.
    if (event->type() == QEvent::MouseButtonPress) current_ = kind;
    return HandleMoveDrop(
        event, [this, kind](const QMimeData* data) { return AcceptsDrag(kind, data); },
        [this, kind](const QMimeData* data, const QPoint& at) { Drop(kind, data, at); });
  }
  return QMainWindow::eventFilter(watched, event);
}

}  // namespace harlowen
