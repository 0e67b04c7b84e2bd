/*
 * Table-driven checks of string helpers. They cover wildcard matching of whole texts and of
 * pattern lists, and splitting tokens from header-like text. They also cover turning arbitrary
 * text into file names and fitting names to byte limits on UTF-8 character boundaries. The rest
 * covers lowering file names, path pieces, thousands separators and date text.
 */
#include "articles/string_helpers.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace harlowen {
namespace {

// WildcardMatch must cover the whole text: "a*b" fails on "abc" because the c is left over, and
// the empty pattern matches only the empty text.
TEST(StringHelpers, Wildcards) {
  struct Case {
    const char* text;
    const char* pattern;
    bool match;
  } cases[] = {
      {"abc", "a*c", true},   {"abc", "a?c", true},   {"abc", "*", true},     {"abc", "abc*", true},
      {"abc", "a?", false},   {"abc", "?abc", false}, {"", "*", true},        {"", "?", false},
      {"aab", "*ab", true},   {"abab", "*ab", true},  {"abcbd", "a*b?", true}, {"abc", "a*b", false},
      {"mississippi", "m*iss*ppi", true}, {"x", "", false}, {"", "", true},
  };
  for (const auto& c : cases) EXPECT_EQ(WildcardMatch(c.text, c.pattern), c.match) << c.text << " ~ " << c.pattern;

  // MatchPatternList ignores case, so "*.JPG" takes "holiday.jpg", and "*.*" takes even a name
  // without a dot.
  EXPECT_TRUE(MatchPatternList("holiday.jpg", "*.JPG"));
  EXPECT_TRUE(MatchPatternList("anything", "*.*"));
  EXPECT_TRUE(MatchPatternList("readme", "readme"));
  EXPECT_TRUE(MatchPatternList("readme.", "readme"));  // Second try with "." appended.
  EXPECT_FALSE(MatchPatternList("holiday.gif", "*.jpg"));
  EXPECT_TRUE(MatchPatternList(std::string(1025, 'a'), "b"));  // Overlong: match.
}

TEST(StringHelpers, NextToken) {
  std::string tok;
  std::string_view rest;
  std::string_view text = "image/jpeg; name='a b.jpg'";
  // Leading delimiters are skipped, a quoted token keeps its spaces but not its quotes, and rest
  // begins right after the single delimiter that ended the token, here the ';'.
  EXPECT_TRUE(NextToken(tok, text, 100, " ;", &rest));
  EXPECT_EQ(tok, "image/jpeg");
  EXPECT_EQ(rest, " name='a b.jpg'");
  EXPECT_TRUE(NextToken(tok, text.substr(text.find("name=") + 5), 100, " ;", &rest));
  EXPECT_EQ(tok, "a b.jpg");
  EXPECT_EQ(rest, "");
  EXPECT_TRUE(NextToken(tok, "abcdef", 3, " ", &rest));  // Cut at the maximum.
  EXPECT_EQ(tok, "abc");
  EXPECT_EQ(rest, "ef");
  // Delimiters alone give no token.
  EXPECT_FALSE(NextToken(tok, "   ", 10, " ", &rest));
}

// Characters other file systems refuse, and the tab, become '_'. Well-formed UTF-8 stays, while
// each byte of text that is not UTF-8 becomes '_'. A long name is cut to the limit and keeps its
// extension: 16 n plus ".jpg" fill 20 bytes.
TEST(StringHelpers, PlainFileNameKeepsWhatAStricterFileSystemTakes) {
  struct Case {
    std::string name;
    size_t limit;
    std::string plain;
  } cases[] = {
      {"photo (1).jpg", 64, "photo (1).jpg"},
      {"what?.jpg", 64, "what_.jpg"},
      {"a:b*c\"d<e>f|g\\h.jpg", 64, "a_b_c_d_e_f_g_h.jpg"},
      {"tab\there.jpg", 64, "tab_here.jpg"},
      {"Gr\xC3\xB6\xC3\x9F" "e.jpg", 64, "Gr\xC3\xB6\xC3\x9F" "e.jpg"},  // well-formed UTF-8 stays
      {"Gr\xF6\xDF" "e.jpg", 64, "Gr__e.jpg"},                            // Latin-1 does not
      {std::string(100, 'n') + ".jpg", 20, std::string(16, 'n') + ".jpg"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.plain, PlainFileName(c.name, c.limit)) << c.name;
}

TEST(StringHelpers, SanitizeFileName) {
  struct Case {
    std::string text;
    std::string name;
  } cases[] = {
      {"photo.jpg", "photo.jpg"},
      {"dir/sub/photo.jpg", "photo.jpg"},
      {"C:\\dl\\photo.jpg", "photo.jpg"},
      {"../../etc/passwd.x", ""},  // "." and ".." never survive, nor does a folder part.
      {"..", ""},
      {".hidden.jpg", ""},
      {"noextension", ""},
      {"", ""},
      {"a\x01" "b.jpg", "b.jpg"},
      {"pic.jp\ng", "pic.jp"},
      {"x.y/../../z", "x.y"},
      // Long names are shortened, never refused, and keep their extension.
      {std::string(240, 'n') + ".jpg", std::string(124, 'n') + ".jpg"},
      {std::string(296, 'n') + ".jpg", std::string(124, 'n') + ".jpg"},
      {"Re: " + std::string(1500, 's') + " pic.jpeg (1/1)", "Re: " + std::string(116, 's') + ".jpeg (1"},
  };
  // Only the last path part after '/' or '\' is kept. A name without an extension, or one starting
  // with a dot, gives an empty result. Long names come to 128 bytes, for example 124 n plus
  // ".jpg", and the last row also ends at 4 + 116 + 8 = 128 bytes.
  for (const auto& c : cases) EXPECT_EQ(SanitizeFileName(c.text), c.name) << c.text;
  // Names an encoder wrote need no extension, but the other rules hold.
  EXPECT_EQ(SanitizeFileName("README", false), "README");
  EXPECT_EQ(SanitizeFileName("dir/README", false), "README");
  EXPECT_EQ(SanitizeFileName("..", false), "");
  EXPECT_EQ(SanitizeFileName("bad\\name", false), "name");
  EXPECT_EQ(SanitizeFileName("", false), "");
  // Blanks alone name nothing a person could find again.
  EXPECT_EQ(SanitizeFileName("   ", false), "");
  EXPECT_EQ(SanitizeFileName("a/ ", false), "");
  // Blanks that surround other characters stay.
  EXPECT_EQ(SanitizeFileName(" a ", false), " a ");
}

TEST(StringHelpers, Utf8CheckAndCutOnCharacterBoundaries) {
  EXPECT_TRUE(IsValidUtf8("caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"));
  // Overlong, surrogate, past U+10FFFF, truncated.
  for (const char* bad : {"\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xe2\x82"}) EXPECT_FALSE(IsValidUtf8(bad));

  // CutOnCharBoundary never splits a multi-byte character: a limit of 3 falls inside the two-byte
  // character, so only "ab" is left, and a limit of 4 inside the three-byte one gives "ab" too.
  EXPECT_EQ(CutOnCharBoundary("abc", 3), "abc");
  EXPECT_EQ(CutOnCharBoundary("abcd", 3), "abc");
  EXPECT_EQ(CutOnCharBoundary("ab\xC3\xA9", 3), "ab");
  EXPECT_EQ(CutOnCharBoundary("ab\xE2\x82\xAC", 4), "ab");
  // Not UTF-8: one byte a character, even bytes that look like continuations.
  EXPECT_EQ(CutOnCharBoundary("ab\xA9\xA9\xE9", 4), "ab\xA9\xA9");
  EXPECT_EQ(CutOnCharBoundary("abc", 0), "");
}

// StrLowerName lowers by Unicode when the name is valid UTF-8, so the byte length can change: the
// Kelvin row goes from three bytes to one. Otherwise only the ASCII letters change.
TEST(StringHelpers, FileNamesLowerByUnicodeWhenUtf8) {
  const std::pair<std::string, std::string> cases[] = {
      {"Bild Gr\xC3\xB6\xC3\x9F" "e \xC3\x9C.JPG", "bild gr\xC3\xB6\xC3\x9F" "e \xC3\xBC.jpg"},  // Größe Ü
      {"\xCE\x91\xCE\x98\xCE\x97\xCE\x9D\xCE\x91.jpg", "\xCE\xB1\xCE\xB8\xCE\xB7\xCE\xBD\xCE\xB1.jpg"},  // ΑΘΗΝΑ
      {"\xD0\x9C\xD0\x9E\xD0\xA1\xD0\x9A\xD0\x92\xD0\x90.JPG", "\xD0\xBC\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0.jpg"},  // МОСКВА
      {"\xE2\x84\xAA.jpg", "k.jpg"},                // the Kelvin sign lowers to a plain k
      {"\xF0\x9F\x93\xB7 Photo.JPG", "\xF0\x9F\x93\xB7 photo.jpg"},  // four-byte characters stay
      // Latin-1 bytes (not UTF-8): only the ASCII letters change.
      {"Bild Gr\xD6\xDF" "E \xDC.JPG", "bild gr\xD6\xDF" "e \xDC.jpg"},
      {"", ""},
  };
  for (const auto& [in, out] : cases) {
    std::string name = in;
    StrLowerName(name);
    EXPECT_EQ(name, out) << in;
  }
}

// Only the part before the extension is shortened, so "abcdefgh.jpg" at 9 keeps 5 letters and
// ".jpg". When the extension alone fills the limit the name is cut plainly, and a leading dot does
// not start an extension, so ".profile" at 4 gives ".pro".
TEST(StringHelpers, FitFileName) {
  const std::string e2 = "\xC3\xA9";  // one character of two bytes
  struct Case {
    std::string name;
    size_t limit;
    std::string fitted;
  } cases[] = {
      {"short.jpg", 9, "short.jpg"},
      {"abcdefgh.jpg", 9, "abcde.jpg"},
      {"a.b.c.jpg", 7, "a.b.jpg"},  // the last '.' starts the extension
      {"x." + std::string(20, 'e'), 8, "x.eeeeee"},  // no room before the extension: plain cut
      {"noextension", 5, "noext"},
      {".profile", 4, ".pro"},
      {"ab" + e2 + e2 + ".jpg", 8, "ab" + e2 + ".jpg"},  // 9 bytes: the second é goes whole
      {"ab" + e2 + ".jpg", 7, "ab.jpg"},
      {"", 0, ""},
      {"a.jpg", 0, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(FitFileName(c.name, c.limit), c.fitted) << c.name << " " << c.limit;
}

TEST(StringHelpers, PathsAndNumbers) {
  std::string p = "/home/u/dl";
  // AddBackslash appends the separator only once and leaves an empty path empty.
  EXPECT_EQ(AddBackslash(p), "/home/u/dl/");
  EXPECT_EQ(AddBackslash(p), "/home/u/dl/");
  std::string empty;
  EXPECT_EQ(AddBackslash(empty), "");
  // FileNamePart splits at either kind of slash.
  EXPECT_EQ(FileNamePart("/a/b\\c.jpg"), "c.jpg");
  EXPECT_EQ(DirectoryPart("/a/b/c.jpg"), "/a/b/");
  EXPECT_EQ(DirectoryPart("c.jpg"), "");
  EXPECT_TRUE(FileHasExtension("archive.tar.JPG", ".jpg"));
  EXPECT_FALSE(FileHasExtension("nodot", ".jpg"));
  // Device names are recognised with an extension or after a directory, but not with extra
  // characters such as "con1".
  EXPECT_TRUE(IsReservedDeviceName("nul.txt"));
  EXPECT_TRUE(IsReservedDeviceName("/x/CON"));
  EXPECT_FALSE(IsReservedDeviceName("con1.txt"));
  EXPECT_EQ(InsertThousandsSeparators("123"), "123");
  EXPECT_EQ(InsertThousandsSeparators("1234"), "1,234");
  EXPECT_EQ(InsertThousandsSeparators("1234567"), "1,234,567");
  EXPECT_EQ(InsertThousandsSeparators(""), "");
  EXPECT_EQ(FormatThousands(1000), "1,000");
  EXPECT_EQ(FormatThousands(1002003), "1,002,003");
  // Negative numbers get no separators; only values of 1000 and up are grouped.
  EXPECT_EQ(FormatThousands(-5000), "-5000");
  EXPECT_EQ(FormatThousands(999), "999");
  EXPECT_EQ(FormatThousands(12345678901234LL), "12,345,678,901,234");
  // ContainsNoCase gives the offset of the match, here 6, or npos.
  EXPECT_EQ(ContainsNoCase("Hello World", "world"), 6u);
  EXPECT_EQ(ContainsNoCase("Hello", "xyz"), std::string_view::npos);
  char buf[] = "  padded \t\r\n";
  EXPECT_STREQ(TrimSpaces(buf), "padded");
  // SkipWord passes the leading blanks, the first word and the blanks after it.
  EXPECT_STREQ(SkipWord("  one  two"), "two");
}

TEST(StringHelpers, DateText) {
  // TZ is set to UTC so the expected texts do not depend on the machine's zone. The text has the
  // asctime form with its newline, and times from 2039 on give "bogus date".
  setenv("TZ", "UTC", 1);
  tzset();
  EXPECT_EQ(DateText(0), "Thu Jan  1 00:00:00 1970\n");
  EXPECT_EQ(DateText(2145916800), "Fri Jan  1 00:00:00 2038\n");  // 2038 is the last year shown.
  EXPECT_EQ(DateText(2177452800), "bogus date\n");  // 2039-01-01
  EXPECT_EQ(DateText(2145916799), "Thu Dec 31 23:59:59 2037\n");
}

}  // namespace
}  // namespace harlowen
