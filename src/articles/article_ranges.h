#pragma once
// A set of article numbers kept as ranges: what a group finished above its stored pointer
// (received, or done with for good), so a restart fetches only what was not finished. Stored
// in the group's settings as text, "5-9,12,20-31": ascending, apart, numbers from 1.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace harlowen {

class ArticleRanges {
 public:
  void Add(int64_t number);
  bool Contains(int64_t number) const;
  // Forgets every number at or below `number`.
  void DropThrough(int64_t number);
  // The last number of the unbroken run that begins right after `number` (`number` when
  // `number` + 1 is not in the set).
  int64_t RunEndAfter(int64_t number) const;
  bool Empty() const { return ranges_.empty(); }
  void Clear() { ranges_.clear(); }
  // The lowest ranges whose text fits in `maxLength`: those left out are only fetched again.
  std::string ToText(size_t maxLength = SIZE_MAX) const;
  // False (and `out` left alone) for text that is not the form ToText writes.
  static bool Parse(std::string_view text, ArticleRanges& out);

  bool operator==(const ArticleRanges&) const = default;

 private:
  std::map<int64_t, int64_t> ranges_;  // first -> last, apart and not touching
};

}  // namespace harlowen
