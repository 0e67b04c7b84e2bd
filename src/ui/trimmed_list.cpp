#include "ui/trimmed_list.h"

#include <QListWidget>
#include <QScrollBar>

#include "ui/text_conversions.h"

namespace harlowen {

void AddTrimmedLine(QListWidget* list, const QString& line) {
  // The last lines stay in view as they come, unless the reader scrolled back to older ones.
  const QScrollBar* bar = list->verticalScrollBar();
  const bool following = bar->value() == bar->maximum();
  list->addItem(line);
  if (list->count() > kTrimmedListMaximum) {
    list->setUpdatesEnabled(false);
    for (int i = 0; i < kTrimmedListCut; ++i) delete list->takeItem(0);
    list->setUpdatesEnabled(true);
  }
  if (following) list->scrollToBottom();
}

void TrimmedListLog::AddLine(std::string_view line) { AddTrimmedLine(list_, BytesToText(line)); }

}  // namespace harlowen
