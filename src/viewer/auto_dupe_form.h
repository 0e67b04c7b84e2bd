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

namespace Ui {
class TFormAutoDupe;
}  // namespace Ui

namespace harlowen {

class Prompter;
class QtUiBridge;
class QtWindowTarget;
class TFormAutoDupe;

// The pool message that names a thumbnail box as ready.
inline constexpr uint32_t kAutoDupePictureMessage = 1225;

// "Original:" or "Duplicate:" thumbnail. Paints nothing until bound to its window.
class AutoDupeThumbnail : public QWidget {
  Q_OBJECT

 public:
  explicit AutoDupeThumbnail(QWidget* parent = nullptr);
  // The window the pool tells when the picture is ready, and the tag it names this box by.
  void Bind(TFormAutoDupe* form, int64_t tag);
  void SetPath(std::string path);
  const std::string& Path() const { return path_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  TFormAutoDupe* form_ = nullptr;
  int64_t tag_ = 0;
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

  std::unique_ptr<Ui::TFormAutoDupe> ui_;
  QtUiBridge& bridge_;
  Prompter& prompter_;
  const bool useRecycleBin_;
  std::vector<std::string> paths_;
  TThreadAutoDupe::Lookup lookup_;
  std::shared_ptr<AutoDupeLink> link_ = std::make_shared<AutoDupeLink>();
  std::unique_ptr<TThreadAutoDupe> thread_;
  std::vector<AutoDupeResult> results_;
  std::shared_ptr<QtWindowTarget> target_;
};

}  // namespace harlowen
