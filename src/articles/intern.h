#pragma once
// The global string table. Every newsgroup name, server, user, password, subject, poster and
// base name is stored here once and compared by pointer afterwards. Texts are never removed.
// Safe from every thread; the table's lock is an inner lock (it may be taken while the group
// table's mutex is held, never the other way round).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace harlowen {

// The interned text "Null", used for missing header fields; a constant, valid before start-up.
extern const char* const NullText;

// Start-up: creates the table and interns "Null". Safe to call more than once; InternString
// calls it when needed.
void GlobstrInit();

// The table's stable copy of `text`: equal texts give the same pointer for the life of the
// process. A null text gives NullText; a text is taken up to its first NUL.
const char* InternString(const char* text);
const char* InternString(std::string_view text);
// InternString for many texts at once (out[i] for texts[i]): faster when the table is large.
void InternStrings(const std::string_view* texts, size_t count, const char** out);

// Interned texts lie end to end in one reserved stretch of address space, `bytes` long from
// `base` (4 GiB, less where the process may not reserve so much), so that 32 bits name any.
namespace intern_arena {
inline constexpr size_t kBlockBytes = size_t{1} << 20;
extern char* base;
extern size_t bytes;
}  // namespace intern_arena

// A block of kBlockBytes in the arena for texts kept apart from the table (a header table's
// own base names), so that InternedText holds them too; it never moves. Given back (with
// everything in it) when its owner goes, and handed out again.
char* InternBlockTake();
void InternBlockGive(char* block);

// A field holding an interned text (or null, or NullText) in 32 bits; reads and assigns as the
// pointer. Assigning a text that lies outside the arena (not answered by InternString nor
// kept in an arena block) ends the program.
class InternedText {
 public:
  InternedText() = default;
  InternedText& operator=(const char* text) {
    if (text == nullptr) {
      id_ = 0;
    } else if (text == NullText) {
      id_ = kNullId;
    } else {
      uintptr_t offset = reinterpret_cast<uintptr_t>(text) - reinterpret_cast<uintptr_t>(intern_arena::base);
      if (intern_arena::base == nullptr || offset == 0 || offset >= intern_arena::bytes) std::abort();
      id_ = static_cast<uint32_t>(offset);
    }
    return *this;
  }
  operator const char*() const {  // NOLINT: reads as the pointer it stands for
    if (id_ == 0) return nullptr;
    return id_ == kNullId ? NullText : intern_arena::base + id_;
  }
  // For callers taking a view; the text must not be null.
  operator std::string_view() const { return static_cast<const char*>(*this); }  // NOLINT

 private:
  static constexpr uint32_t kNullId = UINT32_MAX;
  uint32_t id_ = 0;
};

// Makes room for `more` texts beyond those held, so that interning them rehashes nothing.
void InternReserve(int64_t more);

// Waits for the start-up mutex and releases it at once.
void GlobstrSync();

// The table's statistics line (see TStringTable::GetStats).
std::string GlobstrStats();

}  // namespace harlowen
