#pragma once
// The "Scanning" window: shows how far the scan of all category folders got and lets the user
// cancel it. One per viewer, beside its scan thread; modeless, shown and hidden by the thread.
#include <QDialog>

#include <memory>

#include "sorter/all_scan.h"

namespace Ui {
class TFormAllScan;
}  // namespace Ui

namespace harlowen {

class TFormAllScan : public QDialog, public AllScanView {
  Q_OBJECT

 public:
  explicit TFormAllScan(QWidget* owner = nullptr);
  ~TFormAllScan() override;

  // What the scan thread is built with.
  const std::shared_ptr<AllScanLink>& Link() const { return link_; }
  // Places the window over `owner` and asks `thread` for a scan (dropped while one runs).
  void RequestScan(QWidget* owner, TThreadAllScan& thread);

  void ShowScan() override;
  void HideScan() override;
  void ShowProgress(int64_t currentIndex, int64_t indexedFiles) override;

  // Escape and the title bar's close button act as Cancel; the scan hides the window.
  void reject() override;

 private:
  void ButtonCancelClick();

  std::unique_ptr<Ui::TFormAllScan> ui_;
  const std::shared_ptr<AllScanLink> link_ = std::make_shared<AllScanLink>();
};

}  // namespace harlowen
