#include "articles/dupe_database.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "articles/intern.h"
#include "platform/file_utils.h"
#include "support/peak_memory.h"
#include "support/temp_dir.h"

namespace harlowen {
namespace {

HeaderRecord Header(const char* subject, const char* from, int32_t lines, int64_t number = 1) {
  HeaderRecord h{};
  HeaderSetSubject(&h, subject);
  h.from = InternString(from);
  h.lines = lines;
  h.number = number;
  h.groupId = -1;  // no such group: recorded as "unknown"
  return h;
}

DupeRecord Record(const char* name, const char* subject, const char* poster, int64_t lines, int64_t time) {
  DupeRecord r{};
  r.fileName = InternString(name);
  r.folder = InternString("/pics/");
  r.subject = InternString(subject);
  r.poster = InternString(poster);
  r.group = InternString("alt.test");
  r.lines = lines;
  r.fileSize = 1000;
  r.number = 7;
  r.timeAdded = time;
  std::strcpy(r.digest, "0123456789ABCDEF0123456789ABCDEF");
  return r;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    start = end == std::string::npos ? text.size() : end + 1;
  }
  return lines;
}

bool FolderHasTemporaryFile(const std::string& folder) {
  bool found = false;
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* entry = readdir(dir)) found = found || std::strstr(entry->d_name, ".tmp") != nullptr;
    closedir(dir);
  }
  return found;
}

TEST(DupeDatabase, Md5Digests) {
  EXPECT_EQ(Md5Hex(""), "D41D8CD98F00B204E9800998ECF8427E");
  EXPECT_EQ(Md5Hex("abc"), "900150983CD24FB0D6963F7D28E17F72");
  test::TempDir dir;
  dir.Write("abc.bin", "abc");
  EXPECT_EQ(DupeFileDigest(dir.File("abc.bin")), Md5Hex("abc"));
  EXPECT_EQ(DupeFileDigest(dir.File("missing.bin")), Md5Hex(""));
}

TEST(DupeDatabase, TrimmingLeavesTheOldestOutOfTheSave) {
  struct Row {
    int64_t maximum;
    size_t saved;
  };
  for (Row row : {Row{10, 15}, Row{0, 15}, Row{11, 11}, Row{15, 15}}) {
    test::TempDir dir;
    TDupeDatabase db;
    DupeOptions options;
    options.maximum = row.maximum;
    options.bySubject = true;
    db.SetOptions(options);
    for (int i = 0; i < 15; ++i) {
      std::string subject = "post " + std::to_string(i);
      db.Insert(Record("f.jpg", subject.c_str(), "p", 10, 1000 + i));
    }
    ASSERT_TRUE(db.Save(dir.File("dup.lst")));
    std::vector<std::string> lines = Lines(dir.Read("dup.lst"));
    EXPECT_EQ(lines.size(), row.saved) << "maximum " << row.maximum;
    if (row.maximum == 11) {
      for (const std::string& line : lines) {
        for (int old = 0; old < 4; ++old) EXPECT_EQ(line.find("post " + std::to_string(old) + "/"), std::string::npos);
      }
      // Expired records are still found until the program ends.
      HeaderRecord h = Header("post 0", "p", 10);
      EXPECT_TRUE(db.FindBySubject(&h).has_value());
    }
  }
}

TEST(DupeDatabase, SubjectAndNameChecksHonourTheirSubOptions) {
  TDupeDatabase db;
  db.Insert(Record("a.jpg", "Sunset", "alice", 100, 1));
  struct Row {
    bool samePoster;
    bool similarLines;
    const char* from;
    int32_t lines;
    bool found;
  };
  const Row rows[] = {
      {true, true, "alice", 104, true},  {true, true, "alice", 105, true},  {true, true, "alice", 106, false},
      {true, true, "alice", 95, true},   {true, true, "alice", 94, false},  {true, true, "bob", 100, false},
      {true, false, "alice", 300, true}, {true, false, "bob", 100, false},  {false, true, "bob", 96, true},
      {false, true, "bob", 94, false},   {false, false, "bob", 1, true},
  };
  for (const Row& r : rows) {
    DupeOptions options;
    options.bySubject = options.byName = true;
    options.subjectSamePoster = options.nameSamePoster = r.samePoster;
    options.subjectSimilarLines = options.nameSimilarLines = r.similarLines;
    db.SetOptions(options);
    HeaderRecord h = Header("Sunset", r.from, r.lines);
    EXPECT_EQ(db.FindBySubject(&h).has_value(), r.found) << r.from << " " << r.lines;
    EXPECT_EQ(db.FindByName("a.jpg", &h).has_value(), r.found) << r.from << " " << r.lines;
  }
  // Texts compare with case.
  HeaderRecord other = Header("sunset", "alice", 100);
  EXPECT_FALSE(db.FindBySubject(&other).has_value());
}

