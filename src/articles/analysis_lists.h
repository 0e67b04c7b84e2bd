#pragma once
// Flat storage for the header analysis's index: many sorted lists of 32-bit ids sharing one
// array and found by key through an open-addressing table, and a table's own store of base
// names. No allocation per list or per text, so a million headers cost a few bytes each.
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "articles/intern.h"

namespace harlowen {

// Lists of ids, each a stretch of one shared array. A list that outgrows its stretch moves to
// the end with room to double; the array is packed again once moves left a quarter of it
// unused. Lists are never empty, so a list's key can be read from its first id.
class IdLists {
 public:
  static constexpr uint32_t kNoList = UINT32_MAX;

  // Room for `lists` lists holding `ids` ids in all, taken before the first NewList.
  void Reserve(size_t lists, size_t ids);
  // A new list of `count` ids (at least 1), to be filled through the answer; its number in `list`.
  uint32_t* NewList(size_t count, uint32_t& list);
  uint32_t Size(uint32_t list) const { return size_[list] & ~kRoom; }
  uint32_t* Data(uint32_t list) { return items_.data() + start_[list]; }
  const uint32_t* Data(uint32_t list) const { return items_.data() + start_[list]; }
  // Lengthens the list by `more` ids, unset at its end; the list may move (answers its ids).
  uint32_t* Grow(uint32_t list, size_t more);
  // Adds `count` to every stored id from `first` on.
  void MoveUp(uint32_t first, uint32_t count);
  // Every stored id through `map`; `map` must keep the order of ids.
  template <class Map>
  void Renumber(Map map) {
    for (uint32_t& id : items_) id = map(id);
  }

  // The list whose key `matches` (called with list numbers) among those entered with `hash`.
  template <class Matches>
  uint32_t Find(uint32_t hash, Matches matches) const {
    if (slots_.empty()) return kNoList;
    const size_t mask = slots_.size() - 1;
    for (size_t s = hash & mask;; s = (s + 1) & mask) {
      if (slots_[s] == 0) return kNoList;
      if (matches(slots_[s] - 1)) return slots_[s] - 1;
    }
  }
  // Enters `list` under `hash`; `hashOf(list)` gives the hash of any list entered before, for
  // when the table grows.
  template <class HashOf>
  void Enter(uint32_t list, uint32_t hash, HashOf hashOf) {
    if ((entered_ + 1) * 5 > slots_.size() * 3) {
      std::vector<uint32_t> old;
      old.swap(slots_);
      slots_.assign(std::max<size_t>(16, old.size() * 2), 0);
      for (uint32_t slot : old) {
        if (slot != 0) Place(slot - 1, hashOf(slot - 1));
      }
    }
    Place(list, hash);
    ++entered_;
  }

 private:
  static constexpr uint32_t kRoom = 0x80000000u;  // in size_: the stretch holds std::bit_ceil(size)

  uint32_t Capacity(uint32_t list) const {
    const uint32_t size = Size(list);
    return (size_[list] & kRoom) != 0 ? std::bit_ceil(size) : size;
  }
  void Place(uint32_t list, uint32_t hash);
  void Extend(size_t more);
  void Pack();

  std::vector<uint32_t> items_;
  std::vector<uint32_t> start_;
  std::vector<uint32_t> size_;
  std::vector<uint32_t> slots_;  // list + 1; 0 is free
  size_t entered_ = 0;
  size_t unused_ = 0;  // ids in stretches left behind by moves
};

// The base names of one header table: each text once, in blocks that never move (headers
// point into them), taken from the intern arena so that a header's 32-bit InternedText names
// them, yet apart from the global table: they go back when the store goes. Texts are taken as
// they are given (the caller lowers their case).
class BaseNameStore {
 public:
  BaseNameStore() = default;
  BaseNameStore(BaseNameStore&&) noexcept = default;
  BaseNameStore& operator=(BaseNameStore&&) noexcept = default;

  // The stored copy of `text`, terminated; equal texts give one pointer. At most 4095 bytes.
  const char* Intern(std::string_view text);
  // Whether `text` points into this store.
  bool Holds(const char* text) const;
  size_t Count() const { return count_; }

 private:
  static constexpr int kBlockBits = 20;
  static constexpr size_t kBlockSize = size_t{1} << kBlockBits;
  static_assert(kBlockSize == intern_arena::kBlockBytes);
  struct GiveBlock {
    void operator()(char* block) const { InternBlockGive(block); }
  };

  const char* At(uint32_t ref) const {
    return blocks_[ref >> kBlockBits].get() + (ref & (kBlockSize - 1));
  }

  std::vector<std::unique_ptr<char, GiveBlock>> blocks_;
  size_t used_ = kBlockSize;     // bytes taken in the last block
  std::vector<uint32_t> slots_;  // ref + 1 (block << kBlockBits | offset); 0 is free
  size_t count_ = 0;
};

}  // namespace harlowen
