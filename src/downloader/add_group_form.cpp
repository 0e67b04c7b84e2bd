/*
 * Lists the newsgroup names from the newsrc list that contain the typed pattern, marks those
 * already subscribed, and subscribes the names typed or selected. A 100 ms timer rebuilds the list
 * whenever the newsrc download count changes or the pattern is edited. Once kHistoryTicks ticks
 * pass after an edit, the pattern joins a 16-entry search history kept in the settings. Selecting
 * names fills the name edit as a semicolon-joined list, and Add leaves refused names there. The
 * grabber, if given, refreshes the list and is released when the dialog ends.
 */
#include "downloader/add_group_form.h"

#include <QApplication>
#include <QComboBox>
#include <QPixmap>
#include <QItemSelectionModel>
#include <QStyle>
#include <QTimer>

#include <algorithm>
#include <unordered_set>

#include "articles/group_table.h"
#include "articles/string_helpers.h"
#include "articles/string_manager.h"
#include "downloader/grabber_form.h"
#include "downloader/window_links.h"
#include "news/newsrc.h"
#include "platform/settings_store.h"
#include "ui/prompter.h"
#include "ui/text_conversions.h"
#include "ui/window_helpers.h"
#include "ui_add_group_form.h"

namespace harlowen {

namespace {

// The history lives under the program's own name whatever key the settings use.
constexpr const char* kHistoryKey = "harlowen";
// Entries are read with this limit, and SearchHistoryAdd cuts typed text to one character less.
constexpr size_t kHistoryEntryLength = 256;

}  // namespace

AddGroupModel::AddGroupModel(QObject* parent) : QAbstractListModel(parent) {}

void AddGroupModel::SetNames(std::vector<std::string> names) {
  beginResetModel();
  names_ = std::move(names);
  // Every name starts unmarked. MarkSubscribed then sets the flags after the reset, so views see
  // them as a data change.
  subscribed_.assign(names_.size(), 0);
  endResetModel();
  MarkSubscribed();
}

void AddGroupModel::MarkSubscribed() {
  // Names are gathered under the group lock into a set, so matching the list afterwards needs no
  // lock and one lookup per name.
  std::unordered_set<std::string> groups;
  {
    GroupHold hold;
    for (int i = 0, n = GroupCount(); i < n; ++i) {
      if (const GroupRecord* r = GroupAtIndex(i); r != nullptr && r->name != nullptr) groups.insert(r->name);
    }
  }
  for (size_t i = 0; i < names_.size(); ++i) subscribed_[i] = groups.count(names_[i]) != 0 ? 1 : 0;
  // Only the icon role changes, for all rows at once. An empty list emits nothing, as it has no
  // last row.
  if (!names_.empty()) emit dataChanged(index(0), index(static_cast<int>(names_.size()) - 1), {Qt::DecorationRole});
}

int AddGroupModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(names_.size());
}

QVariant AddGroupModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= static_cast<int>(names_.size())) return {};
  if (role == Qt::DisplayRole) return BytesToText(names_[static_cast<size_t>(index.row())]);
  if (role == Qt::DecorationRole) {
    // Both icons are built once and shared by every model. The theme icon is used when the theme
    // has one, otherwise the style's apply icon.
    static const QIcon subscribed =
        QIcon::fromTheme("emblem-default", QApplication::style()->standardIcon(QStyle::SP_DialogApplyButton));
    // A blank of the same size keeps the names lined up.
    static const QIcon blank = [] {
      QPixmap pixmap(16, 16);
      pixmap.fill(Qt::transparent);
      return QIcon(pixmap);
    }();
    return subscribed_[static_cast<size_t>(index.row())] != 0 ? subscribed : blank;
  }
  return {};
}

QVariant AddGroupModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (section == 0 && orientation == Qt::Horizontal && role == Qt::DisplayRole) return QString("Group Name");
  return QAbstractListModel::headerData(section, orientation, role);
}

