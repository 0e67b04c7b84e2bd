#pragma once
// TReStringManager: a string list whose entries are wildcard patterns, asked one question
// fast: does a text contain a match of any entry?
//
// Entry syntax: "*" any run of bytes (also none), "?" exactly one byte, "\" makes the next
// byte literal (a "\" at the very end stands for itself); every other byte stands for itself,
// ASCII letters in either case. An entry matches anywhere inside the text; an empty entry
// never matches. Carriage returns in the text are skipped.
//
// All entries are compiled together into one NFA (on the first match after a change); texts
// run through a DFA whose states are made lazily by subset construction and cached, so a warm
// text costs one table step per byte. The cache is bounded: past the state limit or the memory
// limit the next match rebuilds everything, and a single text that outgrows the bounds on its
// own empties the cache and carries on.
//
// No lock of its own: a match changes the list (it builds states), so every use, matching
// included, must be serialised by the owner (the filter engine's mutex).
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "articles/string_manager.h"

namespace harlowen {

class TReStringManager : public TStringManager {
 public:
  TReStringManager(size_t nodeSize = sizeof(StringNodeHeader), int hashBits = 10, uint32_t flags = 0,
                   TStringFreeList* sharedPool = nullptr);
  ~TReStringManager() override;

  // Every change of the entries drops the compiled automaton.
  void InvalidateOrder() override;

  // 1 when some entry matches somewhere in the text, else 0. The text ends at its first NUL.
  int Match(const char* text);
  int Match(std::string_view text);

  // Bounds of the state cache (defaults: 4096 states, 32 MiB).
  void SetStateLimit(int64_t states);
  void SetMemoryLimit(size_t bytes);

  struct AutomatonStats {
    int64_t nodes = 0;     // NFA nodes of the current automaton
    int64_t states = 0;    // cached DFA states
    int64_t builds = 0;    // NFA compilations, first one included
    int64_t flushes = 0;   // cache emptied in the middle of one text
    size_t bytes = 0;      // memory held by the automaton and its cache
  };
  AutomatonStats Stats() const;

 private:
  struct Node;
  struct Frag {
    uint32_t start;
    uint32_t end;
  };
  struct State {
    uint64_t hash;
    uint32_t setBegin;
    uint32_t setSize;
  };
  struct BaseStep {
    bool computed = false;
    bool accepts = false;
    std::vector<uint32_t> extras;
  };

  void Build();
  Frag CompilePattern(std::string_view pattern);
  void FreeAutomaton();
  void DropStates();
  bool Prepare();

  uint32_t NewNode(uint8_t kind, uint8_t lower = 0, uint8_t upper = 0);
  void AddSuccessor(uint32_t node, uint32_t successor);
  Frag Concat(Frag f, Frag g);
  Frag Star(Frag f);
  Frag Alternate(Frag f, Frag g);

  uint32_t Step(uint32_t state, uint8_t c);
  void NextStamp();
  // Closure of `node`'s successors into scratch_; false when the accepting node was reached.
  bool FollowSuccessors(uint32_t node);
  const BaseStep& BaseFor(uint8_t c);
  uint32_t FindOrAddState(const std::vector<uint32_t>& set);
  uint32_t AddState(const std::vector<uint32_t>& set, uint64_t hash);
  size_t CacheBytes() const;

  // NFA (one pool per list, 32-bit indexes).
  std::vector<Node> nodes_;
  bool compiled_ = false;
  bool empty_ = true;          // nothing to match: no entries, or only empty ones
  bool startAccepts_ = false;  // some entry matches every text
  uint32_t acceptNode_ = 0;    // split of the trailing star: reaching it settles a match
  std::vector<uint8_t> inBase_;             // nodes of the start closure
  std::vector<uint32_t> baseByByte_[256];   // base character nodes that take each byte
  std::vector<uint32_t> baseAny_;
  BaseStep baseSteps_[256];

  // Work areas, sized to the automaton.
  std::vector<uint32_t> mark_;
  uint32_t stamp_ = 0;
  std::vector<uint32_t> stack_;
  std::vector<uint32_t> scratch_;
  std::vector<uint32_t> merged_;

  // DFA cache. A state is the set of frontier nodes beyond the start closure.
  std::vector<State> states_;
  std::vector<uint32_t> setPool_;
  std::vector<uint32_t> transitions_;  // 256 per state
  std::vector<uint32_t> stateIndex_;   // open addressing over states_

  int64_t stateLimit_ = 4096;
  size_t memoryLimit_ = size_t{32} << 20;
  int64_t builds_ = 0;
  int64_t flushes_ = 0;
  uint64_t cacheGeneration_ = 0;
};

}  // namespace harlowen
