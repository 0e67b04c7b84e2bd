/*
 * Text helpers: skipping and trimming ASCII blanks, splitting tokens, wildcard matching,
 * splitting, shortening and cleaning file names, checking and cutting UTF-8, lower-casing and
 * formatting numbers. The file-name helpers build on each other: PlainFileName and
 * SanitizeFileName both finish through FitFileName. IsValidUtf8 decides whether PlainFileName,
 * CutOnCharBoundary and StrLowerName treat bytes above 0x7F as parts of characters or as lone
 * bytes.
 */
#include "articles/string_helpers.h"

#include <locale.h>
#include <wctype.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/file_utils.h"

namespace harlowen {

const char* SkipSpaces(const char* text) {
  while (*text != '\0' && IsSpaceAscii(static_cast<unsigned char>(*text))) ++text;
  return text;
}

char* SkipSpaces(char* text) { return const_cast<char*>(SkipSpaces(static_cast<const char*>(text))); }

const char* SkipToSpace(const char* text) {
  while (*text != '\0' && !IsSpaceAscii(static_cast<unsigned char>(*text))) ++text;
  return text;
}

// Works in place: trailing blanks are overwritten with NULs, and the result points into the same
// buffer past the leading blanks, so it lives only as long as `text`.
char* TrimSpaces(char* text) {
  size_t n = std::strlen(text);
  while (n > 0 && IsSpaceAscii(static_cast<unsigned char>(text[n - 1]))) text[--n] = '\0';
  return SkipSpaces(text);
}

std::string_view TrimSpaces(std::string_view text) {
  while (!text.empty() && IsSpaceAscii(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  while (!text.empty() && IsSpaceAscii(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  return text;
}

// Skips blanks, one word and the blanks after it, leaving the start of the next word; e.g. "  get
// file" gives "file".
const char* SkipWord(const char* text) { return SkipSpaces(SkipToSpace(SkipSpaces(text))); }

std::string& AddBackslash(std::string& path) {
  // An empty path stays empty rather than becoming "/".
  if (!path.empty() && path.back() != '/') path += '/';
  return path;
}

std::string DateText(time_t t) {
  struct tm tm;
  // Months, days, or a year offset from 1900 outside 0..138 give the fixed text, which ends in a
  // newline just as asctime's own output does.
  if (localtime_r(&t, &tm) == nullptr || tm.tm_mon < 0 || tm.tm_mon > 11 || tm.tm_mday < 1 ||
      tm.tm_mday > 31 || tm.tm_year < 0 || tm.tm_year > 138) {
    return "bogus date\n";
  }
  // asctime_r needs at least 26 bytes.
  char buf[64];
  if (asctime_r(&tm, buf) == nullptr) return "bogus date\n";
  return buf;
}

bool WildcardMatch(std::string_view text, std::string_view pattern) {
  // Iterative matcher with one backtrack point: the last star. Linear for typical patterns and
  // never recursive, so hostile patterns cannot exhaust the stack.
  size_t t = 0, p = 0;
  size_t starP = std::string_view::npos, starT = 0;
  while (t < text.size()) {
    // "?" takes any one byte; other bytes must be equal, so case counts.
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
      ++t;
      ++p;
    } else if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starT = t;
    } else if (starP != std::string_view::npos) {
      p = starP + 1;
      t = ++starT;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool MatchPatternList(std::string_view name, std::string_view pattern) {
  // Names or patterns longer than 1024 bytes count as a match without being checked.
  if (name.size() > 1024 || pattern.size() > 1024) return true;
  if (pattern == "*" || pattern == "*.*") return true;
  // Both sides are lower-cased in ASCII only.
  std::string n = StrLowerCopy(name);
  std::string p = StrLowerCopy(pattern);
  if (WildcardMatch(n, p)) return true;
  // A second try with a dot appended lets a pattern match a name that ends in a dot; e.g. the
  // pattern "readme" then matches "readme.".
  p += '.';
  return WildcardMatch(n, p);
}

bool NextToken(std::string& out, std::string_view text, size_t maximum, std::string_view delimiters,
               std::string_view* rest) {
  out.clear();
  size_t i = 0;
  while (i < text.size() && delimiters.find(text[i]) != std::string_view::npos) ++i;
  size_t start = i;
  size_t stop;  // Index of the character that ended the token (text.size() when none).
  // A token opened by a double or single quote runs to the same quote, delimiters included, or to
  // the end of the text; e.g. with delimiter " ", "  'a b' c" gives "a b" and leaves " c".
  if (i < text.size() && (text[i] == '"' || text[i] == '\'')) {
    char quote = text[i];
    start = i + 1;
    stop = text.find(quote, start);
    if (stop == std::string_view::npos) stop = text.size();
  } else {
    stop = start;
    while (stop < text.size() && delimiters.find(text[stop]) == std::string_view::npos) ++stop;
  }
  size_t length = stop - start;
  // E.g. "abcd" with maximum 2 gives "ab" and rest "d": the "c" is lost.
  if (length > maximum) {
    length = maximum;
    stop = start + maximum;  // The character after the maximum ends the token and is skipped.
  }
  out.assign(text.substr(start, length));
  // The rest starts after the character that ended the token, or is empty at the end of the text.
  if (rest != nullptr) *rest = text.substr(std::min(text.size(), stop + (stop < text.size() ? 1 : 0)));
  // False for an empty token, even a quoted empty one such as '' that was consumed.
  return !out.empty();
}

std::string_view FileNamePart(std::string_view path) {
  // Both "/" and "\" count as separators.
  size_t slash = path.find_last_of("/\\");
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string_view DirectoryPart(std::string_view path) {
  size_t slash = path.find_last_of("/\\");
  // The directory keeps its trailing separator; a bare name gives an empty directory.
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash + 1);
}

namespace {

// Control bytes, DEL and path separators are refused; bytes above 0x7F pass.
bool AllowedInFileName(unsigned char c) { return c >= 0x20 && c != 0x7f && c != '/' && c != '\\'; }

}  // namespace

std::string FitFileName(std::string_view name, size_t limit) {
  if (name.size() <= limit) return std::string(name);
  // The extension runs from the last dot, unless that dot comes first, and is dropped when it
  // leaves no room for one byte of stem.
  size_t dot = name.rfind('.');
  std::string_view ext = dot == std::string_view::npos || dot == 0 ? std::string_view() : name.substr(dot);
  if (ext.size() + 1 > limit) ext = {};
  // E.g. "abcdefgh.txt" with limit 8 keeps 4 stem bytes: "abcd.txt". Without an extension the
  // first `limit` bytes are kept.
  size_t keep = std::min(limit - ext.size(), ext.empty() ? name.size() : dot);
  // Back over the continuation bytes of a character the cut would split.
  for (size_t back = 0; back < 3 && keep > 1 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80; ++back)
    --keep;
  return std::string(name.substr(0, keep)).append(ext);
}

std::string PlainFileName(std::string_view name, size_t limit) {
  const bool utf8 = IsValidUtf8(name);
  std::string plain(name);
  for (char& c : plain) {
    const auto u = static_cast<unsigned char>(c);
    const bool refused = std::string_view("\\/:*?\"<>|").find(c) != std::string_view::npos;
    if (u < 0x20 || u == 0x7f || (u >= 0x80 && !utf8) || refused) c = '_';
  }
  return FitFileName(plain, limit);
}

bool IsValidUtf8(std::string_view bytes) {
  size_t i = 0;
  const size_t n = bytes.size();
  while (i < n) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t len;
    uint32_t cp;
    // The lead byte sets the sequence length; stray continuation bytes and leads of 0xF8 and above
    // fall to the last branch and fail.
    if ((c & 0xE0) == 0xC0) {
      len = 2;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (i + len > n) return false;
    for (size_t k = 1; k < len; ++k) {
      const auto cc = static_cast<unsigned char>(bytes[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Overlong forms, values past 0x10FFFF and surrogates are refused; e.g. C0 80 decodes to 0,
    // below the two-byte minimum 0x80, and fails.
    static constexpr uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kSmallest[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += len;
  }
  return true;
}

std::string CutOnCharBoundary(std::string text, size_t limit) {
  if (text.size() <= limit) return text;
  size_t end = limit;
  // Backs up over continuation bytes only for valid UTF-8, so a limit inside a character drops
  // that whole character; other text is cut at the byte limit.
  if (IsValidUtf8(text)) {
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  }
  text.resize(end);
  return text;
}

std::string SanitizeFileName(std::string_view text, bool requireDot) {
  std::string out;
  size_t i = 0;
  // Before the first dot, each refused byte empties what was gathered, so only the run after the
  // last refused byte survives; e.g. "x/yz.rar" gives "yz.rar".
  for (; i < text.size() && text[i] != '.'; ++i) {
    if (AllowedInFileName(static_cast<unsigned char>(text[i]))) {
      out += text[i];
    } else {
      out.clear();
    }
  }
  if (i == text.size()) {
    if (requireDot) return "";  // A subject without '.' names no file.
  } else {
    out += '.';
    // After the dot, the first refused byte ends the name; later dots are kept.
    for (++i; i < text.size() && AllowedInFileName(static_cast<unsigned char>(text[i])); ++i) out += text[i];
  }
  if (out.size() > 128) out = FitFileName(out, 128);
  // Empty, "." or ".." names, names starting with a dot and blank-only names all give the empty
  // string, which means no name.
  if (out.empty() || out == "." || out == ".." || out.front() == '.') return "";
  if (out.find_first_not_of(' ') == std::string::npos) return "";  // blanks alone name nothing
  return out;
}

void StrLower(std::string& text) {
  for (char& c : text) c = ToLowerAscii(c);
}

void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

namespace {

// The C library's Unicode case tables, whatever locale the program runs in.
locale_t Utf8Ctype() {
  // Made once; null when the locale is not available, and StrLowerName then falls back to ASCII.
  static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  return locale;
}


}  // namespace

void StrLowerName(std::string& text) {
  const locale_t locale = Utf8Ctype();
  // The lengths read below go by the lead byte's range alone, which holds only because IsValidUtf8
  // has passed.
  if (locale == static_cast<locale_t>(nullptr) || !IsValidUtf8(text)) {
    StrLower(text);
    return;
  }
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    uint32_t cp = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
    for (size_t k = 1; k < length; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    const auto lower = static_cast<uint32_t>(towlower_l(static_cast<wint_t>(cp), locale));
    // A lower case that is no character of its own (never expected) keeps the original.
    AppendUtf8(out, lower <= 0x10FFFF && !(lower >= 0xD800 && lower <= 0xDFFF) ? lower : cp);
    i += length;
  }
  text.swap(out);
}

std::string StrLowerCopy(std::string_view text) {
  std::string out(text);
  StrLower(out);
  return out;
}

size_t ContainsNoCase(std::string_view text, std::string_view word) { return FindNoCase(text, word); }

std::string InsertThousandsSeparators(std::string_view digits) {
  std::string out;
  out.reserve(digits.size() + digits.size() / 3);
  for (size_t i = 0; i < digits.size(); ++i) {
    // A separator goes before every digit that has a multiple of three digits after it; e.g.
    // "1234567" gets one before "2" and one before "5": "1,234,567".
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

std::string FormatThousands(int64_t value) {
  // Recurses on the thousands and pads each group to three digits; e.g. 1002003 gives "1" + ",002"
  // + ",003". Negative values come back without separators.
  if (value < 1000) return std::to_string(value);
  char tail[8];
  std::snprintf(tail, sizeof tail, ",%03d", static_cast<int>(value % 1000));
  return FormatThousands(value / 1000) + tail;
}

std::string MakeDocPath(std::string_view folder, std::string_view name) { return JoinPath(folder, name); }

bool FileHasExtension(std::string_view name, std::string_view extension) {
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  // The compared part starts at the last dot and includes it: "a.tar.GZ" yields ".GZ".
  std::string_view ext = name.substr(dot);
  return EqualsNoCase(ext, extension);
}

bool IsReservedDeviceName(std::string_view path) {
  // Paths of 1023 bytes or more are never reported.
  if (path.size() >= 1023) return false;
  std::string_view name = FileNamePart(path);
  // Only the file name up to its first dot counts, lower-cased: "dir/COM1.txt" gives "com1" and
  // matches.
  name = name.substr(0, name.find('.'));
  static constexpr std::string_view kNames[] = {"con",  "prn",  "aux",  "clock$", "nul",  "com1",
                                                "com2", "com3", "com4", "lpt1",   "lpt2", "lpt3"};
  std::string lower = StrLowerCopy(name);
  for (auto n : kNames) {
    if (lower == n) return true;
  }
  return false;
}

}  // namespace harlowen