TEST(DupeDatabase, EscapedFieldsAndPostsWithoutFileRoundTrip) {
  test::TempDir dir;
  std::string subject = "a/b\\c";
  std::string longSubject(5000, 'x');
  longSubject += " (1/2)";
  {
    TDupeDatabase db;
    db.SetOptions(DupeOptions{.enabled = true});
    HeaderRecord slash = Header(subject.c_str(), "p/q", 12, 99);
    HeaderRecord longOne = Header(longSubject.c_str(), "poster", 40, 5'000'000'000);
    ASSERT_TRUE(db.AddPost(&slash));
    ASSERT_TRUE(db.AddPost(&longOne));
    ASSERT_TRUE(db.Save(dir.File("dup.lst")));
  }
  std::string text = dir.Read("dup.lst");
  EXPECT_NE(text.find("Null/Null/a\\/b\\\\c/p\\/q/unknown/12/-1/99//"), std::string::npos) << text;
  ASSERT_EQ(Lines(text).size(), 2u);

  TDupeDatabase loaded;
  ASSERT_TRUE(loaded.Load(dir.File("dup.lst")));
  EXPECT_EQ(loaded.Count(), 2);
  HeaderRecord slash = Header(subject.c_str(), "p/q", 12);
  std::optional<DupeRecord> found = loaded.FindBySubject(&slash);
  ASSERT_TRUE(found.has_value());
  EXPECT_STREQ(found->fileName, "Null");
  EXPECT_EQ(found->fileSize, -1);
  EXPECT_EQ(found->number, 99);
  EXPECT_STREQ(found->digest, "");
  HeaderRecord longOne = Header(longSubject.c_str(), "poster", 40);
  found = loaded.FindBySubject(&longOne);
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->number, 5'000'000'000);

  // Saved again, the file is the same set of lines: nothing split, nothing added.
  ASSERT_TRUE(loaded.Save(dir.File("again.lst")));
  std::vector<std::string> a = Lines(text);
  std::vector<std::string> b = Lines(dir.Read("again.lst"));
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  EXPECT_EQ(a, b);

  // Escapes at every place of the reader's eight-byte steps, in subjects and posters alike.
  TDupeDatabase shifted;
  shifted.SetOptions(DupeOptions{.enabled = true, .bySubject = true, .subjectSamePoster = true});
  std::vector<HeaderRecord> posts;
  for (int k = 0; k < 20; ++k) {
    std::string shiftedSubject = std::string(k, 'x') + "/" + std::string(k % 9, 'y') + "\\" + (k % 2 ? "/" : "z");
    std::string poster = std::string(19 - k, 'p') + "\\q/";
    posts.push_back(Header(shiftedSubject.c_str(), poster.c_str(), 1, k));
    ASSERT_TRUE(shifted.AddPost(&posts.back()));
  }
  ASSERT_TRUE(shifted.Save(dir.File("shifted.lst")));
  TDupeDatabase reloaded;
  ASSERT_TRUE(reloaded.Load(dir.File("shifted.lst")));
  reloaded.SetOptions(shifted.Options());
  for (int k = 0; k < 20; ++k) {
    std::optional<DupeRecord> post = reloaded.FindBySubject(&posts[static_cast<size_t>(k)]);
    ASSERT_TRUE(post.has_value()) << k;
    EXPECT_EQ(post->number, k);
  }
}

// dup.lst as the records table's own walk gives it, one field after another with "/" and "\"
// escaped; with trimming, the oldest go (the earlier in the walk among equal times), else the
// records marked by an earlier trim.
std::string WalkedList(TDupeDatabase& db) {
  auto field = [](std::string& out, std::string_view text) {
    for (char c : text) {
      if (c == '/' || c == '\\') out += '\\';
      out += c;
    }
    out += '/';
  };
  db.Lock();
  std::vector<const DupeRecord*> walk;
  for (DupeRecordNode* node = db.First(); node != nullptr; node = NextRecord(node)) walk.push_back(&node->record);
  const int64_t maximum = db.Options().maximum;
  std::vector<bool> saved(walk.size(), true);
  if (maximum >= 11 && static_cast<int64_t>(walk.size()) > maximum) {
    std::vector<size_t> byAge(walk.size());
    for (size_t i = 0; i < walk.size(); ++i) byAge[i] = i;
    std::stable_sort(byAge.begin(), byAge.end(), [&](size_t a, size_t b) { return walk[a]->timeAdded < walk[b]->timeAdded; });
    for (size_t k = 0; k < walk.size() - static_cast<size_t>(maximum); ++k) saved[byAge[k]] = false;
  } else {
    for (size_t i = 0; i < walk.size(); ++i) saved[i] = !walk[i]->expired;
  }
  std::string text;
  for (size_t i = 0; i < walk.size(); ++i) {
    if (!saved[i]) continue;
    const DupeRecord& r = *walk[i];
    for (const char* t : {r.fileName, r.folder, r.subject, r.poster, r.group}) field(text, t);
    for (int64_t n : {r.lines, r.fileSize, r.number}) field(text, std::to_string(n));
    field(text, r.digest);
    field(text, std::to_string(r.timeAdded));
    text += '\n';
  }
  db.Unlock();
  return text;
}

// Empty when the two are equal, else where they part.
std::string Difference(const std::string& got, const std::string& want) {
  if (got == want) return "";
  size_t at = std::mismatch(got.begin(), got.begin() + static_cast<ptrdiff_t>(std::min(got.size(), want.size())),
                            want.begin()).first - got.begin();
  size_t line = got.rfind('\n', at == 0 ? 0 : at - 1);
  line = line == std::string::npos ? 0 : line + 1;
  return "from byte " + std::to_string(at) + ": got \"" + got.substr(line, 200) + "\", want \"" +
         want.substr(line, 200) + "\"";
}

// Saves grow, trim and reload the table between them: each file is the walk, byte for byte.
TEST(DupeDatabase, SaveWritesTheTablesWalk) {
  test::TempDir dir;
  TDupeDatabase db;
  auto saveMatchesWalk = [&](const char* step) {
    std::string expected = WalkedList(db);
    ASSERT_TRUE(db.Save(dir.File("dup.lst"))) << step;
    EXPECT_EQ(Difference(dir.Read("dup.lst"), expected), "") << step;
  };
  saveMatchesWalk("empty");
  std::vector<DupeRecord> records;
  for (int i = 0; i < 20000; ++i) {  // enough for the lines to be formatted on several threads
    std::string name = i % 10 == 9 ? "Null" : "f" + std::to_string(i) + (i % 7 == 0 ? "/a\\b.jpg" : ".jpg");
    std::string subject = "post " + std::to_string(i) + std::string(static_cast<size_t>(i % 23), i % 2 ? '/' : 's');
    DupeRecord r = Record(name.c_str(), subject.c_str(), i % 5 == 0 ? "p\\q" : "poster", i % 40, 1000 + i / 7);
    if (i % 10 == 9) {
      r.folder = InternString("Null");
      r.fileSize = -1;
      r.digest[0] = '\0';
    } else if (i % 11 == 0) {
      std::strcpy(r.digest, "AB/CD\\EF");
    }
    records.push_back(r);
  }
  db.Insert(records[0]);
  saveMatchesWalk("one record");
  for (size_t i = 1; i < records.size(); ++i) db.Insert(records[i]);  // the table grows
  saveMatchesWalk("grown");
  DupeOptions options;
  options.maximum = 2000;
  db.SetOptions(options);
  saveMatchesWalk("trimmed, equal times among the oldest");
  options.maximum = 0;
  db.SetOptions(options);
  saveMatchesWalk("the trim's marks stand");
  db.Insert(records[5]);  // one the trim left out, again
  saveMatchesWalk("a trimmed record added again");

  // Loaded by pieces into a table sized ahead.
  std::string all;
  for (const DupeRecord& r : std::span(records).first(3000)) {
    TDupeDatabase one;
    one.Insert(r);
    all += WalkedList(one);
  }
  for (int copy = 0; all.size() < (300u << 10); ++copy) all += "more" + std::to_string(copy) + all.substr(0, 4000);
  dir.Write("big.lst", all);
  TDupeDatabase loaded;
  ASSERT_TRUE(loaded.Load(dir.File("big.lst")));
  std::string expected = WalkedList(loaded);
  ASSERT_TRUE(loaded.Save(dir.File("loaded.lst")));
  EXPECT_EQ(Difference(dir.Read("loaded.lst"), expected), "");
}

// A post or file recorded again (fetched a second time) adds no record equal to one held, in
// memory or loaded from dup.lst; a record that differs in anything but its time is added.
TEST(DupeDatabase, ARecordEqualToOneHeldIsNotAddedAgain) {
  test::TempDir dir;
  dir.Write("pic4.jpg", "picture bytes");
  const std::string digest = DupeFileDigest(dir.File("pic4.jpg"));
  HeaderRecord part2 = Header("pic4.jpg (2/3)", "poster", 40, 12);
  HeaderRecord part1 = Header("pic4.jpg (1/3)", "poster", 40, 11);
  {
    TDupeDatabase db;
    db.SetOptions(DupeOptions{.enabled = true});
    for (int i = 0; i < 2; ++i) {
      ASSERT_TRUE(db.AddPost(&part2));
      ASSERT_TRUE(db.AddFile(dir.path() + "/", "pic4.jpg", &part1, &digest));
    }
    EXPECT_EQ(2, db.Count());
    ASSERT_TRUE(db.Save(dir.File("dup.lst")));
  }
  TDupeDatabase loaded;
  loaded.SetOptions(DupeOptions{.enabled = true});
  ASSERT_TRUE(loaded.Load(dir.File("dup.lst")));
  ASSERT_TRUE(loaded.AddPost(&part2));
  ASSERT_TRUE(loaded.AddFile(dir.path() + "/", "pic4.jpg", &part1, &digest));
  EXPECT_EQ(2, loaded.Count());
  HeaderRecord renumbered = Header("pic4.jpg (2/3)", "poster", 40, 13);
  ASSERT_TRUE(loaded.AddPost(&renumbered));
  EXPECT_EQ(3, loaded.Count());
}

// An article is known by its group, number, subject and poster, whether its record was loaded,
// added before the first question or between questions.
TEST(DupeDatabase, HoldsArticleFindsRecordsLoadedAndAddedBetweenQuestions) {
  test::TempDir dir;
  auto record = [](int64_t number) {
    DupeRecord r = Record("", ("post " + std::to_string(number)).c_str(), "poster", 40, 1);
    r.number = number;
    return r;
  };
  auto header = [](int64_t number) {
    return Header(("post " + std::to_string(number)).c_str(), "poster", 40, number);
  };
  {
    TDupeDatabase db;
    for (int64_t n = 2000; n > 0; n -= 2) db.Insert(record(n));  // numbers out of order, even
    ASSERT_TRUE(db.Save(dir.File("dup.lst")));
  }
  TDupeDatabase db;
  ASSERT_TRUE(db.Load(dir.File("dup.lst")));
  db.Insert(record(2));  // again
  for (int64_t n : {1, 2, 3, 1000, 1999, 2000, 2001}) {
    HeaderRecord h = header(n);
    EXPECT_EQ(db.HoldsArticle(&h, "alt.test"), n % 2 == 0 && n <= 2000) << n;
  }
  HeaderRecord other = header(2);
  EXPECT_FALSE(db.HoldsArticle(&other, "alt.other"));
  other.from = InternString("someone else");
  EXPECT_FALSE(db.HoldsArticle(&other, "alt.test"));
  for (int64_t n : {3, 1, 4001}) {
    db.Insert(record(n));
    HeaderRecord h = header(n);
    EXPECT_TRUE(db.HoldsArticle(&h, "alt.test")) << n;
  }
  for (int64_t n : {1, 3, 4, 1000, 4001}) {
    HeaderRecord h = header(n);
    EXPECT_TRUE(db.HoldsArticle(&h, "alt.test")) << n;
  }
  for (int64_t n : {5, 4000}) {
    HeaderRecord h = header(n);
    EXPECT_FALSE(db.HoldsArticle(&h, "alt.test")) << n;
  }
}

// A long dup.lst loads by batches into the database that taking its lines one at a time makes:
// the same save, and the same answers where a later record of a subject, name or digest
// replaces an earlier one (in one batch and across batch ends).
TEST(DupeDatabase, LongListLoadsAsLineByLine) {
  test::TempDir dir;
  TDupeDatabase made;
  for (int i = 0; i < 5000; ++i) {
    std::string name = "n" + std::to_string(i % 2500) + ".jpg";
    std::string subject = "s/" + std::to_string(i % 1700) + "\\x";
    std::string poster = "p" + std::to_string(i % 7);
    DupeRecord r = Record(name.c_str(), subject.c_str(), poster.c_str(), 100 + i % 3, 1000 + i % 3500);
    std::snprintf(r.digest, sizeof r.digest, "%032d", i % 2800);
    if (i % 10 == 9) {
      r.fileName = r.folder = NullText;
      r.fileSize = -1;
      r.digest[0] = '\0';
    }
    made.Insert(r);
  }
  ASSERT_TRUE(made.Save(dir.File("dup.lst")));
  TDupeDatabase loaded;
  ASSERT_TRUE(loaded.Load(dir.File("dup.lst")));
  TDupeDatabase lineByLine;
  for (const std::string& line : Lines(dir.Read("dup.lst"))) {
    dir.Write("line.lst", line + "\n");
    ASSERT_TRUE(lineByLine.Load(dir.File("line.lst")));
  }
  ASSERT_EQ(loaded.Count(), made.Count());
  ASSERT_TRUE(loaded.Save(dir.File("a.lst")));
  ASSERT_TRUE(lineByLine.Save(dir.File("b.lst")));
  EXPECT_TRUE(dir.Read("a.lst") == dir.Read("b.lst"));

  DupeOptions options;
  options.bySubject = options.byName = options.subjectSamePoster = options.nameSamePoster = true;
  loaded.SetOptions(options);
  lineByLine.SetOptions(options);
  auto time = [](const std::optional<DupeRecord>& r) { return r ? r->timeAdded : -1; };
  int found = 0;
  for (int i = 0; i < 5000; i += 23) {
    std::string subject = "s/" + std::to_string(i % 1700) + "\\x";
    std::string poster = "p" + std::to_string(i % 7);
    HeaderRecord h = Header(subject.c_str(), poster.c_str(), 100);
    std::string name = "n" + std::to_string(i % 2500) + ".jpg";
    char digest[33];
    std::snprintf(digest, sizeof digest, "%032d", i % 2800);
    EXPECT_EQ(time(loaded.FindBySubject(&h)), time(lineByLine.FindBySubject(&h))) << i;
    EXPECT_EQ(time(loaded.FindByName(name, &h)), time(lineByLine.FindByName(name, &h))) << i;
    EXPECT_EQ(time(loaded.FindByDigest(digest)), time(lineByLine.FindByDigest(digest))) << i;
    found += time(loaded.FindByDigest(digest)) >= 0;
  }
  EXPECT_GT(found, 100);
}

// A list of several MiB is read by pieces on several threads; lines that cross the pieces'
// edges (an escape split by one, a CRLF ending just before one, a line ending on one, a line
// far longer than the rest across one) load as the same lines do in short lists read line by
// line, and in the same order.
TEST(DupeDatabase, ListReadByPiecesLoadsAsShortLists) {
  constexpr size_t kMiB = size_t{1} << 20;
  std::string list;
  int n = 0;
  auto record = [&](std::string_view tail) {
    ++n;
    list += "n" + std::to_string(n % 900) + ".jpg/\\/d\\\\" + std::to_string(n % 3) + "/s\\/" + std::to_string(n % 1300) +
            "/p" + std::to_string(n % 11) + "/g/" + std::to_string(n % 40) + "/" + std::to_string(n) + "/7/" +
            Md5Hex(std::to_string(n % 2000)) + "/" + std::to_string(1700000000 + n % 5000) + std::string(tail);
  };
  // A line of the subject field's filler and `end`, placed so that byte `at` of the list is
  // `end`'s byte `endAt`.
  auto lineEndingAt = [&](size_t at, size_t endAt, std::string_view end) {
    std::string head = "pad.jpg/d/S" + std::to_string(++n);
    list += head + std::string(at - endAt - list.size() - head.size(), 'x') + std::string(end);
  };
  const std::string kTails[] = {"/\n", "/\r\n", "/\n\n", "/\r\n\r\n", "\n", "/x\\\n"};
  auto fillTo = [&](size_t size) {
    while (list.size() + 600 < size) record(kTails[n % 6]);
  };
  fillTo(kMiB);
  lineEndingAt(kMiB - 1, 0, "\\/P/g/1/2/3//4/\n");  // "\" last byte of a piece, "/" first of the next
  fillTo(2 * kMiB);
  lineEndingAt(2 * kMiB - 1, 15, "/P/g/1/2/3//4/\r\n");  // the next line starts the piece
  fillTo(3 * kMiB);
  lineEndingAt(3 * kMiB, 15, "/P/g/1/2/3//4/\r\n");  // the piece starts with the line's end
  fillTo(4 * kMiB - 100000);
  list += "long.jpg/d/" + std::string(200000, 'L') + "\\/L/P/g/1/2/3//4/\n";
  fillTo(5 * kMiB + 12345);
  record("/no end");

  test::TempDir dir;
  dir.Write("dup.lst", list);
  TDupeDatabase loaded;
  ASSERT_TRUE(loaded.Load(dir.File("dup.lst")));
  TDupeDatabase shortLists;
  size_t start = 0;
  while (start < list.size()) {
    // Short enough to be read line by line on this thread.
    size_t end = start;
    while (end < list.size()) {
      size_t newline = list.find('\n', end);
      size_t lineEnd = newline == std::string::npos ? list.size() : newline + 1;
      if (end > start && lineEnd - start > 200000) break;
      end = lineEnd;
    }
    dir.Write("short.lst", list.substr(start, end - start));
    ASSERT_TRUE(shortLists.Load(dir.File("short.lst")));
    start = end;
  }
  EXPECT_GT(loaded.Count(), 20000);
  ASSERT_EQ(loaded.Count(), shortLists.Count());
  ASSERT_TRUE(loaded.Save(dir.File("a.lst")));
  ASSERT_TRUE(shortLists.Save(dir.File("b.lst")));
  EXPECT_TRUE(dir.Read("a.lst") == dir.Read("b.lst"));

  // Later records of a subject, name or digest, in later pieces, replace earlier ones in each
  // index as they do when the lists are loaded one after another.
  for (bool samePoster : {false, true}) {
    DupeOptions options;
    options.bySubject = options.byName = true;
    options.subjectSamePoster = options.nameSamePoster = samePoster;
    loaded.SetOptions(options);
    shortLists.SetOptions(options);
    auto number = [](const std::optional<DupeRecord>& r) { return r ? r->number : -1; };
    int found = 0;
    for (int k = 0; k < 2000; k += 7) {
      HeaderRecord h = Header(("s/" + std::to_string(k % 1300)).c_str(), ("p" + std::to_string(k % 11)).c_str(), 0);
      std::string name = "n" + std::to_string(k % 900) + ".jpg";
      std::string digest = Md5Hex(std::to_string(k));
      EXPECT_EQ(number(loaded.FindBySubject(&h)), number(shortLists.FindBySubject(&h))) << k;
      EXPECT_EQ(number(loaded.FindByName(name, &h)), number(shortLists.FindByName(name, &h))) << k;
      EXPECT_EQ(number(loaded.FindByDigest(digest)), number(shortLists.FindByDigest(digest))) << k;
      found += loaded.FindBySubject(&h).has_value();
    }
    EXPECT_GT(found, 100);
  }
}

TEST(DupeDatabase, ReadsCrlfEscapesAndEveryRecordTheWriterWrites) {
  test::TempDir dir;
  dir.Write("dup.lst",
            "a.jpg/\\/d\\//Sub\\ject/P/g/10/2048/5/0123456789ABCDEF0123456789ABCDEF/1700000000/\r\n"
            "\r\n"
            "Null/Null/Post/P/g/0/-1/-9223372036854775808//0/\n"
            "c.jpg/d/Lower/P/g/1/2/9223372036854775807/0123456789abcdef0123456789abcdef/-3/\n"
            "/////0/0/0//0/\n"
            "d.jpg/d/Unended/P/g/1/2/3//4/");
  TDupeDatabase db;
  int64_t skipped = -1;
  ASSERT_TRUE(db.Load(dir.File("dup.lst"), nullptr, &skipped));
  EXPECT_EQ(skipped, 0);
  EXPECT_EQ(db.Count(), 5);  // the blank line is no record
  HeaderRecord h = Header("Subject", "P", 10);
  std::optional<DupeRecord> r = db.FindBySubject(&h);
  ASSERT_TRUE(r.has_value());
  EXPECT_STREQ(r->folder, "/d/");
  EXPECT_EQ(r->fileSize, 2048);
  EXPECT_EQ(r->timeAdded, 1700000000);
  h = Header("Post", "P", 0);
  r = db.FindBySubject(&h);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->number, INT64_MIN);
  h = Header("Lower", "P", 0);
  r = db.FindBySubject(&h);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->number, INT64_MAX);
  EXPECT_STREQ(r->digest, "0123456789abcdef0123456789abcdef");
  EXPECT_EQ(r->timeAdded, -3);
  h = Header("Unended", "P", 0);
  EXPECT_TRUE(db.FindBySubject(&h).has_value());
  // Nothing was left out: nothing is kept aside.
  ASSERT_TRUE(db.Save(dir.File("dup.lst")));
  EXPECT_FALSE(FileExists(dir.File("dup.lst.damaged")));
}

