#include "news/post_mime.h"

#include <algorithm>
#include <cstdint>

#include "articles/string_helpers.h"

namespace harlowen {
namespace {

constexpr size_t kLineLimit = 76;    // a header line holding encoded-words
constexpr size_t kWordLimit = 75;    // one encoded-word
constexpr size_t kMinWordText = 12;  // room for at least one character, or the line is folded

bool IsAscii(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// Characters Q may leave as they are in every place an encoded-word may stand, phrases and
// comments included.
bool QLiteral(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '!' || c == '*' ||
         c == '+' || c == '-' || c == '/';
}

size_t QSize(unsigned char c) { return QLiteral(c) || c == ' ' ? 1 : 3; }

void AppendQ(std::string& out, unsigned char c) {
  static const char kHex[] = "0123456789ABCDEF";
  if (QLiteral(c)) {
    out += static_cast<char>(c);
  } else if (c == ' ') {
    out += '_';
  } else {
    out += '=';
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
}

void AppendBase64(std::string& out, std::string_view bytes) {
  static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (size_t i = 0; i < bytes.size(); i += 3) {
    uint32_t group = static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
    if (i + 1 < bytes.size()) group |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
    if (i + 2 < bytes.size()) group |= static_cast<unsigned char>(bytes[i + 2]);
    out += kDigits[(group >> 18) & 63];
    out += kDigits[(group >> 12) & 63];
    out += i + 1 < bytes.size() ? kDigits[(group >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? kDigits[group & 63] : '=';
  }
}

// Bytes of the character starting at `at`: a UTF-8 sequence is never split between two words.
size_t CharLength(std::string_view text, size_t at, bool utf8) {
  if (!utf8) return 1;
  const auto lead = static_cast<unsigned char>(text[at]);
  const size_t length = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  return std::min(length, text.size() - at);
}

// The value's words as they go out, folded where a line would pass the limit.
class Folder {
 public:
  explicit Folder(std::string_view name) : out_(name), line_(name.size() + 1) { out_ += ':'; }

  void AddWord(std::string_view word) {
    // Never a fold before the first word (a first line of blanks only), nor before an empty
    // word (a line of blanks).
    if (words_ > 0 && !word.empty() && line_ + 1 + word.size() > kLineLimit) Fold();
    out_ += ' ';
    out_ += word;
    line_ += 1 + word.size();
    ++words_;
  }

  // `text` as encoded-words in `charset`: Q, which keeps Latin letters readable, unless most
  // characters are not ASCII, where B is shorter. `before` and `after` are glued to the first
  // and the last word (the parentheses of a comment).
  void AddEncoded(std::string_view text, const char* charset, std::string_view before = {},
                  std::string_view after = {}) {
    const bool utf8 = std::string_view(charset) == "UTF-8";
    size_t characters = 0;
    size_t foreign = 0;
    for (size_t at = 0; at < text.size(); at += CharLength(text, at, utf8)) {
      ++characters;
      if (static_cast<unsigned char>(text[at]) >= 0x80) ++foreign;
    }
    const bool useQ = foreign * 2 <= characters;
    const std::string head = std::string("=?") + charset + (useQ ? "?Q?" : "?B?");
    const size_t overhead = head.size() + 2;
    const size_t glue = before.size() + after.size();
    size_t at = 0;
    while (at < text.size()) {
      if (words_ > 0 && line_ + 1 + glue + overhead + kMinWordText > kLineLimit) Fold();
      const size_t free = kLineLimit > line_ + 1 + glue ? kLineLimit - line_ - 1 - glue : 0;
      const size_t room = std::max(std::min(kWordLimit, free), overhead + kMinWordText) - overhead;
      // B: whole groups of three bytes.
      const size_t byteRoom = useQ ? room : room / 4 * 3;
      size_t end = at;
      size_t used = 0;
      while (end < text.size()) {
        const size_t length = CharLength(text, end, utf8);
        size_t cost = length;
        if (useQ) {
          cost = 0;
          for (size_t i = 0; i < length; ++i) cost += QSize(static_cast<unsigned char>(text[end + i]));
        }
        if (used + cost > byteRoom && end > at) break;
        used += cost;
        end += length;
      }
      std::string word(at == 0 ? before : std::string_view());
      word += head;
      const std::string_view piece = text.substr(at, end - at);
      if (useQ) {
        for (char c : piece) AppendQ(word, static_cast<unsigned char>(c));
      } else {
        AppendBase64(word, piece);
      }
      word += "?=";
      if (end == text.size()) word += after;
      AddWord(word);
      at = end;
    }
  }

  std::string Finish() { return out_ + "\r\n"; }

 private:
  void Fold() {
    out_ += "\r\n";
    line_ = 0;
  }

  std::string out_;
  size_t line_;
  int words_ = 0;
};

// Words at single blanks, empty ones kept, so that joining them with blanks gives the text back.
std::vector<std::string_view> SplitWords(std::string_view text) {
  std::vector<std::string_view> words;
  size_t start = 0;
  for (;;) {
    const size_t blank = text.find(' ', start);
    words.push_back(text.substr(start, blank == std::string_view::npos ? std::string_view::npos : blank - start));
    if (blank == std::string_view::npos) return words;
    start = blank + 1;
  }
}

// Unstructured text: the words before the first and after the last non-ASCII word stay as
// they are (a "Re:" among them), the stretch between them is encoded as one.
void AddText(Folder& folder, std::string_view text, const char* charset) {
  const std::vector<std::string_view> words = SplitWords(text);
  size_t first = words.size();
  size_t last = 0;
  for (size_t i = 0; i < words.size(); ++i) {
    if (IsAscii(words[i])) continue;
    if (first == words.size()) first = i;
    last = i;
  }
  if (first == words.size()) {
    for (std::string_view word : words) folder.AddWord(word);
    return;
  }
  for (size_t i = 0; i < first; ++i) folder.AddWord(words[i]);
  const size_t begin = static_cast<size_t>(words[first].data() - text.data());
  const size_t end = static_cast<size_t>(words[last].data() + words[last].size() - text.data());
  folder.AddEncoded(text.substr(begin, end - begin), charset);
  for (size_t i = last + 1; i < words.size(); ++i) folder.AddWord(words[i]);
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// A name in double quotes without them: an encoded-word inside quotes is never decoded.
std::string Unquoted(std::string_view name) {
  if (name.size() < 2 || name.front() != '"' || name.back() != '"') return std::string(name);
  std::string out;
  for (size_t i = 1; i + 1 < name.size(); ++i) {
    if (name[i] == '\\' && i + 2 < name.size()) ++i;
    out += name[i];
  }
  return out;
}

// "Name <addr>" and "addr (Name)": the name is encoded whole (a phrase may not be mixed with
// quoted or special characters), the address goes as it is. Anything else is an address alone,
// which no encoded-word may stand for.
void AddAddress(Folder& folder, std::string_view value, const char* charset) {
  const std::string_view trimmed = Trim(value);
  const size_t open = trimmed.rfind('<');
  if (!trimmed.empty() && trimmed.back() == '>' && open != std::string_view::npos) {
    const std::string_view name = Trim(trimmed.substr(0, open));
    if (!IsAscii(name)) {
      folder.AddEncoded(Unquoted(name), charset);
      folder.AddWord(trimmed.substr(open));
      return;
    }
  }
  const size_t paren = trimmed.find('(');
  if (!trimmed.empty() && trimmed.back() == ')' && paren != std::string_view::npos) {
    const std::string_view address = Trim(trimmed.substr(0, paren));
    const std::string_view comment = trimmed.substr(paren + 1, trimmed.size() - paren - 2);
    if (!address.empty() && IsAscii(address) && !comment.empty() && !IsAscii(comment)) {
      folder.AddWord(address);
      folder.AddEncoded(comment, charset, "(", ")");
      return;
    }
  }
  folder.AddWord(value);
}

}  // namespace

const char* CharsetOf(std::string_view bytes) { return IsValidUtf8(bytes) ? "UTF-8" : "ISO-8859-1"; }

std::string HeaderLine(std::string_view name, std::string_view value, HeaderKind kind) {
  std::string clean(value);
  for (char& c : clean) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  if (kind == HeaderKind::kRaw || IsAscii(clean)) return std::string(name) + ": " + clean + "\r\n";
  Folder folder(name);
  if (kind == HeaderKind::kAddress) {
    AddAddress(folder, clean, CharsetOf(clean));
  } else {
    AddText(folder, clean, CharsetOf(clean));
  }
  return folder.Finish();
}

std::string BodyMimeLines(const std::vector<std::string>& lines) {
  bool ascii = true;
  bool utf8 = true;
  for (const std::string& line : lines) {
    if (IsAscii(line)) continue;
    ascii = false;
    if (!IsValidUtf8(line)) utf8 = false;
  }
  if (ascii) return {};
  return std::string("MIME-Version: 1.0\r\nContent-Type: text/plain; charset=") + (utf8 ? "UTF-8" : "ISO-8859-1") +
         "\r\nContent-Transfer-Encoding: 8bit\r\n";
}

}  // namespace harlowen
