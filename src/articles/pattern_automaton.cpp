/*
 * Matches a text against every entry of the string manager, each entry read as a case-insensitive
 * ASCII wildcard pattern that may occur anywhere in the text. Build compiles the entries into one
 * NFA: a leading any-byte loop, then the entries alternated, then an accepting node. Match runs a
 * DFA built from it lazily: Step works out each missing transition by subset construction, and
 * FindOrAddState caches the state it reaches. Start-closure nodes are left out of every state set
 * and handled per byte by BaseFor. Passing the state or memory limits flushes the cache or
 * rebuilds everything.
 */
#include "articles/pattern_automaton.h"

#include <algorithm>
#include <cstring>

#include "articles/mem_alloc.h"

namespace harlowen {

namespace {

// Marks an empty successor slot, an empty fragment and a free slot of the state index.
constexpr uint32_t kNoNode = UINT32_MAX;

// Transition values: a state index, or one of these (the high bit marks the final ones).
constexpr uint32_t kFinal = 0x80000000u;
// Every final value has the high bit set, and so does kUnknown, so a single bit test in Match
// catches all of them at once.
constexpr uint32_t kDead = kFinal;
constexpr uint32_t kAccept = kFinal | 1u;
constexpr uint32_t kUnknown = UINT32_MAX;

// An epsilon node consumes nothing and only leads on; a literal takes its two case forms; an
// any-byte node takes every byte.
enum NodeKind : uint8_t { kEpsilon, kLiteral, kAnyByte };

constexpr uint8_t kCarriageReturn = 13;

// Only ASCII letters change case. For example, 'q' becomes 'Q', while bytes of 128 and above stay
// as they are.
uint8_t UpperAscii(uint8_t c) { return (c >= 'a' && c <= 'z') ? static_cast<uint8_t>(c - 32) : c; }
uint8_t LowerAscii(uint8_t c) { return (c >= 'A' && c <= 'Z') ? static_cast<uint8_t>(c + 32) : c; }

// Mixes the size and then each id in order. Sets are kept sorted, so equal sets hash the same.
uint64_t HashSet(const std::vector<uint32_t>& set) {
  uint64_t h = 0x9E3779B97F4A7C15ull ^ set.size();
  for (uint32_t id : set) {
    h ^= id;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 32;
  }
  return h;
}

}  // namespace

// One NFA node. Two successor slots are enough for the split and join nodes of Star and Alternate.
struct TReStringManager::Node {
  uint32_t successor[2];  // filled first slot first; kNoNode when empty
  uint8_t kind;
  uint8_t lower;  // the two case forms a literal takes
  uint8_t upper;

