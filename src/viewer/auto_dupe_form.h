#pragma once
// "Search For Duplicates": runs TThreadAutoDupe over a folder's files, lists each file that
// already exists in a category with its copy, shows both as thumbnails, and deletes the
// selected files after "Confirm File Delete". Quit or closing stops and joins the search.
#include <QDialog>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

#include "pictures/draw/picture_view.h"
#include "sorter/auto_dupe.h"

class QProgressBar;
class QPushButton;
class QTreeWidget;

namespace harlowen {

class Prompter;
class QtUiBridge;
class QtWindowTarget;
class TFormAutoDupe;

// The pool message that names a thumbnail box as ready.
inline constexpr uint32_t kAutoDupePictureMessage = 1225;

// "Original:" or "Duplicate:" thumbnail.
class AutoDupeThumbnail : public QWidget {
  Q_OBJECT

 public:
  AutoDupeThumbnail(TFormAutoDupe& form, int64_t tag, QWidget* parent);
  void SetPath(std::string path);
  const std::string& Path() const { return path_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  TFormAutoDupe& form_;
  const int64_t tag_;
  std::string path_;
  PictureView view_;
};

class TFormAutoDupe : public QDialog, private AutoDupeView {
  Q_OBJECT

 public:
  TFormAutoDupe(QWidget* owner, QtUiBridge& bridge, Prompter& prompter, bool useRecycleBin);
  ~TFormAutoDupe() override;

  // Starts a search over `paths` (the Start button runs it again with the same list).
  void StartScan(std::vector<std::string> paths, TThreadAutoDupe::Lookup lookup);
  bool Running() const { return thread_ != nullptr; }
  const std::vector<AutoDupeResult>& Results() const { return results_; }
  const std::shared_ptr<QtWindowTarget>& Target() const { return target_; }

  void done(int result) override;

 protected:
  bool event(QEvent* event) override;

 private:
  void ShowProgress(int64_t examined) override;
  void ScanFinished(std::vector<AutoDupeResult> results, int64_t examined) override;
  void ShowResults();
  void StopThread();
  void ButtonStartClick();
  void ButtonStopClick();
  void ButtonDeleteClick();
  void SelectionChanged();

  QtUiBridge& bridge_;
  Prompter& prompter_;
  const bool useRecycleBin_;
  std::vector<std::string> paths_;
  TThreadAutoDupe::Lookup lookup_;
  std::shared_ptr<AutoDupeLink> link_ = std::make_shared<AutoDupeLink>();
  std::unique_ptr<TThreadAutoDupe> thread_;
  std::vector<AutoDupeResult> results_;
  std::shared_ptr<QtWindowTarget> target_;
  QTreeWidget* list_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QPushButton* start_ = nullptr;
  QPushButton* stop_ = nullptr;
  QPushButton* delete_ = nullptr;
  AutoDupeThumbnail* original_ = nullptr;
  AutoDupeThumbnail* duplicate_ = nullptr;
};

}  // namespace harlowen
