// Subjects and authors as servers pass them on, decoded for showing; and what we post, read back.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "articles/encoded_words.h"
#include "articles/string_helpers.h"
#include "news/post_mime.h"

namespace {

std::string Latin1ToUtf8(std::string_view text) {
  std::string out;
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x80) {
      out += ch;
    } else {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// Text the encoder leaves for the decoder to give back exactly: no controls (shown as blanks),
// nothing that could read as an encoded-word.
bool RoundTrips(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
  }
  return text.find("=?") == std::string_view::npos && text.find("?=") == std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace harlowen;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string shown = DecodeEncodedWords(text);
  // Untouched, or UTF-8 throughout.
  if (shown != text && !IsValidUtf8(shown)) std::abort();
  if (text.find("=?") == std::string_view::npos && shown != text) std::abort();

  if (RoundTrips(text)) {
    std::string line = HeaderLine("Subject", text, HeaderKind::kText);
    if (!line.starts_with("Subject: ") || !line.ends_with("\r\n")) std::abort();
    line = line.substr(9, line.size() - 11);
    for (size_t at; (at = line.find("\r\n ")) != std::string::npos;) line.erase(at, 2);
    const std::string back = DecodeEncodedWords(line);
    if (back != (IsValidUtf8(text) ? std::string(text) : Latin1ToUtf8(text))) std::abort();
  }
  return 0;
}
