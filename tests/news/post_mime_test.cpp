// Header lines and body charset of a posted article: non-ASCII text as encoded-words, folded
// at 76 columns, ASCII left alone. (The fuzz target post_article reads them back.)
#include "news/post_mime.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "articles/encoded_words.h"
#include "news/nntp_text.h"

namespace harlowen {
namespace {

TEST(PostMime, HeaderLines) {
  auto repeat = [](const std::string& piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
  };
  const std::string days = repeat("\xe6\x97\xa5", 40);  // U+65E5, three bytes each
  struct Case {
    const char* name;
    std::string value;
    HeaderKind kind;
    std::string line;
  } cases[] = {
      // ASCII goes as it is, long or not; Newsgroups always.
      {"Subject", "plain (1/2) " + std::string(100, 'x'), HeaderKind::kText,
       "Subject: plain (1/2) " + std::string(100, 'x') + "\r\n"},
      {"From", "Poster <poster@example.test>", HeaderKind::kAddress, "From: Poster <poster@example.test>\r\n"},
      {"Newsgroups", "alt.b\xc3\xa4r", HeaderKind::kRaw, "Newsgroups: alt.b\xc3\xa4r\r\n"},
      {"Subject", "two\r\nlines", HeaderKind::kText, "Subject: two  lines\r\n"},
      // The words from the first to the last non-ASCII one, "Re:" and the part count outside.
      {"Subject", "Re: Gr\xc3\xbc\xc3\x9f" "e aus K\xc3\xb6ln (2/3)", HeaderKind::kText,
       "Subject: Re: =?UTF-8?Q?Gr=C3=BC=C3=9Fe_aus_K=C3=B6ln?= (2/3)\r\n"},
      {"Subject", "caf\xe9 au lait", HeaderKind::kText, "Subject: =?ISO-8859-1?Q?caf=E9?= au lait\r\n"},
      // A name is encoded whole, quotes and all; the address never.
      {"From", "J\xc3\xb6rg M\xc3\xbcller <jm@example.test>", HeaderKind::kAddress,
       "From: =?UTF-8?Q?J=C3=B6rg_M=C3=BCller?= <jm@example.test>\r\n"},
      {"From", "\"M\xc3\xbcller, J.\" <jm@example.test>", HeaderKind::kAddress,
       "From: =?UTF-8?Q?M=C3=BCller=2C_J=2E?= <jm@example.test>\r\n"},
      {"From", "jm@example.test (J\xc3\xb6rg)", HeaderKind::kAddress,
       "From: jm@example.test (=?UTF-8?Q?J=C3=B6rg?=)\r\n"},
      {"From", "j\xc3\xb6rg@example.test", HeaderKind::kAddress, "From: j\xc3\xb6rg@example.test\r\n"},
      // Mostly non-ASCII: B, cut between characters (three bytes a group), folded.
      {"Subject", days, HeaderKind::kText,
       "Subject: =?UTF-8?B?" + repeat("5pel", 13) + "?=\r\n =?UTF-8?B?" + repeat("5pel", 15) + "?=\r\n =?UTF-8?B?" +
           repeat("5pel", 12) + "?=\r\n"},
      // Folded where the line would pass 76 columns, within the encoded run and after it.
      {"Subject", "Re: " + std::string(70, 'a') + "\xc3\xa9 " + std::string(60, 'b') + " end", HeaderKind::kText,
       "Subject: Re: =?UTF-8?Q?" + std::string(51, 'a') + "?=\r\n =?UTF-8?Q?" + std::string(19, 'a') + "=C3=A9?=\r\n " +
           std::string(60, 'b') + " end\r\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.line, HeaderLine(c.name, c.value, c.kind));
}

// What goes out reads back as it was typed (Latin-1 text as its UTF-8), folded lines joined.
TEST(PostMime, HeaderLinesDecodeBack) {
  const std::string days(120, 'x');
  struct Case {
    std::string value;
    HeaderKind kind;
    std::string shown;
  } cases[] = {
      {"Re: Gr\xc3\xbc\xc3\x9f" "e aus K\xc3\xb6ln (2/3)", HeaderKind::kText, ""},
      {"caf\xe9 au lait", HeaderKind::kText, "caf\xc3\xa9 au lait"},
      {"J\xc3\xb6rg M\xc3\xbcller <jm@example.test>", HeaderKind::kAddress, ""},
      {"jm@example.test (J\xc3\xb6rg M\xc3\xbcller)", HeaderKind::kAddress, ""},
      {std::string(30, 'a') + " \xe6\x97\xa5\xe6\x97\xa5 " + days + " \xe6\x97\xa5 end", HeaderKind::kText, ""},
      {"a_b=c?d \xc3\xa4 x?=y =?no?", HeaderKind::kText, ""},
  };
  for (const Case& c : cases) {
    std::string line = HeaderLine("Subject", c.value, c.kind);
    ASSERT_TRUE(line.starts_with("Subject: ") && line.ends_with("\r\n")) << line;
    line = line.substr(9, line.size() - 11);
    for (size_t at; (at = line.find("\r\n ")) != std::string::npos;) line.replace(at, 2, "");
    EXPECT_EQ(DecodeEncodedWords(line), c.shown.empty() ? c.value : c.shown) << line;
  }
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
