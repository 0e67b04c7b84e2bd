#pragma once
// ASCII-only character tests and case folding on unsigned char: the user's locale never changes
// what a header, a setting name or a file name compares equal to.
#include <cstddef>
#include <string_view>

namespace harlowen {

inline bool IsSpaceAscii(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
inline bool IsHexDigitAscii(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}
inline char ToLowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

inline bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (ToLowerAscii(a[i]) != ToLowerAscii(b[i])) return false;
  }
  return true;
}

// Orders two NUL-ended texts without case: negative when `a` sorts first, 0 when equal.
inline int CompareNoCase(const char* a, const char* b) {
  for (;; ++a, ++b) {
    const auto ca = static_cast<unsigned char>(ToLowerAscii(*a));
    const auto cb = static_cast<unsigned char>(ToLowerAscii(*b));
    if (ca != cb || ca == 0) return ca - cb;
  }
}

inline bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

// First position of `word` in `text`, both compared without case, or npos.
inline size_t FindNoCase(std::string_view text, std::string_view word) {
  for (size_t i = 0; i + word.size() <= text.size(); ++i) {
    if (EqualsNoCase(text.substr(i, word.size()), word)) return i;
  }
  return std::string_view::npos;
}

}  // namespace harlowen
