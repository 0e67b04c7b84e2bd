#pragma once
// The duplicate database viewer: every record (expired ones too) in a sortable list, the
// fields of the selected one, and an export as text. The records are copied under the
// database's lock; the list is filled and the file written after it, so downloads never wait
// on the window.
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

#include "articles/dupe_database.h"

namespace Ui {
class TFormDupView;
}  // namespace Ui

namespace harlowen {

class DupListModel;
class Prompter;

// The time text of a record: DateText without its line end.
std::string DupTimeText(int64_t timeAdded);

// A record copied with its key (the 32-digit record key).
struct DupRow {
  std::string key;
  DupeRecord record;
};
// Every record of the table in its order, under the lock.
std::vector<DupRow> CopyDupRows(TDupeDatabase& database);
// The export file's text: records by key, "folder\tname\tsubject\ttime\n" each.
std::string DupExportText(std::vector<DupRow> rows);

class TFormDupView : public QWidget {
  Q_OBJECT

 public:
  TFormDupView(QWidget* parent, Prompter& prompter, TDupeDatabase& database);
  ~TFormDupView() override;

  void Refresh();
  // Asks for a file and writes the export; false when nothing was written.
  bool Export();
  // Sorts by column 0 (name), 1 (subject) or 2 (time added), as a column click does.
  void SortBy(int column);
  int SortColumn() const { return sortColumn_; }
  const std::vector<DupRow>& Rows() const;

 protected:
  // The list is filled each time the window opens.
  void showEvent(QShowEvent* event) override;

 private:
  void ShowSelected();

  std::unique_ptr<Ui::TFormDupView> ui_;
  Prompter& prompter_;
  TDupeDatabase& database_;
  DupListModel* model_;
  int sortColumn_ = 0;
};

}  // namespace harlowen