// A file cut short, foreign bytes, a line a person broke: each such line is left out and
// counted, the records around it load, and the first save keeps the file as it was.
TEST(DupeDatabase, LinesThatAreNotRecordsAreLeftOutAndTheFileKept) {
  const std::string good1 = "one.jpg/d/One/P/g/1/2/3/0123456789ABCDEF0123456789ABCDEF/4/\n";
  const std::string good2 = "Null/Null/Two/P/g/5/-1/6//7/\n";
  struct Case {
    const char* name;
    std::string line;
  };
  const std::vector<Case> cases = {
      {"cut in half", "go"},
      {"cut after a field", "cut.jpg/d/Cut/P/g/1/"},
      {"cut inside the digest", "cut.jpg/d/Cut/P/g/1/2/3/0123456789AB"},
      {"nine fields", "a/b/c/d/e/1/2/3//"},
      {"eleven fields", "a/b/c/d/e/1/2/3//4/5/"},
      {"text after the tenth field", "a/b/c/d/e/1/2/3//4/tail"},
      {"a number with a sign the writer never writes", "a/b/c/d/e/+1/2/3//4/"},
      {"a number past 64 bits", "a/b/c/d/e/1/99999999999999999999/3//4/"},
      {"a number with letters", "a/b/c/d/e/1/2/3//12abc/"},
      {"an empty number", "a/b/c/d/e//2/3//4/"},
      {"a number with a blank", "a/b/c/d/e/ 1/2/3//4/"},
      {"a digest of 31 digits", "a/b/c/d/e/1/2/3/0123456789ABCDEF0123456789ABCDE/4/"},
      {"a digest of 34 digits", "a/b/c/d/e/1/2/3/0123456789ABCDEF0123456789ABCDEF12/4/"},
      {"a digest that is not hexadecimal", "a/b/c/d/e/1/2/3/0123456789ABCDEF0123456789ABCDEG/4/"},
      {"a NUL byte in a text", std::string("a/b/c\0c/d/e/1/2/3//4/", 21)},
      {"an escape at the very end", "a/b/c/d/e/1/2/3//4/\\"},
      {"random bytes", std::string("\x8f\x01/\xff\\\x7f\x00\x13/x/\xc3\x28/9/\x1b[0m/", 21)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const std::string text = good1 + c.line + "\n" + good2;
    dir.Write("dup.lst", text);
    TDupeDatabase db;
    int64_t skipped = -1;
    ASSERT_TRUE(db.Load(dir.File("dup.lst"), nullptr, &skipped));
    EXPECT_EQ(skipped, 1);
    EXPECT_EQ(db.Count(), 2);
    ASSERT_TRUE(db.Save(dir.File("dup.lst")));
    std::vector<std::string> saved = Lines(dir.Read("dup.lst"));
    std::sort(saved.begin(), saved.end());
    EXPECT_EQ(saved, (std::vector<std::string>{good2.substr(0, good2.size() - 1), good1.substr(0, good1.size() - 1)}));
    EXPECT_EQ(dir.Read("dup.lst.damaged"), text);
  }
}

TEST(DupeDatabase, ADamagedFileIsKeptOnceAndNothingKeptIsReplaced) {
  test::TempDir dir;
  const std::string text = "one.jpg/d/One/P/g/1/2/3//4/\ncut.jpg/d/C";
  dir.Write("dup.lst", text);
  dir.Write("dup.lst.damaged", "an earlier copy");
  TDupeDatabase db;
  db.SetOptions(DupeOptions{.enabled = true});
  ASSERT_TRUE(db.Load(dir.File("dup.lst")));
  // Saved elsewhere, the file read is not the one replaced: nothing to keep.
  ASSERT_TRUE(db.Save(dir.File("export.lst")));
  EXPECT_FALSE(FileExists(dir.File("dup.lst(1).damaged")));
  ASSERT_TRUE(db.Save(dir.File("dup.lst")));
  EXPECT_EQ(dir.Read("dup.lst.damaged"), "an earlier copy");
  EXPECT_EQ(dir.Read("dup.lst(1).damaged"), text);
  HeaderRecord h = Header("Later", "P", 1);
  ASSERT_TRUE(db.AddPost(&h));
  ASSERT_TRUE(db.Save(dir.File("dup.lst")));
  EXPECT_FALSE(FileExists(dir.File("dup.lst(2).damaged")));
  EXPECT_EQ(Lines(dir.Read("dup.lst")).size(), 2u);
}

// Kept at once, the copy is named. A run that ends before the file is replaced (a kill) leaves
// the next run the same damage: it finds the same copy and makes none of its own.
TEST(DupeDatabase, ADamagedFileKeptAtOnceIsNamedAndKeptOnceAcrossRuns) {
  test::TempDir dir;
  const std::string text = "one.jpg/d/One/P/g/1/2/3//4/\ncut.jpg/d/C";
  dir.Write("dup.lst", text);
  dir.Write("dup.lst.damaged", "an earlier copy");
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    TDupeDatabase db;
    db.SetOptions(DupeOptions{.enabled = true});
    ASSERT_TRUE(db.Load(dir.File("dup.lst")));
    std::string kept;
    std::string error;
    ASSERT_TRUE(db.KeepDamaged(dir.File("dup.lst"), &kept, &error)) << error;
    EXPECT_EQ(kept, dir.File("dup.lst(1).damaged"));
    ASSERT_TRUE(db.KeepDamaged(dir.File("dup.lst"), &kept));
    EXPECT_EQ(kept, "");  // kept already
    if (run == 1) {
      ASSERT_TRUE(db.Save(dir.File("dup.lst")));
    }
  }
  EXPECT_EQ(dir.Read("dup.lst.damaged"), "an earlier copy");
  EXPECT_EQ(dir.Read("dup.lst(1).damaged"), text);
  EXPECT_FALSE(FileExists(dir.File("dup.lst(2).damaged")));
  EXPECT_EQ(Lines(dir.Read("dup.lst")).size(), 1u);
}

