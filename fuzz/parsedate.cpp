// Date texts, read against a fixed moment and against the clock.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "articles/date_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace harlowen;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  const ParsedateNow now{1796568339, 300};
  int32_t fixed = parsedate(text, &now);
  int32_t again = parsedate(text, &now);
  if (fixed != again) std::abort();
  parsedate(text);
  return 0;
}
