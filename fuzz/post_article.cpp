// A post's From, Subject and body from any bytes (a reply takes them from an article): every
// line of the article ends in CR LF, encoded-words stay within their bounds, and the subject
// and the body read back as they were given.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "news/nntp_text.h"
#include "news/post_mime.h"

namespace {

int Hex(char c) { return c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1; }

std::string Base64(std::string_view text) {
  static const std::string kDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  uint32_t bits = 0;
  int count = 0;
  for (char c : text) {
    if (c == '=') break;
    const size_t value = kDigits.find(c);
    if (value == std::string::npos) std::abort();
    bits = (bits << 6) | static_cast<uint32_t>(value);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out += static_cast<char>((bits >> count) & 0xFF);
    }
  }
  return out;
}

// The value of one header line as a reader sees it: unfolded, encoded-words decoded, blanks
// between two of them dropped.
std::string Read(std::string_view line) {
  std::string unfolded;
  for (size_t at = 0; at < line.size();) {
    const size_t end = line.find("\r\n", at);
    if (end == std::string_view::npos) std::abort();
    if (at > 0 && line[at] != ' ') std::abort();  // a fold goes on with a blank
    unfolded.append(line.substr(at, end - at));
    at = end + 2;
  }
  const std::string value = unfolded.substr(unfolded.find(": ") + 2);
  std::string out;
  std::string blanks;
  bool afterWord = false;
  for (size_t at = 0; at < value.size();) {
    const size_t open = value.find("=?", at);
    const size_t q1 = open == std::string::npos ? open : value.find('?', open + 2);
    const size_t q2 = q1 == std::string::npos ? q1 : value.find('?', q1 + 1);
    const size_t close = q2 == std::string::npos ? q2 : value.find("?=", q2 + 1);
    const bool word = close != std::string::npos && (value[q1 + 1] == 'Q' || value[q1 + 1] == 'B');
    const std::string plain = value.substr(at, word ? open - at : std::string::npos);
    if (!(afterWord && word && plain.find_first_not_of(' ') == std::string::npos)) out += plain;
    if (!word) break;
    if (close + 2 - open > 75) std::abort();
    const std::string_view text = std::string_view(value).substr(q2 + 1, close - q2 - 1);
    if (value[q1 + 1] == 'B') {
      out += Base64(text);
    } else {
      for (size_t k = 0; k < text.size(); ++k) {
        if (text[k] == '=') {
          if (k + 2 >= text.size() || Hex(text[k + 1]) < 0 || Hex(text[k + 2]) < 0) std::abort();
          out += static_cast<char>(Hex(text[k + 1]) * 16 + Hex(text[k + 2]));
          k += 2;
        } else {
          out += text[k] == '_' ? ' ' : text[k];
        }
      }
    }
    at = close + 2;
    afterWord = true;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace harlowen;
  const std::string input(reinterpret_cast<const char*>(data), size);
  // From, Subject and the body, apart at the first two NULs.
  const size_t first = input.find('\0');
  const size_t second = first == std::string::npos ? first : input.find('\0', first + 1);
  TPostMsg post;
  post.SetFrom(input.substr(0, first));
  post.SetSubject(first == std::string::npos ? std::string() : input.substr(first + 1, second - first - 1));
  std::string body = second == std::string::npos ? std::string() : input.substr(second + 1);
  post.AddLine(body);
  const std::string article = FormatArticle(post);
  for (size_t at = 0; at < article.size(); ++at) {
    if ((article[at] == '\n') != (at > 0 && article[at - 1] == '\r')) std::abort();
  }
  std::string subject = post.subject;
  for (char& c : subject)
    if (c == '\r' || c == '\n') c = ' ';
  // Text that already looks like an encoded-word is read as one by anybody: not compared.
  if (subject.find("=?") == std::string::npos && Read(HeaderLine("Subject", post.subject, HeaderKind::kText)) != subject)
    std::abort();
  HeaderLine("From", post.from, HeaderKind::kAddress);
  // The body after the header block, unstuffed, is what was given (CR dropped, LF a line end).
  const size_t start = article.rfind("\r\n", 0) == 0 ? 2 : article.find("\r\n\r\n") + 4;
  std::string back;
  for (size_t at = start; at < article.size();) {
    const size_t end = article.find("\r\n", at);
    std::string_view line = std::string_view(article).substr(at, end - at);
    at = end + 2;
    if (at == article.size()) {
      if (line != ".") std::abort();
      break;
    }
    if (!line.empty() && line[0] == '.') line.remove_prefix(1);
    back.append(line);
    back += '\n';
  }
  std::string expected;
  for (char c : body)
    if (c != '\r') expected += c;
  expected += '\n';
  if (back != expected) std::abort();
  return 0;
}
