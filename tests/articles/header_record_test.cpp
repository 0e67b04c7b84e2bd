/*
 * Exercises the header record layer through its public calls. It covers parsing tab-separated
 * overview lines into pooled records of a THeaderStringManager, and finding and walking those
 * records by article number. It also covers reading part markers into an interned, lower-cased
 * base name with part and total, and storing subjects whole or split around a marker while still
 * reading and ordering them as their full text. Flag setters and change stamps are tested too.
 * Overview-line tests share a fixture whose table lasts one test and whose time zone is pinned to
 * UTC, so parsed dates are fixed numbers.
 */
#include "articles/header_record.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "articles/intern.h"

namespace harlowen {
namespace {

// Each test gets an empty table_, and Add always parses into it, so a number seen twice in one
// test resolves to the same record.
class OverviewLine : public testing::Test {
 protected:
  void SetUp() override {
    // Pinning TZ to UTC before tzset makes date fields parse to the same epoch seconds on any
    // machine; the date expectations below rely on it.
    setenv("TZ", "UTC", 1);
    tzset();
  }
  // When rest is given, it receives the offset in line where the fields after the eighth begin.
  HeaderRecord* Add(std::string_view line, size_t* rest = nullptr) { return HeaderAddXoverLine(&table_, line, rest); }
  THeaderStringManager table_;
};

TEST_F(OverviewLine, RefusesLinesWithoutANumberOrAnythingAfterIt) {
  // Refused: empty, zero, negative or non-numeric numbers, a number with only blanks after it, and
  // a 20-digit number; 9000000000 is accepted later, so the parser checks range, not just digits.
  for (const char* line : {"", "0\tSubject\tFrom", "-5\tSubject", "abc\tSubject", "123", "123\t", "123   ",
                           "   \t", "99999999999999999999\tSubject"}) {
    // The sentinel proves rest is not written when a line is refused.
    size_t rest = 12345;
    EXPECT_EQ(Add(line, &rest), nullptr) << '"' << line << '"';
    EXPECT_EQ(rest, 12345u);
  }
  EXPECT_EQ(table_.Count(), 0);
}

TEST_F(OverviewLine, ParsesEveryField) {
  std::string line =
      "12345\tPicture (3/12)\tposter@example.com\tSun, 06 Dec 2026 14:45:39 GMT\t<id@x>\t<ref@x>\t45678\t350\tXref: a:1";
  size_t rest = 0;
  HeaderRecord* h = Add(line, &rest);
  ASSERT_NE(h, nullptr);
  // AddHeader on a number already held returns the existing record, which proves the line was
  // stored under 12345.
  EXPECT_EQ(table_.AddHeader(12345), h);
  EXPECT_EQ(h->number, 12345);
  EXPECT_EQ(HeaderSubjectString(h), "Picture (3/12)");
  EXPECT_EQ(h->from, InternString("poster@example.com"));
  // These are the UTC epoch seconds of the Date field, fixed only because SetUp pinned TZ.
  EXPECT_EQ(h->date, 1796568339);
  EXPECT_EQ(h->bytes, 45678);
  EXPECT_EQ(h->lines, 350);
  // rest indexes the ninth field, so callers can read the trailing headers themselves.
  EXPECT_EQ(line.substr(rest), "Xref: a:1");
  EXPECT_EQ(h->baseName, nullptr);  // the part marker is read by the analysis
  EXPECT_EQ(h->queued, 0);
}

TEST_F(OverviewLine, AnEmptySubjectFieldDoesNotShiftTheOthers) {
  // Fields split on every tab, so back-to-back tabs give empty subject and references fields, not
  // merged ones.
  HeaderRecord* h = Add("5\t\tposter\tSun, 06 Dec 2026 14:45:39 GMT\t<id>\t\t100\t10");
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(HeaderSubjectString(h), "");
  EXPECT_STREQ(h->from, "poster");
  EXPECT_EQ(h->bytes, 100);
  EXPECT_EQ(h->lines, 10);
}

TEST_F(OverviewLine, NumberWordAndLeadingBlanks) {
  // Blanks before the number, letters after its digits and blanks before the subject are all
  // skipped.
  HeaderRecord* h = Add("  77abc  \t  Subject here\tFrom");
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->number, 77);
  EXPECT_EQ(table_.AddHeader(77), h);
  EXPECT_EQ(HeaderSubjectString(h), "Subject here");
  EXPECT_STREQ(h->from, "From");
  // Blanks alone separate a number from its subject too.
  HeaderRecord* spaced = Add("0078 Spaced subject\tFrom");
  ASSERT_NE(spaced, nullptr);
  // Leading zeros read as decimal: 0078 gives 78.
  EXPECT_EQ(spaced->number, 78);
  EXPECT_EQ(HeaderSubjectString(spaced), "Spaced subject");
  // Numbers above 2^32 are kept intact.
  EXPECT_EQ(Add("9000000000\tBig")->number, 9000000000);
}

TEST_F(OverviewLine, CountsAreRangeChecked) {
  // Out-of-range counts become 0 instead of refusing the line: 20 digits overflow bytes, and
  // 3000000000 is too big for lines.
  HeaderRecord* h = Add("8\tS\tF\tD\tI\tR\t99999999999999999999\t3000000000");
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->bytes, 0);
  EXPECT_EQ(h->lines, 0);
  h = Add("9\tS\tF\tD\tI\tR\t9000000000\t-4");
  // bytes holds 9000000000 where lines could not hold 3000000000, and a negative line count also
  // reads as 0.
  EXPECT_EQ(h->bytes, 9000000000);
  EXPECT_EQ(h->lines, 0);
  EXPECT_EQ(h->date, -1);  // "D" is no date
}

