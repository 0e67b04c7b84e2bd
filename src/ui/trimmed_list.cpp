#include "ui/trimmed_list.h"

#include <QListWidget>

#include "ui/text_conversions.h"

namespace harlowen {

void AddTrimmedLine(QListWidget* list, const QString& line) {
  list->addItem(line);
  if (list->count() <= kTrimmedListMaximum) return;
  list->setUpdatesEnabled(false);
  for (int i = 0; i < kTrimmedListCut; ++i) delete list->takeItem(0);
  list->setUpdatesEnabled(true);
}

void TrimmedListLog::AddLine(std::string_view line) { AddTrimmedLine(list_, BytesToText(line)); }

}  // namespace harlowen
