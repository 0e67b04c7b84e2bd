#include "ui/form_list.h"

#include <algorithm>

namespace harlowen {

void TFormList::Add(QWidget* form) {
  if (!form) return;
  std::lock_guard lock(mutex_);
  // Windows that are gone leave the list here, so it never grows with closed readers.
  std::erase_if(nodes_, [](const Node& n) { return n.form.isNull(); });
  nodes_.insert(nodes_.begin(), Node{form, false});
}

void TFormList::CloseAll() {
  for (;;) {
    QPointer<QWidget> pick;
    {
      std::lock_guard lock(mutex_);
      // The last unmarked live node of a walk from the front is the earliest added.
      for (auto it = nodes_.rbegin(); it != nodes_.rend(); ++it) {
        if (it->closing || it->form.isNull()) continue;
        it->closing = true;
        if (it->form->isVisible()) {
          pick = it->form;
          break;
        }
      }
    }
    if (!pick) return;
    pick->close();
  }
}

std::vector<QWidget*> TFormList::Forms() const {
  std::lock_guard lock(mutex_);
  std::vector<QWidget*> out;
  for (const auto& n : nodes_) {
    if (n.form) out.push_back(n.form.data());
  }
  return out;
}

namespace {
std::unique_ptr<TFormList>& TheList() {
  static std::unique_ptr<TFormList> list;
  return list;
}
}  // namespace

TFormList* FormListCreate() {
  TheList() = std::make_unique<TFormList>();
  return TheList().get();
}

TFormList* FormList() { return TheList().get(); }

void FormListAdd(TFormList* list, QWidget* form) {
  if (list) list->Add(form);
}

void FormListCloseAll(TFormList* list) {
  if (list) list->CloseAll();
}

}  // namespace harlowen
