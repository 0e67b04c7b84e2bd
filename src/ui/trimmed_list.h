#pragma once
// Protocol logs shown in list boxes keep their last lines only: a list that grows past 500
// lines loses its 24 oldest (501 becomes 477), so a long run never fills memory.
#include <QString>

class QListWidget;

namespace harlowen {

inline constexpr int kTrimmedListMaximum = 500;
inline constexpr int kTrimmedListCut = 24;

void AddTrimmedLine(QListWidget* list, const QString& line);

}  // namespace harlowen
