#pragma once
// The open-forms list: windows made at run time that the main window does not own (the article
// readers), closed before the program ends. Entries die with their window; a window is closed
// once at most. Window thread only; the lock lets a window's close handling use the list.
#include <QPointer>
#include <QWidget>

#include <memory>
#include <mutex>
#include <vector>

namespace harlowen {

class TFormList {
 public:
  // Newest entries go to the front.
  void Add(QWidget* form);
  // Closes every listed live window not closed by the list before, the earliest added first,
  // one per pass and outside the lock. A window that is no longer shown is not closed again.
  void CloseAll();
  // Live entries, newest first (for tests).
  std::vector<QWidget*> Forms() const;

 private:
  struct Node {
    QPointer<QWidget> form;
    bool closing = false;
  };
  mutable std::mutex mutex_;
  std::vector<Node> nodes_;  // Front (newest) first.
};

// The one list of the program, made before any window.
TFormList* FormListCreate();
TFormList* FormList();
void FormListAdd(TFormList* list, QWidget* form);
void FormListCloseAll(TFormList* list);

}  // namespace harlowen
