/*
 * Tests the string tables. TStringManager interns texts as nodes of a caller-given size in hash
 * buckets, with reference counts, a tag, an optional parent table that holds the text, a no-copy
 * mode and node pools that several tables can share. Further tests cover sorting, bucket growth,
 * batch adding with hashes taken ahead, a replaceable bucket hash, the reference-free
 * TSmallStringManager, and TThreadSafeStringManager under four threads. Most tests also compare
 * the GetStats line with known states. ValueNode, StackProbe and Adversary add a value to nodes
 * and measure how deep the sort recurses on input made to split badly.
 */
#include "articles/string_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "articles/hash_table.h"
#include "articles/small_string_manager.h"

namespace harlowen {
namespace {

// A node with one payload after the header; it shows that nodes are made at the size the table was
// given and come zero-filled.
struct ValueNode : StringNodeHeader {
  int64_t value;
};

TEST(StringManager, AddFindContainsCountReferences) {
  // The arguments are the node size, the starting hash bits and the flags.
  TStringManager table(sizeof(StringNodeHeader), 4, 0);
  EXPECT_EQ(table.Add(static_cast<const char*>(nullptr)), nullptr);
  StringNodeHeader* a = table.Add("alpha");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->refCount, 1);
  EXPECT_EQ(a->owner, &table);
  EXPECT_EQ(table.Add(std::string("alpha")), a);
  EXPECT_EQ(a->refCount, 2);
  EXPECT_EQ(table.Find("alpha"), a);
  EXPECT_TRUE(table.Contains("alpha"));
  // Find and Contains each count a reference as well, so two Adds and two look-ups leave 4.
  EXPECT_EQ(a->refCount, 4);
  EXPECT_EQ(table.Find("alph"), nullptr);
  EXPECT_FALSE(table.Contains("alphab"));
  // A text is taken up to its first NUL.
  EXPECT_EQ(table.Add(std::string_view("alpha\0beta", 10)), a);
  // An empty view still makes a node, with an empty text, which brings the count to 2.
  EXPECT_STREQ(table.Add(std::string_view())->text, "");
  EXPECT_EQ(table.Count(), 2);
}

// Counts stop at INT32_MAX: from INT32_MAX - 1, three more references would otherwise overflow.
TEST(StringManager, ReferenceCountSaturates) {
  TStringManager table(sizeof(StringNodeHeader), 4, 0);
  StringNodeHeader* node = table.Add("x");
  node->refCount = INT32_MAX - 1;
  table.Add("x");
  table.Add("x");
  table.Find("x");
  EXPECT_EQ(node->refCount, INT32_MAX);
}

TEST(StringManager, TagAndUserDataStartAsDocumented) {
  TStringManager table(sizeof(ValueNode), 4, 0);
  table.SetTag(7);
  auto* node = static_cast<ValueNode*>(table.Add("k"));
  EXPECT_EQ(node->tag, 7);
  EXPECT_EQ(node->user, 0);
  EXPECT_EQ(node->value, 0);
  node->value = 99;
  // Removing the node lets the next Add reuse its memory, with 99 still in it unless the node is
  // cleared.
  table.Remove("k", true);
  // A recycled node comes back zero-filled.
  auto* again = static_cast<ValueNode*>(table.Add("k2"));
  EXPECT_EQ(again->value, 0);
}

// With kStringNoCopy the node's text points at the caller's buffer itself, so the buffer has to
// live as long as the node.
TEST(StringManager, NoCopyTableKeepsCallerTextAndNeverFreesIt) {
  std::string owned = "caller's text";
  TStringManager table(sizeof(StringNodeHeader), 4, kStringNoCopy);
  StringNodeHeader* node = table.Add(owned.c_str());
  EXPECT_EQ(node->text, owned.c_str());
  // Neither asks to free the caller's buffer (a free here would be caught by the sanitizer).
  EXPECT_TRUE(table.Remove(owned.c_str(), true));
  table.Add(owned.c_str());
  table.RemoveAll();
  EXPECT_EQ(table.Count(), 0);
  EXPECT_EQ(owned, "caller's text");
  EXPECT_NE(table.GetStats().find("BF=0 "), std::string::npos);
}

// A child with a parent also adds the text to the parent and points its node at the parent's copy.
// SetParent is accepted only while the child is empty, which is why it fails once "def" is in.
// Clearing the child leaves "abc" and "def" in the parent, a count of 2.
TEST(StringManager, ParentTableSharesOneCopy) {
  TStringManager parent(sizeof(StringNodeHeader), 4, 0);
  TStringManager child(sizeof(StringNodeHeader), 4, 0);
  ASSERT_TRUE(child.SetParent(&parent));
  StringNodeHeader* c = child.Add("abc");
  StringNodeHeader* p = parent.Find("abc");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(c->text, p->text);
  // The child never frees the parent's text, whatever it is asked.
  EXPECT_TRUE(child.Remove("abc", true));
  EXPECT_STREQ(p->text, "abc");
  child.Add("def");
  EXPECT_FALSE(child.SetParent(nullptr));  // only while empty
  child.Clear();
  EXPECT_EQ(parent.Count(), 2);
}

// Remove drops the node however many references it has: "b" was added twice, yet one Remove takes
// it away, and a second Remove finds nothing.
TEST(StringManager, RemoveUnlinksWhateverTheCount) {
  TStringManager table(sizeof(StringNodeHeader), 0, 0);  // one bucket to start with: long chains
  for (const char* text : {"a", "b", "c", "d"}) table.Add(text);
  table.Add("b");
  EXPECT_TRUE(table.Remove("b", true));
  EXPECT_FALSE(table.Remove("b", true));
  EXPECT_FALSE(table.Remove("zz", true));
  EXPECT_EQ(table.Find("b"), nullptr);
  StringNodeHeader* c = table.Find("c");
  EXPECT_TRUE(table.RemoveNode(c, true));
  table.Add("c");
  EXPECT_NE(table.Find("a"), nullptr);
  EXPECT_NE(table.Find("d"), nullptr);
  // a, c and d are left.
  EXPECT_EQ(table.Count(), 3);
  std::string stats = table.GetStats();
  EXPECT_EQ(stats.substr(0, 4), "T=3 ");
  EXPECT_NE(stats.find(" BA=5 BF=2 ES=" + std::to_string(sizeof(StringNodeHeader)) + " BLA=4\n"), std::string::npos)
      << stats;
}

TEST(StringManager, StatsAfterStartAndPoolRules) {
  TStringManager table(sizeof(StringNodeHeader), 10, 0);
  // A new table reports all zero. After one Add the node size appears, while kStringHeapNodes
  // takes nodes from the heap, so its two pool figures read -1.
  EXPECT_EQ(table.GetStats(), "T=0 DM=0 DA=0 BA=0 BF=0 ES=0 BLA=0\n");
  table.Add("abc");
  const std::string nodeSize = std::to_string(sizeof(StringNodeHeader));
  EXPECT_EQ(table.GetStats(), "T=1 DM=1 DA=1 BA=3 BF=0 ES=" + nodeSize + " BLA=1\n");
  TStringManager heapNodes(sizeof(StringNodeHeader), 10, kStringHeapNodes);
  heapNodes.Add("abc");
  EXPECT_EQ(heapNodes.GetStats(), "T=1 DM=1 DA=1 BA=3 BF=0 ES=-1 BLA=-1\n");
  // Hash bits 0: one node per pool block.
  TStringManager tiny(sizeof(StringNodeHeader), 0, 0);
  for (const char* text : {"a", "b", "c"}) tiny.Add(text);
  EXPECT_NE(tiny.GetStats().find("BLA=3\n"), std::string::npos);
}

TEST(StringManager, PoolStrideKeepsPointersAligned) {
  TStringFreeList pool;
  // The first Alloc fixes the element size at 13; alignment 4 rounds the stride up to 16.
  char* first = static_cast<char*>(pool.Alloc(13, 4));
  char* second = static_cast<char*>(pool.Alloc(13, 4));
  // The last element of a block is handed out first, so they go down by one stride.
  EXPECT_EQ(first - second, 16);
  int64_t elementSize = 0;
  int64_t blocks = 0;
  pool.Stats(elementSize, blocks);
  EXPECT_EQ(elementSize, 13);
  EXPECT_EQ(blocks, 1);
  EXPECT_EQ(pool.Alloc(14, 4), nullptr);  // larger than the size the first request fixed
  pool.Free(first);
  // A freed element is reused for any request no larger than the fixed size, so Alloc(8) gets
  // first back.
  EXPECT_EQ(pool.Alloc(8, 4), first);
}

// The pool is declared outside the block, so it has to stay usable after both tables are
// destroyed, and a later table with the same node size still gets nodes from it.
TEST(StringManager, SharedPoolOutlivesItsTables) {
  TThreadSafeStringFreeList pool;
  {
    TStringManager one(sizeof(ValueNode), 4, 0, &pool);
    TStringManager two(sizeof(StringNodeHeader), 4, 0, &pool);  // smaller nodes fit
    one.Add("a");
    two.Add("b");
  }
  TStringManager three(sizeof(ValueNode), 4, 0, &pool);
  EXPECT_NE(three.Add("c"), nullptr);
}

// Once a table has fixed the pool's element size, a table with larger nodes on the same pool is
// fatal, with a message containing "smaller nodes". The threadsafe style runs the death check in a
// freshly started process.
TEST(StringManagerDeathTest, SharedPoolRefusesLargerNodes) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  TStringFreeList pool;
  TStringManager small(sizeof(StringNodeHeader), 4, 0, &pool);
  small.Add("a");
  EXPECT_DEATH({ TStringManager large(sizeof(ValueNode), 4, 0, &pool); }, "smaller nodes");
}