  bool Takes(uint8_t c) const { return kind == kAnyByte || (kind == kLiteral && (c == lower || c == upper)); }
};

TReStringManager::TReStringManager(size_t nodeSize, int hashBits, uint32_t flags, TStringFreeList* sharedPool)
    : TStringManager(nodeSize, hashBits, flags, sharedPool) {}

TReStringManager::~TReStringManager() = default;

// Drops the NFA so that the next Match rebuilds it from the current entries.
void TReStringManager::InvalidateOrder() {
  TStringManager::InvalidateOrder();
  FreeAutomaton();
}

// Prepare rebuilds when a match starts with more than this many states, and FindOrAddState flushes
// during a match at twice this. A limit of at least 1 keeps both tests meaningful.
void TReStringManager::SetStateLimit(int64_t states) {
  stateLimit_ = std::max<int64_t>(states, 1);
}

void TReStringManager::SetMemoryLimit(size_t bytes) { memoryLimit_ = bytes; }

TReStringManager::AutomatonStats TReStringManager::Stats() const {
  AutomatonStats stats;
  stats.nodes = static_cast<int64_t>(nodes_.size());
  stats.states = static_cast<int64_t>(states_.size());
  stats.builds = builds_;
  stats.flushes = flushes_;
  size_t base = 0;
  for (const BaseStep& step : baseSteps_) base += step.extras.capacity() * sizeof(uint32_t);
  for (const auto& list : baseByByte_) base += list.capacity() * sizeof(uint32_t);
  // Counts capacities rather than sizes, so reserved but unused space is included.
  stats.bytes = CacheBytes() + nodes_.capacity() * sizeof(Node) +
                (mark_.capacity() + stack_.capacity() + scratch_.capacity() + merged_.capacity()) * sizeof(uint32_t) +
                inBase_.capacity() + base;
  return stats;
}

// The NFA goes; the states built from it go at the next match, which rebuilds.
void TReStringManager::FreeAutomaton() {
  compiled_ = false;
  nodes_.clear();
}

void TReStringManager::DropStates() {
  states_.clear();
  setPool_.clear();
  transitions_.clear();
  stateIndex_.clear();
  // Step compares this counter before and after a lookup, to learn that the state it was stepping
  // from has gone.
  ++cacheGeneration_;
}

uint32_t TReStringManager::NewNode(uint8_t kind, uint8_t lower, uint8_t upper) {
  // Keeps every node index below kFinal, and so never equal to kNoNode.
  if (nodes_.size() >= kFinal) MemFatal("pattern automaton has too many nodes", nodes_.size());
  nodes_.push_back(Node{{kNoNode, kNoNode}, kind, lower, upper});
  return static_cast<uint32_t>(nodes_.size() - 1);
}

// The first call fills slot 0 and the second fills slot 1. The constructions below give no node
// more than two.
void TReStringManager::AddSuccessor(uint32_t node, uint32_t successor) {
  Node& n = nodes_[node];
  if (n.successor[0] == kNoNode) {
    n.successor[0] = successor;
  } else {
    n.successor[1] = successor;
  }
}

TReStringManager::Frag TReStringManager::Concat(Frag f, Frag g) {
  // An empty fragment yields the other one, so the first piece of a pattern needs no special
  // start.
  if (f.start == kNoNode) return g;
  if (g.start == kNoNode) return f;
  AddSuccessor(f.end, g.start);
  return {f.start, g.end};
}

// The split either enters f or skips to join, and join loops back to split. Join is the end of the
// result, so whatever follows is hung on join's second slot.
TReStringManager::Frag TReStringManager::Star(Frag f) {
  uint32_t split = NewNode(kEpsilon);
  uint32_t join = NewNode(kEpsilon);
  AddSuccessor(split, f.start);
  AddSuccessor(split, join);
  AddSuccessor(f.end, join);
  AddSuccessor(join, split);
  return {split, join};
}

// The split leads into either fragment, and both fragment ends lead to the shared join.
TReStringManager::Frag TReStringManager::Alternate(Frag f, Frag g) {
  if (f.start == kNoNode) return g;
  if (g.start == kNoNode) return f;
  uint32_t split = NewNode(kEpsilon);
  uint32_t join = NewNode(kEpsilon);
  AddSuccessor(split, f.start);
  AddSuccessor(split, g.start);
  AddSuccessor(f.end, join);
  AddSuccessor(g.end, join);
  return {split, join};
}

// A '*' is any run of bytes, a '?' is any one byte, a '\' makes the next byte literal, and any
// other byte is a literal in both cases. For example, "a\*" gives literal 'a' then literal '*'. An
// empty pattern gives the empty fragment, which Build leaves out.
TReStringManager::Frag TReStringManager::CompilePattern(std::string_view pattern) {
  Frag frag{kNoNode, kNoNode};
  for (size_t i = 0; i < pattern.size(); ++i) {
    auto c = static_cast<uint8_t>(pattern[i]);
    uint32_t node;
    if (c == '*') {
      // A run of stars means what one does.
      while (i + 1 < pattern.size() && pattern[i + 1] == '*') ++i;
      uint32_t any = NewNode(kAnyByte);
      frag = Concat(frag, Star({any, any}));
      continue;
    }
    if (c == '?') {
      node = NewNode(kAnyByte);
    } else {
      // A backslash at the very end has nothing to escape and stands for itself.
      if (c == '\\' && i + 1 < pattern.size()) c = static_cast<uint8_t>(pattern[++i]);
      node = NewNode(kLiteral, LowerAscii(c), UpperAscii(c));
    }
    frag = Concat(frag, {node, node});
  }
  return frag;
}

// The whole list: any bytes, then one of the entries, then the accepting node. Entries are
// joined as a balanced tree so that no path through the splits is longer than log2(entries).
void TReStringManager::Build() {
  FreeAutomaton();
  DropStates();
  ++builds_;
  compiled_ = true;
  empty_ = true;
  startAccepts_ = false;
  // The per-byte caches refer to nodes of the previous NFA, so they are emptied.
  for (BaseStep& step : baseSteps_) step = BaseStep{};
  for (auto& list : baseByByte_) list.clear();
  baseAny_.clear();

  std::vector<Frag> frags;
  for (StringNodeHeader* entry = GetFirst(); entry != nullptr; entry = entry->next) {
    Frag frag = CompilePattern(entry->text);
    if (frag.start != kNoNode) frags.push_back(frag);
  }
  // No entry compiled to anything: empty_ stays set, and Match answers 0 for every text.
  if (frags.empty()) {
    nodes_.clear();
    return;
  }
  // Pairs fragments on each pass. For example, 5 fragments become 3, then 2, then 1.
  while (frags.size() > 1) {
    size_t out = 0;
    for (size_t i = 0; i < frags.size(); i += 2) {
      frags[out++] = i + 1 < frags.size() ? Alternate(frags[i], frags[i + 1]) : frags[i];
    }
    frags.resize(out);
  }
  empty_ = false;
  uint32_t any = NewNode(kAnyByte);
  Frag lead = Star({any, any});
  acceptNode_ = NewNode(kEpsilon);
  // No loop follows the entries. Match accepts as soon as the accepting node is reached, so an
  // entry matches wherever it occurs.
  Frag whole = Concat(Concat(lead, frags.front()), {acceptNode_, acceptNode_});

  size_t count = nodes_.size();
  // mark_ records the stamp of the walk that last reached each node, so walks need not clear it.
  mark_.assign(count, 0);
  stamp_ = 0;
  stack_.clear();
  stack_.reserve(count);
  scratch_.clear();
  scratch_.reserve(std::min<size_t>(count, 4096));

  // The start closure. Every state holds it (the leading star re-enters it on every byte), so
  // states record only the nodes beyond it.
  inBase_.assign(count, 0);
  stack_.push_back(whole.start);
  inBase_[whole.start] = 1;
  while (!stack_.empty()) {
    uint32_t x = stack_.back();
    stack_.pop_back();
    // An entry such as "*" reaches the accepting node without consuming a byte, so every text
    // matches, even an empty one.
    if (x == acceptNode_) startAccepts_ = true;
    const Node& n = nodes_[x];
    if (n.kind == kAnyByte) {
      baseAny_.push_back(x);
      continue;
    }
    if (n.kind == kLiteral) {
      // Filed under both case bytes, so BaseFor finds a literal by the byte alone.
      baseByByte_[n.lower].push_back(x);
      if (n.upper != n.lower) baseByByte_[n.upper].push_back(x);
      continue;
    }
    for (uint32_t s : n.successor) {
      if (s != kNoNode && !inBase_[s]) {
        inBase_[s] = 1;
        stack_.push_back(s);
      }
    }
  }
}

void TReStringManager::NextStamp() {
  // When the stamp wraps to 0, the marks are cleared once, so stamps left from earlier walks
  // cannot pass for the new one.
  if (++stamp_ == 0) {
    std::fill(mark_.begin(), mark_.end(), 0);
    stamp_ = 1;
  }
}

// Walks the epsilon closure of the node's successors and appends every consuming node to scratch_.
// It skips nodes already stamped and start-closure nodes, which every state holds anyway. It
// returns false as soon as the accepting node is reached, leaving scratch_ part-filled.
bool TReStringManager::FollowSuccessors(uint32_t node) {
  stack_.clear();
  for (uint32_t s : nodes_[node].successor) {
    if (s != kNoNode && mark_[s] != stamp_ && !inBase_[s]) {
      mark_[s] = stamp_;
      stack_.push_back(s);
    }
  }
  while (!stack_.empty()) {
    uint32_t x = stack_.back();
    stack_.pop_back();
    if (x == acceptNode_) return false;
    const Node& n = nodes_[x];
    if (n.kind != kEpsilon) {
      scratch_.push_back(x);
      continue;
    }
    for (uint32_t s : n.successor) {
      if (s != kNoNode && mark_[s] != stamp_ && !inBase_[s]) {
        mark_[s] = stamp_;
        stack_.push_back(s);
      }
    }
  }
  return true;
}

// The part of the next state that comes from the start closure on byte c depends only on c, so it
// is computed once per byte.
const TReStringManager::BaseStep& TReStringManager::BaseFor(uint8_t c) {
  BaseStep& step = baseSteps_[c];
  if (step.computed) return step;
  NextStamp();
  scratch_.clear();
  bool accepts = false;
  for (const std::vector<uint32_t>* list : {&baseAny_, &baseByByte_[c]}) {
    for (uint32_t n : *list) {
      if (!FollowSuccessors(n)) accepts = true;
    }
  }
  step.computed = true;
  step.accepts = accepts;
  // The extras are kept only when the byte does not accept, since an accepting byte ends the match
  // anyway.
  if (!accepts) {
    std::sort(scratch_.begin(), scratch_.end());
    step.extras = scratch_;
  }
  return step;
}

size_t TReStringManager::CacheBytes() const {
  return (transitions_.size() + setPool_.size() + stateIndex_.size()) * sizeof(uint32_t) +
         states_.size() * sizeof(State);
}

// Uses linear probing over a power-of-two table. A hit needs an equal hash, an equal size and
// equal sorted members.
uint32_t TReStringManager::FindOrAddState(const std::vector<uint32_t>& set) {
  uint64_t hash = HashSet(set);
  size_t mask = stateIndex_.size() - 1;
  if (!stateIndex_.empty()) {
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
      uint32_t index = stateIndex_[i];
      if (index == kNoNode) break;
      const State& st = states_[index];
      if (st.hash == hash && st.setSize == set.size() &&
          std::equal(set.begin(), set.end(), setPool_.begin() + st.setBegin)) {
        return index;
      }
    }
  }
  // A text that outgrows the cache on its own: start the cache afresh (the start state first,
  // so that it keeps index 0) and carry on.
  size_t incoming = (256 + set.size() + 2) * sizeof(uint32_t) + sizeof(State);
  if (!states_.empty() &&
      (static_cast<int64_t>(states_.size()) >= 2 * stateLimit_ || CacheBytes() + incoming > memoryLimit_)) {
    DropStates();
    ++flushes_;
    // The start state is re-added first so it keeps index 0, which Match starts from.
    if (!set.empty()) AddState({}, HashSet({}));
  }
  return AddState(set, hash);
}