// Puts the pattern first, moving an existing copy up instead of duplicating it, and answers
// whether the history changed. For example, adding c to {a, b, c} shifts to {a, b, ""}, then to
// {"", a, b}, and ends as {c, a, b}. A new pattern in a full history drops the last entry.
bool SearchHistoryAdd(std::array<std::string, 16>& history, const std::string& typed) {
  // An entry is stored in at most 255 characters.
  const std::string pattern = typed.substr(0, kHistoryEntryLength - 1);
  if (pattern.empty() || pattern == history[0]) return false;
  auto found = std::find(history.begin(), history.end(), pattern);
  if (found != history.end()) {
    std::move(found + 1, history.end(), found);
    history.back().clear();
  }
  std::move_backward(history.begin(), history.end() - 1, history.end());
  history[0] = pattern;
  return true;
}

TFormAddGroup::TFormAddGroup(ConfigFormLink& config, TFormGrabber* grabber, QWidget* owner, Prompter* prompter)
    : QDialog(owner),
      ui_(std::make_unique<Ui::TFormAddGroup>()),
      config_(config),
      grabber_(grabber),
      prompter_(prompter) {
  ui_->setupUi(this);
  ui_->ListViewGroups->setModel(&model_);
  ui_->PanelNoNewsRc->hide();
  LoadHistory();
  FillComboItems();
  // The combo starts with an empty edit, not the first history entry.
  ui_->ComboBoxSearchPattern->setCurrentIndex(-1);
  ui_->ComboBoxSearchPattern->setEditText(QString());
  timer1_ = new QTimer(this);
  timer1_->setObjectName("Timer1");
  timer1_->setInterval(100);
  connect(timer1_, &QTimer::timeout, this, &TFormAddGroup::Timer1Timer);
  connect(ui_->ComboBoxSearchPattern, &QComboBox::editTextChanged, this, &TFormAddGroup::PatternChanged);
  connect(ui_->ListViewGroups->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &TFormAddGroup::SelectionChanged);
  connect(ui_->ButtonAdd, &QPushButton::clicked, this, &TFormAddGroup::ButtonAddClick);
  connect(ui_->ButtonRefresh, &QPushButton::clicked, this, &TFormAddGroup::ButtonRefreshClick);
  connect(ui_->ButtonOk, &QPushButton::clicked, this, &QDialog::accept);
  CenterForm(owner, this);
  timer1_->start();
}

TFormAddGroup::~TFormAddGroup() {
  // The grabber lives on after this dialog; it must not go down with it.
  if (grabber_) grabber_->ReleaseFrom(this);
  // This covers a dialog destroyed without done; historySaved_ makes a second save do nothing.
  SaveHistory();
}

void TFormAddGroup::done(int result) {
  // A dialog closed normally saves here, so the destructor's later call is skipped.
  SaveHistory();
  if (grabber_) grabber_->ReleaseFrom(this);
  QDialog::done(result);
}

void TFormAddGroup::LoadHistory() {
  ProfileKey key;
  ProfileOpen(nullptr, kHistoryKey, key, true);
  for (int i = 0; i < kHistorySize; ++i) {
    // Each slot reads its own numbered value, capped at kHistoryEntryLength, with an empty
    // default.
    history_[static_cast<size_t>(i)] =
        ProfileReadString(key, "searchhistory" + std::to_string(i), "", kHistoryEntryLength);
  }
  ProfileClose(key);
}

void TFormAddGroup::SaveHistory() {
  if (historySaved_) return;
  historySaved_ = true;
  ProfileKey key;
  ProfileOpen(nullptr, kHistoryKey, key, true);
  for (int i = 0; i < kHistorySize; ++i) {
    ProfileWriteString(key, "searchhistory" + std::to_string(i), history_[static_cast<size_t>(i)]);
  }
  ProfileClose(key);
}

void TFormAddGroup::FillComboItems() {
  QComboBox* combo = ui_->ComboBoxSearchPattern;
  const QString text = combo->currentText();
  // Signals are blocked so that refilling is not taken as an edit, which would reset lastVersion_
  // and ticks_. The typed text is then put back.
  const QSignalBlocker block(combo);
  combo->clear();
  for (const std::string& entry : history_) {
    if (!entry.empty()) AddComboItemA(combo, entry);
  }
  combo->setCurrentIndex(-1);
  combo->setEditText(text);
}