TEST(DupeDatabase, AnUnreadableFileSaysWhy) {
  test::TempDir dir;
  ASSERT_EQ(mkdir(dir.File("dup.lst").c_str(), 0700), 0);
  TDupeDatabase db;
  std::string error;
  EXPECT_FALSE(db.Load(dir.File("dup.lst"), &error));
  EXPECT_EQ(error, std::strerror(EISDIR));
}

// A line far past what the writer writes costs no memory of its size, loads nothing, and is
// never saved back; the records around it, read by pieces, all load.
TEST(DupeDatabase, AnOverLongLineIsLeftOutWithoutBeingHeld) {
  test::TempDir dir;
  std::string before, after;
  for (int k = 0; k < 3000; ++k) {
    std::string line = "b" + std::to_string(k) + ".jpg/d/Before " + std::to_string(k) + "/P/g/1/2/3//4/\n";
    before += line;
    after += "a" + line.substr(1);
  }
  before += "cut.jpg/d/Cut";  // the long line's start
  constexpr uint64_t kLong = uint64_t{256} << 20;
  test::WriteFileWithLongLine(dir.File("dup.lst"), before, kLong, after);
  TDupeDatabase db;
  int64_t skipped = -1;
  bool loaded = false;
  const int64_t growth = test::PeakMemoryGrowth([&] { loaded = db.Load(dir.File("dup.lst"), nullptr, &skipped); });
  ASSERT_TRUE(loaded);
  EXPECT_EQ(skipped, 1);
  EXPECT_EQ(db.Count(), 6000);
  ASSERT_TRUE(db.Save(dir.File("saved.lst")));
  EXPECT_EQ(Lines(dir.Read("saved.lst")).size(), 6000u);
  if (growth < 0) GTEST_SKIP() << "the peak memory cannot be read here";
  EXPECT_LT(growth, int64_t{96} << 20);
}

