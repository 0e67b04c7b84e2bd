#pragma once
// Protocol logs shown in list boxes keep their last lines only: a list that grows past 500
// lines loses its 24 oldest (501 becomes 477), so a long run never fills memory.
#include <QString>

#include <string_view>

#include "news/window_controls.h"

class QListWidget;

namespace harlowen {

inline constexpr int kTrimmedListMaximum = 500;
inline constexpr int kTrimmedListCut = 24;

void AddTrimmedLine(QListWidget* list, const QString& line);

// A worker's log in a window's list box (the group-list dialog's, for one): each line shown as
// UTF-8 where valid, else Latin-1, the list trimmed as above. Window thread.
class TrimmedListLog : public LineListControl {
 public:
  explicit TrimmedListLog(QListWidget* list) : list_(list) {}
  void AddLine(std::string_view line) override;

 private:
  QListWidget* list_;
};

}  // namespace harlowen
