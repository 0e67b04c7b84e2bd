#pragma once
// TStringManager: the program's general keyed container. One node per distinct text, with a
// reference count and a block of user data (derive the node struct from StringNodeHeader and
// pass its size). TThreadSafeStringManager adds a recursive lock per table.
#include <cstdint>
#include <mutex>
#include <string_view>

#include "articles/string_table.h"

namespace harlowen {

class TStringManager : public TStringTable<StringNodeHeader> {
 public:
  TStringManager(size_t nodeSize, int hashBits, uint32_t flags, TStringFreeList* sharedPool = nullptr);

  // The node of an equal text with its reference count raised, or a new node (count 1).
  // Null for a null text. A text is taken up to its first NUL.
  StringNodeHeader* Add(const char* text);
  StringNodeHeader* Add(std::string_view text);
  // Add() for many texts (none null) at once: faster on large tables.
  void AddMany(const std::string_view* texts, size_t count, StringNodeHeader** nodes) { AddTexts(texts, count, nodes); }
  // The same, with created[i] saying whether nodes[i] was made for texts[i].
  void AddMany(const std::string_view* texts, size_t count, StringNodeHeader** nodes, bool* created) {
    AddTexts(texts, count, nodes, created);
  }
  // The same with hashes[i] = HashText(texts[i]), taken ahead.
  void AddMany(const std::string_view* texts, const uint32_t* hashes, size_t count, StringNodeHeader** nodes) {
    AddTexts(texts, count, nodes, nullptr, hashes);
  }
  // The node of an equal text with its reference count raised, or null.
  StringNodeHeader* Find(const char* text);
  StringNodeHeader* Find(std::string_view text);
  // Find() != null (so it counts a reference too).
  bool Contains(const char* text);
  bool Contains(std::string_view text);
  // Removes the node of an equal text whatever its reference count. The text is freed only
  // when `freeText` is set and the table made the copy. Answers whether a node went.
  bool Remove(const char* text, bool freeText);
  bool Remove(std::string_view text, bool freeText);
  // Remove() for a node of this table (found by its stored hash, without reading its text).
  bool RemoveNode(StringNodeHeader* node, bool freeText) { return RemoveNodeOf(node, freeText); }
  void RemoveNodes(StringNodeHeader* const* nodes, size_t count, bool freeText) {
    RemoveNodesOf(nodes, count, freeText);
  }

  // New nodes then take the parent's text (adding it there first) instead of a copy of their
  // own. Only while this table is empty; false otherwise.
  bool SetParent(TStringManager* parent) { return SetParentTable(parent); }
};

// A table used from several threads. The lock is recursive: users take Lock()/Unlock()
// around a sequence of operations, which take it again.
class TThreadSafeStringManager : public TStringManager {
 public:
  using TStringManager::TStringManager;
  ~TThreadSafeStringManager() override;
  void Lock() override { mutex_.lock(); }
  void Unlock() override { mutex_.unlock(); }

 private:
  std::recursive_mutex mutex_;
};

// Answers whether a's text sorts before b's (unsigned bytes).
inline bool CompareNodeText(const StringNodeHeader* a, const StringNodeHeader* b, void* context = nullptr) {
  return TStringManager::CompareNodeText(a, b, context);
}

}  // namespace harlowen
