/*
 * Reads and rewrites the rating in a picture's file name. Small helpers test each spelling on a
 * name or on its stem. ParseRating lets the last spelling that matches win. RatedFileName strips
 * every spelling it finds, writes one new one and keeps the extension. RatingTag builds the tag
 * that the tagged prefix carries.
 */
#include "sorter/rating_names.h"

#include <algorithm>

#include "articles/string_helpers.h"

namespace harlowen {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// "R<d>-" followed by a tag of `tagLength` characters and the separator, in a name longer than
// `longerThan` (a name must go on after a prefix that is stripped).
bool TaggedPrefix(std::string_view name, size_t tagLength, char separator, size_t longerThan) {
  // The size test runs first so that index tagLength + 3 is in range; "R4-CsRed_a" with tagLength
  // 5 needs more than 8 characters and has its separator at index 8.
  return name.size() > std::max(longerThan, tagLength + 3) && name[0] == 'R' && IsDigit(name[1]) &&
         name[2] == '-' && name[tagLength + 3] == separator;
}

// Where a suffix rating "<sep>R<d>" starts when it ends `stem`; npos without one.
size_t SuffixRating(std::string_view stem, char separator) {
  const size_t at = stem.rfind(separator);
  // Only a rating that ends the stem counts: in "a_R4" the last separator is at 1, and 1 + 3
  // equals the size 4.
  if (at == std::string_view::npos || at + 3 != stem.size()) return std::string_view::npos;
  return stem[at + 1] == 'R' && IsDigit(stem[at + 2]) ? at : std::string_view::npos;
}

std::string_view Stem(std::string_view name) {
  const size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? name : name.substr(0, dot);
}

}  // namespace

int ParseRating(std::string_view path, char separator) {
  const std::string_view name = FileNamePart(path);
  int rating = -1;
  if (name.size() >= 3 && name[0] == 'R' && IsDigit(name[1]) && name[2] == separator) rating = name[1] - '0';
  if (TaggedPrefix(name, 4, separator, 8)) rating = name[1] - '0';
  if (TaggedPrefix(name, 5, separator, 8)) rating = name[1] - '0';
  const std::string_view stem = Stem(name);
  // Tested last, the suffix overrides a prefix, so "R4_a_R2.jpg" gives 2.
  if (const size_t at = SuffixRating(stem, separator); at != std::string_view::npos) rating = stem[at + 2] - '0';
  return rating;
}

std::string RatedFileName(std::string_view fileName, int rating, std::string_view tag, bool prefix, char separator) {
  std::string_view name = Stem(fileName);
  const std::string_view extension = fileName.substr(name.size());
  std::string oldTag;
  if (name.size() >= 3 && name[0] == 'R' && IsDigit(name[1]) && name[2] == separator) name.remove_prefix(3);
  for (size_t tagLength : {size_t{4}, size_t{5}}) {
    // Here at least one character must follow the prefix. For "R4-CsRed_a" the five-character form
    // matches, the old tag is "CsRed" and nine characters go, leaving "a".
    if (!TaggedPrefix(name, tagLength, separator, tagLength + 4)) continue;
    oldTag.assign(name.substr(3, tagLength));
    name.remove_prefix(tagLength + 4);
  }
  if (const size_t at = SuffixRating(name, separator); at != std::string_view::npos) name = name.substr(0, at);
  // So RatedFileName("R4-CsRed_a.jpg", 2, "", true, '_') gives "R2-CsRed_a.jpg"; the suffix form
  // drops any tag.
  if (tag.empty()) tag = oldTag;

  const std::string digit = std::to_string(rating);
  std::string out;
  if (!prefix) {
    out.append(name).append(1, separator).append("R").append(digit);
  } else if (tag.empty()) {
    out.append("R").append(digit).append(1, separator).append(name);
  } else {
    out.append("R").append(digit).append("-").append(tag).append(1, separator).append(name);
  }
  return out.append(extension);
}

std::string RatingTag(std::string_view bank, std::string_view categoryPath) {
  if (bank.empty()) return "";
  std::string_view folder = categoryPath;
  while (!folder.empty() && (folder.back() == '/' || folder.back() == '\\')) folder.remove_suffix(1);
  std::string_view last = FileNamePart(folder);
  // Bank "Cats" and folder "/pics/7_red/" give the component "7", padded to "007", and the tag
  // "Cs007".
  last = last.substr(0, last.find('_'));
  std::string part(last);
  if (part.size() < 2) {
    part = "00" + part;
  } else if (part.size() < 3) {
    part = "0" + part;
  }
  part.resize(std::min<size_t>(part.size(), 3));
  std::string tag;
  tag += bank.front();
  tag += bank.back();
  tag += part;
  std::replace(tag.begin(), tag.end(), '/', '_');
  return tag;
}

}  // namespace harlowen
