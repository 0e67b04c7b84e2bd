#pragma once
// TSmallStringManager: the lean sibling of TStringManager for tables of very many nodes. A
// three-word node header, no reference counts, and no Find or Remove: a table only grows until
// it is emptied whole.
#include <cstdint>
#include <string_view>

#include "articles/string_table.h"

namespace harlowen {

class TSmallStringManager : public TStringTable<SmallStringNodeHeader> {
 public:
  TSmallStringManager(size_t nodeSize, int hashBits, uint32_t flags, TSmallStringFreeList* sharedPool = nullptr);

  // The node of an equal text, or a new one; null for a null text. A text is taken up to its
  // first NUL.
  SmallStringNodeHeader* Add(const char* text);
  SmallStringNodeHeader* Add(std::string_view text);
  // Add() for many texts (none null) at once: faster on large tables.
  void AddMany(const std::string_view* texts, size_t count, SmallStringNodeHeader** nodes) { AddTexts(texts, count, nodes); }

  // See TStringManager::SetParent.
  bool SetParent(TSmallStringManager* parent) { return SetParentTable(parent); }
};

inline bool CompareNodeText(const SmallStringNodeHeader* a, const SmallStringNodeHeader* b,
                            void* context = nullptr) {
  return TSmallStringManager::CompareNodeText(a, b, context);
}

}  // namespace harlowen