TEST_F(OverviewLine, ARepeatedNumberUpdatesTheOneHeader) {
  HeaderRecord* h = Add("6\tFirst\tA\t1 Jan 2001\t<i>\t\t10\t1");
  // Setting the flag first shows whether updating an existing record clears it.
  table_.SetAnalysed(true);
  HeaderRecord* again = Add("6\tSecond\tB\t2 Jan 2001\t<i>\t\t20\t2");
  EXPECT_EQ(again, h);
  EXPECT_EQ(table_.Count(), 1);
  EXPECT_EQ(HeaderSubjectString(h), "Second");
  EXPECT_STREQ(h->from, "B");
  // The UTC seconds of the second line's date, so the date is replaced as well.
  EXPECT_EQ(h->date, 978393600);
  EXPECT_EQ(h->bytes, 20);
  EXPECT_EQ(h->lines, 2);
  EXPECT_FALSE(table_.Analysed());  // what the analysis linked has changed
  // A short line leaves the fields it lacks as they were.
  table_.SetAnalysed(true);
  // Repeating the stored subject without further fields changes nothing, so the analysed flag
  // stays set.
  Add("6\tSecond");
  EXPECT_TRUE(table_.Analysed());
  EXPECT_STREQ(h->from, "B");
  EXPECT_EQ(h->bytes, 20);
}

TEST_F(OverviewLine, ANewSubjectGetsAFreshBaseName) {
  HeaderRecord* h = Add("7\tSet (1/3)\tF");
  // The base name is filled only by HeaderParsePartMarker; a new subject for the same number must
  // drop the old base so the next parse reads the new marker.
  HeaderParsePartMarker(h);
  EXPECT_STREQ(h->baseName, "set");
  Add("7\tOther [2/4]\tF");
  HeaderParsePartMarker(h);
  EXPECT_STREQ(h->baseName, "other");
  EXPECT_EQ(h->part, 2);
  EXPECT_EQ(h->total, 4);
}

TEST(HeaderTable, InsertionClearsTheAnalysedFlagAndKeepsExistingHeaders) {
  THeaderStringManager table;
  HeaderRecord* h = table.AddHeader(100);
  h->lines = 5;
  table.SetAnalysed(true);
  // Finding an existing number neither resets its fields nor clears the flag; only creating a
  // record does, as the next call shows.
  EXPECT_EQ(table.AddHeader(100), h);
  EXPECT_EQ(h->lines, 5);
  EXPECT_TRUE(table.Analysed());
  table.AddHeader(101);
  EXPECT_FALSE(table.Analysed());
  EXPECT_EQ(table.FirstHeader() != nullptr, true);
}