uint32_t TReStringManager::AddState(const std::vector<uint32_t>& set, uint64_t hash) {
  if (setPool_.size() + set.size() >= kFinal) MemFatal("pattern automaton state sets too large", setPool_.size());
  auto index = static_cast<uint32_t>(states_.size());
  states_.push_back(State{hash, static_cast<uint32_t>(setPool_.size()), static_cast<uint32_t>(set.size())});
  setPool_.insert(setPool_.end(), set.begin(), set.end());
  size_t row = transitions_.size();
  // A new row starts with every byte unknown, so Step fills it one byte at a time as texts need
  // it.
  transitions_.resize(row + 256, kUnknown);
  transitions_[row] = kDead;                    // the end of the text
  transitions_[row + kCarriageReturn] = index;  // carriage returns are skipped

  // Keeps the index at most half full, so every probe finds a free slot. A grown table is refilled
  // from the stored hashes.
  if (states_.size() * 2 > stateIndex_.size()) {
    std::vector<uint32_t> grown(std::max<size_t>(64, stateIndex_.size() * 2), kNoNode);
    size_t mask = grown.size() - 1;
    for (uint32_t i = 0; i < states_.size(); ++i) {
      size_t at = states_[i].hash & mask;
      while (grown[at] != kNoNode) at = (at + 1) & mask;
      grown[at] = i;
    }
    stateIndex_.swap(grown);
  } else {
    size_t mask = stateIndex_.size() - 1;
    size_t at = hash & mask;
    while (stateIndex_[at] != kNoNode) at = (at + 1) & mask;
    stateIndex_[at] = index;
  }
  return index;
}

