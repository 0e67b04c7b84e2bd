/*
 * A mutex-guarded pool of fixed-size blocks. Get pops the head of a singly linked free list,
 * making a zeroed block when the list is empty. Put pushes a block back by writing a Link into its
 * first bytes. The counters count Get calls, Put calls and blocks made.
 */
#include "news/free_list.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace harlowen {

// Enforces a minimum size so that a Link always fits inside a free block.
TFreeList::TFreeList(size_t blockSize) : blockSize_(std::max(blockSize, sizeof(Link))) {}

// Frees only the blocks that are on the list; blocks still handed out are not freed here.
TFreeList::~TFreeList() {
  while (head_ != nullptr) {
    Link link;
    std::memcpy(&link, head_, sizeof link);
    std::free(head_);
    head_ = link.next;
  }
}

void TFreeList::WriteLink(void* block, Link* next) {
  Link link{kMarkFront, next, kMarkBack};
  std::memcpy(block, &link, sizeof link);
}

void* TFreeList::Get() {
  std::lock_guard<std::mutex> guard(lock_);
  if (head_ == nullptr) {
    void* block = std::calloc(1, blockSize_);
    if (block == nullptr) return nullptr;
    // A new block is linked in and then popped at once, so its first bytes hold the markers, not
    // zeros.
    WriteLink(block, nullptr);
    ++blocksMade_;
    head_ = static_cast<Link*>(block);
  }
  Link* block = head_;
  Link link;
  // The link is copied out with memcpy rather than read through the pointer.
  std::memcpy(&link, block, sizeof link);
  head_ = link.next;
  ++handedOut_;
  return block;
}

void TFreeList::Put(void* block) {
  if (block == nullptr) return;
  std::lock_guard<std::mutex> guard(lock_);
  // The caller's first bytes of the block are overwritten by the link.
  WriteLink(block, head_);
  head_ = static_cast<Link*>(block);
  ++givenBack_;
}

int64_t TFreeList::HandedOut() const {
  std::lock_guard<std::mutex> guard(lock_);
  return handedOut_;
}

int64_t TFreeList::GivenBack() const {
  std::lock_guard<std::mutex> guard(lock_);
  return givenBack_;
}

int64_t TFreeList::BlocksMade() const {
  std::lock_guard<std::mutex> guard(lock_);
  return blocksMade_;
}

TFreeList& DecoderFreeList() {
  // Lives until the process ends, like the workers that hold its blocks.
  static TFreeList* pool = new TFreeList(kDecoderBlockSize);
  return *pool;
}

// The first call builds the pool, so this creates it ahead of first use.
void CreateDecoderFreeList() { DecoderFreeList(); }

}  // namespace harlowen
