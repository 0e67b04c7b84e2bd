/*
 * Shows the group table in a list through a TGroupListManager model and edits it from buttons,
 * menus, the pop-up menu and drag and drop. Each edit takes the group lock, either as a GroupHold
 * scope or GroupLockAtIndex/GroupLockById with GroupUnlock. It changes the table, tells the
 * manager which rows changed, and then calls Refresh(true) so the change is stored at once. A
 * one-second timer calls Refresh(false) in between. A failed save is reported once until a save
 * succeeds again. The selection drives which buttons are enabled, and every multi-row action works
 * on SelectedRows() in ascending order.
 */
#include "downloader/newsgroups_form.h"

#include <QApplication>
#include <QHeaderView>
#include <QMenu>
#include <QMimeData>
#include <QStyle>
#include <QTimer>

#include <algorithm>
#include <string>

#include "articles/config.h"
#include "articles/group_table.h"
#include "articles/work_handout.h"
#include "downloader/add_group_form.h"
#include "downloader/pointers_form.h"
#include "downloader/window_links.h"
#include "news/run_state.h"
#include "platform/settings_store.h"
#include "ui/dialog_keys.h"
#include "ui/prompter.h"
#include "ui/window_helpers.h"
#include "ui_newsgroups_form.h"

namespace harlowen {

namespace {

constexpr MessageStyle kError{MessageButtons::Ok, MessageIcon::Error};
constexpr MessageStyle kConfirm{MessageButtons::YesNo, MessageIcon::Question};

// The theme icon when the desktop theme has one, otherwise the style's standard pixmap.
QIcon Icon(const char* theme, QStyle::StandardPixmap fallback) {
  return QIcon::fromTheme(theme, QApplication::style()->standardIcon(fallback));
}

}  // namespace

TFormNewsgroups::TFormNewsgroups(Prompter& prompter, ConfigFormLink& config, TFormGrabber* grabber, QWidget* parent)
    : QMainWindow(parent), ui_(std::make_unique<Ui::TFormNewsgroups>()), prompter_(prompter), config_(config),
      grabber_(grabber) {
  ui_->setupUi(this);
  ui_->ButtonPromote->setIcon(Icon("go-up", QStyle::SP_ArrowUp));
  ui_->ButtonDemote->setIcon(Icon("go-down", QStyle::SP_ArrowDown));
  manager_ = std::make_unique<TGroupListManager>(RegKeyName(), true);
  QTableView* view = ui_->ListViewGroups;
  view->setModel(manager_.get());
  view->verticalHeader()->hide();
  // Rows are the font height plus 6 pixels; the row-number header is hidden.
  view->verticalHeader()->setDefaultSectionSize(view->fontMetrics().height() + 6);
  view->horizontalHeader()->setStretchLastSection(true);
  // Widths of the first four columns; the last section also stretches to fill the view.
  const int widths[] = {230, 60, 80, 80};
  for (int column = 0; column < 4; ++column) view->horizontalHeader()->resizeSection(column, widths[column]);
  view->setContextMenuPolicy(Qt::CustomContextMenu);
  // The viewport's events go through eventFilter so that rows can be dragged within the list.
  view->viewport()->installEventFilter(this);
  view->viewport()->setAcceptDrops(true);

  connect(ui_->ButtonAddGroup, &QPushButton::clicked, this, &TFormNewsgroups::AddClick);
  connect(ui_->ButtonDeleteGroup, &QPushButton::clicked, this, &TFormNewsgroups::DeleteClick);
  connect(ui_->ButtonEnable, &QPushButton::clicked, this, [this] { SetEnabled(true); });
  connect(ui_->ButtonDisable, &QPushButton::clicked, this, [this] { SetEnabled(false); });
  connect(ui_->ButtonPromote, &QPushButton::clicked, this, &TFormNewsgroups::MoveUpClick);
  connect(ui_->ButtonDemote, &QPushButton::clicked, this, &TFormNewsgroups::MoveDownClick);
  connect(ui_->ButtonHeaders, &QPushButton::clicked, this, &TFormNewsgroups::HeadersClick);
  connect(ui_->ButtonPointers, &QPushButton::clicked, this, &TFormNewsgroups::PointerClick);
  connect(ui_->ButtonClose, &QPushButton::clicked, this, &QWidget::hide);
  DialogKeys(this, nullptr, ui_->ButtonClose);
  connect(ui_->MenuSelectAll, &QAction::triggered, this, &TFormNewsgroups::SelectAll);
  connect(ui_->MenuSelectNone, &QAction::triggered, this, &TFormNewsgroups::SelectNone);
  connect(ui_->MenuInvertSelection, &QAction::triggered, this, &TFormNewsgroups::InvertSelection);
  connect(ui_->MenuSortGroups, &QAction::triggered, this, &TFormNewsgroups::SortClick);
  connect(ui_->PopupMoveUp, &QAction::triggered, this, &TFormNewsgroups::MoveUpClick);
  connect(ui_->PopupMoveDown, &QAction::triggered, this, &TFormNewsgroups::MoveDownClick);
  connect(ui_->PopupMoveToTop, &QAction::triggered, this, &TFormNewsgroups::MoveToTopClick);
  connect(ui_->PopupMoveToBottom, &QAction::triggered, this, &TFormNewsgroups::MoveToBottomClick);
  connect(view, &QWidget::customContextMenuRequested, this, &TFormNewsgroups::ShowPopup);
  // The buttons that act on the chosen groups wait for one.
  FollowSelection(view, [this](int rows) {
    // Kept so that SetHeadersOpener can recompute the Headers button's state later.
    anySelected_ = rows > 0;
    for (QPushButton* b : {ui_->ButtonDeleteGroup, ui_->ButtonEnable, ui_->ButtonDisable, ui_->ButtonPromote,
                           ui_->ButtonDemote, ui_->ButtonPointers}) {
      b->setEnabled(anySelected_);
    }
    // Headers also needs an opener, so it stays disabled until SetHeadersOpener gives one.
    ui_->ButtonHeaders->setEnabled(anySelected_ && static_cast<bool>(headersOpener_));
  });

  // The group table is loaded before the first forced Refresh fills the model.
  GroupLoad(RegKeyName());
  Refresh(true);

  ProfileKey key;
  ProfileOpen(nullptr, RegKeyName(), key, true);
  // The saved size, defaulting to the size the form was built with, is never allowed below the
  // window's minimum.
  const int width = static_cast<int>(ProfileReadInt(key, "formgroups_width", this->width()));
  const int height = static_cast<int>(ProfileReadInt(key, "formgroups_height", this->height()));
  ProfileClose(key);
  resize(std::max(width, minimumWidth()), std::max(height, minimumHeight()));

  timerUpdate_ = new QTimer(this);
  timerUpdate_->setObjectName("TimerUpdate");
  timerUpdate_->setInterval(1000);
  // The timer refresh is unforced, unlike the one after each edit.
  connect(timerUpdate_, &QTimer::timeout, this, [this] { Refresh(false); });
  timerUpdate_->start();
}

TFormNewsgroups::~TFormNewsgroups() {
  SaveGroupsBehindDupes(RegKeyName());
  ProfileKey key;
  ProfileOpen(nullptr, RegKeyName(), key, true);
  // The size is written back under the same keys the constructor reads.
  ProfileWriteInt(key, "formgroups_width", width());
  ProfileWriteInt(key, "formgroups_height", height());
  ProfileClose(key);
}

void TFormNewsgroups::SetHeadersOpener(std::function<void(int32_t)> opener) {
  headersOpener_ = std::move(opener);
  // Same rule as the selection callback: a selected row and an opener.
  ui_->ButtonHeaders->setEnabled(anySelected_ && static_cast<bool>(headersOpener_));
}

void TFormNewsgroups::Refresh(bool force) {
  TGroupListManager::RefreshResult result = manager_->Refresh(force);
  // Nothing is reported when the refresh neither saved nor failed to save.
  if (result.saved || result.saveFailed) ReportSave(result.saved);
}

void TFormNewsgroups::ReportSave(bool ok) {
  // Once per run of failures: unreported, the edits would be lost at exit.
  if (ok) {
    saveErrorShown_ = false;
    return;
  }
  if (saveErrorShown_) return;
  saveErrorShown_ = true;
  // Shows the settings store's last error text as it stands.
  MessageBoxF(prompter_, this, kError, "Error", "%s", SettingsStoreLastError().c_str());
}

std::vector<int> TFormNewsgroups::SelectedRows() const {
  std::vector<int> rows;
  for (const QModelIndex& index : ui_->ListViewGroups->selectionModel()->selectedRows()) rows.push_back(index.row());
  // Sorted because the selection model lists rows in the order they were picked. DeleteClick, the
  // move actions and the top and bottom moves depend on ascending order.
  std::sort(rows.begin(), rows.end());
  return rows;
}

void TFormNewsgroups::SetRowSelected(int row, bool selected) {
  ui_->ListViewGroups->selectionModel()->select(
      manager_->index(row, 0),
      (selected ? QItemSelectionModel::Select : QItemSelectionModel::Deselect) | QItemSelectionModel::Rows);
}

void TFormNewsgroups::ClearSelection() { ui_->ListViewGroups->selectionModel()->clearSelection(); }

void TFormNewsgroups::AddClick() {
  TFormAddGroup dialog(config_, grabber_, this, &prompter_);
  if (prompter_.Exec(dialog) == QDialog::Accepted) Refresh(true);
}

void TFormNewsgroups::DeleteClick() {
  const std::vector<int> rows = SelectedRows();
  if (rows.empty()) {
    MessageBoxF(prompter_, this, kError, "Error", "Please click one or more group names before using the delete button");
    return;
  }
  MessageReply reply;
  if (rows.size() == 1) {
    // The name column of the one selected row goes into the question.
    std::string name = manager_->Row(rows[0])[TGroupListManager::kName];
    reply = MessageBoxF(prompter_, this, kConfirm, "Confirm", "Delete group %s ?", name.c_str());
  } else {
    reply = MessageBoxF(prompter_, this, kConfirm, "Confirm", "Delete selected (%d total) groups ?",
                        static_cast<int>(rows.size()));
  }
  // Any answer but Yes cancels without touching the table.
  if (reply != MessageReply::Yes) return;
  {
    // One hold covers every delete; it ends before the selection is cleared and the table
    // refreshed.
    GroupHold hold;
    // Rows are walked in order; the table index moves only past the rows that stay.
    int index = 0;
    size_t next = 0;
    for (int row = 0; row < manager_->rowCount(); ++row) {
      if (next < rows.size() && rows[next] == row) {
        GroupDelete(index);
        ++next;
      } else {
        ++index;
      }
    }
  }
  ClearSelection();
  Refresh(true);
}

void TFormNewsgroups::SetEnabled(bool enable) {
  const std::vector<int> rows = SelectedRows();
  if (rows.empty()) {
    MessageBoxF(prompter_, this, kError, "Error", "Please click one or more group names before using the button");
    return;
  }
  // A single row is changed without a question; several need a Yes.
  if (rows.size() > 1 &&
      MessageBoxF(prompter_, this, kConfirm, "Confirm", "%s selected (%d total) groups ?", enable ? "Enable" : "Disable",
                  static_cast<int>(rows.size())) != MessageReply::Yes) {
    return;
  }
  for (int row : rows) {
    GroupRecord* record = GroupLockAtIndex(row);
    // A row with no record is skipped, and no GroupUnlock is called for it.
    if (record == nullptr) continue;
    record->enable = enable ? 1 : 0;
    // The row is redrawn while the record is still locked, and the lock is released row by row.
    manager_->UpdateItem(record);
    GroupUnlock();
  }
  // Stored at once: a kill must not take what the person set.
  Refresh(true);
}

void TFormNewsgroups::MoveUpClick() {
  // One flag per row, updated as rows move so that later rows see where earlier ones went.
  std::vector<char> selected(static_cast<size_t>(manager_->rowCount()), 0);
  for (int row : SelectedRows()) selected[static_cast<size_t>(row)] = 1;
  // Starts at row 1 because row 0 cannot rise. Example: rows {2,3} selected. Row 2 moves to 1 and
  // its flag clears, so row 3 can then move to 2, and the block ends as {1,2}. With rows {0,1,3},
  // only row 3 moves.
  for (int i = 1; i < static_cast<int>(selected.size()); ++i) {
    // A selected row stays under a selected neighbour that could not move, keeping their order.
    if (!selected[static_cast<size_t>(i)] || selected[static_cast<size_t>(i - 1)]) continue;
    {
      GroupHold hold;
      GroupMoveUp(i);
      // The scanned mark is cleared on the group that GroupMoveUp raised, which is the selected
      // one here.
      GroupSetScanned(i - 1, 0);
      manager_->UpdateIndex(i);
      manager_->UpdateIndex(i - 1);
    }
    selected[static_cast<size_t>(i - 1)] = 1;
    selected[static_cast<size_t>(i)] = 0;
    SetRowSelected(i, false);
    SetRowSelected(i - 1, true);
  }
  Refresh(true);
}

void TFormNewsgroups::MoveDownClick() {
  std::vector<char> selected(static_cast<size_t>(manager_->rowCount()), 0);
  for (int row : SelectedRows()) selected[static_cast<size_t>(row)] = 1;
  // Walks bottom up from the second-to-last row, so a selected block moves down together,
  // mirroring MoveUpClick.
  for (int i = static_cast<int>(selected.size()) - 2; i >= 0; --i) {
    if (!selected[static_cast<size_t>(i)] || selected[static_cast<size_t>(i + 1)]) continue;
    {
      GroupHold hold;
      // Moving down is done by raising the lower neighbour, so here the scanned mark is cleared on
      // that unselected neighbour.
      GroupMoveUp(i + 1);
      GroupSetScanned(i, 0);
      manager_->UpdateIndex(i);
      manager_->UpdateIndex(i + 1);
    }
    selected[static_cast<size_t>(i + 1)] = 1;
    selected[static_cast<size_t>(i)] = 0;
    SetRowSelected(i, false);
    SetRowSelected(i + 1, true);
  }
  Refresh(true);
}

void TFormNewsgroups::MoveToTopClick() {
  const std::vector<int> rows = SelectedRows();
  {
    GroupHold hold;
    // In ascending order, moving a row to the top shifts only the rows above it, so each later
    // index still names the row that was selected.
    for (int row : rows) GroupMoveToTop(row);
  }
  Refresh(true);
  // The selection is cleared because the moved groups no longer sit at the selected rows.
  ClearSelection();
}

void TFormNewsgroups::MoveToBottomClick() {
  const std::vector<int> rows = SelectedRows();
  {
    GroupHold hold;
    // Descending order does the same for the bottom: only rows below a moved row shift.
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) GroupMoveToBottom(*it);
  }
  Refresh(true);
  ClearSelection();
}

