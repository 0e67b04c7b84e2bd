/*
 * Holds the search window's hit table and drives one search worker per window. The constructor
 * builds a TXPat, points it at the results model, at this window as its status label and at a
 * window target, starts it, and starts the bar timer. Search turns the typed text into a wildcard
 * pattern and starts a search; the worker's done message brings the Search button back. Hits
 * arrive through AddRow and are never cleared. Closing, or destroying, closes the target first and
 * then stops the worker and hands it to the exit list, after which xpat_ is null and the buttons
 * do nothing.
 */
#include "downloader/xpat_form.h"

#include <QCloseEvent>
#include <QHeaderView>
#include <QTimer>

#include "news/xpat_search.h"
#include "platform/window_target.h"
#include "ui/form_list.h"
#include "ui/qt_ui_bridge.h"
#include "ui/qt_window_target.h"
#include "ui/text_conversions.h"
#include "ui/worker_exit_list.h"
#include "ui_xpat_form.h"

namespace harlowen {

// The model is a flat table: any valid parent index is treated as a child and given no rows, so
// views never build a tree.
int TXPatResultsModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int TXPatResultsModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 3; }

QVariant TXPatResultsModel::data(const QModelIndex& index, int role) const {
  // Only display text is served; any other role, or a row or column past the stored hits, answers
  // an empty QVariant.
  if (role != Qt::DisplayRole || !index.isValid() || index.row() >= rowCount() || index.column() >= 3) return {};
  return rows_[static_cast<size_t>(index.row())][static_cast<size_t>(index.column())];
}

QVariant TXPatResultsModel::headerData(int section, Qt::Orientation orientation, int role) const {
  static const char* const captions[] = {"Group Name", "Number", "Header"};
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= 3) return {};
  return QString::fromLatin1(captions[section]);
}

void TXPatResultsModel::AddRow(const std::vector<std::string>& cells) {
  std::array<QString, 3> row;
  // Up to three cells are copied; missing cells stay empty strings and cells past the third are
  // ignored.
  for (size_t i = 0; i < row.size() && i < cells.size(); ++i) row[i] = BytesToText(cells[i]);
  // The header found: a subject or an author, as a rule.
  if (cells.size() > 2) row[2] = HeaderToText(cells[2]);
  // The row is appended at the current end, so beginInsertRows is given one row, first and last
  // both equal to that index, and the push must sit between the begin and end calls for attached
  // views to stay in step.
  const int at = rowCount();
  beginInsertRows(QModelIndex(), at, at);
  rows_.push_back(std::move(row));
  endInsertRows();
}

// Example: "Ab1" without case gives "*[aA][bB]1*"; `b | 0x20` gives the lower-case letter because
// ASCII cases differ only in that bit, and subtracting 32 gives the upper. With case, "Ab1" gives
// "*Ab1*"; an empty text gives "**". Bytes outside the ASCII letters are copied as they are.
std::string TFormXPat::SearchPattern(std::string_view text, bool caseSensitive) {
  std::string pattern = "*";
  if (caseSensitive) {
    pattern.append(text);
  } else {
    for (char c : text) {
      const unsigned char b = static_cast<unsigned char>(c);
      if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z')) {
        const char lower = static_cast<char>(b | 0x20);
        pattern += '[';
        pattern += lower;
        pattern += static_cast<char>(lower - 32);
        pattern += ']';
      } else {
        pattern += c;
      }
    }
  }
  pattern += '*';
  return pattern;
}

