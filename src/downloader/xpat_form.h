#pragma once
// TFormXPat ("NNTP Search Tool"): searches the From or Subject header of every enabled group
// with its own TXPat and lists the hits, which stay across searches. While a search runs the
// Stop button and the running bar show in place of Search. Made on the heap for each use; it
// enters the open-forms list, and closing stops the search and destroys the window.
// Window thread only.
#include <QAbstractTableModel>
#include <QDialog>

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "downloader/news_window_services.h"
#include "news/window_controls.h"

class QTimer;

namespace Ui {
class TFormXPat;
}

namespace harlowen {

class QtWindowTarget;
class TXPat;

// The hits: "Group Name", "Number", "Header"; rows are only ever appended.
class TXPatResultsModel : public QAbstractTableModel, public ListViewControl {
  Q_OBJECT

 public:
  using QAbstractTableModel::QAbstractTableModel;
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  void AddRow(const std::vector<std::string>& cells) override;

 private:
  std::vector<std::array<QString, 3>> rows_;
};

class TFormXPat : public QDialog, public LabelControl {
  Q_OBJECT

 public:
  static constexpr size_t kSearchBytes = 1024;  // The text's 8-bit buffer: at most 1023 bytes.

  explicit TFormXPat(const NewsWindowServices& services, QWidget* parent = nullptr);
  ~TFormXPat() override;

  // The XPAT pattern of a search text: "*text*" with case, else each ASCII letter as
  // "[lower upper]" between the two stars.
  static std::string SearchPattern(std::string_view text, bool caseSensitive);

  QTimer* TimerRunning() const { return timerRunning_; }
  TXPatResultsModel* Results() const { return results_; }

  // LabelControl: the search's status texts.
  void SetCaption(std::string_view caption) override;

 protected:
  bool event(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  // Escape closes the window as its title bar does, ending the search, rather than hiding it.
  void reject() override;

 private:
  void ButtonSearchClick();
  void ButtonStopClick();
  void SearchDone();
  void TimerRunningTick();
  void ShowRunning(bool running);
  void EndSearch();

  std::unique_ptr<Ui::TFormXPat> ui_;
  NewsWindowServices services_;
  TXPatResultsModel* results_;
  QTimer* timerRunning_;
  std::shared_ptr<QtWindowTarget> target_;
  std::unique_ptr<TXPat> xpat_;
};

}  // namespace harlowen
