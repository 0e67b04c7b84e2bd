/*
 * Append builds each row into queued_, and Flush moves the whole queue into rows_ inside one
 * begin/endInsertRows, so views see no row until the next Flush. A row keeps its cells in one
 * string with a NUL after each, and Cell walks those terminators to cut out one column. data()
 * decodes cells for display, the subject column through HeaderToText, and supplies icons, tool
 * tips and right alignment.
 */
#include "downloader/report_list_model.h"

#include <QApplication>
#include <QStyle>

#include "ui/text_conversions.h"

namespace harlowen {

// Prefers the desktop theme's icon and falls back to a standard style icon; None gives an empty
// icon.
QIcon ReportIconImage(ReportIcon icon) {
  QStyle* style = QApplication::style();
  switch (icon) {
    case ReportIcon::Aborted:
      return QIcon::fromTheme("edit-delete", style->standardIcon(QStyle::SP_TrashIcon));
    case ReportIcon::Rejected:
      return QIcon::fromTheme("dialog-cancel", style->standardIcon(QStyle::SP_DialogCancelButton));
    case ReportIcon::Received:
      return QIcon::fromTheme("emblem-default", style->standardIcon(QStyle::SP_DialogApplyButton));
    case ReportIcon::None:
      break;
  }
  return {};
}

ReportListModel::ReportListModel(std::vector<std::string> captions, int rightAligned, QObject* parent)
    : QAbstractTableModel(parent), captions_(std::move(captions)), rightAligned_(rightAligned) {
  // The icons are made once and indexed by the enum value, so slot 0 (None) stays empty.
  for (ReportIcon i : {ReportIcon::Aborted, ReportIcon::Rejected, ReportIcon::Received}) {
    icons_[static_cast<size_t>(i)] = ReportIconImage(i);
  }
}

void ReportListModel::Append(const std::vector<std::string_view>& cells, ReportIcon icon,
                             const HeaderRecord* identity) {
  Row row{{}, identity, icon};
  size_t size = 0;
  // Room for each cell plus its NUL: the cells "ab" and "c" need 5 bytes, stored as a, b, NUL, c,
  // NUL.
  for (std::string_view c : cells) size += c.size() + 1;
  row.cells.reserve(size);
  for (std::string_view c : cells) {
    // A cell holds no NUL (the texts are C strings); cut at one should it appear.
    row.cells.append(c.substr(0, c.find('\0')));
    row.cells.push_back('\0');
  }
  queued_.push_back(std::move(row));
}

void ReportListModel::Flush() {
  if (queued_.empty()) return;
  const int first = static_cast<int>(rows_.size());
  // Appending 3 queued rows to 10 shown rows reports rows 10 through 12.
  beginInsertRows(QModelIndex(), first, first + static_cast<int>(queued_.size()) - 1);
  rows_.insert(rows_.end(), std::make_move_iterator(queued_.begin()), std::make_move_iterator(queued_.end()));
  queued_.clear();
  endInsertRows();
}

void ReportListModel::Clear() {
  // Clearing also drops queued rows not yet flushed, so they never appear.
  beginResetModel();
  rows_.clear();
  queued_.clear();
  endResetModel();
}

void ReportListModel::RemoveRow(int64_t row) {
  // Out-of-range rows are ignored; only shown rows can be removed, not queued ones.
  if (row < 0 || row >= Rows()) return;
  beginRemoveRows(QModelIndex(), static_cast<int>(row), static_cast<int>(row));
  rows_.erase(rows_.begin() + row);
  endRemoveRows();
}

std::string ReportListModel::Cell(int64_t row, int column) const {
  const std::string& cells = rows_[static_cast<size_t>(row)].cells;
  size_t start = 0;
  // Each step skips past one terminator: column 1 of "ab", NUL, "c", NUL starts at index 3 and
  // ends at 4, giving "c". A column beyond the stored cells gives an empty string.
  for (int c = 0; c < column; ++c) {
    start = cells.find('\0', start);
    if (start == std::string::npos) return {};
    ++start;
  }
  const size_t end = cells.find('\0', start);
  if (end == std::string::npos) return {};
  return cells.substr(start, end - start);
}

int ReportListModel::rowCount(const QModelIndex& parent) const {
  // A flat table: no row has children.
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int ReportListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(captions_.size());
}

QVariant ReportListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) return {};
  switch (role) {
    case Qt::DisplayRole: {
      // One line per row: a text of several lines (an error and what to do about it) is
      // joined, and whole in the tool tip.
      const std::string cell = Cell(index.row(), index.column());
      QString text = index.column() == subjectColumn_ ? HeaderToText(cell) : BytesToText(cell);
      text.replace(QLatin1Char('\n'), QLatin1Char(' '));
      return text;
    }
    case Qt::ToolTipRole: {
      const std::string& cell = Cell(index.row(), index.column());
      // Only a cell of several lines gets a tool tip, holding its full text with the line breaks.
      if (cell.find('\n') == std::string::npos) return {};
      return BytesToText(cell);
    }
    case Qt::DecorationRole:
      // Only column 0 carries the row's icon.
      if (index.column() == 0) {
        const ReportIcon icon = rows_[static_cast<size_t>(index.row())].icon;
        if (icon != ReportIcon::None) return icons_[static_cast<size_t>(icon)];
      }
      return {};
    case Qt::TextAlignmentRole:
      if (index.column() == rightAligned_) return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
      return {};
    default:
      return {};
  }
}

QVariant ReportListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  // Only horizontal headers of existing columns have data.
  if (orientation != Qt::Horizontal || section < 0 || section >= static_cast<int>(captions_.size())) return {};
  if (role == Qt::DisplayRole) return QString::fromStdString(captions_[static_cast<size_t>(section)]);
  if (role == Qt::TextAlignmentRole && section == rightAligned_) {
    return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
  }
  return {};
}

}  // namespace harlowen