// Enough records for several pool chunks and bucket growths: every number is found again,
// walked once, and a link to any record reads back as that record.
TEST(HeaderTable, LinksAndLookupsHoldAcrossChunksAndGrowth) {
  THeaderStringManager table(1);
  // Three full chunks plus 17 spill into a fourth chunk, so records from every chunk are checked.
  const int64_t count = 3 * int64_t{header_pool::kPerChunk} + 17;
  std::vector<HeaderRecord*> made;
  for (int64_t i = 0; i < count; ++i) made.push_back(table.AddHeader(1000 + 7 * i));
  // Record i links to record (i*31) mod count; for example, i=1 links to record 31, so most links
  // cross to another record.
  for (int64_t i = 0; i < count; ++i) made[static_cast<size_t>(i)]->setHead = made[static_cast<size_t>((i * 31) % count)];
  ASSERT_EQ(table.Count(), count);
  for (int64_t i = 0; i < count; ++i) {
    bool created = true;
    // created is preset to true so the assertion proves AddHeader writes false for a number it
    // already holds.
    HeaderRecord* h = table.AddHeader(1000 + 7 * i, &created);
    ASSERT_FALSE(created);
    ASSERT_EQ(h, made[static_cast<size_t>(i)]);
    ASSERT_EQ(static_cast<HeaderRecord*>(h->setHead), made[static_cast<size_t>((i * 31) % count)]);
  }
  int64_t walked = 0;
  for (HeaderRecord* h = table.FirstHeader(); h != nullptr; h = NextHeader(h)) ++walked;
  EXPECT_EQ(walked, count);
}

// A table's records go back to the pool with it; whoever takes them next finds them as new.
TEST(HeaderTable, RecordsOfAGoneTableComeBackZeroed) {
  {
    // Every field the next table checks is dirtied, then this table is destroyed at the closing
    // brace.
    THeaderStringManager gone;
    for (int64_t n = 1; n <= 300; ++n) {
      HeaderRecord* h = gone.AddHeader(n);
      HeaderSetSubject(h, "old subject (1/2)");
      h->queued = 1;
      h->bytes = 99;
      h->nextInSet = h;
    }
  }
  // fresh may receive the released records, so each must come back zeroed apart from its new
  // number.
  THeaderStringManager fresh;
  for (int64_t n = 1; n <= 300; ++n) {
    HeaderRecord* h = fresh.AddHeader(n);
    ASSERT_FALSE(HeaderHasSubject(h));
    ASSERT_EQ(h->subjectTail, nullptr);
    ASSERT_EQ(h->subjectForm, 0);
    ASSERT_EQ(h->queued, 0);
    ASSERT_EQ(h->bytes, 0);
    ASSERT_EQ(h->nextInSet, nullptr);
    ASSERT_EQ(h->number, n);
  }
  EXPECT_EQ(fresh.Count(), 300);
}

struct MarkerCase {
  const char* subject;
  // part and total are 0 whenever no marker is read.
  const char* baseName;  // null: no marker
  int part;
  int total;
};

