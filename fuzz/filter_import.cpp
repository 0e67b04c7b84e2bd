// Parses an arbitrary file as an imported filter list and checks each entry: no line end, no
// NUL, not only blanks, within the length limit, and never more entries than lines. Then adds
// them to a list and exports it again, which must give each distinct entry once.
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "articles/filter.h"
#include "news/filter_list_files.h"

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
  if (harlowen::ParseImportedList(exported).size() != std::set<std::string>(entries.begin(), entries.end()).size()) {
    std::abort();
  }
  harlowen::FilterClear(list);
  return 0;
}