uint32_t TReStringManager::Step(uint32_t state, uint8_t c) {
  const BaseStep& base = BaseFor(c);
  uint32_t result;
  if (base.accepts) {
    result = kAccept;
  } else {
    NextStamp();
    scratch_.assign(base.extras.begin(), base.extras.end());
    // The base extras are stamped first, so the closures from the state's own nodes do not add
    // them again. The resulting set holds each node once.
    for (uint32_t n : scratch_) mark_[n] = stamp_;
    const State& st = states_[state];
    bool accepts = false;
    for (uint32_t i = 0; i < st.setSize && !accepts; ++i) {
      uint32_t n = setPool_[st.setBegin + i];
      if (nodes_[n].Takes(c) && !FollowSuccessors(n)) accepts = true;
    }
    if (accepts) {
      result = kAccept;
    } else {
      // The base part is sorted already and the closure adds nodes mostly in ascending order
      // (a pattern's nodes are made one after the other): sort the new part, then merge.
      auto tail = scratch_.begin() + static_cast<std::ptrdiff_t>(base.extras.size());
      if (!std::is_sorted(tail, scratch_.end())) std::sort(tail, scratch_.end());
      merged_.resize(scratch_.size());
      // The sorted, duplicate-free set is the canonical key that FindOrAddState hashes and
      // compares.
      std::merge(scratch_.begin(), tail, tail, scratch_.end(), merged_.begin());
      scratch_.swap(merged_);
      uint64_t generation = cacheGeneration_;
      result = FindOrAddState(scratch_);
      // The cache was emptied: `state` is gone, nothing to record.
      if (generation != cacheGeneration_) return result;
    }
  }
  // Each row is 256 wide, so the state index shifted left by 8 and ORed with the byte is the slot.
  // For example, state 2 and byte 'a' give slot 609.
  transitions_[(size_t{state} << 8) | c] = result;
  return result;
}

