// What a group keeps of its waiting sets in the settings store ("seen" before the first line
// feed, "judged" after it): any bytes are read without harm, what is taken is written within
// the length the reader takes, and written again unchanged once read back.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "articles/open_sets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const size_t feed = text.find('\n');
  const std::string_view seen = text.substr(0, feed);
  const std::string_view judged = feed == std::string_view::npos ? std::string_view() : text.substr(feed + 1);
  constexpr int32_t kGroup = 1;
  harlowen::GroupLoadOpenSets(kGroup, seen, judged);
  const harlowen::OpenSetsStored first = harlowen::GroupOpenSetsStored(kGroup);
  if (first.seen.size() > 4096 || first.judged.size() > 4096) std::abort();
  harlowen::GroupLoadOpenSets(kGroup, first.seen, first.judged);
  if (!(harlowen::GroupOpenSetsStored(kGroup) == first)) std::abort();
  return 0;
}
