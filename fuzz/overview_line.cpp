// Overview lines as a server might send them: every line of the input goes into one header
// table, so repeated numbers and re-parsed subjects are exercised too.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "articles/header_record.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace harlowen;
  THeaderStringManager table;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  while (!input.empty()) {
    size_t end = input.find('\n');
    std::string_view line = input.substr(0, end);
    input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);
    size_t rest = 0;
    HeaderRecord* header = HeaderAddXoverLine(&table, line, &rest);
    if (header == nullptr) continue;
    if (header->number < 1 || rest > line.size() || header->subject == nullptr) std::abort();
    HeaderParsePartMarker(header);
    if (header->baseName == nullptr || header->part < 0 || header->total < 0) std::abort();
  }
  int64_t count = 0;
  for (HeaderRecord* h = table.FirstHeader(); h != nullptr; h = NextHeader(h)) ++count;
  if (count != table.Count()) std::abort();
  return 0;
}
