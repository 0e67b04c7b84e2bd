#pragma once
// The status window's report lists: compact rows (the cells packed into one string) appended in
// batches, so a flood of reports costs one row insertion per batch rather than one per report.
#include <QAbstractTableModel>
#include <QIcon>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace harlowen {

struct HeaderRecord;

// The row icons: aborted or deleted files, rejected headers, received posts and files.
enum class ReportIcon : uint8_t { None, Aborted, Rejected, Received };

QIcon ReportIconImage(ReportIcon icon);

class ReportListModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  // `rightAligned`: the column shown right-aligned, or -1.
  ReportListModel(std::vector<std::string> captions, int rightAligned, QObject* parent = nullptr);

  // The column holds subjects as servers pass them on: shown with their encoded-words decoded.
  void SetSubjectColumn(int column) { subjectColumn_ = column; }

  // Queues a row; it shows at the next Flush(). `identity` only names the header the row is about.
  void Append(const std::vector<std::string_view>& cells, ReportIcon icon, const HeaderRecord* identity);
  // Inserts the queued rows at the end in one go.
  void Flush();
  bool HasQueued() const { return !queued_.empty(); }
  void Clear();
  void RemoveRow(int64_t row);

  int64_t Rows() const { return static_cast<int64_t>(rows_.size()); }
  std::string Cell(int64_t row, int column) const;
  const HeaderRecord* Identity(int64_t row) const { return rows_[static_cast<size_t>(row)].identity; }
  ReportIcon Icon(int64_t row) const { return rows_[static_cast<size_t>(row)].icon; }
  const std::vector<std::string>& Captions() const { return captions_; }

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  struct Row {
    std::string cells;  // each cell followed by '\0'
    const HeaderRecord* identity;
    ReportIcon icon;
  };
  std::vector<std::string> captions_;
  int rightAligned_;
  int subjectColumn_ = -1;
  std::vector<Row> rows_;
  std::vector<Row> queued_;
  std::array<QIcon, 4> icons_;
};

}  // namespace harlowen