// A record whose line the load would refuse is not written.
TEST(DupeDatabase, ARecordTooLongForTheFileIsNotSaved) {
  test::TempDir dir;
  TDupeDatabase db;
  DupeRecord huge = Record("huge.jpg", std::string(size_t{1} << 20, 's').c_str(), "p", 1, 1);
  db.Insert(huge);
  db.Insert(Record("small.jpg", "Small", "p", 1, 1));
  ASSERT_TRUE(db.Save(dir.File("dup.lst")));
  std::vector<std::string> lines = Lines(dir.Read("dup.lst"));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("small.jpg/", 0), 0u);
}

TEST(DupeDatabase, ContentsCheckFindsTheFirstFile) {
  test::TempDir dir;
  dir.Write("first.jpg", "same bytes");
  dir.Write("second.jpg", "same bytes");
  dir.Write("other.jpg", "other bytes");
  TDupeDatabase db;
  db.SetOptions(DupeOptions{.enabled = true, .byContents = true});
  HeaderRecord h = Header("Pictures (1/1)", "p", 10);
  ASSERT_TRUE(db.AddFile(dir.path() + "/", "first.jpg", &h));
  std::optional<DupeRecord> r = db.FindByContents(dir.path(), "second.jpg");
  ASSERT_TRUE(r.has_value());
  EXPECT_STREQ(r->fileName, "first.jpg");
  EXPECT_EQ(r->fileSize, 10);
  EXPECT_STREQ(r->digest, Md5Hex("same bytes").c_str());
  EXPECT_FALSE(db.FindByContents(dir.path(), "other.jpg").has_value());
  std::string subject;
  EXPECT_TRUE(db.FindSubjectByContents(dir.File("second.jpg"), subject));
  EXPECT_EQ(subject, "Pictures (1/1)");
}

