// The INI reader takes settings and .cat files that may come from anywhere. A parsed document
// must serialize and parse back to itself (escaped form), and never crash on any bytes; looking
// for faults (how the registry is read) changes nothing in what is read.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/ini_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  for (bool escaped : {false, true}) {
    harlowen::IniDocument doc = harlowen::IniDocument::Parse(text, escaped);
    std::string once = doc.Serialize(true);
    harlowen::IniDocument again = harlowen::IniDocument::Parse(once, true);
    if (again.Serialize(true) != once) std::abort();
    std::string fault;
    if (harlowen::IniDocument::Parse(text, escaped, &fault).Serialize(true) != once) std::abort();
    for (const auto& s : doc.Sections()) {
      for (const auto& v : s.values) {
        auto got = again.Get(s.name, v.name);
        if (!got || *got != v.text) std::abort();
      }
    }
  }
  return 0;
}
