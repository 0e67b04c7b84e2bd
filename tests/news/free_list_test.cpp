/*
 * Exercises a pool of fixed-size blocks. Get reuses the most recently returned block before making
 * a new one, and Put returns a block to the pool. The tests read the counters of blocks handed
 * out, given back and made after each step, and check that the front mark is restored while the
 * caller's bytes survive reuse. They also check the shared decoder pool and concurrent use by
 * eight threads.
 */
#include "news/free_list.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include "news/decoder.h"

namespace harlowen {
namespace {

// Reads through memcpy, so the offset need not be aligned for a uint32_t.
uint32_t Word(const void* block, size_t offset) {
  uint32_t w;
  std::memcpy(&w, static_cast<const char*>(block) + offset, sizeof w);
  return w;
}

TEST(FreeList, ReusesTheBlockGivenBackLastFirst) {
  TFreeList pool(4096);
  void* a = pool.Get();
  ASSERT_NE(a, nullptr);
  // A new block is zero behind its marks.
  const char* bytes = static_cast<const char*>(a);
  EXPECT_EQ(Word(a, 0), TFreeList::kMarkFront);
  // The first 64 bytes are not checked here; only the front mark word at offset 0 is.
  for (size_t i = 64; i < 4096; ++i) ASSERT_EQ(bytes[i], 0) << i;
  pool.Put(a);
  EXPECT_EQ(pool.Get(), a);
  EXPECT_EQ(pool.BlocksMade(), 1);

  void* b = pool.Get();
  EXPECT_NE(a, b);
  // A second block is made only because a is still held.
  EXPECT_EQ(pool.BlocksMade(), 2);
  pool.Put(a);
  pool.Put(b);
  EXPECT_EQ(pool.Get(), b);
  EXPECT_EQ(pool.Get(), a);
  // Gets at 25, 32, 35, 40 and 41 make 5; Puts at 31, 38 and 39 make 3.
  EXPECT_EQ(pool.HandedOut(), 5);
  EXPECT_EQ(pool.GivenBack(), 3);
  EXPECT_EQ(pool.BlocksMade(), 2);
  pool.Put(a);
  pool.Put(b);
}

TEST(FreeList, GivenBackBlockCarriesTheMarksNotZeros) {
  TFreeList pool(256);
  void* a = pool.Get();
  std::memset(a, 0xAB, 256);
  pool.Put(a);
  void* again = pool.Get();
  ASSERT_EQ(again, a);
  EXPECT_EQ(Word(again, 0), TFreeList::kMarkFront);
  // Put rewrites the front mark but leaves the caller's bytes in place.
  EXPECT_EQ(static_cast<unsigned char*>(again)[255], 0xAB);  // the caller's bytes stay
  pool.Put(again);
  pool.Put(nullptr);  // ignored
  // Only the two real Puts count; the null one adds nothing.
  EXPECT_EQ(pool.GivenBack(), 2);
}

TEST(FreeList, DecoderPoolHasFourMebibyteBlocks) {
  CreateDecoderFreeList();
  EXPECT_EQ(DecoderFreeList().BlockSize(), 4194304u);
  // Every call returns the same pool object.
  EXPECT_EQ(&DecoderFreeList(), &DecoderFreeList());
  // A decoder's preview keeps its own picture records: no idle 4 MiB blocks held per decoder.
  const int64_t handedOut = DecoderFreeList().HandedOut();
  { TDecoder decoder; }
  // Making and destroying a TDecoder takes no block from the pool.
  EXPECT_EQ(handedOut, DecoderFreeList().HandedOut());
}

TEST(FreeListThreads, EightThreadsNeverShareABlock) {
  TFreeList pool(1024);
  constexpr int kThreads = 8;
  constexpr int kRounds = 2000;
  std::vector<std::thread> threads;
  std::atomic<int> clashes{0};
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&pool, &clashes, t] {
      for (int r = 0; r < kRounds; ++r) {
        void* held[3];
        for (auto& block : held) {
          block = pool.Get();
          // Each thread fills bytes 64 to 1023 with its own value, 1 to 8.
          std::memset(static_cast<char*>(block) + 64, t + 1, 960);
        }
        std::this_thread::yield();
        for (auto* block : held) {
          const char* bytes = static_cast<const char*>(block);
          // Every 97th byte is sampled; a wrong value means another thread wrote into a block this
          // one still holds.
          for (size_t i = 64; i < 1024; i += 97) {
            if (bytes[i] != t + 1) ++clashes;
          }
          pool.Put(block);
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(clashes.load(), 0);
  // 8 threads times 2000 rounds times 3 Gets is 48000.
  EXPECT_EQ(pool.HandedOut(), int64_t{kThreads} * kRounds * 3);
  EXPECT_EQ(pool.GivenBack(), pool.HandedOut());
  EXPECT_GE(pool.BlocksMade(), 3);
  // Eight threads holding three blocks each need at most 24 blocks.
  EXPECT_LE(pool.BlocksMade(), kThreads * 3);  // never more than were held at one time
}

}  // namespace
}  // namespace harlowen
