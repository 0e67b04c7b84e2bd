#include "articles/intern.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "articles/hash_table.h"
#include "articles/string_table.h"

namespace harlowen {

namespace intern_arena {
char* base = nullptr;
size_t bytes = 0;
}  // namespace intern_arena

namespace {

constexpr char kNullStorage[] = "Null";
constexpr std::string_view kNull(kNullStorage, 4);
// The arena is committed in steps of this, as texts fill it.
constexpr size_t kCommitStep = size_t{1} << 20;

// One text of the table: its offset in the arena (0: the slot is empty) and its hash.
struct Slot {
  uint32_t offset;
  uint32_t hash;
};

// The texts end to end in one reserved stretch of address space, so that a text is named by
// its 32-bit offset as well as by its address; slots in an open-addressed table find them.
struct Globstr {
  std::mutex tableLock;
  std::mutex syncMutex;
  size_t used = 1;  // offset 0 names no text
  size_t committed = 0;
  std::vector<Slot> slots = std::vector<Slot>(1024);
  int64_t count = 0;
  int64_t bytes = 0;
  std::vector<char*> freeBlocks;  // InternBlockGive's, taken again first
};

// Never destroyed: interned pointers stay valid until the process ends, even for threads
// still running while static objects go.
Globstr* globstr = nullptr;
std::once_flag globstrOnce;

size_t Home(uint32_t hash, size_t mask) {
  return static_cast<size_t>((uint64_t{hash} * 0x9E3779B97F4A7C15ull) >> 32) & mask;
}

// Room for `size` more bytes of text in the arena.
void Commit(Globstr& state, size_t size) {
  using intern_arena::base;
  using intern_arena::bytes;
  if (size > bytes - state.used) throw std::bad_alloc();
  size_t need = state.used + size;
  if (need <= state.committed) return;
  size_t upto = std::min(bytes, (need + kCommitStep - 1) / kCommitStep * kCommitStep);
  if (mprotect(base + state.committed, upto - state.committed, PROT_READ | PROT_WRITE) != 0) throw std::bad_alloc();
  state.committed = upto;
}

void Grow(Globstr& state) {
  std::vector<Slot> old(state.slots.size() * 2);
  old.swap(state.slots);
  size_t mask = state.slots.size() - 1;
  for (const Slot& slot : old) {
    if (slot.offset == 0) continue;
    size_t at = Home(slot.hash, mask);
    while (state.slots[at].offset != 0) at = (at + 1) & mask;
    state.slots[at] = slot;
  }
}

// Slots for `more` texts beyond those held, taken before they are added.
void RoomFor(Globstr& state, size_t more) {
  while ((static_cast<size_t>(state.count) + more) * 4 > state.slots.size() * 3) Grow(state);
}

// Find-or-add under the table's lock; `text` is cut already.
const char* AddLocked(Globstr& state, std::string_view text, uint32_t hash) {
  char* base = intern_arena::base;
  size_t mask = state.slots.size() - 1;
  size_t at = Home(hash, mask);
  for (;; at = (at + 1) & mask) {
    const Slot& slot = state.slots[at];
    if (slot.offset == 0) break;
    if (slot.hash == hash) {
      const char* stored = base + slot.offset;
      if (std::memcmp(stored, text.data(), text.size()) == 0 && stored[text.size()] == '\0') {
        return text == kNull ? kNullStorage : stored;
      }
    }
  }
  Commit(state, text.size() + 1);
  char* stored = base + state.used;
  std::memcpy(stored, text.data(), text.size());
  stored[text.size()] = '\0';
  state.slots[at] = {static_cast<uint32_t>(state.used), hash};
  state.used += text.size() + 1;
  ++state.count;
  state.bytes += static_cast<int64_t>(text.size());
  if (static_cast<size_t>(state.count) * 4 > state.slots.size() * 3) Grow(state);
  return text == kNull ? kNullStorage : stored;
}

Globstr& State() {
  std::call_once(globstrOnce, [] {
    // The last byte of 4 GiB is left out: UINT32_MAX names NullText.
    for (size_t size = (size_t{1} << 32) - 1; size >= kCommitStep; size /= 4) {
      void* reserved = mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
      if (reserved == MAP_FAILED) continue;
      intern_arena::base = static_cast<char*>(reserved);
      intern_arena::bytes = size;
      break;
    }
    if (intern_arena::base == nullptr) throw std::bad_alloc();
    globstr = new Globstr;
    AddLocked(*globstr, kNull, QuickHash(kNull));
  });
  return *globstr;
}

}  // namespace

const char* const NullText = kNullStorage;

void GlobstrInit() { State(); }

const char* InternString(std::string_view text) {
  Globstr& state = State();
  text = CutAtNul(text);
  uint32_t hash = QuickHash(text);
  std::lock_guard<std::mutex> hold(state.tableLock);
  return AddLocked(state, text, hash);
}

void InternStrings(const std::string_view* texts, size_t count, const char** out) {
  Globstr& state = State();
  std::vector<std::string_view> cut(count);
  std::vector<uint32_t> hashes(count);
  for (size_t i = 0; i < count; ++i) {
    cut[i] = CutAtNul(texts[i]);
    hashes[i] = QuickHash(cut[i]);
  }
  std::lock_guard<std::mutex> hold(state.tableLock);
  // Room for all of them first, so that the slots fetched ahead stay where they are.
  RoomFor(state, count);
  constexpr size_t kAhead = 8;
  char* base = intern_arena::base;
  for (size_t i = 0; i < count; ++i) {
    if (i + kAhead < count) __builtin_prefetch(&state.slots[Home(hashes[i + kAhead], state.slots.size() - 1)]);
    if (i + kAhead / 2 < count) {
      const Slot& slot = state.slots[Home(hashes[i + kAhead / 2], state.slots.size() - 1)];
      if (slot.offset != 0) __builtin_prefetch(base + slot.offset);
    }
    out[i] = AddLocked(state, cut[i], hashes[i]);
  }
}

void InternReserve(int64_t more) {
  Globstr& state = State();
  std::lock_guard<std::mutex> hold(state.tableLock);
  if (more > 0) RoomFor(state, static_cast<size_t>(more));
}

char* InternBlockTake() {
  Globstr& state = State();
  std::lock_guard<std::mutex> hold(state.tableLock);
  if (!state.freeBlocks.empty()) {
    char* block = state.freeBlocks.back();
    state.freeBlocks.pop_back();
    return block;
  }
  // Page-aligned, so that a block given back can hand its pages to the system.
  constexpr size_t kPage = 4096;
  size_t start = (state.used + kPage - 1) / kPage * kPage;
  Commit(state, start - state.used + intern_arena::kBlockBytes);
  state.used = start + intern_arena::kBlockBytes;
  return intern_arena::base + start;
}

void InternBlockGive(char* block) {
  if (block == nullptr) return;
  Globstr& state = State();
  // Its pages read as zeros when used again; failing that, they are only kept.
  madvise(block, intern_arena::kBlockBytes, MADV_DONTNEED);
  std::lock_guard<std::mutex> hold(state.tableLock);
  state.freeBlocks.push_back(block);
}

const char* InternString(const char* text) {
  if (text == nullptr) return NullText;
  return InternString(std::string_view(text));
}

void GlobstrSync() {
  Globstr& state = State();
  std::lock_guard<std::mutex> hold(state.syncMutex);
}

std::string GlobstrStats() {
  Globstr& state = State();
  std::lock_guard<std::mutex> hold(state.tableLock);
  size_t mask = state.slots.size() - 1;
  int64_t longest = 0;
  int64_t depthSum = 0;
  for (size_t at = 0; at <= mask; ++at) {
    const Slot& slot = state.slots[at];
    if (slot.offset == 0) continue;
    auto depth = static_cast<int64_t>(((at - Home(slot.hash, mask)) & mask) + 1);
    longest = std::max(longest, depth);
    depthSum += depth;
  }
  char line[256];
  std::snprintf(line, sizeof line, "T=%lld DM=%lld DA=%lld BA=%lld BF=0 ES=%lld BLA=%lld\n",
                static_cast<long long>(state.count), static_cast<long long>(longest),
                static_cast<long long>(state.count == 0 ? 0 : depthSum / state.count),
                static_cast<long long>(state.bytes), static_cast<long long>(sizeof(Slot)),
                static_cast<long long>(state.slots.size()));
  return line;
}

}  // namespace harlowen
