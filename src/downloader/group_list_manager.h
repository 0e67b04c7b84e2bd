#pragma once
// TGroupListManager: the group table as a table model ("Name", "Enable", "Cur", "Low", "High"),
// rewriting only the rows whose group changed since it last looked (by the groups' change
// counters). Rows are texts copied under the group lock, so painting never takes it. With the
// save switch, a forced refresh (after an edit, or when groups came or went) saves the group
// table; the places the workers move are the run-state saver's. Window thread only.
#include <QAbstractTableModel>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "articles/group_table.h"

namespace harlowen {

class TGroupListManager : public QAbstractTableModel {
  Q_OBJECT

 public:
  enum Column { kName, kEnable, kCur, kLow, kHigh, kColumns };

  // `keyName`: the settings key the table is saved under (with `save`).
  TGroupListManager(std::string keyName, bool save, QObject* parent = nullptr);

  // The caller holds the group lock. Notes the record's change counter and rewrites its row.
  void UpdateItem(GroupRecord* record);
  void UpdateIndex(int index);

  struct RefreshResult {
    bool changed = false;  // A row was rewritten (or the refresh was forced).
    bool saved = false;    // The table was saved...
    bool saveFailed = false;  // ...or the save was tried and failed.
  };
  // Adds or removes rows to match the table (which forces), rewrites the rows whose group
  // changed (all when forced) and, with the save switch and forced, saves the table.
  RefreshResult Refresh(bool force);

  // The row's texts as bytes (tests, and the window's messages).
  const std::array<std::string, kColumns>& Row(int row) const { return rows_[static_cast<size_t>(row)]; }
  bool SaveSwitch() const { return save_; }

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  Qt::DropActions supportedDragActions() const override { return Qt::MoveAction; }
  Qt::DropActions supportedDropActions() const override { return Qt::MoveAction; }
  QStringList mimeTypes() const override;
  QMimeData* mimeData(const QModelIndexList& indexes) const override;

  // The drag format: "<token> <row>", the token telling this model's drags from others.
  static const char* MimeType();
  // The row a drag of this model carries; -1 for a drag from elsewhere.
  int DraggedRow(const QMimeData* data) const;

 private:
  // Writes the row's texts; answers whether the row exists.
  bool WriteRow(const GroupRecord& record);

  std::string keyName_;
  bool save_;
  std::array<int64_t, kMaxGroups> cache_{};
  std::vector<std::array<std::string, kColumns>> rows_;
};

}  // namespace harlowen
