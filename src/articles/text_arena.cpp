/*
 * Hands out copies of texts by packing them end to end into kept 64 KiB blocks, while a text
 * needing more than an eighth of a block gets its own heap allocation. Rewind frees those long
 * allocations and refills the kept blocks from the first one.
 */
#include "articles/text_arena.h"

#include <cstring>

#include "articles/mem_alloc.h"

namespace harlowen {

TextArena::~TextArena() {
  for (char* block : blocks_) MemFree(block);
  for (char* block : longTexts_) MemFree(block);
}

void TextArena::Rewind() {
  for (char* block : longTexts_) MemFree(block);
  longTexts_.clear();
  reuse_ = 0;
  cursor_ = nullptr;
  left_ = 0;
  // After a rewind, only the kept blocks count as reserved; each new block or long text adds its
  // size again.
  reserved_ = static_cast<int64_t>(blocks_.size() * kBlockSize);
}

char* TextArena::Copy(std::string_view text) {
  // The count includes one byte for the terminator, so an empty text still uses one byte.
  size_t need = text.size() + 1;
  if (need > left_) {
    // A long text gets a block of its own so the current block's tail is not wasted.
    if (need > kBlockSize / 8) {
      // With 64 KiB blocks the limit is 8192 bytes: a 9000-character text needs 9001, gets its own
      // allocation, and that allocation is freed at Rewind.
      char* own = static_cast<char*>(MemAlloc(need));
      longTexts_.push_back(own);
      reserved_ += static_cast<int64_t>(need);
      if (!text.empty()) std::memcpy(own, text.data(), text.size());
      return own;
    }
    // Blocks kept by Rewind are reused in order before a new one is allocated. A new block sets
    // reuse_ past the end, so reuse stays off until the next Rewind.
    if (reuse_ < blocks_.size()) {
      cursor_ = blocks_[reuse_++];
    } else {
      cursor_ = static_cast<char*>(MemAlloc(kBlockSize));
      blocks_.push_back(cursor_);
      reuse_ = blocks_.size();
      reserved_ += static_cast<int64_t>(kBlockSize);
    }
    left_ = kBlockSize;
  }
  char* out = cursor_;
  if (!text.empty()) std::memcpy(out, text.data(), text.size());
  out[text.size()] = '\0';
  cursor_ += need;
  left_ -= need;
  return out;
}

char* TextArena::CopyHook(void* arena, std::string_view text) {
  return static_cast<TextArena*>(arena)->Copy(text);
}

void TextArena::FreeHook(void*, char*) {}

}  // namespace harlowen
