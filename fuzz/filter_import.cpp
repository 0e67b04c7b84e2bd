// Parses an arbitrary file as an imported filter list and checks each entry: no line end, no
// NUL, not only blanks, within the length limit, and never more entries than lines. Then adds
// them to a list and exports it again, which must give each distinct entry once. Read from a
// file by lines, the same bytes give the same entries unless a line is past the read bound.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "articles/filter.h"
#include "news/filter_list_files.h"
#include "platform/atomic_file.h"
#include "support/temp_folder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto entries = harlowen::ParseImportedList(bytes);
  size_t lines = 0;
  for (char c : bytes) lines += c == '\n';
  if (entries.size() > lines + 1) std::abort();
  for (const std::string& e : entries) {
    if (e.empty() || e.size() > harlowen::kImportLineLimit) std::abort();
    if (e.find('\n') != std::string::npos || e.find('\0') != std::string::npos) std::abort();
    if (e.find_first_not_of(" \t\n\v\f\r") == std::string::npos) std::abort();
  }
  harlowen::TReStringManager* list = harlowen::FilterBlackFileList();
  harlowen::FilterClear(list);
  harlowen::FilterImportText(list, bytes);
  const std::string exported = harlowen::FilterExportText(list);
  const std::set<std::string> unique(entries.begin(), entries.end());
  if (harlowen::ParseImportedList(exported).size() != unique.size()) {
    std::abort();
  }
  harlowen::FilterClear(list);

  static const std::string file = harlowen::fuzz::TempFolder("filter_import") + "/list.txt";
  if (!harlowen::WriteFileAtomic(file, std::string(bytes))) return 0;
  size_t longest = 0;
  for (size_t pos = 0; pos <= bytes.size();) {
    size_t end = bytes.find('\n', pos);
    if (end == std::string_view::npos) end = bytes.size();
    longest = std::max(longest, end - pos);
    pos = end + 1;
  }
  const int64_t read = harlowen::FilterImportFile(list, file);
  if (longest <= harlowen::kImportReadLine) {
    if (read != static_cast<int64_t>(entries.size())) std::abort();
    if (harlowen::FilterSortedEntries(list) != std::vector<std::string>(unique.begin(), unique.end())) std::abort();
  } else if (read < 0 || read > static_cast<int64_t>(entries.size())) {
    std::abort();
  }
  harlowen::FilterClear(list);
  return 0;
}