bool TReStringManager::Prepare() {
  // A cache that grew past its limits during earlier matches is rebuilt here, before this match
  // starts.
  if (!compiled_ || static_cast<int64_t>(states_.size()) > stateLimit_ || CacheBytes() > memoryLimit_) Build();
  if (empty_) return false;
  // The start state is only needed when the start closure does not already accept.
  if (states_.empty() && !startAccepts_) FindOrAddState({});
  return true;
}

int TReStringManager::Match(const char* text) {
  if (text == nullptr) return 0;
  return Match(std::string_view(text));
}

int TReStringManager::Match(std::string_view text) {
  // The whole match runs under the lock, because Step and Prepare change caches that every match
  // shares.
  Lock();
  int answer = 0;
  if (Prepare()) {
    if (startAccepts_) {
      answer = 1;
    } else {
      uint32_t state = 0;  // the state of the empty set is the start state
      const auto* p = reinterpret_cast<const uint8_t*>(text.data());
      const uint8_t* end = p + text.size();
      const uint32_t* table = transitions_.data();
      for (; p != end; ++p) {
        uint32_t next = table[(size_t{state} << 8) | *p];
        if (next & kFinal) {
          if (next == kUnknown) {
            next = Step(state, *p);
            // Step may have grown transitions_, so the cached pointer is taken again.
            table = transitions_.data();
          }
          if (next & kFinal) {
            // A final value here is either accept, or dead from a NUL byte, which ends the match
            // without success.
            answer = next == kAccept ? 1 : 0;
            break;
          }
        }
        state = next;
      }
      // The terminating zero settles nothing more: a match is accepted as soon as it completes.
    }
  }
  Unlock();
  return answer;
}

}  // namespace harlowen
