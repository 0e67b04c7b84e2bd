#include "articles/analysis_lists.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "articles/intern.h"

namespace harlowen {
namespace {

// Lists made, lengthened, renumbered and moved up at random (so stretches move to the end and
// the array is packed again many times) hold what plain vectors beside them hold, and each is found by
// its key after the key table grew.
TEST(IdLists, AgreeWithPlainVectorsThroughMovesPackingAndRenumbering) {
  for (const bool reserved : {false, true}) {
    SCOPED_TRACE(reserved ? "reserved" : "grown");
    std::mt19937 rng(7);
    IdLists lists;
    std::vector<std::vector<uint32_t>> want;
    std::vector<uint32_t> keys;  // list -> key; a key's hash is the key itself, so keys collide
    if (reserved) lists.Reserve(4, 10);
    auto hashOf = [&keys](uint32_t list) { return keys[list]; };
    auto find = [&](uint32_t key) { return lists.Find(key, [&](uint32_t list) { return keys[list] == key; }); };
    for (int step = 0; step < 3000; ++step) {
      const uint32_t roll = rng() % 10;
      if (want.empty() || roll == 0) {
        const size_t count = 1 + rng() % 4;
        uint32_t list = 0;
        uint32_t* ids = lists.NewList(count, list);
        ASSERT_EQ(list, want.size());
        want.emplace_back();
        for (size_t i = 0; i < count; ++i) want.back().push_back(ids[i] = rng() % 1000);
        keys.push_back(static_cast<uint32_t>(rng() % 64) * 16);
        lists.Enter(list, keys.back(), hashOf);
      } else if (roll == 1) {
        // Renumbering keeps the order: each id doubled.
        lists.Renumber([](uint32_t id) { return id * 2; });
        for (auto& list : want) {
          for (uint32_t& id : list) id *= 2;
        }
      } else if (roll == 2) {
        const uint32_t first = rng() % 2000;
        const uint32_t count = 1 + rng() % 5;
        lists.MoveUp(first, count);
        for (auto& list : want) {
          for (uint32_t& id : list) id += id >= first ? count : 0;
        }
      } else {
        const auto list = static_cast<uint32_t>(rng() % want.size());
        const size_t more = 1 + rng() % 40;
        const size_t old = want[list].size();
        uint32_t* ids = lists.Grow(list, more);
        for (size_t i = 0; i < more; ++i) {
          ids[old + i] = rng() % 1000;
          want[list].push_back(ids[old + i]);
        }
      }
      for (uint32_t list = 0; list < want.size(); ++list) {
        ASSERT_EQ(lists.Size(list), want[list].size()) << "step " << step;
        ASSERT_EQ(std::vector<uint32_t>(lists.Data(list), lists.Data(list) + lists.Size(list)), want[list])
            << "list " << list << " step " << step;
      }
    }
    for (uint32_t list = 0; list < keys.size(); ++list) {
      const uint32_t found = find(keys[list]);
      ASSERT_NE(found, IdLists::kNoList);
      EXPECT_EQ(keys[found], keys[list]);
    }
    EXPECT_EQ(find(5), IdLists::kNoList);
  }
}

TEST(BaseNameStore, KeepsOneStableCopyOfEachText) {
  BaseNameStore store;
  std::vector<std::string> texts;
  std::vector<const char*> copies;
  // Enough to fill more than one block and grow the table several times.
  for (int i = 0; i < 40000; ++i) {
    texts.push_back("summer beach " + std::to_string(i) + std::string(static_cast<size_t>(i % 50), 'x'));
    copies.push_back(store.Intern(texts.back()));
  }
  texts.push_back("");
  copies.push_back(store.Intern(""));
  for (size_t i = 0; i < texts.size(); ++i) {
    ASSERT_STREQ(copies[i], texts[i].c_str());
    ASSERT_EQ(store.Intern(texts[i]), copies[i]) << texts[i];
    ASSERT_TRUE(store.Holds(copies[i]));
  }
  // A prefix or an extension of a stored text is another text.
  EXPECT_NE(store.Intern("summer beach 1"), store.Intern("summer beach 12"));
  EXPECT_STREQ(store.Intern("summer beach"), "summer beach");
  EXPECT_EQ(store.Count(), texts.size() + 3);
  EXPECT_FALSE(store.Holds(texts[0].c_str()));

  BaseNameStore moved = std::move(store);
  EXPECT_TRUE(moved.Holds(copies[0]));
  EXPECT_EQ(moved.Intern(texts[0]), copies[0]);
}

// Header records name base names in 32 bits: a stored text fits an InternedText field, and
// the blocks of a store that went serve the next store whole.
TEST(BaseNameStore, TextsFitInternedFieldsAndBlocksPassToTheNextStore) {
  const char* gone = nullptr;
  {
    BaseNameStore first;
    gone = first.Intern("a store that goes");
  }
  BaseNameStore next;
  std::vector<const char*> copies;
  // More than one block.
  for (int i = 0; i < 80000; ++i) copies.push_back(next.Intern("next store " + std::to_string(i)));
  EXPECT_TRUE(next.Holds(gone));  // the block given back is taken again
  for (size_t i = 0; i < copies.size(); ++i) {
    InternedText field;
    field = copies[i];
    ASSERT_EQ(static_cast<const char*>(field), copies[i]);
    ASSERT_STREQ(field, ("next store " + std::to_string(i)).c_str());
  }
}

}  // namespace
}  // namespace harlowen
