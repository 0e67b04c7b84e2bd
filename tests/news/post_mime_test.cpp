// Header lines and body charset of a posted article: non-ASCII text as encoded-words that a
// reader decodes back to the very bytes, ASCII left alone.
#include "news/post_mime.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "news/nntp_text.h"

namespace harlowen {
namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string DecodeBase64(std::string_view text) {
  static const std::string kDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  uint32_t bits = 0;
  int count = 0;
  for (char c : text) {
    const size_t value = kDigits.find(c);
    if (value == std::string::npos) break;  // '='
    bits = (bits << 6) | static_cast<uint32_t>(value);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out += static_cast<char>((bits >> count) & 0xFF);
    }
  }
  return out;
}

// A reader's view of one header line: unfolded, each encoded-word decoded, the blanks between
// two adjacent encoded-words dropped. Also checks the charset, and the line lengths where
// encoded-words are.
std::string ReadHeader(const std::string& line, const std::string& charset) {
  EXPECT_EQ(line.size() - 2, line.rfind("\r\n")) << line;
  std::string unfolded;
  size_t start = 0;
  while (start < line.size()) {
    const size_t end = line.find("\r\n", start);
    if (line.find("=?") != std::string::npos) {
      EXPECT_LE(end - start, 76u) << line;
    }
    unfolded += line.substr(start, end - start);
    start = end + 2;
  }
  const size_t colon = unfolded.find(": ");
  std::string value = unfolded.substr(colon + 2);
  std::string out;
  bool lastEncoded = false;
  std::string blanks;
  size_t i = 0;
  while (i < value.size()) {
    const size_t open = value.find("=?", i);
    if (open != i) {
      const std::string plain = value.substr(i, open == std::string::npos ? std::string::npos : open - i);
      const bool onlyBlanks = plain.find_first_not_of(' ') == std::string::npos;
      if (!(lastEncoded && onlyBlanks && open != std::string::npos)) out += plain;
      if (open == std::string::npos) break;
      i = open;
      lastEncoded = false;
      continue;
    }
    const size_t q1 = value.find('?', open + 2);
    const size_t q2 = value.find('?', q1 + 1);
    const size_t close = value.find("?=", q2 + 1);
    EXPECT_EQ(charset, value.substr(open + 2, q1 - open - 2));
    const std::string text = value.substr(q2 + 1, close - q2 - 1);
    EXPECT_LE(close + 2 - open, 75u);
    if (value[q1 + 1] == 'B') {
      out += DecodeBase64(text);
    } else {
      for (size_t k = 0; k < text.size(); ++k) {
        if (text[k] == '_') {
          out += ' ';
        } else if (text[k] == '=') {
          out += static_cast<char>(HexValue(text[k + 1]) * 16 + HexValue(text[k + 2]));
          k += 2;
        } else {
          out += text[k];
        }
      }
    }
    i = close + 2;
    lastEncoded = true;
  }
  return out;
}

