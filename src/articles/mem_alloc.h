#pragma once
// Heap helpers of the article data. Every block comes zero-filled; a refused allocation ends
// the program with a message, since no caller could carry on with a null block.
#include <cstddef>
#include <string_view>

namespace harlowen {

void* MemAlloc(size_t size);
void* MemAllocSize(size_t size);
void MemFree(void* block);
// A MemAlloc copy of `text` with its terminator. `file` and `line` name the caller.
char* MemStrDup(const char* text, const char* file = nullptr, int line = 0);
// The same for a text that is not terminated; the copy ends at the first NUL of `text`.
char* MemStrDup(std::string_view text);

// Reports `what` on stderr and aborts.
[[noreturn]] void MemFatal(const char* what, size_t size);

}  // namespace harlowen