TEST(PartMarker, Table) {
  // Cases cover both bracket kinds, "/" and "-" separators, inner blanks, a missing close bracket,
  // over-range counters, "of" (never accepted) and trailing size, year or word brackets, where the
  // marker before them is read.
  const MarkerCase cases[] = {
      {"Picture (3/12)", "picture", 3, 12},
      {"  Mixed CASE Name [07/10] - file.jpg", "mixed case name", 7, 10},
      {"x [1 of 2]", nullptr, 0, 0},
      {"x (jpg) (2-5)", "x (jpg)", 2, 5},
      {"x (2/5) (jpg)", "x", 2, 5},
      {"Title (10 / 20)", "title", 10, 20},
      {"Title (5)", nullptr, 0, 0},
      {"Title (5) [2/3]", "title (5)", 2, 3},
      {"Title ( 4 -/ 9", "title", 4, 9},
      {"Title (40000/5)", nullptr, 0, 0},
      {"Title (4/99999)", nullptr, 0, 0},
      {"Title (", nullptr, 0, 0},
      {"(1/2)", "", 1, 2},
      {"no marker at all", nullptr, 0, 0},
      // A size, a year or a word after the counter: the bracket before is read.
      {"\"x.jpg\" yEnc (1/3) (90 KB)", "\"x.jpg\" yenc", 1, 3},
      {"y.jpg (1/3) (2024)", "y.jpg", 1, 3},
      {"y.jpg (2 - 3) (2024) (5)", "y.jpg", 2, 3},
      {"z [1/3] [12 KB]", "z", 1, 3},
      {"x (1 of 3) (2024)", nullptr, 0, 0},
      {"x (1/2) [3/4] (90 KB)", "x", 1, 2},
      {"x (2024) [3/4]", "x (2024)", 3, 4},
      {"x (2-5) (", "x", 2, 5},
  };
  for (const MarkerCase& c : cases) {
    // A value-initialised record outside any table; these calls need no THeaderStringManager.
    HeaderRecord h{};
    HeaderSetSubject(&h, c.subject);
    HeaderParsePartMarker(&h);
    if (c.baseName == nullptr) {
      // After a parse, a missing marker leaves NullText, while an unparsed record holds nullptr
      // (see ParsesEveryField).
      EXPECT_EQ(h.baseName, NullText) << c.subject;
    } else {
      // Base names are interned, so a pointer compare against InternString checks the text.
      EXPECT_EQ(h.baseName, InternString(c.baseName)) << c.subject;
    }
    EXPECT_EQ(h.part, c.part) << c.subject;
    EXPECT_EQ(h.total, c.total) << c.subject;
  }
}

TEST(PartMarker, EqualBasesShareOnePointerAndAKnownBaseStays) {
  HeaderRecord a{};
  HeaderRecord b{};
  HeaderSetSubject(&a, "Set (1/3)");
  HeaderSetSubject(&b, "SET (2/3)");
  HeaderParsePartMarker(&a);
  HeaderParsePartMarker(&b);
  EXPECT_EQ(a.baseName, b.baseName);
  HeaderSetSubject(&b, "changed (9/9)");
  // Once b has a base, parsing again after setting a subject directly keeps the old part, 2, not
  // 9.
  HeaderParsePartMarker(&b);
  EXPECT_EQ(b.part, 2);
  HeaderRecord none{};  // no subject
  HeaderParsePartMarker(&none);
  EXPECT_EQ(none.baseName, NullText);
  HeaderRecord huge{};
  HeaderSetSubject(&huge, std::string(4090, 'x') + " (1/2)");
  // A subject of over 4090 characters yields no base.
  HeaderParsePartMarker(&huge);
  EXPECT_EQ(huge.baseName, NullText);
}

struct SubjectCase {
  std::string subject;
  bool pieces;  // kept as text before and after a marker
};

