#pragma once
// The headers window's two lists ("Available Messages" and "Selected Messages") as table models
// over row snapshots. A rebuild walks the current group's headers (or the picked list) under the
// group lock, applies the view filters and copies what each row shows; data() reads only that
// copy, so painting never takes a lock and costs the same on any list length. A rebuild that
// keeps every row in place signals only the range that changed; one that moves rows keeps the
// selection on its headers. Window thread only.
#include <QAbstractTableModel>
#include <QIcon>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "articles/header_record.h"

namespace harlowen {

struct HeaderRecord;

enum class HeaderListKind { Available, Selected };

// What the window's settings and filters ask of a rebuild.
struct HeaderViewOptions {
  bool singleLine = true;        // a multi-part set is one row (its head) with the set's totals
  bool hideIncomplete = false;   // single-line view only
  bool hideUserRejected = false;
  bool hideAllRejected = false;
  bool pickMode = false;         // picked headers leave the Available list
  int64_t now = 0;               // seconds since 1970, for the age filter
};

// One row as shown. `header` is the row's identity; everything else is a copy.
struct HeaderRow {
  HeaderRecord* header = nullptr;
  HeaderRecord* head = nullptr;   // its set's head
  SubjectCopy subject;
  const char* from = nullptr;
  int64_t number = 0;
  int64_t bytes = 0;  // of the set in the single-line view
  int64_t lines = 0;
  int16_t part = 0;
  int16_t total = 0;
  int8_t status = 0;  // status code, or kUnpickedStatus
  uint8_t statusClass = 0;
  bool incomplete = false;
  bool singleLine = false;
  bool indent = false;
  uint8_t stamp = 0;
  uint8_t headStamp = 0;  // a part's sort place follows its head
  bool operator==(const HeaderRow&) const = default;
};

class THeaderListModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  enum Column { kNumber, kStatus, kParts, kBytes, kSubject, kAuthor, kLines, kColumns };
  // Shown in the Available list in pick mode for anything neither rejected, received nor being
  // fetched.
  static constexpr int8_t kUnpickedStatus = -1;

  THeaderListModel(HeaderListKind kind, QObject* parent = nullptr);

  HeaderListKind Kind() const { return kind_; }
  // 0 keeps the walk order (article order, or queue order).
  int SortColumn() const { return sortColumn_; }
  void SetSortColumn(int column) { sortColumn_ = column; }
  // 1 ascending; anything else reverses the sorted rows.
  int SortDirection() const { return sortDirection_; }
  void SetSortDirection(int direction) { sortDirection_ = direction; }
  // Days; 0 for no age filter.
  int AgeFilter() const { return ageDays_; }
  void SetAgeFilter(int days) { ageDays_ = days; }
  // Empty for no search filter.
  const std::string& SearchText() const { return searchText_; }
  void SetSearchText(std::string text) { searchText_ = std::move(text); }

  // Rebuilds from group `groupId` (its headers, or the picked list for the Selected list, which
  // also empties while that group is gone).
  void Rebuild(int32_t groupId, const HeaderViewOptions& options);
  void Clear();

  int64_t Rows() const { return static_cast<int64_t>(rows_.size()); }
  const HeaderRow& Row(int64_t row) const { return rows_[static_cast<size_t>(row)]; }
  // Null for a row outside the list.
  HeaderRecord* RowHeader(int64_t row) const;
  std::string Cell(int64_t row, int column) const;
  // The rows the last rebuild signalled as changed in place: [low, high], or low > high.
  int64_t LastChangedLow() const { return lastLow_; }
  int64_t LastChangedHigh() const { return lastHigh_; }

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  Qt::DropActions supportedDragActions() const override { return Qt::MoveAction; }
  Qt::DropActions supportedDropActions() const override { return Qt::MoveAction; }
  QStringList mimeTypes() const override;
  QMimeData* mimeData(const QModelIndexList& indexes) const override;

  // The drag format: "<owner> <kind>", so only the lists of one window take each other's rows.
  static const char* MimeType();
  // The list a drag came from when it came from a list of the same owner; false otherwise.
  bool DraggedKind(const QMimeData* data, HeaderListKind& kind) const;