// Walking next follows bucket order, and Sort relinks the nodes into text order and marks the
// table sorted. An Add clears the mark, and after the Remove the walk is the same bucket order as
// before sorting.
TEST(StringManager, IterationIsBucketOrderUntilSortedAndAfterChanges) {
  TStringManager table(sizeof(StringNodeHeader), 2, 0);
  for (const char* text : {"delta", "alpha", "charlie", "bravo", "echo"}) table.Add(text);
  std::vector<std::string> unsorted;
  for (StringNodeHeader* n = table.GetFirst(); n != nullptr; n = n->next) unsorted.push_back(n->text);
  ASSERT_EQ(unsorted.size(), 5u);

  std::vector<std::string> sorted;
  for (StringNodeHeader* n = table.Sort(nullptr, nullptr); n != nullptr; n = n->next) sorted.push_back(n->text);
  EXPECT_EQ(sorted, (std::vector<std::string>{"alpha", "bravo", "charlie", "delta", "echo"}));
  EXPECT_TRUE(table.IsSorted());

  table.Add("foxtrot");
  EXPECT_FALSE(table.IsSorted());
  table.Remove("foxtrot", true);
  std::vector<std::string> again;
  for (StringNodeHeader* n = table.GetFirst(); n != nullptr; n = n->next) again.push_back(n->text);
  EXPECT_EQ(again, unsorted);

  TStringManager empty(sizeof(StringNodeHeader), 2, 0);
  EXPECT_EQ(empty.Sort(nullptr, nullptr), nullptr);
}

