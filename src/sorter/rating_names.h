#pragma once
// Ratings written into picture file names: a digit after "R", as a suffix ("a_R4.jpg"), a
// prefix ("R4_a.jpg") or a prefix with a category tag ("R4-CsRed_a.jpg"). The separator is
// "_", or "=" with the viewer's `ratingequals`.
#include <string>
#include <string_view>

#include "sorter/viewer_options.h"

namespace harlowen {

inline char RatingSeparator(const ViewerOptions& options) { return options.ratingequals ? '=' : '_'; }

// The rating in the file name of `path`, or -1. Later forms win: "R<d><sep>" at the start, the
// tagged prefixes "R<d>-" with four or five tag characters, then "<sep>R<d>" ending the name
// before its extension.
int ParseRating(std::string_view path, char separator);

// The file name (no folder) that carries `rating` instead of any rating it had. A prefix form
// keeps an old tag unless `tag` gives one.
std::string RatedFileName(std::string_view fileName, int rating, std::string_view tag, bool prefix, char separator);

// The category tag: the bank's first and last character and three characters of the category
// folder's last component (cut at its first "_", padded on the left with "0"). "" for an empty
// bank. A "/" becomes "_", so the tag never makes the name a path.
std::string RatingTag(std::string_view bank, std::string_view categoryPath);

}  // namespace harlowen
