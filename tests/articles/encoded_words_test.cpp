/*
 * Runs a table of header texts through DecodeEncodedWords and checks each result against the text
 * expected for showing. Well-formed Q and B words in several charsets are expected decoded. A word
 * that cannot be decoded as a whole is expected back exactly as it came: an unknown charset or
 * encoding, a bad escape or base64, bytes invalid for its charset, or a blank inside.
 */
#include "articles/encoded_words.h"

#include <gtest/gtest.h>

#include <string>

namespace harlowen {
namespace {

// Blanks between two adjacent encoded words are dropped, but blanks before a plain word are kept.
// A UTF-8 sequence split across two words leaves both words as they came, so each word must decode
// to valid text on its own.
TEST(EncodedWords, DecodesForShowing) {
  // One row of the table: why names the case in failure messages, in is the raw header text and
  // out is the text expected after decoding.
  struct Case {
    const char* why;
    std::string in;
    std::string out;
  } cases[] = {
      {"plain text", "Holiday pictures", "Holiday pictures"},
      {"Q, UTF-8", "=?UTF-8?Q?Gr=C3=BC=C3=9Fe_aus_K=C3=B6ln?=", "Grüße aus Köln"},
      {"B, UTF-8", "=?utf-8?B?R3LDvMOfZSBhdXMgS8O2bG4=?=", "Grüße aus Köln"},
      {"Q, ISO-8859-1", "=?ISO-8859-1?Q?K=F6ln?=", "Köln"},
      {"B, ISO-8859-1", "=?iso-8859-1?b?S/ZsbiA=?=", "Köln "},
      {"windows-1252", "=?windows-1252?Q?=80_=96_x?=", "€ – x"},
      {"ISO-8859-15", "=?ISO-8859-15?Q?=A4?=", "€"},
      {"US-ASCII", "=?US-ASCII?Q?plain_text?=", "plain text"},
      {"lower-case hex, encoding letter", "=?utf-8?q?=c3=a9?=", "é"},
      {"language tag", "=?UTF-8*de?Q?K=C3=B6ln?=", "Köln"},
      {"text around words", "Re: =?UTF-8?Q?K=C3=B6ln?= [1/3] - \"a.jpg\"", "Re: Köln [1/3] - \"a.jpg\""},
      {"author's name", "=?UTF-8?Q?J=C3=BCrgen?= <j@example.com>", "Jürgen <j@example.com>"},
      {"blanks between adjacent words dropped", "=?UTF-8?Q?Gr=C3=BC?=  \t=?UTF-8?Q?=C3=9Fe?=", "Grüße"},
      {"folded adjacent words", "=?UTF-8?Q?a?=\r\n =?UTF-8?Q?b?=", "ab"},
      {"blanks before a plain word kept", "=?UTF-8?Q?a?= b =?UTF-8?Q?c?=", "a b c"},
      {"glued words", "=?UTF-8?Q?a?==?UTF-8?Q?b?=", "ab"},
      {"split UTF-8 sequence across words", "=?UTF-8?Q?=C3?= =?UTF-8?Q?=A9?=", "=?UTF-8?Q?=C3?= =?UTF-8?Q?=A9?="},
      {"empty word", "x=?UTF-8?Q?\?=y", "xy"},
      {"longer than 75 characters",
       "=?UTF-8?Q?" + std::string(100, 'a') + "?=", std::string(100, 'a')},
      {"base64 without padding", "=?UTF-8?B?S8O2bG4?=", "Köln"},
      {"control characters made blanks", "=?UTF-8?Q?a=0D=0Ab=00c?=", "a  b c"},
      {"Latin-1 text around a word", "M\xFCller =?UTF-8?Q?K=C3=B6ln?=", "Müller Köln"},
      // Shown as they came.
      {"unknown charset", "=?KOI8-R?Q?=F0?=", "=?KOI8-R?Q?=F0?="},
      {"unknown encoding", "=?UTF-8?X?abc?=", "=?UTF-8?X?abc?="},
      {"bad Q escape", "=?UTF-8?Q?=G1?=", "=?UTF-8?Q?=G1?="},
      {"cut Q escape", "=?UTF-8?Q?ab=C?=", "=?UTF-8?Q?ab=C?="},
      {"bad base64", "=?UTF-8?B?S8O2*G4=?=", "=?UTF-8?B?S8O2*G4=?="},
      {"base64 of a lone character", "=?UTF-8?B?QUJDR?=", "=?UTF-8?B?QUJDR?="},
      {"invalid UTF-8", "=?UTF-8?Q?=FF?=", "=?UTF-8?Q?=FF?="},
      {"8-bit in US-ASCII", "=?US-ASCII?Q?=E9?=", "=?US-ASCII?Q?=E9?="},
      {"blank inside", "=?UTF-8?Q?a b?=", "=?UTF-8?Q?a b?="},
      {"never closed", "=?UTF-8?Q?abc", "=?UTF-8?Q?abc"},
      {"no charset", "=?\?Q?abc?=", "=?\?Q?abc?="},
      {"malformed beside a good one keeps its blank", "=?UTF-8?Q?a?= =?X?Q?b?=", "a =?X?Q?b?="},
      {"stray markers", "a =? b ?= c", "a =? b ?= c"},
  };
  // EXPECT_EQ rather than ASSERT_EQ, so every row is checked even after one fails, and streaming
  // c.why tells which row it was.
  for (const Case& c : cases) EXPECT_EQ(DecodeEncodedWords(c.in), c.out) << c.why;
}

}  // namespace
}  // namespace harlowen
