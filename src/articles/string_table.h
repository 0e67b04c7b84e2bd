#pragma once
// The machinery shared by the string-manager family (TStringManager, TSmallStringManager and
// their subclasses): a hash table of text keys whose nodes are a node header followed by a fixed
// block of user data, zero at creation. Users derive their node struct from the header and
// give its size to the constructor. Nodes come from a block pool that several tables may share.
//
// Iteration: GetFirst() answers the first node of the iteration list, which goes on through
// each node's `next` and ends with null. Unsorted it is bucket order, newest first within a
// bucket; Sort() relinks it in any order; every insertion or removal makes it stale again. A
// caller that walks the list must not change the table meanwhile.
//
// The bucket array doubles whenever the table holds more nodes than buckets, so that lookups
// stay short in tables of millions of nodes; only the unsorted order depends on it.
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace harlowen {

template <class Node>
class TStringTable;

// Node header of a TStringManager table.
struct StringNodeHeader {
  const char* text;         // the key; null only while a node is being freed
  StringNodeHeader* chain;  // next node of the same bucket
  StringNodeHeader* next;   // iteration list
  TStringTable<StringNodeHeader>* owner;  // the table that made the node (a TStringManager)
  int32_t tag;              // the table's tag when the node was made
  int32_t refCount;         // 1 at creation; stops at INT32_MAX
  int32_t user;             // free for the table's user
  uint32_t hash;            // HashString of the text: chains and growth skip the texts
};

// Node header of a TSmallStringManager table: no reference count, tag or owner.
struct SmallStringNodeHeader {
  const char* text;
  SmallStringNodeHeader* chain;
  SmallStringNodeHeader* next;
  uint32_t hash;
};

// Table flags.
enum StringTableFlags : uint32_t {
  // Texts are the caller's: the node keeps the caller's pointer (which must be terminated and
  // outlive the node) and nothing ever frees it.
  kStringNoCopy = 8,
  // Every node is a zero-filled heap block of its own instead of a pool element.
  kStringHeapNodes = 16,
};

// The text up to its first NUL: a key never holds one. An empty text still points somewhere.
std::string_view CutAtNul(std::string_view text);

// Copies a text that a table takes in (the text holds no NUL) and answers the stored copy.
using StringCopyHook = char* (*)(void* context, std::string_view text);
// Releases a stored text.
using StringFreeHook = void (*)(void* context, char* text);
// Hashes a key text for the buckets.
using StringHashFn = uint32_t (*)(std::string_view text);

// Node pool: serves one element size, fixed by its first request. Elements are carved from
// heap blocks and recycled through a free chain; the blocks go back to the heap only when the
// pool is destroyed. No locking of its own.
class TStringFreeList {
 public:
  TStringFreeList() = default;
  virtual ~TStringFreeList();
  TStringFreeList(const TStringFreeList&) = delete;
  TStringFreeList& operator=(const TStringFreeList&) = delete;

  virtual void Lock() {}
  virtual void Unlock() {}

  // A zero-filled element of the pool's element size. Null when `size` is larger than the
  // element size that the first request fixed.
  void* Alloc(size_t size, int perBlock);
  void Free(void* node);

  // Element size (0 before the first request) and blocks carved so far.
  void Stats(int64_t& elementSize, int64_t& blockCount);

  // Elements are placed at multiples of this, so pointers and 64-bit fields stay aligned.
  static constexpr size_t kAlign = alignof(void*);

 private:
  struct FreeLink {
    FreeLink* next;
  };
  FreeLink* freeHead_ = nullptr;
  size_t elementSize_ = 0;
  int64_t blockCount_ = 0;
  std::vector<void*> blocks_;
};

using TSmallStringFreeList = TStringFreeList;

// A pool shared by tables used from several threads.
class TThreadSafeStringFreeList : public TStringFreeList {
 public:
  void Lock() override { mutex_.lock(); }
  void Unlock() override { mutex_.unlock(); }

 private:
  std::mutex mutex_;
};

template <class Node>
class TStringTable {
 public:
  // Answers whether `a` sorts before `b`.
  using CompareFn = bool (*)(const Node* a, const Node* b, void* context);

  virtual ~TStringTable();
  TStringTable(const TStringTable&) = delete;
  TStringTable& operator=(const TStringTable&) = delete;

  // Every public operation brackets its work with these; they do nothing here.
  virtual void Lock() {}
  virtual void Unlock() {}
  // Makes the iteration list and the sorted order stale. Called by every change.
  virtual void InvalidateOrder();
  // Disposes of one node. With `freeText` the node's text is released (free hook, else
  // MemFree) and counted as freed.
  virtual void FreeNode(Node* node, bool freeText);

  // Frees every node (and the texts the table copied).
  void RemoveAll();
  // RemoveAll, and gives the bucket array back; the table stays usable.
  void Clear();

  Node* GetFirst();
  // Sorts the iteration list with `compare` (null: by text, as unsigned bytes) and answers
  // its first node; null for an empty table.
  Node* Sort(void* context, CompareFn compare);
  // Makes `nodes` the iteration list, in that order, marked sorted: for callers that sort by
  // keys of their own. They must be every node of the table, each once; false (nothing
  // changed) when the count differs.
  bool SetOrder(Node* const* nodes, int64_t count);
  // Counts the times the iteration list was laid out (GetFirst after a change, Sort, SetOrder,
  // AdoptLinks): while it stays, every node's link is as the last layout left it.
  uint64_t Layouts() const { return layouts_; }
  // Makes the list the nodes' links now form from `first` the iteration list, marked sorted:
  // for a caller that relinked a few nodes of the layout it made last. False (nothing changed)
  // when the count differs.
  bool AdoptLinks(Node* first, int64_t count);
  // "T=%d DM=%d DA=%d BA=%d BF=%d ES=%d BLA=%d\n": nodes, longest chain, mean search depth,
  // text bytes taken in and freed, pool element size and block count (-1 without a pool).
  std::string GetStats();

  int64_t Count();
  bool IsSorted();
  int HashBits();
  size_t NodeSize() const { return nodeSize_; }
  uint32_t Flags() const { return flags_; }
  int32_t Tag() const { return tag_; }
  void SetTag(int32_t tag) { tag_ = tag; }
  // Copy and free hooks for the texts the table copies. Refused (false) once the table holds
  // nodes, so every text is released the way it was made.
  bool SetHooks(StringCopyHook copyHook, StringFreeHook freeHook, void* context);
  // Another bucket hash than HashString (QuickHash, say), for a table whose unsorted order
  // nobody reads. Refused (false) once the table holds nodes.
  bool SetHash(StringHashFn hash);
  // The bucket hash of a key, as the table takes it (up to its first NUL): callers that hash
  // keys ahead, on other threads, hand it to the adding calls that take hashes.
  uint32_t HashText(std::string_view text) const;
  // Makes the bucket array as large as it grows to by the time the table holds `count` nodes,
  // so that filling it rehashes nothing. The unsorted order comes out the same as without once
  // the table holds at least `count` nodes; with fewer, only the unsorted order differs.
  void Reserve(int64_t count);

  static bool CompareNodeText(const Node* a, const Node* b, void* context);

 protected:
  // `nodeSize`: bytes per node, header included (at least the header's size). `hashBits`:
  // 2^hashBits buckets to start with (0 to 30). Without `sharedPool` the table makes its own
  // pool and frees it with itself; a shared pool is never freed by a table. A shared pool
  // already serving smaller nodes is a programming fault and ends the program.
  TStringTable(size_t nodeSize, int hashBits, uint32_t flags, TStringFreeList* sharedPool);

  // Find-or-insert under the table's lock. With a parent table a new node takes the parent's
  // text (added there first) instead of a copy, so equal texts share one copy.
  Node* AddText(std::string_view text);
  // AddText for each text in turn (the same nodes in `nodes`, the same table afterwards), with
  // the buckets and chains of later texts fetched from memory while earlier ones are placed.
  // With `created`, created[i] says whether nodes[i] was made for texts[i]; with `hashes`,
  // hashes[i] is HashText(texts[i]).
  void AddTexts(const std::string_view* texts, size_t count, Node** nodes, bool* created = nullptr,
                const uint32_t* hashes = nullptr);
  // The node of an equal text, or null; counts a reference on TStringManager nodes.
  Node* FindText(std::string_view text);
  // Unlinks and frees the node of an equal text; the text is freed only when `freeText` is
  // set and the table copied it.
  bool RemoveText(std::string_view text, bool freeText);
  // The same for a node of this table, found by its stored hash.
  bool RemoveNodeOf(Node* node, bool freeText);
  // RemoveNodeOf for each node in turn, the buckets of later ones fetched meanwhile.
  void RemoveNodesOf(Node* const* nodes, size_t count, bool freeText);
  // Refused (false) once the table holds nodes.
  bool SetParentTable(TStringTable* parent);
  // Texts the table copied and so must free: not kStringNoCopy and no parent table.
  bool OwnsTexts() const { return (flags_ & kStringNoCopy) == 0 && parent_ == nullptr; }

 private:
  template <class T>
  T ReadLocked(const T& field);
  Node* AllocNode();
  void ReleaseNode(Node* node);
  Node* Lookup(std::string_view text, uint32_t hash, Node*** link);
  Node* AddLocked(std::string_view text, uint32_t hash);
  void EnsureBuckets();
  void Grow();

  size_t nodeSize_;
  int initialBits_;
  int hashBits_;
  uint64_t mask_;
  int nodesPerBlock_;
  uint32_t flags_;
  int32_t tag_ = 0;
  int64_t longestChain_ = 0;
  int64_t meanDepth_ = 0;
  int64_t count_ = 0;
  bool listValid_ = false;
  bool sorted_ = false;
  uint64_t layouts_ = 0;
  int64_t bytesIn_ = 0;
  int64_t bytesFreed_ = 0;
  StringHashFn hash_;
  StringCopyHook copyHook_ = nullptr;
  StringFreeHook freeHook_ = nullptr;
  void* hookContext_ = nullptr;
  TStringTable* parent_ = nullptr;
  TStringFreeList* pool_ = nullptr;
  bool ownsPool_ = false;
  std::vector<Node*> buckets_;
  Node* first_ = nullptr;
};

extern template class TStringTable<StringNodeHeader>;
extern template class TStringTable<SmallStringNodeHeader>;

}  // namespace harlowen
