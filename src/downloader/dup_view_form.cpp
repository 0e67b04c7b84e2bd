/*
 * Shows the duplicate database as a three-column table (name, subject, time added) with a detail
 * panel for the current row, and exports it as tab-separated text. CopyDupRows takes a snapshot of
 * every record under the database lock; the model, the sorting and the export work only on that
 * snapshot. The model keeps a parallel vector of formatted time strings so drawing does not
 * reformat dates, and Sort reorders both vectors together. Refresh runs whenever the program shows
 * the window, and every change of rows or sort order refreshes the detail labels.
 */
#include "downloader/dup_view_form.h"

#include <QShowEvent>

#include <QAbstractTableModel>
#include <QHeaderView>

#include <algorithm>
#include <cstring>

#include "articles/string_helpers.h"
#include "platform/atomic_file.h"
#include "ui/dialog_keys.h"
#include "ui/prompter.h"
#include "ui/text_conversions.h"
#include "ui/window_helpers.h"
#include "ui_dup_view_form.h"

namespace harlowen {

namespace {
// Maps a null C string to an empty one, so record fields can be compared, appended and shown
// without null checks.
const char* Text(const char* s) { return s != nullptr ? s : ""; }
}  // namespace

std::string DupTimeText(int64_t timeAdded) {
  std::string text = DateText(static_cast<time_t>(timeAdded));
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// Walks the records from First through NextRecord while holding the lock, pairing each record with
// its key text (empty when the key is null).
std::vector<DupRow> CopyDupRows(TDupeDatabase& database) {
  std::vector<DupRow> rows;
  database.Lock();
  for (DupeRecordNode* node = database.First(); node != nullptr; node = NextRecord(node)) {
    rows.push_back({Text(node->text), node->record});
  }
  database.Unlock();
  return rows;
}

// Takes the rows by value so it can sort its own copy. Keys are compared bytewise with strcmp, and
// the stable sort keeps equal keys in table order.
std::string DupExportText(std::vector<DupRow> rows) {
  std::stable_sort(rows.begin(), rows.end(),
                   [](const DupRow& a, const DupRow& b) { return std::strcmp(a.key.c_str(), b.key.c_str()) < 0; });
  std::string text;
  for (const DupRow& r : rows) {
    text += Text(r.record.folder);
    text += '\t';
    text += Text(r.record.fileName);
    text += '\t';
    text += Text(r.record.subject);
    text += '\t';
    text += DupTimeText(r.record.timeAdded);
    text += '\n';
  }
  return text;
}

class DupListModel : public QAbstractTableModel {
 public:
  using QAbstractTableModel::QAbstractTableModel;

  void SetRows(std::vector<DupRow> rows) {
    beginResetModel();
    rows_ = std::move(rows);
    // times_ is rebuilt alongside rows_, index for index. data() reads times_[row], so the two
    // vectors must always have the same length.
    times_.clear();
    times_.reserve(rows_.size());
    for (const DupRow& r : rows_) times_.push_back(DupTimeText(r.record.timeAdded));
    endResetModel();
  }
  // Sorts a vector of indexes rather than the rows, so rows_ and times_ can be permuted the same
  // way afterwards. Column 0 compares file names, column 2 compares timeAdded numerically, and
  // column 1 or any other column compares subjects. For example, times 30, 10, 20 give the order
  // [1, 2, 0]. Because the sort is stable, ties keep their current order.
  void Sort(int column) {
    std::vector<size_t> order(rows_.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    auto text = [&](size_t i) { return Text(column == 0 ? rows_[i].record.fileName : rows_[i].record.subject); };
    if (column == 2) {
      std::stable_sort(order.begin(), order.end(),
                       [&](size_t a, size_t b) { return rows_[a].record.timeAdded < rows_[b].record.timeAdded; });
    } else {
      std::stable_sort(order.begin(), order.end(),
                       [&](size_t a, size_t b) { return std::strcmp(text(a), text(b)) < 0; });
    }
    // The reset tells attached views that every index they held is stale.
    beginResetModel();
    std::vector<DupRow> rows;
    std::vector<std::string> times;
    rows.reserve(order.size());
    times.reserve(order.size());
    for (size_t i : order) {
      // Each index appears exactly once in order, so no moved-from element is read a second time.
      rows.push_back(std::move(rows_[i]));
      times.push_back(std::move(times_[i]));
    }
    rows_ = std::move(rows);
    times_ = std::move(times);
    endResetModel();
  }
  const std::vector<DupRow>& Rows() const { return rows_; }

  int rowCount(const QModelIndex& parent) const override {
    // The table is flat: only the invisible root has children.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
  }
  int columnCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : 3; }
  QVariant data(const QModelIndex& index, int role) const override {
    if (role != Qt::DisplayRole || !index.isValid()) return {};
    const DupRow& r = rows_[static_cast<size_t>(index.row())];
    switch (index.column()) {
      case 0: return BytesToText(Text(r.record.fileName));
      case 1: return HeaderToText(Text(r.record.subject));
      // Column 2 shows the time string cached by SetRows.
      default: return BytesToText(times_[static_cast<size_t>(index.row())]);
    }
  }
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    static const char* const kCaptions[] = {"Name", "Subject", "Created"};
    // Sections outside 0-2 get no caption.
    return section >= 0 && section < 3 ? QVariant(QString(kCaptions[section])) : QVariant();
  }

 private:
  std::vector<DupRow> rows_;
  std::vector<std::string> times_;
};

TFormDupView::TFormDupView(QWidget* parent, Prompter& prompter, TDupeDatabase& database)
    : QWidget(parent, Qt::Window), ui_(std::make_unique<Ui::TFormDupView>()), prompter_(prompter),
      database_(database) {
  ui_->setupUi(this);
  model_ = new DupListModel(this);
  ui_->ListViewDupTable->setModel(model_);
  QHeaderView* header = ui_->ListViewDupTable->header();
  header->setSectionsClickable(true);
  header->setStretchLastSection(true);
  // Sets the widths of the first two columns in pixels; the last column stretches to fill the
  // rest.
  header->resizeSection(0, 120);
  header->resizeSection(1, 160);
  // Each header click sorts ascending by that column. There is no descending order, so clicking
  // the same column again leaves the stable order unchanged.
  connect(header, &QHeaderView::sectionClicked, this, &TFormDupView::SortBy);
  connect(ui_->ListViewDupTable->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          &TFormDupView::ShowSelected);
  connect(ui_->ButtonOk, &QPushButton::clicked, this, &QWidget::hide);
  DialogKeys(this, nullptr, ui_->ButtonOk);
  connect(ui_->ButtonRefresh, &QPushButton::clicked, this, &TFormDupView::Refresh);
  connect(ui_->ButtonExport, &QPushButton::clicked, this, &TFormDupView::Export);
}

TFormDupView::~TFormDupView() = default;

void TFormDupView::showEvent(QShowEvent* event) {
  // Only shows triggered by the program reload the list. Spontaneous show events from the window
  // system keep the current rows and sort order.
  if (!event->spontaneous()) Refresh();
  QWidget::showEvent(event);
}

const std::vector<DupRow>& TFormDupView::Rows() const { return model_->Rows(); }

void TFormDupView::Refresh() {
  model_->SetRows(CopyDupRows(database_));
  // SetRows resets the model, so the detail labels are refreshed to match the new current row or
  // cleared.
  ShowSelected();
}

void TFormDupView::SortBy(int column) {
  // Kept only for SortColumn(). Refresh reloads the rows in table order without re-applying this
  // sort.
  sortColumn_ = column;
  model_->Sort(column);
  ShowSelected();
}

void TFormDupView::ShowSelected() {
  const QModelIndex current = ui_->ListViewDupTable->currentIndex();
  // The row bound guards against a current index left over from before the rows changed.
  const bool valid = current.isValid() && current.row() < static_cast<int>(model_->Rows().size());
  const DupRow* r = valid ? &model_->Rows()[static_cast<size_t>(current.row())] : nullptr;
  auto set = [&](QLabel* label, const std::string& text, QString (*shown)(std::string_view) = &BytesToText) {
    label->setText(r != nullptr ? shown(text) : QString());
  };
  // The empty record only supplies a valid reference; when r is null, set() clears every label
  // anyway.
  const DupRow empty{};
  const DupRow& row = r != nullptr ? *r : empty;
  set(ui_->LabelHandle, row.key);
  set(ui_->LabelName, Text(row.record.fileName));
  set(ui_->LabelPath, Text(row.record.folder));
  set(ui_->LabelSubject, Text(row.record.subject), &HeaderToText);
  set(ui_->LabelAuthor, Text(row.record.poster), &HeaderToText);
  set(ui_->LabelNewsgroup, Text(row.record.group));
  set(ui_->LabelNumber, std::to_string(row.record.number));
  set(ui_->LabelBytes, std::to_string(row.record.fileSize));
  set(ui_->LabelLines, std::to_string(row.record.lines));
  set(ui_->LabelContents, row.record.digest);
  set(ui_->LabelTimeAdded, r != nullptr ? DupTimeText(row.record.timeAdded) : std::string());
}

bool TFormDupView::Export() {
  const std::optional<std::string> path = prompter_.SaveFileName(this, "Export", "duplist.txt", "Text Files (*.txt)");
  if (!path) return false;
  // The export reads the database again rather than the shown rows. It therefore includes records
  // added since the last refresh and ignores the list's sort order.
  const std::string text = DupExportText(CopyDupRows(database_));
  std::string error;
  if (!WriteFileAtomic(*path, text, 0644, &error)) {
    MessageBoxF(prompter_, this, {MessageButtons::Ok, MessageIcon::Error}, "Error", "Unable to write %s (%s)",
                path->c_str(), error.c_str());
    return false;
  }
  return true;
}

}  // namespace harlowen