int TFormNewsgroups::SingleSelectedRow() {
  const std::vector<int> rows = SelectedRows();
  if (rows.empty()) {
    MessageBoxF(prompter_, this, kError, "Error", "Please select a newsgroup first!");
    return -1;
  }
  if (rows.size() > 1) {
    MessageBoxF(prompter_, this, kError, "Error", "Please only use this button on one group at a time");
    return -1;
  }
  return rows[0];
}

void TFormNewsgroups::HeadersClick() {
  // The button is disabled without an opener, but the check also covers any other caller.
  if (!headersOpener_) return;
  const int row = SingleSelectedRow();
  if (row < 0) return;
  // A negative id opens nothing.
  const int32_t id = GroupIdAtIndex(row);
  if (id >= 0) headersOpener_(id);
}

void TFormNewsgroups::PointerClick() {
  const int row = SingleSelectedRow();
  if (row < 0) return;
  // A copy is taken so that no lock is held while the dialog is open; a null name becomes an empty
  // string.
  GroupRecord copy;
  if (!GroupCopyAtIndex(copy, row)) return;
  const std::string name = copy.name != nullptr ? copy.name : "";
  // The question is asked without the group lock: the download threads go on meanwhile.
  TFormPointers dialog(this);
  // The pointer is shown plus one and stored minus one. Example: a stored 99 is shown as 100, and
  // entering 100 stores 99 again.
  dialog.SetGroup(name, copy.pointer + 1);
  CenterForm(this, &dialog);
  if (prompter_.Exec(dialog) != QDialog::Accepted) return;
  const std::optional<int64_t> number = dialog.Number();
  if (!number) return;
  // The group is found again by id, because its row may have moved while the dialog was open.
  GroupRecord* record = GroupLockById(copy.id);
  if (record == nullptr) return;  // Deleted meanwhile.
  GroupSetPointer(record, *number - 1);
  manager_->UpdateItem(record);
  GroupUnlock();
  Refresh(true);
}

