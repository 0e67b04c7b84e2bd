/*
 * Implements ArticleRanges on an ordered map from each range's first number to its last. Any query
 * finds its one candidate range with upper_bound and a step back. Add merges a number with the
 * ranges on either side. DropThrough trims from the low end. ToText and Parse convert to and from
 * the comma-and-dash text.
 */
#include "articles/article_ranges.h"

#include <charconv>
#include <limits>

namespace harlowen {

void ArticleRanges::Add(int64_t number) {
  // Numbers below 1, and numbers already held, change nothing.
  if (number < 1 || Contains(number)) return;
  auto next = ranges_.upper_bound(number);
  // The limit check keeps number + 1 from overflowing.
  const bool joinsNext = next != ranges_.end() && number < std::numeric_limits<int64_t>::max() &&
                         next->first == number + 1;
  if (next != ranges_.begin()) {
    auto before = std::prev(next);
    // For {3-5, 7-9}, adding 6 extends 3-5 to 3-9 and erases 7-9.
    if (before->second == number - 1) {
      before->second = joinsNext ? next->second : number;
      if (joinsNext) ranges_.erase(next);
      return;
    }
  }
  // Otherwise a new range starts at `number`, taking over the next range's end when it touches:
  // for {7-9}, adding 6 gives 6-9.
  int64_t last = number;
  if (joinsNext) {
    last = next->second;
    ranges_.erase(next);
  }
  ranges_.emplace(number, last);
}

bool ArticleRanges::Contains(int64_t number) const {
  // upper_bound finds the first range starting above `number`; only the range before it can hold
  // `number`.
  auto next = ranges_.upper_bound(number);
  return next != ranges_.begin() && std::prev(next)->second >= number;
}

void ArticleRanges::DropThrough(int64_t number) {
  while (!ranges_.empty() && ranges_.begin()->first <= number) {
    auto first = ranges_.begin();
    // A range that straddles `number` is entered again under number + 1, since a map key cannot
    // change: {2-8} dropped through 5 leaves {6-8}.
    if (first->second > number) {
      int64_t last = first->second;
      ranges_.erase(first);
      ranges_.emplace(number + 1, last);
      return;
    }
    ranges_.erase(first);
  }
}

int64_t ArticleRanges::RunEndAfter(int64_t number) const {
  if (number == std::numeric_limits<int64_t>::max()) return number;
  auto run = ranges_.find(number + 1);
  if (run == ranges_.end()) {
    // number + 1 may lie inside a range that began lower.
    auto next = ranges_.upper_bound(number + 1);
    if (next == ranges_.begin()) return number;
    run = std::prev(next);
    if (run->second < number + 1) return number;
  }
  return run->second;
}

std::string ArticleRanges::ToText(size_t maxLength) const {
  std::string text;
  std::string range;
  for (const auto& [first, last] : ranges_) {
    range.clear();
    if (!text.empty()) range += ',';
    range += std::to_string(first);
    if (last != first) range.append("-").append(std::to_string(last));
    // Stops at the first range that does not fit, so later and shorter ranges are not tried. With
    // maxLength 5, "5-9" fits but ",12" would make 6, so the answer is "5-9".
    if (text.size() + range.size() > maxLength) break;
    text += range;
  }
  return text;
}

namespace {

// A decimal number from 1 without sign or leading zero at the front of `text`.
bool TakeNumber(std::string_view& text, int64_t& value) {
  // A first digit from 1 to 9 rules out zero, leading zeros and signs.
  if (text.empty() || text[0] < '1' || text[0] > '9') return false;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // A number too large for int64_t fails here.
  if (error != std::errc()) return false;
  text.remove_prefix(static_cast<size_t>(end - text.data()));
  return true;
}

}  // namespace

bool ArticleRanges::Parse(std::string_view text, ArticleRanges& out) {
  ArticleRanges read;
  int64_t previous = 0;
  while (!text.empty()) {
    // A comma separates ranges but may not lead. A trailing comma fails in TakeNumber, and empty
    // text parses to an empty set.
    if (!read.ranges_.empty()) {
      if (text[0] != ',') return false;
      text.remove_prefix(1);
    }
    int64_t first = 0;
    if (!TakeNumber(text, first)) return false;
    int64_t last = first;
    if (!text.empty() && text[0] == '-') {
      text.remove_prefix(1);
      // A single number is written without a dash, so "5-5" and "9-5" are refused.
      if (!TakeNumber(text, last) || last <= first) return false;
    }
    // Apart and ascending, as written: a range touching the one before would have been one.
    if (!read.ranges_.empty() && (first <= previous || first - previous == 1)) return false;
    read.ranges_.emplace(first, last);
    previous = last;
  }
  out = std::move(read);
  return true;
}

}  // namespace harlowen
