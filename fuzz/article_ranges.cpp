// The stored ranges of finished articles: any bytes are read without harm; what is taken is
// written back the same, and what is written is taken again.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "articles/article_ranges.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  harlowen::ArticleRanges ranges;
  if (!harlowen::ArticleRanges::Parse(text, ranges)) return 0;
  const std::string written = ranges.ToText();
  if (written != text) std::abort();
  harlowen::ArticleRanges again;
  if (!harlowen::ArticleRanges::Parse(written, again) || !(again == ranges)) std::abort();
  // Forgetting below a number keeps exactly what lies above it.
  const int64_t cut = static_cast<int64_t>(size) * 7;
  harlowen::ArticleRanges kept = ranges;
  kept.DropThrough(cut);
  for (int64_t n = cut - 3; n <= cut + 3; ++n) {
    if (kept.Contains(n) != (n > cut && ranges.Contains(n))) std::abort();
  }
  return 0;
}