 private:
  struct SortKey {
    uint64_t primary;
    std::array<uint64_t, 2> more;  // the next 16 bytes of a text, so few ties reach `text`
    SubjectCopy text;              // a poster is a text kept whole
    int64_t headNumber;
    int32_t part;
    uint32_t index;
  };
  void AddRow(HeaderRecord* header, const HeaderViewOptions& options);
  // Everything a rebuild's result depends on besides the headers' own fields: while it stays,
  // and the headers' change counter with it, a rebuild would show the same rows.
  struct Inputs {
    int32_t groupId = -1;
    int64_t count = -1;
    int64_t headerChanges = -1;
    uint32_t filterChanges = 0;
    uint32_t dupeChanges = 0;
    bool singleLine = false, hideIncomplete = false, hideUserRejected = false, hideAllRejected = false;
    bool pickMode = false;
    int sortColumn = 0, sortDirection = 1, ageDays = 0;
    int64_t now = 0;  // only with an age filter
    std::string searchText;
    bool operator==(const Inputs&) const = default;
  };
  Inputs CurrentInputs(int32_t groupId, int64_t count, const HeaderViewOptions& options) const;
  // Whether next_ holds the rows shown, in the order shown last time.
  bool SameAsShown() const;
  // The sort keys of next_, read from the set heads (group lock held).
  void MakeKeys();
  SortKey KeyOf(const HeaderRow& row, uint32_t index) const;
  static bool KeyLess(const SortKey& a, const SortKey& b);
  // When the walk of the rows shown (sorted, ascending) recurs in next_ in the same order, with
  // rows that came or changed between its rows: the new places of the rows kept (newPlace_) and
  // the keys of the others (displaced_), read under the group lock as the walk makes the rows
  // (StartArrange, then ArrangeRows with the first row each header made, false once too many
  // rows changed), and FinishArrange: Unchanged when no row changed or came.
  enum class Arrangement { None, Unchanged, Arranged };
  bool StartArrange(int64_t headers);
  bool ArrangeRows(size_t from);
  Arrangement FinishArrange() const;
  // Merges the sorted displaced rows into the rows kept, in their order: keys_, order_ and
  // sorted_ for next_. The keys kept keep their old `index`: order_ holds the walk places.
  // True, and nothing merged, when every displaced row takes the place of its own header's row
  // (placedAt_): MendInPlace then shows them.
  bool SortArranged();
  void MendInPlace();
  // dataChanged for the rows [low, high] (none when low > high), the whole list when sorted.
  void SignalChanged(int64_t low, int64_t high);
  // Shows `next` (which gets the old rows back).
  void Apply(std::vector<HeaderRow>& next);

  HeaderListKind kind_;
  int sortColumn_ = 0;
  int sortDirection_ = 1;
  int ageDays_ = 0;
  std::string searchText_;

  std::vector<HeaderRow> rows_;     // as shown
  std::vector<uint32_t> order_;     // rows_[i] came from walk position order_[i]; empty: i
  std::vector<HeaderRow> next_;     // the walk being made, in walk order
  std::vector<HeaderRow> sorted_;
  std::vector<HeaderRecord*> walk_;  // the headers in walk order
  Inputs shownInputs_;               // of the rows shown, taken after their walk
  std::vector<SortKey> keys_;
  std::vector<SortKey> arranged_;
  std::vector<SortKey> displaced_;
  std::vector<HeaderRow> shownWalk_;  // the walk of the rows shown, when sorted ascending
  static constexpr uint32_t kChanged = UINT32_MAX;
  std::vector<uint32_t> newPlace_;    // a shown walk place's place in next_, or kChanged
  std::vector<uint32_t> newOrder_;
  size_t arrangeAt_ = 0;  // the next row of shownWalk_ to meet
  size_t arrangeLimit_ = 0;
  std::vector<size_t> insertAt_;
  std::vector<size_t> leftAt_;    // places of the rows shown that changed
  std::vector<size_t> placedAt_;  // places of the displaced rows once merged in
  std::vector<const HeaderRecord*> placedHeads_;  // the sets a walk placed (open addressing)
  int shownSortColumn_ = 0;
  int shownSortDirection_ = 1;
  int64_t lastLow_ = 0;
  int64_t lastHigh_ = -1;
  std::array<QIcon, 3> icons_;
};

}  // namespace harlowen
