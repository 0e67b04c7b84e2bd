#include "news/filter_list_files.h"

#include <cstdint>

#include "articles/filter.h"

namespace harlowen {

namespace {

bool IsBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

bool ValidUtf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    size_t extra;
    uint32_t cp;
    if (c < 0x80) {
      ++i;
      continue;
    } else if (c >= 0xC2 && c <= 0xDF) {
      extra = 1;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      extra = 2;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      extra = 3;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (s.size() - i <= extra) return false;
    for (size_t k = 1; k <= extra; ++k) {
      const auto d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = cp << 6 | (d & 0x3F);
    }
    if ((extra == 2 && cp < 0x800) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF)) {
      return false;
    }
    i += extra + 1;
  }
  return true;
}

}  // namespace

std::string CutEntryText(std::string text, size_t limit) {
  if (text.size() <= limit) return text;
  size_t end = limit;
  if (ValidUtf8(text)) {
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  }
  text.resize(end);
  return text;
}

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
    std::string entry = CutEntryText(std::string(line), kImportLineLimit);
    bool hasText = false;
    for (char c : entry) hasText = hasText || !IsBlank(c);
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