void TFormNewsgroups::SelectAll() { ui_->ListViewGroups->selectAll(); }

void TFormNewsgroups::SelectNone() { ClearSelection(); }

void TFormNewsgroups::InvertSelection() {
  const int rows = manager_->rowCount();
  if (rows == 0) return;
  // The range covers every row and column, and Toggle flips each row's selection.
  QItemSelection all(manager_->index(0, 0), manager_->index(rows - 1, TGroupListManager::kColumns - 1));
  ui_->ListViewGroups->selectionModel()->select(all, QItemSelectionModel::Toggle | QItemSelectionModel::Rows);
}

void TFormNewsgroups::SortClick() {
  GroupSortByName();
  Refresh(true);
}

void TFormNewsgroups::ShowPopup(const QPoint& pos) {
  QMenu menu(this);
  menu.addAction(ui_->PopupMoveUp);
  menu.addAction(ui_->PopupMoveDown);
  menu.addAction(ui_->PopupMoveToTop);
  menu.addAction(ui_->PopupMoveToBottom);
  // Blocks until the menu closes; the actions belong to the form, so the local menu only borrows
  // them.
  menu.exec(ui_->ListViewGroups->viewport()->mapToGlobal(pos));
}

bool TFormNewsgroups::eventFilter(QObject* watched, QEvent* event) {
  // Only rows of this list move.
  if (watched == ui_->ListViewGroups->viewport() &&
      HandleMoveDrop(
          event, [this](const QMimeData* data) { return manager_->DraggedRow(data) >= 0; },
          [this](const QMimeData* data, const QPoint& at) {
            // A drop below the last row gives row -1, which Drop refuses.
            Drop(manager_->DraggedRow(data), ui_->ListViewGroups->indexAt(at).row());
          })) {
    return true;
  }
  return QMainWindow::eventFilter(watched, event);
}

bool TFormNewsgroups::Drop(int source, int target) {
  if (target < 0 || target == source) return false;
  // The drop is refused with a message when more than one row is selected.
  if (SelectedRows().size() > 1) {
    MessageBoxF(prompter_, this, kError, "Error",
                "Drag and drop currently only supports moving one group at a time -- try the arrow buttons to move "
                "multiple groups.");
    return false;
  }
  {
    GroupHold hold;
    if (target < source) {
      // The group is raised one step at a time. Example: from 5 to 2, rows 5, 4 and 3 are raised
      // in turn, and the group lands at 2, above the row it was dropped on.
      for (int i = source; i > target; --i) GroupMoveUp(i);
    } else {
      // Moving down raises the rows beneath it instead. Example: from 2 to 5, rows 3 and 4 are
      // raised, leaving the group at 4, just above the drop row.
      for (int i = source; i < target - 1; ++i) GroupMoveUp(i + 1);
    }
  }
  // Unlike the other moves, the selection is left as it was.
  Refresh(true);
  return true;
}

}  // namespace harlowen
