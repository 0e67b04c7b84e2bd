/*
 * Turns text into filter-list entries and lists back into text. Both the in-memory import and the
 * file import judge each line with EntryOfLine, so the line rules match. The file import gathers
 * every entry before touching the list, and both exports copy the entries under the filter lock.
 */
#include "news/filter_list_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "articles/filter.h"
#include "articles/string_helpers.h"
#include "platform/line_reader.h"

namespace harlowen {

namespace {

// The entry a line (without its LF) gives; false for none.
bool EntryOfLine(std::string_view line, std::string& entry) {
  // Drops one CR so that CRLF lines give the same entry as LF lines.
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  // If there is no NUL, find returns npos and the whole line is kept.
  line = line.substr(0, line.find('\0'));
  // At most kImportLineLimit + 4 bytes are copied before CutOnCharBoundary cuts to the limit, so a
  // huge line is never copied whole.
  entry = CutOnCharBoundary(std::string(line.substr(0, kImportLineLimit + 4)), kImportLineLimit);
  // A line is kept only if its cut text holds a non-blank byte. `entry` is filled even when false
  // is returned, and callers then ignore it.
  for (char c : entry) {
    if (!IsSpaceAscii(static_cast<unsigned char>(c))) return true;
  }
  return false;
}

}  // namespace

std::vector<std::string> ParseImportedList(std::string_view bytes) {
  std::vector<std::string> entries;
  std::string entry;
  size_t pos = 0;
  while (pos < bytes.size()) {
    // `next` is taken before `end` is replaced, so a final line with no LF is still parsed.
    // "a\r\nb" gives "a" and "b", and a trailing LF adds no empty line because the loop stops at
    // the end.
    size_t end = bytes.find('\n', pos);
    const size_t next = end == std::string_view::npos ? bytes.size() : end + 1;
    if (end == std::string_view::npos) end = bytes.size();
    if (EntryOfLine(bytes.substr(pos, end - pos), entry)) entries.push_back(std::move(entry));
    pos = next;
  }
  return entries;
}

int64_t FilterImportFile(TReStringManager* list, const std::string& path, std::string* error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (error != nullptr) *error = std::strerror(errno);
    return -1;
  }
  // Read whole before the list changes, so a file that fails half way adds nothing.
  std::vector<std::string> entries;
  std::string entry;
  BoundedLineReader reader(fd, kImportReadLine);
  BoundedLineReader::Result result;
  // Lines too long for the reader are passed over without an entry, and reading goes on. The loop
  // ends at end of file or on an error.
  while ((result = reader.Next()) == BoundedLineReader::Result::kLine ||
         result == BoundedLineReader::Result::kTooLong) {
    if (result == BoundedLineReader::Result::kLine && EntryOfLine(reader.Line(), entry)) {
      entries.push_back(std::move(entry));
    }
  }
  ::close(fd);
  // The file is already closed, and the list has not been touched, so an error adds nothing.
  if (result == BoundedLineReader::Result::kError) {
    if (error != nullptr) *error = std::strerror(reader.Error());
    return -1;
  }
  for (const std::string& e : entries) FilterAdd(list, e);
  return static_cast<int64_t>(entries.size());
}

size_t FilterImportText(TReStringManager* list, std::string_view bytes) {
  const std::vector<std::string> entries = ParseImportedList(bytes);
  for (const std::string& entry : entries) FilterAdd(list, entry);
  return entries.size();
}

// Each entry is followed by '\n', so an empty list gives "".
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
