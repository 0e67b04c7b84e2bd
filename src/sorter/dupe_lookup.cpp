#include "sorter/dupe_lookup.h"

#include <algorithm>
#include <string_view>

#include "platform/ascii.h"

namespace harlowen {

namespace {

std::string_view FileNamePart(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Byte order of the two names lower-cased: <0, 0 or >0.
int CompareNoCase(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const auto ca = static_cast<unsigned char>(ToLowerAscii(a[i]));
    const auto cb = static_cast<unsigned char>(ToLowerAscii(b[i]));
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

}  // namespace

bool CompareDupeRecords(const DupeEntry& a, const DupeEntry& b) {
  if (a.kind != b.kind) return static_cast<int32_t>(a.kind) < static_cast<int32_t>(b.kind);
  const int byName = CompareNoCase(FileNamePart(a.path), FileNamePart(b.path));
  if (byName != 0) return byName < 0;
  return a.path < b.path;
}

}  // namespace harlowen