// Comparator for Sort that orders ValueNodes by value; the context pointer is not used.
bool ByValue(const StringNodeHeader* a, const StringNodeHeader* b, void*) {
  return static_cast<const ValueNode*>(a)->value < static_cast<const ValueNode*>(b)->value;
}

// Sorted, reversed and all-equal keys over a million nodes.
TEST(StringManager, SortsAMillionNodes) {
  constexpr int64_t kCount = 1000000;
  TStringManager table(sizeof(ValueNode), 10, 0);
  std::vector<ValueNode*> nodes;
  nodes.reserve(kCount);
  for (int64_t i = 0; i < kCount; ++i) nodes.push_back(static_cast<ValueNode*>(table.Add(std::to_string(i))));
  EXPECT_EQ(table.Count(), kCount);

  for (int shape = 0; shape < 3; ++shape) {
    // Shape 0 counts up, shape 1 counts down and shape 2 sets every value to 5.
    for (int64_t i = 0; i < kCount; ++i) nodes[static_cast<size_t>(i)]->value = shape == 0 ? i : shape == 1 ? kCount - i : 5;
    int64_t seen = 0;
    int64_t previous = INT64_MIN;
    // Sort returns the head of the sorted chain; every value must be at least the one before it,
    // and all million nodes must come back.
    for (StringNodeHeader* n = table.Sort(nullptr, &ByValue); n != nullptr; n = n->next) {
      int64_t value = static_cast<ValueNode*>(n)->value;
      ASSERT_LE(previous, value) << "shape " << shape;
      previous = value;
      ++seen;
    }
    EXPECT_EQ(seen, kCount);
  }
}

