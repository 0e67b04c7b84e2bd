#pragma once
// A thread-safe pool of memory blocks of one fixed size. Blocks are made on demand, handed out,
// taken back and reused last in, first out; they go back to the heap only when the pool dies.
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace harlowen {

class TFreeList {
 public:
  // Written into the first words of a block whenever it is made or given back.
  static constexpr uint32_t kMarkFront = 0x57643975;
  static constexpr uint32_t kMarkBack = 0x98347213;

  explicit TFreeList(size_t blockSize);
  ~TFreeList();  // Frees the blocks on the free chain; blocks still handed out are the holders'.
  TFreeList(const TFreeList&) = delete;
  TFreeList& operator=(const TFreeList&) = delete;

  // A block of BlockSize() bytes: the one given back last, else a new zero-filled one.
  // Null only when the heap cannot supply a new block.
  void* Get();
  // Takes a block of this pool back; null is ignored.
  void Put(void* block);

  size_t BlockSize() const { return blockSize_; }
  int64_t HandedOut() const;
  int64_t GivenBack() const;
  int64_t BlocksMade() const;

 private:
  // Start of a block while it is in the pool.
  struct Link {
    uint32_t markFront;
    Link* next;
    uint32_t markBack;
  };
  static void WriteLink(void* block, Link* next);

  const size_t blockSize_;
  int64_t handedOut_ = 0;
  int64_t givenBack_ = 0;
  int64_t blocksMade_ = 0;
  Link* head_ = nullptr;
  mutable std::mutex lock_;
};

// Size of the blocks of the decoders' pool: one preview picture each.
inline constexpr size_t kDecoderBlockSize = 4194304;

// The decoders' pool, made on first use (start-up calls CreateDecoderFreeList before any worker).
TFreeList& DecoderFreeList();
void CreateDecoderFreeList();

}  // namespace harlowen
