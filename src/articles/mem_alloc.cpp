/*
 * Wraps calloc and free so that every block comes zero-filled and a refused allocation aborts
 * through MemFatal. The string copies are made with MemAlloc, so MemFree releases them.
 */
#include "articles/mem_alloc.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace harlowen {

void MemFatal(const char* what, size_t size) {
  std::fprintf(stderr, "harlowen: %s (%zu bytes)\n", what, size);
  std::abort();
}

void* MemAlloc(size_t size) {
  // A size of 0 still asks for one byte, so a successful call never hands back a null block.
  void* block = std::calloc(size == 0 ? 1 : size, 1);
  if (block == nullptr) MemFatal("out of memory", size);
  return block;
}

void* MemAllocSize(size_t size) { return MemAlloc(size); }

void MemFree(void* block) { std::free(block); }

char* MemStrDup(const char* text, const char*, int) {
  return MemStrDup(std::string_view(text == nullptr ? "" : text));
}

char* MemStrDup(std::string_view text) {
  size_t len = 0;
  if (!text.empty()) {
    const void* nul = std::memchr(text.data(), 0, text.size());
    len = nul != nullptr ? static_cast<size_t>(static_cast<const char*>(nul) - text.data()) : text.size();
  }
  char* copy = static_cast<char*>(MemAlloc(len + 1));
  if (len > 0) std::memcpy(copy, text.data(), len);
  return copy;
}

}  // namespace harlowen
