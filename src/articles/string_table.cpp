/*
 * Implements the chained hash table behind the string managers, and the fixed-size node pool its
 * nodes come from. Each public method takes the table's Lock, calls EnsureBuckets so that a table
 * emptied by Clear works again, and goes through Lookup and AddLocked. Every insertion or removal
 * calls InvalidateOrder, and GetFirst rebuilds the iteration list from the buckets only when it is
 * next asked for. A node's text comes from the parent table, from the caller (kStringNoCopy), from
 * the copy hook or from MemStrDup. FreeNode releases a text only when asked to, through the free
 * hook when one is set. The bucket array doubles when nodes outnumber buckets, and each chain is
 * split by one more hash bit.
 */
#include "articles/string_table.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "articles/hash_table.h"
#include "articles/mem_alloc.h"
#include "articles/quick_sort.h"

namespace harlowen {

namespace {

// Caps the bucket array at 2^30 heads; past that the table stops growing and its chains just get
// longer.
constexpr int kMaxHashBits = 30;

// Equal when the stored text matches the key's bytes and ends exactly there: a stored "abc"
// against the key "ab" fails on the terminator check. The same pointer, as with kStringNoCopy
// keys, skips the comparison but still checks the terminator.
bool TextEquals(const char* stored, std::string_view text) {
  if (stored == text.data()) return stored[text.size()] == '\0';
  return std::strncmp(stored, text.data(), text.size()) == 0 && stored[text.size()] == '\0';
}

}  // namespace

std::string_view CutAtNul(std::string_view text) {
  // TextEquals reads stored[size] and kStringNoCopy stores data() as the text, so an empty key
  // gets a terminated literal rather than a possibly null pointer.
  if (text.empty()) return std::string_view("", 0);
  const void* nul = std::memchr(text.data(), 0, text.size());
  if (nul == nullptr) return text;
  return text.substr(0, static_cast<size_t>(static_cast<const char*>(nul) - text.data()));
}

TStringFreeList::~TStringFreeList() {
  for (void* block : blocks_) MemFree(block);
}

// The first request fixes the element size, at least one FreeLink so that a free element can hold
// the chain link. Later requests of that size or smaller share it.
void* TStringFreeList::Alloc(size_t size, int perBlock) {
  Lock();
  if (elementSize_ == 0) elementSize_ = std::max(size, sizeof(FreeLink));
  if (size > elementSize_) {
    Unlock();
    return nullptr;
  }
  if (freeHead_ == nullptr) {
    // Rounds up to kAlign: with 8-byte alignment, a 44-byte element takes a 48-byte stride.
    size_t stride = (elementSize_ + kAlign - 1) / kAlign * kAlign;
    // A perBlock below 1 still carves one element.
    size_t count = static_cast<size_t>(std::max(perBlock, 1));
    char* block = static_cast<char*>(MemAlloc(stride * count));
    blocks_.push_back(block);
    ++blockCount_;
    // Pushed in address order, so the last element is handed out first.
    for (size_t i = 0; i < count; ++i) {
      auto* link = reinterpret_cast<FreeLink*>(block + i * stride);
      link->next = freeHead_;
      freeHead_ = link;
    }
  }
  FreeLink* node = freeHead_;
  freeHead_ = node->next;
  // The size is copied under the lock, and the memset runs after Unlock, because the element is
  // already off the free chain.
  size_t zeroBytes = elementSize_;
  Unlock();
  std::memset(node, 0, zeroBytes);
  return node;
}

// Pushes the element back onto the chain; the link overwrites its first bytes.
void TStringFreeList::Free(void* node) {
  if (node == nullptr) return;
  Lock();
  auto* link = static_cast<FreeLink*>(node);
  link->next = freeHead_;
  freeHead_ = link;
  Unlock();
}

void TStringFreeList::Stats(int64_t& elementSize, int64_t& blockCount) {
  Lock();
  elementSize = static_cast<int64_t>(elementSize_);
  blockCount = blockCount_;
  Unlock();
}

// A hashBits outside 0..30 is clamped, so -3 starts with one bucket. A nodeSize below the header's
// size is raised to it. nodesPerBlock_ is a quarter of the starting bucket count, kept between 1
// and 32: 2^10 buckets give 32 nodes per block, 2^2 give 1.
template <class Node>
TStringTable<Node>::TStringTable(size_t nodeSize, int hashBits, uint32_t flags, TStringFreeList* sharedPool)
    : nodeSize_(std::max(nodeSize, sizeof(Node))),
      initialBits_(std::clamp(hashBits, 0, kMaxHashBits)),
      hashBits_(initialBits_),
      mask_((uint64_t{1} << initialBits_) - 1),
      nodesPerBlock_(static_cast<int>(std::clamp<int64_t>((int64_t{1} << initialBits_) / 4, 1, 32))),
      flags_(flags),
      hash_([](std::string_view text) { return HashString(text); }) {
  static_assert(alignof(Node) <= TStringFreeList::kAlign);
  if ((flags_ & kStringHeapNodes) == 0) {
    if (sharedPool != nullptr) {
      pool_ = sharedPool;
      int64_t elementSize = 0;
      int64_t blocks = 0;
      pool_->Stats(elementSize, blocks);
      // An element size of 0 means the pool has served nobody yet, and this table's size will fix
      // it. A larger element size is accepted, because Alloc serves any size up to it.
      if (elementSize != 0 && static_cast<size_t>(elementSize) < nodeSize_) {
        MemFatal("shared node pool serves smaller nodes than this table needs", nodeSize_);
      }
    } else {
      pool_ = new TStringFreeList;
      ownsPool_ = true;
    }
  }
  EnsureBuckets();
}

template <class Node>
TStringTable<Node>::~TStringTable() {
  Clear();
  if (ownsPool_) delete pool_;
}

template <class Node>
void TStringTable<Node>::EnsureBuckets() {
  // Buckets are empty only after construction or after Clear. The table then restarts from its
  // initial size, not from the size it had grown to.
  if (buckets_.empty()) {
    hashBits_ = initialBits_;
    mask_ = (uint64_t{1} << hashBits_) - 1;
    buckets_.assign(size_t{1} << hashBits_, nullptr);
  }
}

template <class Node>
Node* TStringTable<Node>::AllocNode() {
  void* memory;
  if ((flags_ & kStringHeapNodes) != 0) {
    memory = MemAlloc(nodeSize_);
  } else {
    memory = pool_->Alloc(nodeSize_, nodesPerBlock_);
    if (memory == nullptr) MemFatal("node pool refused a node larger than its elements", nodeSize_);
  }
  return static_cast<Node*>(memory);
}

template <class Node>
void TStringTable<Node>::ReleaseNode(Node* node) {
  if ((flags_ & kStringHeapNodes) != 0) {
    MemFree(node);
  } else {
    pool_->Free(node);
  }
}

template <class Node>
void TStringTable<Node>::InvalidateOrder() {
  listValid_ = false;
  sorted_ = false;
  first_ = nullptr;
}

template <class Node>
void TStringTable<Node>::FreeNode(Node* node, bool freeText) {
  // bytesFreed_ counts the length without the terminator, matching how bytesIn_ counts.
  if (freeText && node->text != nullptr) {
    char* text = const_cast<char*>(node->text);
    bytesFreed_ += static_cast<int64_t>(std::strlen(text));
    if (freeHook_ != nullptr) {
      freeHook_(hookContext_, text);
    } else {
      MemFree(text);
    }
    node->text = nullptr;
  }
  ReleaseNode(node);
}

template <class Node>
Node* TStringTable<Node>::Lookup(std::string_view text, uint32_t hash, Node*** link) {
  // Keeps the address of the pointer that leads to each node, so a caller can unlink the match by
  // writing through *link; on a miss *link points at the chain's final null. Stored hashes are
  // compared first to skip most string compares, and nodes whose text is null are passed over.
  Node** at = &buckets_[hash & mask_];
  for (Node* node = *at; node != nullptr; at = &node->chain, node = node->chain) {
    if (node->hash == hash && node->text != nullptr && TextEquals(node->text, text)) {
      if (link != nullptr) *link = at;
      return node;
    }
  }
  if (link != nullptr) *link = at;
  return nullptr;
}

template <class Node>
Node* TStringTable<Node>::FindText(std::string_view text) {
  // The key is cut and hashed before locking, so hashing a long key does not hold the lock.
  text = CutAtNul(text);
  uint32_t hash = hash_(text);
  Lock();
  EnsureBuckets();
  Node* node = Lookup(text, hash, nullptr);
  if constexpr (std::is_same_v<Node, StringNodeHeader>) {
    // Only StringNodeHeader nodes carry a count, and it stops at INT32_MAX instead of overflowing.
    if (node != nullptr && node->refCount < INT32_MAX) ++node->refCount;
  }
  Unlock();
  return node;
}

template <class Node>
Node* TStringTable<Node>::AddText(std::string_view text) {
  text = CutAtNul(text);
  uint32_t hash = hash_(text);
  Lock();
  EnsureBuckets();
  Node* node = AddLocked(text, hash);
  Unlock();
  return node;
}

template <class Node>
void TStringTable<Node>::AddTexts(const std::string_view* texts, size_t count, Node** nodes, bool* created,
                                  const uint32_t* given) {
  // Large tables live in memory far from the cache: each look-up waits for its bucket, then
  // for the nodes of its chain. Fetching them a few texts ahead lets those waits overlap.
  constexpr size_t kAhead = 16;
  // A small batch (a queue's lines, say) takes no heap block of its own.
  constexpr size_t kOnStack = 256;
  std::string_view cutHere[kOnStack];
  uint32_t computedHere[kOnStack];
  // The heap vectors stay empty unless the batch holds more than 256 texts. computedHeap also
  // stays empty when the caller gave hashes.
  std::vector<std::string_view> cutHeap(count > kOnStack ? count : 0);
  std::vector<uint32_t> computedHeap(count > kOnStack && given == nullptr ? count : 0);
  std::string_view* cut = count > kOnStack ? cutHeap.data() : cutHere;
  uint32_t* computed = count > kOnStack ? computedHeap.data() : computedHere;
  for (size_t i = 0; i < count; ++i) {
    cut[i] = CutAtNul(texts[i]);
    if (given == nullptr) computed[i] = hash_(cut[i]);
  }
  const uint32_t* hashes = given != nullptr ? given : computed;
  Lock();
  EnsureBuckets();
  for (size_t i = 0; i < count; ++i) {
    // Three prefetch distances: the bucket slot 32 texts ahead, the chain head 16 ahead (its slot
    // was fetched 16 steps earlier), and the second chain node 8 ahead.
    if (i + 2 * kAhead < count) __builtin_prefetch(&buckets_[hashes[i + 2 * kAhead] & mask_]);
    if (i + kAhead < count) {
      if (const Node* head = buckets_[hashes[i + kAhead] & mask_]) __builtin_prefetch(head);
    }
    // The head fetched above is in the cache by now: fetch the node after it too.
    if (i + kAhead / 2 < count) {
      const Node* head = buckets_[hashes[i + kAhead / 2] & mask_];
      if (head != nullptr && head->chain != nullptr) __builtin_prefetch(head->chain);
    }
    // A new node raises count_ and a found one does not, so comparing the count tells created[i].
    // Grow does not change count_.
    int64_t before = count_;
    nodes[i] = AddLocked(cut[i], hashes[i]);
    if (created != nullptr) created[i] = count_ != before;
  }
  Unlock();
}

template <class Node>
Node* TStringTable<Node>::AddLocked(std::string_view text, uint32_t hash) {
  // Runs with the lock held and the buckets present.
  Node* node = Lookup(text, hash, nullptr);
  if (node != nullptr) {
    if constexpr (std::is_same_v<Node, StringNodeHeader>) {
      if (node->refCount < INT32_MAX) ++node->refCount;
    }
    return node;
  }
  const char* stored;
  // The parent counts one more reference on its own node for each child node made. The child
  // stores the parent's pointer, and OwnsTexts is then false, so removals here never free that
  // text.
  if (parent_ != nullptr) {
    stored = parent_->AddText(text)->text;
  } else if ((flags_ & kStringNoCopy) != 0) {
    stored = text.data();
  } else if (copyHook_ != nullptr) {
    stored = copyHook_(hookContext_, text);
  } else {
    stored = MemStrDup(text);
  }
  node = AllocNode();
  node->text = stored;
  node->hash = hash;
  // New nodes go to the head of their chain, which is why the unsorted order is newest first
  // within a bucket.
  Node*& head = buckets_[hash & mask_];
  node->chain = head;
  node->next = nullptr;
  if constexpr (std::is_same_v<Node, StringNodeHeader>) {
    node->refCount = 1;
    node->owner = this;
    node->tag = tag_;
  }
  head = node;
  ++count_;
  bytesIn_ += static_cast<int64_t>(text.size());
  InvalidateOrder();
  // Grows once the count passes the bucket count: with 16 buckets, the 17th node doubles them to
  // 32. Grow only relinks chains, so the returned node stays valid.
  if (count_ > static_cast<int64_t>(buckets_.size()) && hashBits_ < kMaxHashBits) Grow();
  return node;
}

// Doubles the bucket array. Each chain splits into two that keep its relative order.
template <class Node>
void TStringTable<Node>::Grow() {
  size_t oldCount = buckets_.size();
  std::vector<Node*> grown(oldCount * 2, nullptr);
  ++hashBits_;
  mask_ = (uint64_t{1} << hashBits_) - 1;
  // Chains are short: fetching the heads a few buckets ahead overlaps their cache misses.
  constexpr size_t kAhead = 16;
  for (size_t b = 0; b < oldCount; ++b) {
    if (b + kAhead < oldCount && buckets_[b + kAhead] != nullptr) __builtin_prefetch(buckets_[b + kAhead]);
    Node** tails[2] = {&grown[b], &grown[b + oldCount]};
    for (Node* node = buckets_[b]; node != nullptr;) {
      Node* following = node->chain;
      // With one more mask bit, a node lands either in b or in b + oldCount. Going from 16 to 32
      // buckets, hash 0x25 stays in bucket 5, and hash 0x35 moves from 5 to 21.
      size_t side = (node->hash & mask_) == b ? 0 : 1;
      node->chain = nullptr;
      *tails[side] = node;
      tails[side] = &node->chain;
      node = following;
    }
  }
  buckets_.swap(grown);
}

template <class Node>
bool TStringTable<Node>::RemoveText(std::string_view text, bool freeText) {
  text = CutAtNul(text);
  uint32_t hash = hash_(text);
  Lock();
  EnsureBuckets();
  Node** link = nullptr;
  Node* node = Lookup(text, hash, &link);
  if (node != nullptr) {
    *link = node->chain;
    // freeText is honoured only for texts the table copied; with a parent or kStringNoCopy, the
    // text belongs elsewhere.
    FreeNode(node, freeText && OwnsTexts());
    --count_;
  }
  // Runs on a miss too, so a failed removal still makes the sorted list stale.
  InvalidateOrder();
  Unlock();
  return node != nullptr;
}

template <class Node>
bool TStringTable<Node>::RemoveNodeOf(Node* node, bool freeText) {
  if (node == nullptr) return false;
  Lock();
  EnsureBuckets();
  // Searches only the bucket of the node's stored hash and compares pointers, never reading the
  // text. A node that is not in that chain answers false.
  Node** link = &buckets_[node->hash & mask_];
  while (*link != nullptr && *link != node) link = &(*link)->chain;
  bool found = *link != nullptr;
  if (found) {
    *link = node->chain;
    FreeNode(node, freeText && OwnsTexts());
    --count_;
  }
  InvalidateOrder();
  Unlock();
  return found;
}

template <class Node>
void TStringTable<Node>::RemoveNodesOf(Node* const* nodes, size_t count, bool freeText) {
  constexpr size_t kAhead = 8;
  // Each RemoveNodeOf takes the lock again, so Lock must be a no-op or recursive, as in
  // TThreadSafeStringManager; Clear's call to RemoveAll relies on the same.
  Lock();
  EnsureBuckets();
  for (size_t i = 0; i < count; ++i) {
    if (i + kAhead < count && nodes[i + kAhead] != nullptr) {
      __builtin_prefetch(&buckets_[nodes[i + kAhead]->hash & mask_]);
    }
    RemoveNodeOf(nodes[i], freeText);
  }
  Unlock();
}

template <class Node>
void TStringTable<Node>::RemoveAll() {
  Lock();
  // Read once, since every node of one table owns its text or none does.
  bool freeText = OwnsTexts();
  for (Node*& head : buckets_) {
    for (Node* node = head; node != nullptr;) {
      Node* following = node->chain;
      FreeNode(node, freeText);
      node = following;
    }
    // Resetting each head replaces unlinking node by node; the bucket array keeps its size.
    head = nullptr;
  }
  count_ = 0;
  InvalidateOrder();
  Unlock();
}

template <class Node>
void TStringTable<Node>::Clear() {
  Lock();
  if (!buckets_.empty()) {
    RemoveAll();
    // Swapping with an empty vector gives the array's memory back, which clear() would keep;
    // EnsureBuckets rebuilds it at the initial size on next use.
    std::vector<Node*>().swap(buckets_);
  }
  Unlock();
}

template <class Node>
Node* TStringTable<Node>::GetFirst() {
  Lock();
  // Rebuilds only a stale list, joining the chains in bucket order through next and recounting as
  // it goes.
  if (!listValid_) {
    first_ = nullptr;
    Node** tail = &first_;
    int64_t longest = 0;
    int64_t count = 0;
    int64_t depthSum = 0;
    for (Node* head : buckets_) {
      int64_t k = 0;
      for (Node* node = head; node != nullptr; node = node->chain) {
        node->next = nullptr;
        *tail = node;
        tail = &node->next;
        ++k;
        // depthSum adds each node's position in its chain: chains of 1 and 3 nodes give 1 +
        // (1+2+3) = 7 over 4 nodes, a mean depth of 1 by integer division.
        depthSum += k;
        ++count;
      }
      longest = std::max(longest, k);
    }
    longestChain_ = longest;
    count_ = count;
    meanDepth_ = count == 0 ? 0 : depthSum / count;
    listValid_ = true;
    ++layouts_;
  }
  Node* first = first_;
  Unlock();
  return first;
}

template <class Node>
Node* TStringTable<Node>::Sort(void* context, CompareFn compare) {
  // GetFirst lays the list out first, so first_ and count_ cover every node before it is copied
  // into the vector.
  if (GetFirst() == nullptr) return nullptr;
  Lock();
  if (compare == nullptr) compare = &CompareNodeText;
  std::vector<Node*> nodes;
  nodes.reserve(static_cast<size_t>(count_));
  for (Node* node = first_; node != nullptr; node = node->next) nodes.push_back(node);
  HoareQuickSort(nodes.data(), static_cast<int64_t>(nodes.size()),
                 [compare, context](const Node* a, const Node* b) { return compare(a, b, context); });
  // Relinks next in sorted order. The vector is not empty here, since GetFirst found a first node.
  for (size_t i = 0; i + 1 < nodes.size(); ++i) nodes[i]->next = nodes[i + 1];
  nodes.back()->next = nullptr;
  first_ = nodes.front();
  listValid_ = true;
  sorted_ = true;
  ++layouts_;
  Node* first = first_;
  Unlock();
  return first;
}

template <class Node>
bool TStringTable<Node>::SetOrder(Node* const* nodes, int64_t count) {
  Lock();
  // Only the count is compared; keeping every node once is left to the caller.
  bool ok = count == count_;
  if (ok) {
    for (int64_t i = 0; i + 1 < count; ++i) nodes[i]->next = nodes[i + 1];
    if (count > 0) nodes[count - 1]->next = nullptr;
    first_ = count > 0 ? nodes[0] : nullptr;
    listValid_ = true;
    sorted_ = true;
    ++layouts_;
  }
  Unlock();
  return ok;
}

template <class Node>
bool TStringTable<Node>::AdoptLinks(Node* first, int64_t count) {
  Lock();
  // Takes the next links from first as they stand, walking and counting nothing.
  bool ok = count == count_;
  if (ok) {
    first_ = first;
    listValid_ = true;
    sorted_ = true;
    ++layouts_;
  }
  Unlock();
  return ok;
}

template <class Node>
std::string TStringTable<Node>::GetStats() {
  // GetFirst refreshes count_, the longest chain and the mean depth. Without a pool
  // (kStringHeapNodes), element size and block count stay -1.
  GetFirst();
  Lock();
  int64_t elementSize = -1;
  int64_t blocks = -1;
  if (pool_ != nullptr) pool_->Stats(elementSize, blocks);
  char line[256];
  std::snprintf(line, sizeof line, "T=%lld DM=%lld DA=%lld BA=%lld BF=%lld ES=%lld BLA=%lld\n",
                static_cast<long long>(count_), static_cast<long long>(longestChain_),
                static_cast<long long>(meanDepth_), static_cast<long long>(bytesIn_),
                static_cast<long long>(bytesFreed_), static_cast<long long>(elementSize),
                static_cast<long long>(blocks));
  Unlock();
  return line;
}

template <class Node>
template <class T>
T TStringTable<Node>::ReadLocked(const T& field) {
  // Reading under the lock keeps a thread-safe table from answering a value that a writer is
  // halfway through.
  Lock();
  T value = field;
  Unlock();
  return value;
}

template <class Node>
int64_t TStringTable<Node>::Count() {
  return ReadLocked(count_);
}

template <class Node>
bool TStringTable<Node>::IsSorted() {
  return ReadLocked(sorted_);
}

template <class Node>
int TStringTable<Node>::HashBits() {
  return ReadLocked(hashBits_);
}

template <class Node>
bool TStringTable<Node>::SetHash(StringHashFn hash) {
  Lock();
  // A null hash is refused as well, like a table that already holds nodes.
  bool empty = count_ == 0 && hash != nullptr;
  if (empty) hash_ = hash;
  Unlock();
  return empty;
}

template <class Node>
uint32_t TStringTable<Node>::HashText(std::string_view text) const {
  // Uses the same cut as the adding paths, so a hash made here equals the one AddTexts would
  // compute for that key.
  return hash_(CutAtNul(text));
}

template <class Node>
void TStringTable<Node>::Reserve(int64_t count) {
  Lock();
  EnsureBuckets();
  while (static_cast<int64_t>(buckets_.size()) < count && hashBits_ < kMaxHashBits) Grow();
  Unlock();
}

template <class Node>
bool TStringTable<Node>::SetHooks(StringCopyHook copyHook, StringFreeHook freeHook, void* context) {
  Lock();
  bool ok = count_ == 0;
  if (ok) {
    copyHook_ = copyHook;
    freeHook_ = freeHook;
    hookContext_ = context;
  }
  Unlock();
  return ok;
}

template <class Node>
bool TStringTable<Node>::SetParentTable(TStringTable* parent) {
  Lock();
  // A table cannot be made its own parent.
  bool ok = count_ == 0 && parent != this;
  if (ok) parent_ = parent;
  Unlock();
  return ok;
}

template <class Node>
bool TStringTable<Node>::CompareNodeText(const Node* a, const Node* b, void*) {
  // strcmp compares as unsigned char, which gives the unsigned-byte order.
  return std::strcmp(a->text, b->text) < 0;
}

// The member definitions exist only here; the header's extern declarations keep other files from
// instantiating them.
template class TStringTable<StringNodeHeader>;
template class TStringTable<SmallStringNodeHeader>;

}  // namespace harlowen