// Every subject comes back byte for byte, whether kept whole or in pieces; subjects order as
// strcmp orders them.
TEST(SubjectPieces, SubjectsComeBackExactlyAndOrderAsTheirTexts) {
  const std::string longBase(2000, 'x');
  // pieces shows which markers split a subject: only "/", no inner blanks, matching brackets, at
  // most seven digits per counter and values up to 65535.
  const SubjectCase cases[] = {
      {"Picture (3/12)", true},
      {"Picture (10/12)", true},
      {"Picture (3/12) later", true},
      {"Picture [3/12]", true},
      {"Lighthouse [03/12] - \"cape_wrath_03.jpg\" yEnc (1/4)", true},
      {"Lighthouse [03/12] - \"cape_wrath_03.jpg\" yEnc", true},
      {"(01/012) leading zeros", true},
      {"Zero (0/0)", true},
      {"Wide (0000001/0000002)", true},
      {"Too wide (00000001/2)", false},
      {"Spaced ( 1/12)", false},
      {"Spaced (1 / 12)", false},
      {"Dash (1-12)", false},
      {"Mixed (1/12]", false},
      {"Unclosed (1/12", false},
      {"Letters (a/12)", false},
      {"Huge (65535/65535)", true},
      {"Over (65536/2)", false},
      {"Two markers [1/2] then (3/4) end", true},
      {"Bad last (1/2 x) good first [5/6]", true},
      {"Caf\xc3\xa9 \xff\xfe (7/9) \xe2\x80\x94 tail", true},
      {"(1/2)", true},
      {"", false},
      {"Null", false},
      {"no marker at all", false},
      {longBase + " (1/2)", false},
      {std::string(900, 'y') + " (1/2) " + std::string(100, 'z'), true},
  };
  std::vector<HeaderRecord> headers(std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    const SubjectCase& c = cases[i];
    HeaderRecord& h = headers[i];
    HeaderSetSubject(&h, c.subject);
    // Only the first 60 bytes label a failure, keeping messages for long subjects short.
    const std::string shown = c.subject.substr(0, 60);
    EXPECT_EQ(HeaderSubjectString(&h), c.subject) << shown;
    SubjectBuffer buffer;
    // The returned view may point into buffer, so it must not outlive buffer.
    std::string_view view = HeaderSubject(&h, buffer);
    EXPECT_EQ(view, c.subject) << shown;
    // The view must be NUL-terminated so its data can go to C string functions.
    EXPECT_EQ(view.data()[view.size()], '\0') << shown;
    EXPECT_EQ(h.subjectForm != 0, c.pieces) << shown;
  }
  for (const HeaderRecord& a : headers) {
    for (const HeaderRecord& b : headers) {
      int want = HeaderSubjectString(&a).compare(HeaderSubjectString(&b));
      // compare may return any magnitude, so it is folded to -1, 0 or 1 first.
      want = want < 0 ? -1 : (want > 0 ? 1 : 0);
      // Callers use only the sign.
      const int got = HeaderCompareSubjects(&a, &b);
      EXPECT_EQ((got > 0) - (got < 0), want) << HeaderSubjectString(&a) << " | " << HeaderSubjectString(&b);
      // Every pair is checked, including each subject with itself and with the empty and "Null"
      // subjects.
      EXPECT_EQ(HeaderSameSubject(&a, &b), want == 0);
    }
  }
}

TEST(SubjectPieces, PartsOfASetShareTheirTextsAndNulEndsASubject) {
  HeaderRecord a{};
  HeaderRecord b{};
  HeaderSetSubject(&a, "Harbour - \"sunset.jpg\" yEnc (01/40)");
  HeaderSetSubject(&b, "Harbour - \"sunset.jpg\" yEnc (39/40)");
  EXPECT_EQ(a.subjectHead, b.subjectHead);
  // Two parts of one set share their interned head and tail; only the counters differ, and "01"
  // sorts before "39" as text.
  EXPECT_EQ(a.subjectTail, b.subjectTail);
  EXPECT_FALSE(HeaderSameSubject(&a, &b));
  EXPECT_LT(HeaderCompareSubjects(&a, &b), 0);
  HeaderRecord cut{};
  // The given length includes an embedded NUL, and the subject ends there.
  HeaderSetSubject(&cut, std::string_view("Cut (1/2)\0 (3/4)", 16));
  EXPECT_EQ(HeaderSubjectString(&cut), "Cut (1/2)");
  HeaderRecord none{};
  EXPECT_FALSE(HeaderHasSubject(&none));
  SubjectBuffer buffer;
  // With no subject, the view has null data, the string form is empty, and it sorts before any set
  // subject.
  EXPECT_EQ(HeaderSubject(&none, buffer).data(), nullptr);
  EXPECT_EQ(HeaderSubjectString(&none), "");
  EXPECT_LT(HeaderCompareSubjects(&none, &a), 0);
  // A null C string stores the text "Null" rather than leaving the subject unset.
  HeaderSetSubject(&none, static_cast<const char*>(nullptr));
  EXPECT_EQ(HeaderSubjectString(&none), "Null");
}

