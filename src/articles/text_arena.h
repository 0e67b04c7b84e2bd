#pragma once
// Texts that live as long as their table: copied end to end into large blocks, so that a table
// of a million short keys costs no heap call and no allocator overhead per text. Used as the
// copy hook of tables whose texts are never removed one by one.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace harlowen {

class TextArena {
 public:
  TextArena() = default;
  ~TextArena();
  TextArena(const TextArena&) = delete;
  TextArena& operator=(const TextArena&) = delete;

  // A terminated copy of `text` (which holds no NUL), valid until the arena is destroyed or
  // rewound.
  char* Copy(std::string_view text);
  // Gives up every copy made so far: the blocks are kept and filled again from the first.
  void Rewind();
  int64_t BytesReserved() const { return reserved_; }

  // Hook functions for TStringTable::SetHooks with the arena as context. Freeing does nothing:
  // the arena's memory goes back when the arena goes.
  static char* CopyHook(void* arena, std::string_view text);
  static void FreeHook(void* arena, char* text);

 private:
  static constexpr size_t kBlockSize = 64 * 1024;
  std::vector<char*> blocks_;
  size_t reuse_ = 0;  // blocks_[reuse_...] are free again after a Rewind
  std::vector<char*> longTexts_;
  char* cursor_ = nullptr;
  size_t left_ = 0;
  int64_t reserved_ = 0;
};

}  // namespace harlowen