// Records how deep the stack went below the caller of Sort.
struct StackProbe {
  // The lowest and highest comparator frame addresses seen; their difference bounds the stack Sort
  // used.
  uintptr_t low = UINTPTR_MAX;
  uintptr_t high = 0;
  void Mark(uintptr_t frame) {
    low = std::min(low, frame);
    high = std::max(high, frame);
  }
};

// An adversary that makes the quicksort split as badly as it can (the classic killer adversary):
// values are fixed only when the sort compares them. Sorting the input it produces again
// repeats every bad split.
struct Adversary {
  std::vector<int64_t> value;
  int64_t gas;
  int64_t nextSolid = 0;
  int64_t candidate = 0;

  // Every element starts as gas, the value n, which is above every value handed out later, so
  // unfixed elements compare greater than fixed ones.
  explicit Adversary(int64_t n) : value(static_cast<size_t>(n), n), gas(n) {}
  int64_t& At(int64_t x) { return value[static_cast<size_t>(x)]; }
  bool Less(int64_t x, int64_t y) {
    // When both are unfixed, the one remembered as candidate is frozen to the next smallest value,
    // so it turns out smaller than all the unfixed rest and the split is as lopsided as it can be.
    if (At(x) == gas && At(y) == gas) At(x == candidate ? x : y) = nextSolid++;
    // An unfixed operand becomes the candidate for the next freeze.
    if (At(x) == gas) {
      candidate = x;
    } else if (At(y) == gas) {
      candidate = y;
    }
    return At(x) < At(y);
  }
};

TEST(StringManager, SortRecursionStaysShallowOnAdversarialInput) {
  constexpr int64_t kCount = 3000;
  TStringManager table(sizeof(ValueNode), 10, 0);
  // Each value starts as the node's own index, so the adversary can address its entries by value.
  for (int64_t i = 0; i < kCount; ++i) static_cast<ValueNode*>(table.Add(std::to_string(i)))->value = i;
  Adversary adversary(kCount);
  table.Sort(&adversary, [](const StringNodeHeader* a, const StringNodeHeader* b, void* context) {
    return static_cast<Adversary*>(context)->Less(static_cast<const ValueNode*>(a)->value,
                                                  static_cast<const ValueNode*>(b)->value);
  });
  // Each index is replaced by the value the adversary fixed for it; elements never frozen keep the
  // gas value 3000.
  for (StringNodeHeader* n = table.GetFirst(); n != nullptr; n = n->next) {
    auto* node = static_cast<ValueNode*>(n);
    node->value = adversary.At(node->value);
  }
  // The table's unsorted order again, with the values that split worst.
  table.Add("x");
  table.Remove("x", true);

  StackProbe probe;
  int64_t previous = INT64_MIN;
  int64_t seen = 0;
  auto byValue = [](const StringNodeHeader* a, const StringNodeHeader* b, void* context) {
    // __builtin_frame_address(0) is the comparator's own frame, a GCC and Clang builtin; over all
    // calls, the lowest and highest frames span the sort's recursion.
    static_cast<StackProbe*>(context)->Mark(reinterpret_cast<uintptr_t>(__builtin_frame_address(0)));
    return static_cast<const ValueNode*>(a)->value < static_cast<const ValueNode*>(b)->value;
  };
  for (StringNodeHeader* n = table.Sort(&probe, byValue); n != nullptr; n = n->next, ++seen) {
    ASSERT_LE(previous, static_cast<ValueNode*>(n)->value);
    previous = static_cast<ValueNode*>(n)->value;
  }
  EXPECT_EQ(seen, kCount);
  // log2(3000) levels take a few kilobytes; one level per element would take hundreds.
  EXPECT_LT(probe.high - probe.low, 48u * 1024);
}

TEST(StringManager, GrowsItsBucketsForLargeTables) {
  TStringManager table(sizeof(StringNodeHeader), 10, 0);
  // 200000 keys must grow the table from 10 hash bits to at least 17, the DM figure must stay
  // under 16, and sampled keys must still be found.
  for (int i = 0; i < 200000; ++i) table.Add("key" + std::to_string(i));
  EXPECT_GE(table.HashBits(), 17);
  std::string stats = table.GetStats();
  int longest = std::stoi(stats.substr(stats.find("DM=") + 3));
  EXPECT_LT(longest, 16) << stats;
  for (int i = 0; i < 200000; i += 997) EXPECT_NE(table.Find("key" + std::to_string(i)), nullptr);
  table.Clear();
  EXPECT_EQ(table.Count(), 0);
  // After Clear the table must still accept new texts.
  EXPECT_NE(table.Add("after clear"), nullptr);  // still usable
}