TEST(DupeDatabase, LoadedNamesCountWhileRecordingIsOff) {
  test::TempDir dir;
  TDupeDatabase db;
  db.SetOptions(DupeOptions{.enabled = false, .byName = true});
  ASSERT_TRUE(db.Load(dir.File("dup.lst")));  // missing: nothing loaded, no error
  EXPECT_EQ(db.Count(), 0);
  HeaderRecord h = Header("s", "p", 1);
  EXPECT_FALSE(db.AddPost(&h));
  EXPECT_EQ(db.Count(), 0);
  ASSERT_TRUE(db.Save(dir.File("dup.lst")));  // the next save creates it
  EXPECT_EQ(dir.Read("dup.lst"), "");

  dir.Write("dup.lst", "seen.jpg/d/s/p/g/1/2/3/0123456789ABCDEF0123456789ABCDEF/4/\n");
  ASSERT_TRUE(db.Load(dir.File("dup.lst")));
  EXPECT_TRUE(db.FindByName("seen.jpg", &h).has_value());
  EXPECT_FALSE(db.FindByName("unseen.jpg", &h).has_value());
}

// A database whose save is far larger than `limit` bytes, and an old dup.lst.
class DupeSaveFailure : public testing::Test {
 protected:
  void SetUp() override {
    for (int i = 0; i < 20000; ++i) {
      std::string subject = "a subject long enough to fill the file quickly, number " + std::to_string(i);
      db_.Insert(Record("file.jpg", subject.c_str(), "poster", i, i));
    }
    dir_.Write("dup.lst", kOld);
  }
  // Runs a save in a child process whose files may not grow past 256 KiB; answers the child's
  // wait status.
  int SaveInChild(bool ignoreSignal) {
    pid_t pid = fork();
    if (pid == 0) {
      if (ignoreSignal) std::signal(SIGXFSZ, SIG_IGN);
      rlimit limit{256 * 1024, 256 * 1024};
      setrlimit(RLIMIT_FSIZE, &limit);
      bool saved = db_.Save(dir_.File("dup.lst"));
      _exit(saved ? 0 : 3);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
  }
  static constexpr const char* kOld = "old.jpg/d/old/p/g/1/2/3/0123456789ABCDEF0123456789ABCDEF/4/\n";
  test::TempDir dir_;
  TDupeDatabase db_;
};

TEST_F(DupeSaveFailure, ProcessKilledDuringSaveKeepsTheOldFile) {
  int status = SaveInChild(false);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
  EXPECT_EQ(dir_.Read("dup.lst"), kOld);
}

TEST_F(DupeSaveFailure, FullDiskKeepsTheOldFileAndReportsIt) {
  int status = SaveInChild(true);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3);
  EXPECT_EQ(dir_.Read("dup.lst"), kOld);
  EXPECT_FALSE(FolderHasTemporaryFile(dir_.path()));
}

