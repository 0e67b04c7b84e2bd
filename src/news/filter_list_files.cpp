#include "news/filter_list_files.h"

#include "articles/filter.h"
#include "articles/string_helpers.h"

namespace harlowen {

std::vector<std::string> ParseImportedList(std::string_view bytes) {
  std::vector<std::string> entries;
  size_t pos = 0;
  while (pos < bytes.size()) {
    size_t end = bytes.find('\n', pos);
    const size_t next = end == std::string_view::npos ? bytes.size() : end + 1;
    if (end == std::string_view::npos) end = bytes.size();
    std::string_view line = bytes.substr(pos, end - pos);
    pos = next;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = line.substr(0, line.find('\0'));
    std::string entry = CutOnCharBoundary(std::string(line), kImportLineLimit);
    bool hasText = false;
    for (char c : entry) hasText = hasText || !IsSpaceAscii(static_cast<unsigned char>(c));
    if (hasText) entries.push_back(std::move(entry));
  }
  return entries;
}

size_t FilterImportText(TReStringManager* list, std::string_view bytes) {
  const std::vector<std::string> entries = ParseImportedList(bytes);
  for (const std::string& entry : entries) FilterAdd(list, entry);
  return entries.size();
}

std::string FilterExportText(TReStringManager* list) {
  std::string out;
  FilterLock();
  for (StringNodeHeader* entry = list->GetFirst(); entry != nullptr; entry = entry->next) {
    out += entry->text;
    out += '\n';
  }
  FilterUnlock();
  return out;
}

std::vector<std::string> FilterSortedEntries(TReStringManager* list) {
  std::vector<std::string> out;
  FilterLock();
  for (StringNodeHeader* entry = list->Sort(nullptr, nullptr); entry != nullptr; entry = entry->next) {
    out.emplace_back(entry->text);
  }
  FilterUnlock();
  return out;
}

}  // namespace harlowen