// Many texts at once make the table Add makes one by one: the same nodes, reference counts
// and bucket order, with repeats inside a batch and the buckets growing on the way.
TEST(StringManager, AddManyMatchesAddOneByOne) {
  std::vector<std::string> words;
  // 3700 stems over 5000 words repeat inside and across batches. Every seventh word carries a NUL
  // and a tail, which are ignored, so it is the same text as its plain twin. The empty word added
  // after the loop is a text of its own.
  for (int i = 0; i < 5000; ++i) words.push_back("w" + std::to_string(i % 3700) + (i % 7 == 0 ? std::string("\0x", 2) : ""));
  words.emplace_back();
  std::vector<std::string_view> texts(words.begin(), words.end());
  // Generic, so the same checks run on TStringManager and TSmallStringManager with their own node
  // types.
  auto check = [&](auto& one, auto& many) {
    using Node = std::remove_pointer_t<decltype(one.Add(texts[0]))>;
    std::vector<Node*> byOne;
    for (std::string_view text : texts) byOne.push_back(one.Add(text));
    std::vector<Node*> byMany(texts.size());
    // The batch is split at 100, so the second AddMany runs on a table already holding nodes and
    // must find repeats from the first batch.
    many.AddMany(texts.data(), 100, byMany.data());
    many.AddMany(texts.data() + 100, texts.size() - 100, byMany.data() + 100);
    ASSERT_EQ(one.Count(), many.Count());
    ASSERT_EQ(one.HashBits(), many.HashBits());
    for (size_t i = 0; i < texts.size(); ++i) {
      ASSERT_STREQ(byOne[i]->text, byMany[i]->text) << i;
      // The same text gives the same node, in both tables alike.
      size_t firstOne = std::find(byOne.begin(), byOne.end(), byOne[i]) - byOne.begin();
      size_t firstMany = std::find(byMany.begin(), byMany.end(), byMany[i]) - byMany.begin();
      ASSERT_EQ(firstOne, firstMany) << i;
      // Small nodes have no reference count, so counts are compared only for the full header.
      if constexpr (std::is_same_v<Node, StringNodeHeader>) {
        ASSERT_EQ(byOne[i]->refCount, byMany[i]->refCount);
      }
    }
    // Both chains must have the same length and the same texts in the same bucket order.
    for (Node *a = one.GetFirst(), *b = many.GetFirst(); a != nullptr || b != nullptr; a = a->next, b = b->next) {
      ASSERT_TRUE(a != nullptr && b != nullptr);
      ASSERT_STREQ(a->text, b->text);
    }
  };
  TStringManager one(sizeof(StringNodeHeader), 2, 0), many(sizeof(StringNodeHeader), 2, 0);
  check(one, many);
  TSmallStringManager smallOne(sizeof(SmallStringNodeHeader), 2, 0), smallMany(sizeof(SmallStringNodeHeader), 2, 0);
  check(smallOne, smallMany);
}