TEST(DupeThreads, AddsChecksAndSaveTogether) {
  test::TempDir dir;
  TDupeDatabase db;
  db.SetOptions(DupeOptions{.enabled = true, .bySubject = true, .byContents = true});
  dir.Write("pic.jpg", "picture");
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&db, &dir, t] {
      for (int i = 0; i < 300; ++i) {
        std::string subject = "t" + std::to_string(t) + " post " + std::to_string(i);
        HeaderRecord h = Header(subject.c_str(), "p", i);
        if (i % 2 == 0) {
          db.AddPost(&h);
        } else {
          db.AddFile(dir.path(), "pic.jpg", &h);
        }
        if (!db.FindBySubject(&h).has_value()) ADD_FAILURE() << subject;
        db.FindByContents(dir.path(), "pic.jpg");
      }
    });
  }
  threads.emplace_back([&db, &dir] {
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(db.Save(dir.File("dup.lst")));
  });
  for (std::thread& t : threads) t.join();
  ASSERT_TRUE(db.Save(dir.File("dup.lst")));
  EXPECT_EQ(Lines(dir.Read("dup.lst")).size(), 1200u);
}

// A long list is read on a thread of its own and indexed on three; checks from other threads
// wait for the load and then find every record.
TEST(DupeThreads, LongListLoadsWhileOthersCheck) {
  test::TempDir dir;
  std::string list;
  for (int i = 0; i < 9000; ++i) {
    list += "f" + std::to_string(i) + ".jpg/\\/pics\\//subject number " + std::to_string(i) +
            " of a long list/poster " + std::to_string(i % 13) + "/alt.test/" + std::to_string(100 + i % 9) +
            "/1000/" + std::to_string(i) + "/" + Md5Hex(std::to_string(i)) + "/" + std::to_string(1700000000 + i) + "/\n";
  }
  dir.Write("dup.lst", list);
  TDupeDatabase db;
  db.SetOptions(DupeOptions{.bySubject = true, .byName = true});
  std::thread loader([&] { EXPECT_TRUE(db.Load(dir.File("dup.lst"))); });
  std::vector<std::thread> checkers;
  for (int t = 0; t < 3; ++t) {
    checkers.emplace_back([&db, t] {
      for (int i = t; i < 9000; i += 97) {
        std::string subject = "subject number " + std::to_string(i) + " of a long list";
        HeaderRecord h = Header(subject.c_str(), "someone", 0);
        db.FindBySubject(&h);
        db.FindByDigest(Md5Hex(std::to_string(i)));
      }
    });
  }
  loader.join();
  for (std::thread& t : checkers) t.join();
  ASSERT_EQ(db.Count(), 9000);
  for (int i = 0; i < 9000; i += 89) {
    std::string subject = "subject number " + std::to_string(i) + " of a long list";
    std::string poster = "poster " + std::to_string(i % 13);
    HeaderRecord h = Header(subject.c_str(), poster.c_str(), 100 + i % 9);
    std::optional<DupeRecord> bySubject = db.FindBySubject(&h);
    ASSERT_TRUE(bySubject.has_value()) << i;
    EXPECT_EQ(bySubject->number, i);
    EXPECT_STREQ(bySubject->folder, "/pics/");
    std::optional<DupeRecord> byName = db.FindByName("f" + std::to_string(i) + ".jpg", &h);
    ASSERT_TRUE(byName.has_value()) << i;
    EXPECT_EQ(byName->timeAdded, 1700000000 + i);
    std::optional<DupeRecord> byDigest = db.FindByDigest(Md5Hex(std::to_string(i)));
    ASSERT_TRUE(byDigest.has_value()) << i;
    EXPECT_EQ(byDigest->lines, 100 + i % 9);
  }
}

