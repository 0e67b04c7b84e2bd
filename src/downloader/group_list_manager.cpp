/*
 * Keeps a text copy of every group's row plus a cached change counter per row, so Refresh rewrites
 * only rows whose group changed and painting never needs the group lock. UpdateItem is the one
 * writer of rows_ and cache_; Refresh and UpdateIndex take the group lock around it, and Refresh
 * first sizes the rows to the group count. Drags carry one row number tagged with this model's
 * address, which DraggedRow checks before handing the row back.
 */
#include "downloader/group_list_manager.h"

#include <QMimeData>

#include <algorithm>
#include <set>

#include "news/run_state.h"
#include "ui/text_conversions.h"

namespace harlowen {

namespace {

// Zero shows as "-", e.g. a group whose server high is 0.
std::string NumberOrDash(int64_t value) { return value == 0 ? std::string("-") : std::to_string(value); }

}  // namespace

TGroupListManager::TGroupListManager(std::string keyName, bool save, QObject* parent)
    : QAbstractTableModel(parent), keyName_(std::move(keyName)), save_(save) {}

bool TGroupListManager::WriteRow(const GroupRecord& record) {
  // A record whose listIndex lies outside the current rows writes nothing, so a group added before
  // Refresh grows the rows is skipped until then.
  if (record.listIndex < 0 || static_cast<size_t>(record.listIndex) >= rows_.size()) return false;
  auto& row = rows_[static_cast<size_t>(record.listIndex)];
  row[kName] = record.name != nullptr ? record.name : "";
  row[kEnable] = record.enable != 0 ? "Yes" : "No";
  // The pointer is shown one up: a pointer of 41 appears as 42 in Cur.
  row[kCur] = std::to_string(record.pointer + 1);
  // Low shows the larger of the server's low and the lowest seen, e.g. 100 and 250 give 250; with
  // both 0 it shows "-".
  row[kLow] = NumberOrDash(std::max(record.serverLow, record.lowestSeen));
  row[kHigh] = NumberOrDash(record.serverHigh);
  return true;
}

void TGroupListManager::UpdateItem(GroupRecord* record) {
  if (record == nullptr) return;
  int64_t counter = GroupChangeCounter(record);
  // Only indices below kMaxGroups have a cache slot; rows past that have nothing to compare, which
  // is why Refresh rewrites them every time.
  if (record->listIndex >= 0 && record->listIndex < kMaxGroups) cache_[static_cast<size_t>(record->listIndex)] = counter;
  // Only marks the row for repainting; the view paints later, without the lock.
  if (WriteRow(*record)) emit dataChanged(index(record->listIndex, 0), index(record->listIndex, kColumns - 1));
}

void TGroupListManager::UpdateIndex(int index) {
  // On a null record no unlock follows, the same as in Refresh.
  GroupRecord* record = GroupLockAtIndex(index);
  if (record == nullptr) return;
  UpdateItem(record);
  GroupUnlock();
}

TGroupListManager::RefreshResult TGroupListManager::Refresh(bool force) {
  RefreshResult result;
  const int count = GroupCount();
  const int rows = static_cast<int>(rows_.size());
  // The row count is matched to the group count inside begin/end insert or remove calls so views
  // stay in step, and any size change forces every row to be rewritten, since new rows start with
  // empty texts.
  if (rows < count) {
    beginInsertRows(QModelIndex(), rows, count - 1);
    rows_.resize(static_cast<size_t>(count));
    endInsertRows();
    force = true;
  } else if (rows > count) {
    beginRemoveRows(QModelIndex(), count, rows - 1);
    rows_.resize(static_cast<size_t>(count));
    endRemoveRows();
    force = true;
  }
  for (int i = 0; i < count && i < static_cast<int>(rows_.size()); ++i) {
    GroupRecord* record = GroupLockAtIndex(i);
    // A null record leaves the loop without GroupUnlock, as the lock is only released after a
    // record was returned.
    if (record == nullptr) break;  // The table shrank meanwhile; the next refresh catches up.
    int64_t counter = GroupChangeCounter(record);
    // A row is rewritten when forced, when it lies past the cache, or when its counter moved, e.g.
    // cached 7 and current 8.
    if (force || i >= kMaxGroups || counter != cache_[static_cast<size_t>(i)]) {
      UpdateItem(record);
      result.changed = true;
    }
    GroupUnlock();
  }
  // A forced refresh reports a change even when there are no rows.
  if (force) result.changed = true;
  // Only the table's own changes (an edit, a group added or gone): the places the workers move
  // are stored by the saver of the run state, off the window thread.
  if (save_ && force) {
    // Never ahead of dup.lst: the saver of the run state stores places after the records.
    if (SaveGroupsBehindDupes(keyName_)) {
      result.saved = true;
    } else {
      result.saveFailed = true;
    }
  }
  return result;
}

int TGroupListManager::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int TGroupListManager::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kColumns; }

