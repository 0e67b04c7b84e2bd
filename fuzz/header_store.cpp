// Selected-list (.hdr) files: any bytes read without harm, and every header read is written
// back as a line that reads back to the same header with the same fields and flags.
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>
#include <string_view>

#include "articles/group_table.h"
#include "articles/header_store.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace harlowen;
  static const bool ready = [] {
    // Local time without summer time: every moment has exactly one text.
    setenv("TZ", "UTC0", 1);
    tzset();
    GroupTableInit();
    GroupAdd("alt.pictures", "", "", "");
    GroupAdd("alt.binaries.pictures.misc", "", "", "");
    return true;
  }();
  (void)ready;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  while (!input.empty()) {
    size_t before = input.size();
    HeaderRecord* header = HeaderStoreRead(input);
    Check(input.size() < before);
    if (header == nullptr) continue;
    Check(header->number >= 1 && HeaderHasSubject(header) && GroupFindById(header->groupId) != nullptr);
    std::string line;
    Check(HeaderStoreWrite(line, header));
    Check(!line.empty() && line.back() == '\n' && line.find('\n') == line.size() - 1);
    HeaderRecord copy = *header;
    // The line may now be longer than a line read: parse it directly.
    Check(HeaderStoreParseLine(std::string_view(line).substr(0, line.size() - 1)) == header);
    Check(header->date == copy.date && header->bytes == copy.bytes && header->lines == copy.lines &&
          HeaderSameSubject(header, &copy) && header->from == copy.from);
    Check(HeaderPackFileFlags(header) == HeaderPackFileFlags(&copy));
  }
  return 0;
}
