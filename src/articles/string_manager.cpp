/*
 * Forwards TStringManager's adds, finds and removals to the TStringTable machinery. A null C
 * string gives null or false before any lookup or lock. The string_view forms pass straight
 * through, and the table cuts each key at its first NUL.
 */
#include "articles/string_manager.h"

namespace harlowen {

TStringManager::TStringManager(size_t nodeSize, int hashBits, uint32_t flags, TStringFreeList* sharedPool)
    : TStringTable<StringNodeHeader>(nodeSize, hashBits, flags, sharedPool) {}

StringNodeHeader* TStringManager::Add(const char* text) {
  return text == nullptr ? nullptr : AddText(text);
}

StringNodeHeader* TStringManager::Add(std::string_view text) { return AddText(text); }

StringNodeHeader* TStringManager::Find(const char* text) {
  return text == nullptr ? nullptr : FindText(text);
}

StringNodeHeader* TStringManager::Find(std::string_view text) { return FindText(text); }

bool TStringManager::Contains(const char* text) { return Find(text) != nullptr; }

bool TStringManager::Contains(std::string_view text) { return Find(text) != nullptr; }

// A null text never reaches RemoveText, so no lock is taken and the iteration order is left as it
// was.
bool TStringManager::Remove(const char* text, bool freeText) {
  return text != nullptr && RemoveText(text, freeText);
}

bool TStringManager::Remove(std::string_view text, bool freeText) { return RemoveText(text, freeText); }

// Empties the table while the lock is still ours to take.
TThreadSafeStringManager::~TThreadSafeStringManager() { Clear(); }

}  // namespace harlowen
