/*
 * Forwards construction and adding to the TStringTable base; a null C string is refused here and
 * yields null before it reaches AddText.
 */
#include "articles/small_string_manager.h"

namespace harlowen {

TSmallStringManager::TSmallStringManager(size_t nodeSize, int hashBits, uint32_t flags,
                                         TSmallStringFreeList* sharedPool)
    : TStringTable<SmallStringNodeHeader>(nodeSize, hashBits, flags, sharedPool) {}

SmallStringNodeHeader* TSmallStringManager::Add(const char* text) {
  return text == nullptr ? nullptr : AddText(text);
}

SmallStringNodeHeader* TSmallStringManager::Add(std::string_view text) { return AddText(text); }

}  // namespace harlowen