void TFormAddGroup::PatternChanged() {
  // Resetting the version makes the next tick see a change and rebuild. Restarting the count
  // delays the history entry until typing stops.
  lastVersion_ = -1;
  ticks_ = 0;
}

void TFormAddGroup::Timer1Timer() {
  const int32_t version = NewsRcDownloadCount();
  if (version != lastVersion_) {
    lastVersion_ = version;
    Rebuild();
  }
  // The history entry happens only on the one tick where the count equals kHistoryTicks. pattern_
  // is the last pattern applied while a list existed, so a pattern typed with no list is not
  // stored.
  if (++ticks_ == kHistoryTicks && SearchHistoryAdd(history_, pattern_)) FillComboItems();
}

void TFormAddGroup::Rebuild() {
  std::vector<std::string> kept;
  bool haveList = false;
  // Only the pattern is lowercased; names are searched as they are stored.
  const std::string pattern = StrLowerCopy(GetComboTextA(ui_->ComboBoxSearchPattern));
  NewsRcLock();
  // The list is copied out under the newsrc lock, so the lock is not held while sorting or filling
  // the model.
  if (TStringManager* list = NewsRcList(); list != nullptr && list->Count() > 0) {
    haveList = true;
    for (StringNodeHeader* node = list->GetFirst(); node != nullptr; node = node->next) {
      std::string_view name(node->text);
      // An empty pattern keeps every name, since find of an empty string answers 0.
      if (name.empty() || name.find(pattern) != std::string_view::npos) kept.emplace_back(name);
    }
  }
  NewsRcUnlock();
  if (haveList) pattern_ = pattern;
  std::sort(kept.begin(), kept.end());
  ui_->PanelNoNewsRc->setVisible(!haveList);
  // The reset empties the selection; blocking its signal keeps that from clearing the name edit.
  const QSignalBlocker block(ui_->ListViewGroups->selectionModel());
  model_.SetNames(std::move(kept));
}

void TFormAddGroup::SelectionChanged() {
  QModelIndexList rows = ui_->ListViewGroups->selectionModel()->selectedRows();
  // Rows are joined in list order, not in the order they were clicked.
  std::sort(rows.begin(), rows.end(), [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
  std::string text;
  for (const QModelIndex& row : rows) {
    const std::string& name = model_.Names()[static_cast<size_t>(row.row())];
    // The length is counted with the separator: text of 10 and a name of 6 gives 17. The first
    // name that would reach kMaxEditLength ends the list, and later names are dropped.
    const size_t grown = text.size() + (text.empty() ? 0 : 1) + name.size();
    if (grown >= kMaxEditLength) break;
    if (!text.empty()) text.push_back(';');
    text += name;
  }
  SetEditTextA(ui_->EditGroupName, text);
}

void TFormAddGroup::ButtonAddClick() {
  const std::string text = GetEditTextA(ui_->EditGroupName);
  const std::string server = config_.ServerName();
  const std::string user = config_.UserName();
  const std::string password = config_.Password();
  std::string refused, reasons;
  for (const std::string& name : SplitGroupNames(text)) {
    if (const std::string problem = GroupNameProblem(name); !problem.empty()) {
      refused += (refused.empty() ? "" : " ") + name;
      reasons += "\n\"" + name + "\" is not a newsgroup name: " + problem + ".";
      continue;
    }
    // Valid names are subscribed with the configured server and login. Refused ones are gathered
    // for a single message.
    GroupAdd(name, server, user, password);
  }
  // What was refused stays to be corrected.
  SetEditTextA(ui_->EditGroupName, refused);
  // Marks are refreshed so the newly subscribed groups show their icon.
  model_.MarkSubscribed();
  if (!reasons.empty() && prompter_ != nullptr) {
    prompter_->Message(this, MessageStyle{MessageButtons::Ok, MessageIcon::Error}, "Error",
                       "Not subscribed:" + reasons);
  }
}

void TFormAddGroup::ButtonRefreshClick() {
  // The grabber fetches the list for this dialog. The timer then sees the new download count and
  // rebuilds.
  if (grabber_) grabber_->StartDownload(this);
}

}  // namespace harlowen
