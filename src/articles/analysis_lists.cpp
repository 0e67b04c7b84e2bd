/*
 * Implements the flat id lists and the base-name store. IdLists keeps each list as a stretch of
 * items_ found through start_ and size_. The top bit of size_, kRoom, marks a stretch rounded up
 * to a power of two. Grow either lengthens a list in place, extends the last stretch, or copies
 * the list to the end and counts the stretch it left in unused_; Pack rebuilds the array once that
 * waste grows. BaseNameStore copies each text once into arena blocks and finds it again through a
 * linear-probing table of block-and-offset refs.
 */
#include "articles/analysis_lists.h"

#include <cstring>

#include "articles/hash_table.h"
#include "articles/mem_alloc.h"

namespace harlowen {

void IdLists::Reserve(size_t lists, size_t ids) {
  // An eighth more, so the next few batches of new headers move nothing.
  items_.reserve(ids + ids / 8);
  start_.reserve(lists);
  size_.reserve(lists);
  // A power-of-two table of at least 16 slots, sized so that `lists` entries fill at most 60%, the
  // load at which Enter grows it: 100 lists give 100*5/3+1 = 167, rounded up to 256.
  slots_.assign(std::bit_ceil(std::max<size_t>(16, lists * 5 / 3 + 1)), 0);
}

uint32_t* IdLists::NewList(size_t count, uint32_t& list) {
  // Counts must stay below kRoom so the flag bit stays free, and offsets and list numbers must fit
  // in 32 bits without reaching kNoList.
  if (count == 0 || count >= kRoom || items_.size() + count >= UINT32_MAX || start_.size() + 1 >= UINT32_MAX) {
    MemFatal("analysis index too large", count);
  }
  Extend(count);
  // A list's number is its index in start_ and size_; a new list's stretch holds exactly `count`,
  // so kRoom is left clear.
  list = static_cast<uint32_t>(start_.size());
  start_.push_back(static_cast<uint32_t>(items_.size()));
  size_.push_back(static_cast<uint32_t>(count));
  items_.resize(items_.size() + count);
  return Data(list);
}

uint32_t* IdLists::Grow(uint32_t list, size_t more) {
  const uint32_t size = Size(list);
  const uint32_t capacity = Capacity(list);
  if (size + more >= kRoom || items_.size() + more >= UINT32_MAX) MemFatal("analysis index too large", more);
  const auto wanted = static_cast<uint32_t>(size + more);
  // Within the stretch already held, only the size changes and the kRoom bit is kept as it was.
  if (wanted <= capacity) {
    size_[list] = wanted | (size_[list] & kRoom);
    return Data(list);
  }
  // A size-5 list with no room that grows by 1 wants 6 and gets a stretch of 8.
  const uint32_t room = std::bit_ceil(wanted);
  if (start_[list] + capacity == items_.size()) {
    // The last stretch grows where it is.
    Extend(room - capacity);
    items_.resize(start_[list] + room);
  } else {
    // Packs first when the stretch about to be abandoned would leave more than a quarter of the
    // array unused.
    if ((unused_ + capacity) * 4 > items_.size()) Pack();
    const uint32_t from = start_[list];
    const uint32_t left = Capacity(list);  // packing may have taken the room
    Extend(room);
    const auto to = static_cast<uint32_t>(items_.size());
    items_.resize(items_.size() + room);
    std::memcpy(items_.data() + to, items_.data() + from, size * sizeof(uint32_t));
    start_[list] = to;
    // The old stretch is counted as waste for the next packing decision.
    unused_ += left;
  }
  // Both branches give a stretch of bit_ceil(wanted), so the flag is set.
  size_[list] = wanted | kRoom;
  return Data(list);
}

void IdLists::MoveUp(uint32_t first, uint32_t count) {
  uint32_t* ids = items_.data();
  const size_t size = items_.size();
  // With first 10 and count 3, an id of 9 stays 9 and an id of 10 becomes 13.
  for (size_t i = 0; i < size; ++i) ids[i] += ids[i] >= first ? count : 0;
}

// Grows the array's allocation by an eighth at a time: doubling would leave up to half of a
// large index unused.
void IdLists::Extend(size_t more) {
  // Nothing is done while the current allocation already fits.
  if (items_.size() + more <= items_.capacity()) return;
  // At 800 ids, asking for 10 more reserves room for 900.
  items_.reserve(items_.size() + std::max(more, items_.size() / 8));
}

void IdLists::Pack() {
  // Live ids are counted first so the new array is allocated once.
  size_t total = 0;
  for (uint32_t list = 0; list < start_.size(); ++list) total += Size(list);
  std::vector<uint32_t> packed;
  packed.reserve(total + total / 8);
  for (uint32_t list = 0; list < start_.size(); ++list) {
    const uint32_t* data = Data(list);
    start_[list] = static_cast<uint32_t>(packed.size());
    packed.insert(packed.end(), data, data + Size(list));
    // Each list now holds exactly its size, so its room flag is cleared.
    size_[list] &= ~kRoom;
  }
  items_.swap(packed);
  unused_ = 0;
}

// Linear probing. It relies on the caller keeping the table below full, and it stores list + 1 so
// that 0 can mark a free slot.
void IdLists::Place(uint32_t list, uint32_t hash) {
  const size_t mask = slots_.size() - 1;
  size_t s = hash & mask;
  while (slots_[s] != 0) s = (s + 1) & mask;
  slots_[s] = list + 1;
}

const char* BaseNameStore::Intern(std::string_view text) {
  if (text.size() >= 4096) MemFatal("base name too long", text.size());
  const uint32_t hash = QuickHash(text);
  if (!slots_.empty()) {
    const size_t mask = slots_.size() - 1;
    // Probes until a free slot. The terminator check stops "ab" from matching a stored "abc".
    for (size_t s = hash & mask; slots_[s] != 0; s = (s + 1) & mask) {
      const char* stored = At(slots_[s] - 1);
      if (std::strncmp(stored, text.data(), text.size()) == 0 && stored[text.size()] == '\0') return stored;
    }
  }
  // Grows the table at 60% load (64 slots at least) and re-places every ref by rehashing its
  // stored text.
  if ((count_ + 1) * 5 > slots_.size() * 3) {
    std::vector<uint32_t> old;
    old.swap(slots_);
    slots_.assign(std::max<size_t>(64, old.size() * 2), 0);
    const size_t mask = slots_.size() - 1;
    for (uint32_t slot : old) {
      if (slot == 0) continue;
      size_t s = QuickHash(At(slot - 1)) & mask;
      while (slots_[s] != 0) s = (s + 1) & mask;
      slots_[s] = slot;
    }
  }
  // used_ starts at kBlockSize, so the first text always takes a fresh block.
  if (used_ + text.size() + 1 > kBlockSize) {
    // The block index must fit in the ref's top bits. Stopping one block short keeps ref + 1 from
    // wrapping to 0, the free mark.
    if (blocks_.size() >= (size_t{1} << (32 - kBlockBits)) - 1) MemFatal("too many base names", count_);
    blocks_.emplace_back(InternBlockTake());
    used_ = 0;
  }
  // Text at offset 100 of the second block gives 1 << 20 | 100 = 1048676.
  const auto ref = static_cast<uint32_t>(((blocks_.size() - 1) << kBlockBits) | used_);
  char* copy = blocks_.back().get() + used_;
  std::memcpy(copy, text.data(), text.size());
  copy[text.size()] = '\0';
  used_ += text.size() + 1;
  const size_t mask = slots_.size() - 1;
  size_t s = hash & mask;
  while (slots_[s] != 0) s = (s + 1) & mask;
  slots_[s] = ref + 1;
  ++count_;
  return copy;
}

bool BaseNameStore::Holds(const char* text) const {
  // Compared as integers: the blocks are separate stretches of the arena.
  const auto at = reinterpret_cast<uintptr_t>(text);
  for (const auto& block : blocks_) {
    const auto start = reinterpret_cast<uintptr_t>(block.get());
    if (at >= start && at < start + kBlockSize) return true;
  }
  return false;
}

}  // namespace harlowen