TFormXPat::TFormXPat(const NewsWindowServices& services, QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TFormXPat>()), services_(services) {
  ui_->setupUi(this);
  // Closing destroys the window, so the destructor runs after closeEvent and finds the worker
  // already released.
  setAttribute(Qt::WA_DeleteOnClose);
  results_ = new TXPatResultsModel(this);
  ui_->ListViewResults->setModel(results_);
  ui_->ListViewResults->header()->resizeSection(0, 210);
  ui_->ListViewResults->header()->resizeSection(1, 70);
  timerRunning_ = new QTimer(this);
  // Every 100 ms the tick advances the running bar; the timer runs from construction until
  // closeEvent.
  timerRunning_->setInterval(100);
  connect(timerRunning_, &QTimer::timeout, this, &TFormXPat::TimerRunningTick);
  connect(ui_->ButtonSearch, &QPushButton::clicked, this, &TFormXPat::ButtonSearchClick);
  connect(ui_->ButtonStop, &QPushButton::clicked, this, &TFormXPat::ButtonStopClick);
  ui_->ComboBoxHeader->setCurrentIndex(ui_->ComboBoxHeader->findText("Subject"));
  // The target must exist before the worker, which is handed its raw pointer below.
  target_ = QtWindowTarget::Create(this, *services_.bridge);

  xpat_ = std::make_unique<TXPat>(services_.workers);
  xpat_->SetStatusLabel(this);
  xpat_->stopped = true;
  xpat_->workerNumber = 0;
  xpat_->SetResultsList(results_);
  xpat_->SetWindow(target_.get());
  xpat_->SetRefusedNotice(services_.refusedNotice);
  xpat_->Start();
  timerRunning_->start();
  // Closed with the other run-time windows before the program ends.
  FormListAdd(FormList(), this);
}

TFormXPat::~TFormXPat() {
  // The target is closed first so a done message posted meanwhile is ignored by event(); EndSearch
  // returns at once if closeEvent already released the worker.
  target_->Close();
  EndSearch();
}

void TFormXPat::SetCaption(std::string_view caption) { ui_->LabelStatus->setText(BytesToText(caption)); }

bool TFormXPat::event(QEvent* event) {
  // The worker's done message is consumed whether or not it is acted on; once the target is closed
  // the buttons are left as they are.
  if (event->type() == WindowMessageEvent::TypeOf(kWorkerDoneMessage)) {
    if (!target_->Closed()) SearchDone();
    return true;
  }
  return QDialog::event(event);
}

void TFormXPat::closeEvent(QCloseEvent* event) {
  target_->Close();
  EndSearch();
  timerRunning_->stop();
  QDialog::closeEvent(event);
}

void TFormXPat::reject() {
  QDialog::reject();
  // QDialog::reject only hides the window; close() makes Escape go through closeEvent and delete
  // the window.
  close();  // a no-op when the close is what rejected
}

void TFormXPat::ButtonSearchClick() {
  // After EndSearch the worker is gone and a click does nothing.
  if (!xpat_) return;
  // The text is read as bytes, at most kSearchBytes - 1 of them; the chosen header name is passed
  // as bytes as well.
  const std::string text = GetEditTextA(ui_->EditSearchString, kSearchBytes);
  const std::string pattern = SearchPattern(text, ui_->CheckBoxCaseSensitive->isChecked());
  xpat_->StartSearch(pattern, TextToBytes(ui_->ComboBoxHeader->currentText()));
  ShowRunning(true);
}

void TFormXPat::ButtonStopClick() {
  if (xpat_) xpat_->StopSearch();
}

void TFormXPat::SearchDone() { ShowRunning(false); }

void TFormXPat::ShowRunning(bool running) {
  ui_->ButtonSearch->setVisible(!running);
  ui_->ButtonStop->setVisible(running);
  ui_->ProgressBarRunning->setVisible(running);
}

void TFormXPat::TimerRunningTick() {
  QProgressBar* bar = ui_->ProgressBarRunning;
  const int next = bar->value() + 1;
  // The bar cycles through 0 to maximum - 1: with a maximum of 100, a value of 99 becomes 0 rather
  // than 100.
  bar->setValue(next >= bar->maximum() ? 0 : next);
}

void TFormXPat::EndSearch() {
  if (!xpat_) return;
  xpat_->StopSearch();
  // Stops the search, then moves the worker out to ReleaseWorker together with the exit list and
  // target; xpat_ is left null, so a second call returns at the check above.
  ReleaseWorker(std::move(xpat_), true, *services_.exitList, target_);
}

}  // namespace harlowen