// A table sized ahead and filled with hashes taken ahead ends as one filled text by text: the
// same nodes, buckets and bucket order, whichever hash the tables use.
TEST(StringManager, ReservedTableFilledWithHashesMatchesPlainAdding) {
  std::vector<std::string> words;
  for (int i = 0; i < 6000; ++i) words.push_back("k" + std::to_string(i % 4100) + (i % 9 == 0 ? std::string("\0z", 2) : ""));
  std::vector<std::string_view> texts(words.begin(), words.end());
  constexpr int64_t kDistinct = 4100;
  // Runs once with the default hash, given as null, and once with QuickHash; both tables take the
  // same one.
  for (StringHashFn hash : {StringHashFn{nullptr}, &QuickHash}) {
    TStringManager plain(sizeof(StringNodeHeader), 2, 0), ahead(sizeof(StringNodeHeader), 2, 0);
    if (hash != nullptr) {
      ASSERT_TRUE(plain.SetHash(hash) && ahead.SetHash(hash));
    }
    // Reserve sizes the buckets for 4100 texts without adding any.
    ahead.Reserve(kDistinct);
    EXPECT_EQ(ahead.Count(), 0);
    for (std::string_view text : texts) plain.Add(text);
    std::vector<uint32_t> hashes;
    // The hashes are taken ahead with the table's own HashText and passed to AddMany with the
    // texts.
    for (std::string_view text : texts) hashes.push_back(ahead.HashText(text));
    std::vector<StringNodeHeader*> nodes(texts.size());
    ahead.AddMany(texts.data(), hashes.data(), 1000, nodes.data());
    ahead.AddMany(texts.data() + 1000, hashes.data() + 1000, texts.size() - 1000, nodes.data() + 1000);
    ASSERT_EQ(plain.Count(), kDistinct);
    ASSERT_EQ(ahead.Count(), kDistinct);
    // The reserved table must end at the same hash bits that plain growth reached.
    ASSERT_EQ(plain.HashBits(), ahead.HashBits());
    for (size_t i = 0; i < texts.size(); i += 13) {
      ASSERT_EQ(ahead.Find(texts[i]), nodes[i]) << i;
      ASSERT_STREQ(nodes[i]->text, plain.Find(texts[i])->text) << i;
    }
    for (StringNodeHeader *a = plain.GetFirst(), *b = ahead.GetFirst(); a != nullptr || b != nullptr; a = a->next, b = b->next) {
      ASSERT_TRUE(a != nullptr && b != nullptr);
      ASSERT_STREQ(a->text, b->text);
    }
  }
}

// Another bucket hash is taken only while the table is empty, and every look-up uses it.
TEST(StringManager, QuickHashTableFindsAndRemoves) {
  TStringManager table(sizeof(StringNodeHeader), 4, 0);
  ASSERT_TRUE(table.SetHash(&QuickHash));
  for (int i = 0; i < 3000; ++i) table.Add("img_" + std::to_string(i) + ".jpg");
  // Once texts are in, SetHash refuses any hash, even a return to the default.
  EXPECT_FALSE(table.SetHash(nullptr));
  EXPECT_FALSE(table.SetHash([](std::string_view) { return 0u; }));
  for (int i = 0; i < 3000; i += 7) EXPECT_NE(table.Find("img_" + std::to_string(i) + ".jpg"), nullptr) << i;
  EXPECT_EQ(table.Find("img_3000.jpg"), nullptr);
  EXPECT_TRUE(table.Remove("img_5.jpg", true));
  EXPECT_FALSE(table.Contains("img_5.jpg"));
  EXPECT_EQ(table.Count(), 2999);
  // Spread: names that differ in one digit do not pile up in a few buckets.
  std::string stats = table.GetStats();
  EXPECT_LT(std::stoi(stats.substr(stats.find("DM=") + 3)), 10) << stats;
}

TEST(StringManager, SmallTableHasNoReferenceCounts) {
  TSmallStringManager table(sizeof(SmallStringNodeHeader), 4, 0);
  SmallStringNodeHeader* a = table.Add("a");
  // A second Add of the same text gives back the same node.
  EXPECT_EQ(table.Add("a"), a);
  EXPECT_EQ(table.Add(static_cast<const char*>(nullptr)), nullptr);
  EXPECT_EQ(table.GetStats(),
            "T=1 DM=1 DA=1 BA=1 BF=0 ES=" + std::to_string(sizeof(SmallStringNodeHeader)) + " BLA=1\n");
}

TEST(StringManagerThreads, ThreadSafeTableUnderFourThreads) {
  TThreadSafeStringManager table(sizeof(StringNodeHeader), 4, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&table] {
      for (int i = 0; i < 5000; ++i) {
        // Four threads add each of 1000 texts five times, and each Add counts one reference.
        table.Add("shared" + std::to_string(i % 1000));
        // A sequence of operations under the caller's own hold of the recursive lock.
        table.Lock();
        if (!table.Contains("marker")) table.Add("marker");
        table.Unlock();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  // 1000 shared texts plus "marker".
  EXPECT_EQ(table.Count(), 1001);
  int64_t references = 0;
  for (StringNodeHeader* n = table.GetFirst(); n != nullptr; n = n->next) {
    // "marker" is left out because its Contains calls add references too; the others must sum to 4
    // × 5000 = 20000.
    if (std::string(n->text) != "marker") references += n->refCount;
  }
  EXPECT_EQ(references, 4 * 5000);
}

}  // namespace
}  // namespace harlowen