// Adds and look-ups go on while a save runs: the file holds exactly the records added before
// the save began (as its change count says, trimmed), and the next save the rest.
TEST(DupeThreads, ASaveHoldsWhatCameBeforeItAndTheNextTheRest) {
  constexpr int kHeld = 9000, kFresh = 3000;  // more than a formatting thread's share
  auto record = [](int i) {
    std::string name = "f" + std::to_string(i) + ".jpg";
    std::string subject = "post " + std::to_string(i);
    return Record(name.c_str(), subject.c_str(), "p", 10, 1000 + i);
  };
  // The numbers of the posts in a list.
  auto posts = [](const std::string& text) {
    std::vector<int> numbers;
    for (const std::string& line : Lines(text)) {
      size_t at = line.find("/post ");
      numbers.push_back(at == std::string::npos ? -1 : std::stoi(line.substr(at + 6)));
    }
    std::sort(numbers.begin(), numbers.end());
    return numbers;
  };
  auto range = [](int from, int to) {
    std::vector<int> numbers;
    for (int i = from; i < to; ++i) numbers.push_back(i);
    return numbers;
  };
  for (int64_t maximum : {int64_t{0}, int64_t{6000}}) {
    test::TempDir dir;
    TDupeDatabase db;
    DupeOptions options{.enabled = true, .bySubject = true};
    options.maximum = maximum;
    db.SetOptions(options);
    for (int i = 0; i < kHeld; ++i) db.Insert(record(i));
    const uint32_t before = db.ChangeCount();
    std::atomic<int> added{0};
    std::atomic<bool> saved{false};
    std::thread adder([&] {
      for (int i = 0; i < kFresh; ++i) {
        db.Insert(record(kHeld + i));
        added.store(i + 1);
      }
    });
    std::thread looker([&] {
      for (int i = 0; !saved.load(); i = (i + 37) % kHeld) {
        HeaderRecord h = Header(("post " + std::to_string(i)).c_str(), "p", 10);
        if (!db.FindBySubject(&h).has_value()) ADD_FAILURE() << i;
      }
    });
    while (added.load() == 0) std::this_thread::yield();
    uint32_t covered = 0;
    ASSERT_TRUE(db.Save(dir.File("dup.lst"), nullptr, &covered));
    saved.store(true);
    adder.join();
    looker.join();
    const int inSave = kHeld + static_cast<int>(covered - before);  // one count per record
    ASSERT_LE(inSave, kHeld + kFresh);
    const int oldestSaved = maximum == 0 ? 0 : std::max(0, inSave - static_cast<int>(maximum));
    EXPECT_EQ(posts(dir.Read("dup.lst")), range(oldestSaved, inSave)) << "maximum " << maximum;
    ASSERT_TRUE(db.Save(dir.File("dup.lst"), nullptr, &covered));
    EXPECT_EQ(covered, db.ChangeCount());
    const int all = kHeld + kFresh;
    EXPECT_EQ(posts(dir.Read("dup.lst")), range(maximum == 0 ? 0 : all - static_cast<int>(maximum), all));
  }
}

// Saves from two threads at once, records coming in meanwhile: the saves go one after the
// other, so the file left is the one of the latest snapshot (which its caller takes as covered).
TEST(DupeThreads, OfSavesAtOnceTheLatestSnapshotStays) {
  constexpr int kHeld = 9000, kFresh = 2000;
  test::TempDir dir;
  TDupeDatabase db;
  auto add = [&db](int i) {
    std::string name = "f" + std::to_string(i) + ".jpg";
    db.Insert(Record(name.c_str(), name.c_str(), "p", 10, 1000 + i));
  };
  for (int i = 0; i < kHeld; ++i) add(i);
  const uint32_t before = db.ChangeCount();
  std::thread adder([&] {
    for (int i = kHeld; i < kHeld + kFresh; ++i) add(i);
  });
  uint32_t latest[2] = {0, 0};
  std::vector<std::thread> savers;
  for (uint32_t& covered : latest) {
    savers.emplace_back([&db, &dir, &covered] {
      for (int k = 0; k < 3; ++k) EXPECT_TRUE(db.Save(dir.File("dup.lst"), nullptr, &covered));
    });
  }
  for (std::thread& saver : savers) saver.join();
  adder.join();
  EXPECT_EQ(Lines(dir.Read("dup.lst")).size(), static_cast<size_t>(kHeld) + std::max(latest[0], latest[1]) - before);
}

}  // namespace
}  // namespace harlowen
