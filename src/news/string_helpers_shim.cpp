/*
 * ASCII-only helpers for paths, file names and tokens: trimming, splitting on delimiters with
 * quoted tokens, taking and cleaning a file name, and comparing extensions without regard to case.
 */
#include "news/string_helpers_shim.h"

#include <algorithm>

namespace harlowen {

// The result is a view into the caller's buffer and must not outlive it; an all-space input gives
// an empty view.
std::string_view TrimSpaces(std::string_view text) {
  while (!text.empty() && IsSpaceAscii(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  while (!text.empty() && IsSpaceAscii(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  return text;
}

// An empty path stays empty rather than becoming "/", and a path that already ends in '/' is left
// as it is.
std::string& AddBackslash(std::string& path) {
  if (!path.empty() && path.back() != '/') path += '/';
  return path;
}

// Skips leading delimiters, then takes either a quoted run up to the matching quote (or to the end
// if the quote is never closed) or a run up to the next delimiter, cut to `maximum` characters.
// `rest` starts one past the stop. For example, `  "a b" c` with delimiters " " gives "a b" and a
// rest of " c". The result is false for an empty token.
bool NextToken(std::string& out, std::string_view text, size_t maximum, std::string_view delimiters,
               std::string_view* rest) {
  out.clear();
  size_t i = 0;
  while (i < text.size() && delimiters.find(text[i]) != std::string_view::npos) ++i;
  size_t start = i;
  size_t stop;
  if (i < text.size() && (text[i] == '"' || text[i] == '\'')) {
    start = i + 1;
    stop = text.find(text[i], start);
    if (stop == std::string_view::npos) stop = text.size();
  } else {
    stop = start;
    while (stop < text.size() && delimiters.find(text[stop]) == std::string_view::npos) ++stop;
  }
  size_t length = stop - start;
  if (length > maximum) {
    length = maximum;
    stop = start + maximum;
  }
  out.assign(text.substr(start, length));
  if (rest != nullptr) *rest = text.substr(std::min(text.size(), stop + (stop < text.size() ? 1 : 0)));
  return !out.empty();
}

// Both '/' and '\' count as separators; a path ending in one gives an empty name.
std::string_view FileNamePart(std::string_view path) {
  size_t slash = path.find_last_of("/\\");
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

static bool AllowedInFileName(unsigned char c) { return c >= 0x20 && c != 0x7f && c != '/' && c != '\\'; }

// A name needs a dot, or the result is empty. Before the first dot, a disallowed character drops
// everything kept so far, so "dir/file.txt" gives "file.txt"; after the dot, the first disallowed
// character ends the name. ".hidden" gives an empty result because of the leading dot.
std::string SanitizeFileName(std::string_view text) {
  if (text.size() >= 248) return "";
  std::string out;
  size_t i = 0;
  for (; i < text.size() && text[i] != '.'; ++i) {
    if (AllowedInFileName(static_cast<unsigned char>(text[i]))) {
      out += text[i];
    } else {
      out.clear();
    }
  }
  if (i == text.size()) return "";
  out += '.';
  for (++i; i < text.size() && AllowedInFileName(static_cast<unsigned char>(text[i])); ++i) out += text[i];
  if (out.size() > 128) out.resize(128);
  if (out.empty() || out == "." || out == ".." || out.front() == '.') return "";
  return out;
}

// `extension` includes its dot, and only the text from the last dot is compared: ("a.TXT", ".txt")
// is true, while ("x.tar.gz", ".tar.gz") is false.
bool FileHasExtension(std::string_view name, std::string_view extension) {
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  std::string_view ext = name.substr(dot);
  if (ext.size() != extension.size()) return false;
  for (size_t i = 0; i < ext.size(); ++i) {
    if (ToLowerAscii(ext[i]) != ToLowerAscii(extension[i])) return false;
  }
  return true;
}

}  // namespace harlowen
