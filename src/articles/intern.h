#pragma once
// The global string table. Every newsgroup name, server, user, password, subject, poster and
// base name is stored here once and compared by pointer afterwards. Texts are never removed.
// Safe from every thread; the table's lock is an inner lock (it may be taken while the group
// table's mutex is held, never the other way round).
#include <cstddef>
#include <cstdint>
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

// Makes room for `more` texts beyond those held, so that interning them rehashes nothing.
void InternReserve(int64_t more);

// Waits for the start-up mutex and releases it at once.
void GlobstrSync();

// The table's statistics line (see TStringTable::GetStats).
std::string GlobstrStats();

}  // namespace harlowen
