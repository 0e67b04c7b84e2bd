#pragma once
// Keyword and file-name lists as plain text files, one entry per line: what the filter window
// imports and exports.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace harlowen {

class TReStringManager;

// The longest entry a line of an imported file gives, in bytes.
inline constexpr size_t kImportLineLimit = 1023;

// The entries of an imported file: each line (ended by LF, a CR before it removed) that holds
// a character other than a blank is one entry, as it stands, leading blanks included. A line
// ends at a NUL byte and is cut to kImportLineLimit bytes; the rest of a longer line is
// skipped, not made into further entries.
std::vector<std::string> ParseImportedList(std::string_view bytes);

// Lines of an imported file longer than this are taken for damage: passed over unread, they
// give no entry.
inline constexpr size_t kImportReadLine = size_t{64} << 10;

// Imports the file at `path` as FilterImportText does, reading it by lines. Answers how many
// lines gave an entry, or -1 with `error` (nothing added) when it could not be read.
int64_t FilterImportFile(TReStringManager* list, const std::string& path, std::string* error = nullptr);

// Adds the entries of ParseImportedList to `list` (FilterAdd). Answers how many lines gave one.
size_t FilterImportText(TReStringManager* list, std::string_view bytes);

// The list as an exported file: each entry and "\n", in the list's iteration order, copied
// under the filter lock.
std::string FilterExportText(TReStringManager* list);

// The list's entries sorted by text (the list's iteration order becomes that), copied under
// the filter lock.
std::vector<std::string> FilterSortedEntries(TReStringManager* list);

}  // namespace harlowen