QVariant TGroupListManager::data(const QModelIndex& index, int role) const {
  // Out-of-range indices give an empty variant rather than reading rows_.
  if (!index.isValid() || index.row() >= static_cast<int>(rows_.size()) || index.column() >= kColumns) return {};
  if (role == Qt::DisplayRole) return BytesToText(rows_[static_cast<size_t>(index.row())][static_cast<size_t>(index.column())]);
  // The numbers (and their "-") line up on the right.
  if (role == Qt::TextAlignmentRole && (index.column() == kCur || index.column() == kLow || index.column() == kHigh)) {
    return QVariant::fromValue(Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter));
  }
  return {};
}

QVariant TGroupListManager::headerData(int section, Qt::Orientation orientation, int role) const {
  // Cur, Low and High headers align right like their cells; the range test depends on those three
  // being the last columns before kColumns.
  if (orientation == Qt::Horizontal && role == Qt::TextAlignmentRole && section >= kCur && section < kColumns) {
    return QVariant::fromValue(Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter));
  }
  // Vertical headers and every other role fall back to the base class.
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return QAbstractTableModel::headerData(section, orientation, role);
  static const char* const kCaptions[kColumns] = {"Name", "Enable", "Cur", "Low", "High"};
  if (section < 0 || section >= kColumns) return {};
  return QString::fromLatin1(kCaptions[section]);
}

Qt::ItemFlags TGroupListManager::flags(const QModelIndex& index) const {
  Qt::ItemFlags f = QAbstractTableModel::flags(index);
  // Every valid item can be dragged and dropped on, so a row can be moved onto another row.
  if (index.isValid()) f |= Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
  return f;
}

const char* TGroupListManager::MimeType() { return "application/x-harlowen-group-row"; }

QStringList TGroupListManager::mimeTypes() const { return {QString::fromLatin1(MimeType())}; }

QMimeData* TGroupListManager::mimeData(const QModelIndexList& indexes) const {
  std::set<int> rows;
  for (const QModelIndex& i : indexes) rows.insert(i.row());
  if (rows.empty()) return nullptr;
  auto* data = new QMimeData;
  // Only the lowest selected row goes into the drag, e.g. rows 5 and 2 give "<address> 2"; the
  // address is what tells this model's drags from another model's.
  QByteArray text = QByteArray::number(reinterpret_cast<quintptr>(this)) + ' ' + QByteArray::number(*rows.begin());
  data->setData(QString::fromLatin1(MimeType()), text);
  return data;
}

int TGroupListManager::DraggedRow(const QMimeData* data) const {
  if (data == nullptr || !data->hasFormat(QString::fromLatin1(MimeType()))) return -1;
  const QList<QByteArray> parts = data->data(QString::fromLatin1(MimeType())).split(' ');
  if (parts.size() != 2) return -1;
  bool ok = false;
  // The token must parse and equal this model's own address; a drag from any other model gives -1.
  if (parts[0].toULongLong(&ok) != reinterpret_cast<quintptr>(this) || !ok) return -1;
  int row = parts[1].toInt(&ok);
  // A row no longer in range, e.g. after the table shrank during the drag, also gives -1.
  return ok && row >= 0 && row < static_cast<int>(rows_.size()) ? row : -1;
}

}  // namespace harlowen
