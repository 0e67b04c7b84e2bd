/*
 * Decodes RFC 2047 encoded-words found in header text. DecodeEncodedWords scans for each "=?", and
 * DecodeWordAt reads the charset, the encoding letter and the payload. DecodeQ or DecodeB turns
 * the payload into bytes, and ToUtf8 converts those bytes from the named charset. If any step
 * fails, that "=?" stays as plain text and the scan moves one byte on. Plain stretches between
 * words go through AppendPlain, which re-encodes them byte by byte as code points when the whole
 * input is not valid UTF-8.
 */
#include "articles/encoded_words.h"

#include <array>
#include <cstdint>
#include <optional>

#include "articles/string_helpers.h"
#include "platform/ascii.h"

namespace harlowen {
namespace {

// Longer names are no charset anyone sends; the bound keeps a hostile line's scans short.
constexpr size_t kCharsetLimit = 64;

enum class Charset { kUtf8, kAscii, kLatin1, kLatin9, kWindows1252 };

// Looks the name up in a fixed table, ignoring case; a name not in the table yields nothing, and
// DecodeWordAt then leaves the whole word undecoded.
std::optional<Charset> CharsetNamed(std::string_view name) {
  // A language tag (RFC 2231: "utf-8*de") says nothing about the bytes.
  if (const size_t star = name.find('*'); star != std::string_view::npos) name = name.substr(0, star);
  struct Name {
    const char* name;
    Charset charset;
  };
  static constexpr Name kNames[] = {
      {"utf-8", Charset::kUtf8},           {"utf8", Charset::kUtf8},
      {"us-ascii", Charset::kAscii},       {"ascii", Charset::kAscii},
      {"iso-8859-1", Charset::kLatin1},    {"iso8859-1", Charset::kLatin1},
      {"iso_8859-1", Charset::kLatin1},    {"latin1", Charset::kLatin1},
      {"iso-8859-15", Charset::kLatin9},   {"iso8859-15", Charset::kLatin9},
      {"iso_8859-15", Charset::kLatin9},   {"latin-9", Charset::kLatin9},
      {"windows-1252", Charset::kWindows1252}, {"cp1252", Charset::kWindows1252},
  };
  for (const Name& n : kNames) {
    if (EqualsNoCase(name, n.name)) return n.charset;
  }
  return std::nullopt;
}

// windows-1252's 0x80-0x9F; the five it leaves out stay the C1 controls of ISO-8859-1.
constexpr std::array<uint16_t, 32> kWindows1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Maps an ISO-8859-15 byte to its code point: only the eight listed bytes differ from ISO-8859-1,
// and every other byte is its own code point.
uint32_t Latin9(unsigned char c) {
  switch (c) {
    case 0xA4: return 0x20AC;
    case 0xA6: return 0x0160;
    case 0xA8: return 0x0161;
    case 0xB4: return 0x017D;
    case 0xB8: return 0x017E;
    case 0xBC: return 0x0152;
    case 0xBD: return 0x0153;
    case 0xBE: return 0x0178;
    default: return c;
  }
}

// The word's bytes in UTF-8; nothing when they are not text of that charset.
std::optional<std::string> ToUtf8(std::string_view bytes, Charset charset) {
  std::string out;
  switch (charset) {
    case Charset::kUtf8:
      // Valid UTF-8 passes through unchanged; invalid bytes reject the word rather than being
      // repaired.
      if (!IsValidUtf8(bytes)) return std::nullopt;
      return std::string(bytes);
    case Charset::kAscii:
      for (char c : bytes) {
        if (static_cast<unsigned char>(c) >= 0x80) return std::nullopt;
      }
      return std::string(bytes);
    case Charset::kLatin1:
    case Charset::kLatin9:
    case Charset::kWindows1252:
      out.reserve(bytes.size() * 2);
      for (char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        uint32_t code = c;
        if (charset == Charset::kLatin9) code = Latin9(c);
        // Only bytes 0x80 to 0x9F are looked up, at index c - 0x80 (so 0x85 reads entry 5); all
        // other bytes keep their ISO-8859-1 value.
        if (charset == Charset::kWindows1252 && c >= 0x80 && c < 0xA0) code = kWindows1252High[c - 0x80];
        AppendUtf8(out, code);
      }
      return out;
  }
  // Reached only for a value outside the enumeration, since every case above returns.
  return std::nullopt;
}

// Returns the value of a hex digit in either case, or -1, which DecodeQ treats as a malformed
// word.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = ToLowerAscii(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::optional<std::string> DecodeQ(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // In Q encoding an underscore stands for a space, so a literal underscore has to arrive as an
    // escape.
    if (c == '_') {
      out += ' ';
    } else if (c == '=') {
      // An "=" needs two more characters, so "=4" at the end fails the word instead of reading
      // past it; "=C3=A9" gives the two bytes 0xC3 0xA9.
      if (i + 2 >= text.size()) return std::nullopt;
      const int high = HexValue(text[i + 1]);
      const int low = HexValue(text[i + 2]);
      if (high < 0 || low < 0) return std::nullopt;
      out += static_cast<char>(high * 16 + low);
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Lenient about missing padding, strict about anything that is no base64.
std::optional<std::string> DecodeB(std::string_view text) {
  size_t end = text.size();
  size_t padding = 0;
  // At most two trailing "=" count as padding; a third one stays in the text and then fails the
  // Base64Value check.
  while (end > 0 && text[end - 1] == '=' && padding < 2) {
    --end;
    ++padding;
  }
  // A single leftover character carries only 6 bits, never a whole byte, so a length of 1 mod 4 is
  // rejected, and any padding given must complete a group of four: "QQ" and "QQ==" pass, "QQ="
  // does not.
  if (end % 4 == 1 || (padding > 0 && (end + padding) % 4 != 0)) return std::nullopt;
  std::string out;
  out.reserve(end / 4 * 3 + 2);
  uint32_t group = 0;
  int bits = 0;
  for (size_t i = 0; i < end; ++i) {
    const int value = Base64Value(text[i]);
    if (value < 0) return std::nullopt;
    // Bits build up six at a time, and a byte comes out whenever eight are ready. For "QQ", the
    // group is 16, then 16<<6|16 = 1040 with 12 bits, which emits 1040>>4 = 65; the last four bits
    // are dropped. Bits shifted out of the 32-bit group were already emitted.
    group = (group << 6) | static_cast<uint32_t>(value);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((group >> bits) & 0xFF);
    }
  }
  return out;
}

// Printable ASCII but blanks and '?': the characters of a charset or of encoded text.
bool WordCharacter(char c) { return c > ' ' && c < 0x7F && c != '?'; }

struct Word {
  size_t end = 0;  // just after the closing "?="
  std::string text;  // UTF-8
};

// The encoded-word starting at `at` ("=?"), decoded; nothing when it is malformed or in a
// charset we do not know.
std::optional<Word> DecodeWordAt(std::string_view text, size_t at) {
  // Skips the "=?" the caller found; the charset runs up to the next "?", and the scan is bounded
  // by kCharsetLimit.
  size_t i = at + 2;
  const size_t charsetStart = i;
  while (i < text.size() && WordCharacter(text[i]) && i - charsetStart <= kCharsetLimit) ++i;
  if (i == charsetStart || i >= text.size() || text[i] != '?') return std::nullopt;
  const std::string_view charsetName = text.substr(charsetStart, i - charsetStart);
  // The encoding is one letter framed by "?" on both sides, as in "?Q?", and its case is ignored.
  if (i + 2 >= text.size() || text[i + 2] != '?') return std::nullopt;
  const char encoding = ToLowerAscii(text[i + 1]);
  if (encoding != 'q' && encoding != 'b') return std::nullopt;
  i += 3;
  const size_t encodedStart = i;
  while (i < text.size() && WordCharacter(text[i])) ++i;
  // The encoded text ends at the first "?", blank or non-ASCII byte and must be followed by "?=",
  // so a blank inside a word makes it malformed.
  if (i + 1 >= text.size() || text[i] != '?' || text[i + 1] != '=') return std::nullopt;
  const std::optional<Charset> charset = CharsetNamed(charsetName);
  if (!charset) return std::nullopt;
  const std::string_view encoded = text.substr(encodedStart, i - encodedStart);
  const std::optional<std::string> bytes = encoding == 'q' ? DecodeQ(encoded) : DecodeB(encoded);
  if (!bytes) return std::nullopt;
  std::optional<std::string> utf8 = ToUtf8(*bytes, *charset);
  if (!utf8) return std::nullopt;
  for (char& c : *utf8) {
    // Bytes of a multi-byte UTF-8 sequence are all 0x80 or above, so replacing these bytes never
    // splits a character.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  }
  // The end lies just after "?=", which is where the caller resumes its scan and its copy of plain
  // text.
  return Word{i + 2, std::move(*utf8)};
}

bool AllBlank(std::string_view text) {
  for (char c : text) {
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return false;
  }
  return true;
}

// When the input is not valid UTF-8, each plain byte is taken as an ISO-8859-1 code point, so the
// result is still UTF-8.
void AppendPlain(std::string& out, std::string_view text, bool utf8) {
  if (utf8) {
    out.append(text);
    return;
  }
  for (char c : text) AppendUtf8(out, static_cast<unsigned char>(c));
}

}  // namespace

std::string DecodeEncodedWords(std::string_view text) {
  // Text without "=?" cannot hold a word and comes back untouched, without the UTF-8 check.
  if (text.find("=?") == std::string_view::npos) return std::string(text);
  const bool utf8 = IsValidUtf8(text);
  std::string out;
  bool decoded = false;
  size_t plain = 0;     // where the text not yet copied begins
  size_t lastWord = std::string_view::npos;  // where the last decoded word ended
  for (size_t at = text.find("=?"); at != std::string_view::npos; at = text.find("=?", at)) {
    std::optional<Word> word = DecodeWordAt(text, at);
    if (!word) {
      // A failed "=?" stays in the pending plain text, because `plain` does not move; the search
      // resumes one byte later.
      ++at;
      continue;
    }
    const std::string_view gap = text.substr(plain, at - plain);
    // Only blanks between two decoded words are dropped. For "=?utf-8?q?a?= =?utf-8?q?b?=", the
    // first gap is empty and is appended, while the second gap " " follows a word ending at
    // `plain` and is skipped, giving "ab". In "x =?...?=", the "x " is kept.
    if (lastWord != plain || !AllBlank(gap)) AppendPlain(out, gap, utf8);
    out += word->text;
    decoded = true;
    at = plain = lastWord = word->end;
  }
  // If no word decoded, the input comes back unchanged, even when it is not valid UTF-8.
  if (!decoded) return std::string(text);
  AppendPlain(out, text.substr(plain), utf8);
  return out;
}

}  // namespace harlowen