TEST(PostMime, HeaderLines) {
  std::string days;  // Forty times U+65E5 (three bytes each).
  for (int i = 0; i < 40; ++i) days += "\xe6\x97\xa5";
  struct Case {
    const char* name;
    std::string value;
    HeaderKind kind;
    std::string line;  // empty: only read back (a long value, folded)
    std::string read = {};  // what a reader shows, when not the value
  } cases[] = {
      // ASCII goes as it is, long or not; Newsgroups always.
      {"Subject", "plain (1/2) " + std::string(100, 'x'), HeaderKind::kText,
       "Subject: plain (1/2) " + std::string(100, 'x') + "\r\n"},
      {"From", "Poster <poster@example.test>", HeaderKind::kAddress, "From: Poster <poster@example.test>\r\n"},
      {"Newsgroups", "alt.b\xc3\xa4r", HeaderKind::kRaw, "Newsgroups: alt.b\xc3\xa4r\r\n"},
      {"Subject", "two\r\nlines", HeaderKind::kText, "Subject: two  lines\r\n", "two  lines"},
      // The words from the first to the last non-ASCII one, "Re:" and the part count outside.
      {"Subject", "Re: Gr\xc3\xbc\xc3\x9f" "e aus K\xc3\xb6ln (2/3)", HeaderKind::kText,
       "Subject: Re: =?UTF-8?Q?Gr=C3=BC=C3=9Fe_aus_K=C3=B6ln?= (2/3)\r\n"},
      {"Subject", "caf\xe9 au lait", HeaderKind::kText, "Subject: =?ISO-8859-1?Q?caf=E9?= au lait\r\n"},
      // A name is encoded whole, quotes and all; the address never.
      {"From", "J\xc3\xb6rg M\xc3\xbcller <jm@example.test>", HeaderKind::kAddress,
       "From: =?UTF-8?Q?J=C3=B6rg_M=C3=BCller?= <jm@example.test>\r\n"},
      {"From", "\"M\xc3\xbcller, J.\" <jm@example.test>", HeaderKind::kAddress,
       "From: =?UTF-8?Q?M=C3=BCller=2C_J=2E?= <jm@example.test>\r\n", "M\xc3\xbcller, J. <jm@example.test>"},
      {"From", "jm@example.test (J\xc3\xb6rg)", HeaderKind::kAddress,
       "From: jm@example.test (=?UTF-8?Q?J=C3=B6rg?=)\r\n"},
      {"From", "j\xc3\xb6rg@example.test", HeaderKind::kAddress, "From: j\xc3\xb6rg@example.test\r\n"},
      // Mostly non-ASCII: B, cut between characters, folded.
      {"Subject", days, HeaderKind::kText, ""},
      {"Subject", "Re: " + std::string(70, 'a') + "\xc3\xa9 " + std::string(60, 'b') + " end", HeaderKind::kText, ""},
  };
  for (const auto& c : cases) {
    const std::string line = HeaderLine(c.name, c.value, c.kind);
    if (!c.line.empty()) {
      EXPECT_EQ(c.line, line);
    }
    if (c.kind == HeaderKind::kRaw) continue;
    EXPECT_EQ(c.read.empty() ? c.value : c.read, ReadHeader(line, CharsetOf(c.value))) << line;
  }
  EXPECT_NE(std::string::npos, HeaderLine("Subject", days, HeaderKind::kText).find("?B?"));
}

TEST(PostMime, BodyCharsetAndArticle) {
  EXPECT_EQ("", BodyMimeLines({"plain", "", "ascii ~"}));
  EXPECT_EQ("MIME-Version: 1.0\r\nContent-Type: text/plain; charset=UTF-8\r\nContent-Transfer-Encoding: 8bit\r\n",
            BodyMimeLines({"plain", "gr\xc3\xbc\xc3\x9f" "e"}));
  EXPECT_EQ(
      "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=ISO-8859-1\r\nContent-Transfer-Encoding: 8bit\r\n",
      BodyMimeLines({"gr\xc3\xbc\xc3\x9f" "e", "caf\xe9"}));

  TPostMsg post;
  post.SetFrom("J\xc3\xb6rg <jm@example.test>");
  post.SetSubject("Gr\xc3\xbc\xc3\x9f" "e");
  post.SetNewsgroups("alt.test");
  post.AddLine("gr\xc3\xbc\xc3\x9f" "e");
  post.AddLine(".\xc3\xa9");
  EXPECT_EQ(
      "From: =?UTF-8?Q?J=C3=B6rg?= <jm@example.test>\r\n"
      "Subject: =?UTF-8?Q?Gr=C3=BC=C3=9Fe?=\r\n"
      "Newsgroups: alt.test\r\n"
      "MIME-Version: 1.0\r\n"
      "Content-Type: text/plain; charset=UTF-8\r\n"
      "Content-Transfer-Encoding: 8bit\r\n"
      "\r\n"
      "gr\xc3\xbc\xc3\x9f" "e\r\n"
      "..\xc3\xa9\r\n"
      ".\r\n",
      FormatArticle(post));
}

}  // namespace
}  // namespace harlowen