TEST_F(OverviewLine, SubjectsInPiecesComeBackFromOneLineAndFromABatch) {
  const std::vector<std::string> lines = {
      "1\tSet [01/10] - \"a.jpg\" yEnc (1/3)\tp\t1 Jan 2001\t<a>\t\t10\t1",
      "2\tSet [01/10] - \"a.jpg\" yEnc (2/3)\tp\t1 Jan 2001\t<b>\t\t10\t1",
      "3\tWhole subject\tp\t1 Jan 2001\t<c>\t\t10\t1",
      "4\tSpaced ( 3/ 3)\tp\t1 Jan 2001\t<d>\t\t10\t1",
  };
  std::vector<XoverFields> fields(lines.size());
  for (size_t i = 0; i < lines.size(); ++i) ASSERT_TRUE(HeaderSplitXoverLine(lines[i], fields[i]));
  THeaderStringManager batched;
  std::vector<HeaderRecord*> fromBatch(lines.size());
  // The batch fills a separate table and writes each record pointer into fromBatch in input order.
  HeaderAddXoverBatch(&batched, fields.data(), fields.size(), fromBatch.data());
  for (size_t i = 0; i < lines.size(); ++i) {
    HeaderRecord* single = Add(lines[i]);
    ASSERT_NE(single, nullptr);
    ASSERT_NE(fromBatch[i], nullptr);
    EXPECT_EQ(HeaderSubjectString(single), *fields[i].subject);
    // Records from different tables compare equal by subject, so split subjects compare across
    // tables.
    EXPECT_TRUE(HeaderSameSubject(single, fromBatch[i])) << lines[i];
  }
  // The same subject again changes nothing; another one clears the part marker read before.
  HeaderRecord* first = table_.AddHeader(1);
  HeaderParsePartMarker(first);
  ASSERT_EQ(first->part, 1);
  Add(lines[0]);
  EXPECT_EQ(first->part, 1);
  Add("1\tSet [01/10] - \"a.jpg\" yEnc (3/3)\tp");
  // A different subject resets part to 0 until the marker is parsed again.
  EXPECT_EQ(first->part, 0);
  EXPECT_EQ(HeaderSubjectString(first), "Set [01/10] - \"a.jpg\" yEnc (3/3)");
}

TEST(HeaderFlags, TouchWrapsAndReachesTheSetHead) {
  THeaderStringManager table;  // links reach records of a table only
  HeaderRecord& head = *table.AddHeader(1);
  HeaderRecord& part = *table.AddHeader(2);
  head.setHead = &head;
  part.setHead = &head;
  // Starting at 255 shows the stamp wraps to 0 on the next touch.
  part.changeStamp = 255;
  int64_t before = HeaderChangeCounter();
  // Touching a part also stamps its set head, and the global counter advances once per record
  // stamped, here two.
  HeaderTouch(&part);
  EXPECT_EQ(part.changeStamp, 0);
  EXPECT_EQ(head.changeStamp, 1);
  EXPECT_EQ(HeaderChangeCounter(), before + 2);
  // A head whose setHead is itself is stamped once, going from 1 to 2.
  HeaderTouch(&head);
  EXPECT_EQ(head.changeStamp, 2);
}

TEST(HeaderFlags, SettersAndUnqueue) {
  HeaderRecord h{};
  HeaderSetOverride(&h, true);
  HeaderSetUserReject(&h, true);
  HeaderSetQueued(&h, 1);
  HeaderSetAbort(&h, true);
  HeaderSetProcessed(&h, true);
  HeaderSetDownloaded(&h, true);
  // These state flags are set directly, with no touch.
  h.stateFlags |= kHeaderFailed | kHeaderRejected;
  EXPECT_EQ(h.userFlags, kHeaderUserOverride | kHeaderUserReject);
  EXPECT_EQ(h.queued, 1);
  // Each of the six setter calls above adds one to changeStamp.
  EXPECT_EQ(h.changeStamp, 6);
  HeaderSetOverride(&h, false);
  EXPECT_EQ(h.userFlags, kHeaderUserReject);
  HeaderUnqueue(&h);
  EXPECT_EQ(h.queued, 0);
  // Unqueueing leaves only kHeaderRejected of the state flags set here.
  EXPECT_EQ(h.stateFlags, kHeaderRejected);
}

TEST(HeaderFlags, NextTabField) {
  // Each call takes one field from cursor; an empty field between tabs is still returned, and
  // false comes only once the cursor is used up.
  std::string_view cursor = "a\t\tb";
  std::string_view field;
  EXPECT_TRUE(NextTabField(field, cursor));
  EXPECT_EQ(field, "a");
  EXPECT_TRUE(NextTabField(field, cursor));
  EXPECT_EQ(field, "");
  EXPECT_TRUE(NextTabField(field, cursor));
  EXPECT_EQ(field, "b");
  EXPECT_FALSE(NextTabField(field, cursor));
}

}  // namespace
}  // namespace harlowen
