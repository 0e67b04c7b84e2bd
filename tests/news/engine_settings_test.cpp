/*
 * Tests that engine settings survive a round trip through a settings store file kept in a fresh
 * temporary folder for each test. A load on an empty store seeds every default and mirrors it in
 * the record. A save followed by a reload and a load gives the same record back. Stored texts are
 * read as C-library decimals, with some values clamped or sent back to their defaults. Apply
 * pushes a record into the live config, dupe database, filter engine and group table. The four
 * filter lists are stored as a count plus numbered strings under subkeys of the program key, and a
 * load survives damaged counts.
 */
#include "news/engine_settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "articles/config.h"
#include "articles/dupe_database.h"
#include "articles/filter.h"
#include "articles/group_table.h"
#include "platform/settings_store.h"
#include "support/engine_state.h"
#include "support/filter_state.h"
#include "support/stored_values.h"
#include "support/temp_dir.h"

namespace harlowen {
namespace {

// Each test points the store at its own file, so no test sees values written by another. TearDown
// empties the filter engine, group table and dupe database, which live beyond the fixture, and
// detaches the store from this test's file.
class EngineSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SettingsStoreSetPath(dir_.File("Kovrane/registry.ini"));
    SettingsStoreReload();
    SetRegKeyName("harlowen");
    test::ResetFilterEngine();
  }
  void TearDown() override {
    test::ResetFilterEngine();
    test::EmptyGroupTable();
    test::EmptyDupeDatabase();
    SettingsStoreSetPath("");
  }
  // The stored text of a value of the program key, or "<missing>".
  static std::string Stored(std::string_view key, std::string_view name) { return test::StoredValue(key, name); }
  // ASSERT_TRUE inside this helper returns only from the helper, so a failed write does not stop
  // the calling test.
  static void Store(std::string_view name, std::string_view text) {
    ASSERT_TRUE(test::StoreValue("harlowen", name, text));
  }
  test::TempDir dir_;
};

// The stored values and their defaults, as a fresh installation writes them.
struct Default {
  const char* name;
  const char* text;
};
// Must list exactly the table's rows that are not write-only; the test below checks the count
// against EngineSettingTable().
const Default kDefaults[] = {
    {"servername", ""}, {"username", ""}, {"password", ""}, {"download", "/start/download/"},
    {"downloadClassify", "2"}, {"numthreads", "2"}, {"dupenable", "1"}, {"dupentries", "10000"},
    {"dupsubj", "0"}, {"dupsubjauthor", "1"}, {"dupsubjlines", "1"}, {"dupfile", "0"},
    {"dupfileauthor", "1"}, {"dupfilelines", "1"}, {"dupcontents", "0"}, {"downloadorder", "1"},
    {"skipmissingpieces", "1"}, {"deletenotterminated", "1"}, {"deletefailedpart", "1"},
    {"continuallyscan", "1"}, {"alwaysdownloadcomplete", "0"}, {"forceauth", "0"}, {"usessl", "0"},
    {"disableviewers", "0"}, {"limitheaders", "0"}, {"limitheadersvalue", "32000"}, {"caseconvert", "1"},
    {"autocommentenable", "0"}, {"autocommentsubject", "1"}, {"autocommentfrom", "1"},
    {"autocommentnewsgroup", "1"}, {"autocommentpostinghost", "0"}, {"autocommentnumber", "0"},
    {"autocommentbytes", "0"}, {"autocommentlines", "0"}, {"pickmode", "0"}, {"sslverify", "1"},
    {"minlines", "0"}, {"maxlines", "1000000"}, {"eminlines", "0"}, {"emaxlines", "0"}, {"minbytes", "0"},
    {"maxbytes", "100000000"}, {"eminbytes", "0"}, {"emaxbytes", "0"}, {"whiteenable", "0"},
    {"blackenable", "0"}, {"whitefileenable", "0"}, {"blackfileenable", "0"},
};

TEST_F(EngineSettingsTest, EmptyStoreSeedsEveryDefaultAndTheRecordMirrorsThem) {
  // The start path only feeds the default download folder, which becomes "/start/download/".
  const EngineSettings s = EngineSettingsLoad("/start/");
  SettingsStoreReload();  // What reached the file.
  for (const Default& d : kDefaults) EXPECT_EQ(Stored("harlowen", d.name), d.text) << d.name;
  // Nothing else is read: the table holds exactly these, plus the value only ever written.
  std::set<std::string> names;
  for (const EngineSettingSpec& row : EngineSettingTable()) {
    if (!row.writeOnly) names.insert(std::string(row.name));
  }
  EXPECT_EQ(names.size(), std::size(kDefaults));
  // A load never writes the write-only value; EveryValueWrittenReadsBack shows a save writes it
  // with the same text as "autocommentenable".
  EXPECT_EQ(Stored("harlowen", "enableautocomment"), "<missing>");

  EXPECT_EQ(s, EngineSettingsDefaults("/start/"));
  const ConfigRecord& c = s.config;
  EXPECT_EQ(c.downloadFolder, "/start/download/");
  EXPECT_EQ(c.classify, 2);
  EXPECT_EQ(c.threadCount, 2);
  EXPECT_TRUE(c.orderAdvanced);
  EXPECT_FALSE(c.orderPrimitive);
  EXPECT_FALSE(c.pickMode);
  // Mode 1 follows from downloadorder "1" with pickmode "0"; orderAdvanced is set and
  // orderPrimitive is not.
  EXPECT_EQ(ConfigDownloadMode(c), 1);
  EXPECT_TRUE(c.skipMissingPieces && c.deleteNotTerminated && c.deleteFailedPart && c.continuallyScan);
  EXPECT_FALSE(c.alwaysDownloadComplete || c.forceAuth || c.useSsl || c.disableViewers || c.limitHeaders);
  EXPECT_EQ(c.headerLimit, 32000);
  EXPECT_TRUE(c.caseConvert);
  EXPECT_FALSE(c.autoCommentEnable);
  EXPECT_TRUE(c.autoCommentSubject && c.autoCommentFrom && c.autoCommentNewsgroup);
  EXPECT_FALSE(c.autoCommentPostingHost || c.autoCommentNumber || c.autoCommentBytes || c.autoCommentLines);
  EXPECT_TRUE(c.sslVerify);
  const DupeOptions& d = s.dupes;
  EXPECT_TRUE(d.enabled);
  EXPECT_EQ(d.maximum, 10000);
  EXPECT_FALSE(d.bySubject || d.byName || d.byContents);
  EXPECT_TRUE(d.subjectSamePoster && d.subjectSimilarLines && d.nameSamePoster && d.nameSimilarLines);
  // The filter record's own defaults are the stored ones.
  EXPECT_EQ(s.filter, FilterSettings{});
  EXPECT_EQ(s.filter.maxLines, 1000000);
  EXPECT_EQ(s.filter.maxBytes, 100000000);
}

TEST_F(EngineSettingsTest, EveryValueWrittenReadsBack) {
  // Every value moved off its default.
  EngineSettings s = EngineSettingsDefaults("/start/");
  for (const EngineSettingSpec& row : EngineSettingTable()) {
    if (row.writeOnly) continue;
    if (row.isText) {
      // Text values get '=', ';', brackets and 300 extra characters, so a save that cuts or parses
      // them would not read back equal.
      row.setText(s, std::string(row.name) + " = value; [x] " + std::string(300, 'y'));
    } else if (row.name == "numthreads") {
      // A value of 5 reads back as 5. The load sends 0, 6 and -3 back to the default 2, so a
      // default+7 value would not round-trip here.
      row.setInt(s, 5);
    } else if (row.name == "downloadorder" || row.name == "downloadClassify") {
      // These take only 0 to 2, and other values collapse (downloadorder 7 reads as 0,
      // downloadClassify 9 as 2). So downloadorder moves 1→2 and downloadClassify moves 2→0.
      row.setInt(s, row.intDefault == 2 ? 0 : 2);
    } else {
      // Flags flip between 0 and 1 because a stored 2 reads back as 1. Numbers move by 7, e.g.
      // dupentries 10000→10007.
      row.setInt(s, row.intDefault == 0 ? 1 : row.intDefault == 1 ? 0 : row.intDefault + 7);
    }
  }
  ASSERT_NE(s, EngineSettingsDefaults("/start/"));
  std::string error;
  ASSERT_TRUE(EngineSettingsSave(s, &error)) << error;
  SettingsStoreReload();
  // A different start path shows the download folder comes from the store, not from the start
  // path's default.
  EngineSettings back = EngineSettingsLoad("/elsewhere/");
  EXPECT_EQ(back, s);
  for (const EngineSettingSpec& row : EngineSettingTable()) {
    if (row.writeOnly || row.isText) continue;
    EXPECT_EQ(row.getInt(back), row.getInt(s)) << row.name;
  }
  EXPECT_EQ(Stored("harlowen", "enableautocomment"), Stored("harlowen", "autocommentenable"));
  // downloadorder 2 becomes orderPrimitive with orderAdvanced cleared.
  EXPECT_EQ(Stored("harlowen", "downloadorder"), "2");
  EXPECT_TRUE(back.config.orderPrimitive);
  EXPECT_FALSE(back.config.orderAdvanced);
}

TEST_F(EngineSettingsTest, StoredTextsBecomeTheRecord) {
  struct Case {
    const char* name;
    const char* stored;
    int64_t (*read)(const EngineSettings&);
    int64_t expected;
  };
  auto threads = [](const EngineSettings& s) -> int64_t { return s.config.threadCount; };
  auto dupEntries = [](const EngineSettings& s) -> int64_t { return s.dupes.maximum; };
  auto limit = [](const EngineSettings& s) -> int64_t { return s.config.headerLimit; };
  auto minLines = [](const EngineSettings& s) -> int64_t { return s.filter.minLines; };
  auto maxBytes = [](const EngineSettings& s) -> int64_t { return s.filter.maxBytes; };
  auto mode = [](const EngineSettings& s) -> int64_t { return ConfigDownloadMode(s.config); };
  auto classify = [](const EngineSettings& s) -> int64_t { return s.config.classify; };
  auto dupEnable = [](const EngineSettings& s) -> int64_t { return s.dupes.enabled; };
  // Cases are stored one after another without clearing the store; each reader looks only at its
  // own value. Note the clamped and fallback results: " 250x" gives 250, "1e9" stops at 'e' and
  // gives 1, and the 20-digit limit saturates.
  const Case cases[] = {
      {"numthreads", "4", threads, 4},        {"numthreads", "0", threads, 2},
      {"numthreads", "6", threads, 2},        {"numthreads", "-3", threads, 2},
      {"numthreads", "junk", threads, 2},     {"dupentries", "abc", dupEntries, 0},
      {"dupentries", " 250x", dupEntries, 250}, {"limitheadersvalue", "", limit, 0},
      {"limitheadersvalue", "99999999999999999999", limit, std::numeric_limits<int64_t>::max()},
      {"minlines", "-5", minLines, -5},       {"maxbytes", "1e9", maxBytes, 1},
      {"downloadorder", "2", mode, 2},        {"downloadorder", "7", mode, 0},
      {"downloadorder", "x", mode, 0},        {"downloadClassify", "0", classify, 0},
      {"downloadClassify", "1", classify, 1}, {"downloadClassify", "9", classify, 2},
      {"dupenable", "0", dupEnable, 0},       {"dupenable", "2", dupEnable, 1},
  };
  for (const Case& c : cases) {
    Store(c.name, c.stored);
    EXPECT_EQ(c.read(EngineSettingsLoad("/start/")), c.expected) << c.name << "=" << c.stored;
  }
  // downloadorder was last stored as "x", which reads as 0; with pickmode 1 the mode becomes 3.
  Store("pickmode", "1");
  EXPECT_EQ(ConfigDownloadMode(EngineSettingsLoad("/start/").config), 3);
}

TEST_F(EngineSettingsTest, DecimalConversionAsTheCLibrary) {
  const std::pair<const char*, int64_t> cases[] = {
      {"", 0},        {"abc", 0},   {"42", 42},  {"  42x", 42},  {"\t-17", -17}, {"+3", 3}, {"- 3", 0},
      {"0x10", 0},    {"007", 7},   {"9223372036854775807", std::numeric_limits<int64_t>::max()},
      {"9223372036854775808", std::numeric_limits<int64_t>::max()},
      {"-9223372036854775808", std::numeric_limits<int64_t>::min()},
      {"-99999999999999999999", std::numeric_limits<int64_t>::min()},
  };
  // Leading blanks are skipped and one sign is taken. A blank after the sign gives 0, and "0x10"
  // stops after "0". Leading zeros stay decimal, and overflow saturates at the int64 limits in
  // either direction.
  for (const auto& [text, value] : cases) EXPECT_EQ(SettingsDecimal(text), value) << '"' << text << '"';
}

TEST_F(EngineSettingsTest, ApplyMakesTheSettingsLive) {
  GroupTableInit();
  GroupLoad("harlowen");  // None stored: an empty table.
  ASSERT_NE(GroupAdd("alt.binaries.a", "old.example", "u0", "p0"), nullptr);
  ASSERT_NE(GroupAdd("alt.binaries.b", "old.example", "u0", "p0"), nullptr);

  EngineSettings s = EngineSettingsDefaults("/start/");
  s.config.threadCount = 4;
  s.config.sslVerify = false;
  s.dupes.maximum = 77;
  s.dupes.byContents = true;
  s.filter = {100, 1000, true, false, 0, 5000, false, true, true, true, false, true};
  // No server configured yet: the groups keep theirs.
  EngineSettingsApply(s);
  GroupRecord copy;
  ASSERT_TRUE(GroupCopyAtIndex(copy, 1));
  EXPECT_STREQ(copy.host, "old.example");

  // The change counter is sampled here so the check after the second Apply proves the filter
  // settings were pushed to the engine.
  const uint32_t before = FilterChangeCount();
  s.serverName = "news.example:563";
  s.userName = "me";
  s.password = "secret";
  EngineSettingsApply(s);
  EXPECT_NE(FilterChangeCount(), before);
  const auto config = ConfigSnapshot();
  EXPECT_EQ(config->threadCount, 4);
  EXPECT_FALSE(config->sslVerify);
  // Mode 1 again: the default order is advanced and pick mode is off.
  EXPECT_EQ(config->downloadMode, 1);
  EXPECT_EQ(DupeDatabase().Options().maximum, 77);
  EXPECT_TRUE(DupeCheckContentsEnabled());
  EXPECT_TRUE(FilterBelowMinLines(99));
  EXPECT_FALSE(FilterAboveMaxLines(5000));  // Maximum switched off.
  EXPECT_TRUE(FilterAboveMaxBytes(5001));
  EXPECT_FALSE(FilterBelowMinBytes(1));
  EXPECT_TRUE(FilterWhiteEnabled());
  EXPECT_TRUE(FilterBlackEnabled());
  // Lists added after Apply are still consulted, because Apply turned black file names on.
  FilterAdd(FilterBlackFileList(), "*.jpg");
  EXPECT_FALSE(FilterPassBlackFile("x.jpg"));
  FilterAdd(FilterWhiteFileList(), "*.gif");
  EXPECT_TRUE(FilterPassWhiteFile("x.jpg"));  // White file names switched off.
  // Once a server name is set, Apply overwrites host, user and password in both groups added
  // above.
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(GroupCopyAtIndex(copy, i));
    EXPECT_STREQ(copy.host, "news.example:563");
    EXPECT_STREQ(copy.user, "me");
    EXPECT_STREQ(copy.password, "secret");
  }
}

TEST_F(EngineSettingsTest, FilterListsRoundTripWhole) {
  const std::string longEntry = "long*" + std::string(400, 'k') + "?end";
  // The entries carry blanks, '=', ';', brackets and a backslash to show they are stored verbatim.
  // The empty third list still writes count "0".
  const std::vector<std::string> entries[4] = {
      {"cat", longEntry, "  leading blanks", "a=b;c [d]", "back\\slash"},
      {"white one"},
      {},
      {"*.jpg", "*.gif"},
  };
  TReStringManager* lists[4] = {FilterBlackList(), FilterWhiteList(), FilterBlackFileList(), FilterWhiteFileList()};
  for (int i = 0; i < 4; ++i) {
    for (const std::string& e : entries[i]) FilterAdd(lists[i], e);
  }
  std::string error;
  ASSERT_TRUE(FilterListsSave(&error)) << error;
  EXPECT_EQ(Stored("harlowen\\blacklist", "count"), "5");
  EXPECT_EQ(Stored("harlowen\\blackfile", "count"), "0");
  // Two white-file entries write only string0 and string1.
  EXPECT_EQ(Stored("harlowen\\whitefile", "string2"), "<missing>");

  test::ResetFilterEngine();
  SettingsStoreReload();
  // This entry is gone after the load, so a load replaces a list rather than adding to it.
  FilterAdd(FilterWhiteList(), "dropped by the load");
  ASSERT_TRUE(FilterListsLoad());
  for (int i = 0; i < 4; ++i) {
    // Compared as sets: only membership is checked, not order.
    std::set<std::string> got;
    for (StringNodeHeader* n = lists[i]->GetFirst(); n != nullptr; n = n->next) got.insert(n->text);
    EXPECT_EQ(got, std::set<std::string>(entries[i].begin(), entries[i].end())) << i;
  }
}

TEST_F(EngineSettingsTest, DamagedListCountsStopAtTheLastEntry) {
  ProfileKey k;
  ProfileOpen(nullptr, "harlowen\\blacklist", k, true);
  // The count is far beyond the entries stored. The load reads "dog" and "cat", skips the empty
  // string1 and ends where no further string is found.
  ProfileWriteString(k, "count", "4000000000000");
  ProfileWriteString(k, "string0", "dog");
  ProfileWriteString(k, "string1", "");  // Empty entries would match every subject.
  ProfileWriteString(k, "string2", "cat");
  ASSERT_TRUE(ProfileClose(k));
  ProfileOpen(nullptr, "harlowen\\whitelist", k, true);
  // A count that is not a number reads as 0, so "ignored" is never loaded.
  ProfileWriteString(k, "count", "junk");
  ProfileWriteString(k, "string0", "ignored");
  ASSERT_TRUE(ProfileClose(k));
  ASSERT_TRUE(FilterListsLoad());
  EXPECT_EQ(FilterBlackList()->Count(), 2);
  EXPECT_TRUE(FilterContains(FilterBlackList(), "cat"));
  EXPECT_EQ(FilterWhiteList()->Count(), 0);
}

TEST_F(EngineSettingsTest, FilterSettingsAloneSeedSaveAndReadBack) {
  // A fresh store: the filter values are seeded and nothing else is written.
  EXPECT_EQ(FilterSettingsLoad(), FilterSettings{});
  EXPECT_EQ(Stored("harlowen", "maxbytes"), "100000000");
  EXPECT_EQ(Stored("harlowen", "servername"), "<missing>");

  // A value outside the filter set, stored first to show FilterSettingsSave leaves it untouched.
  Store("servername", "news.example");
  FilterSettings f;
  f.minLines = 5;
  f.maxLines = -1;
  f.minLinesOn = true;
  f.maxBytes = 7;
  f.maxBytesOn = true;
  f.whiteFileEnable = true;
  std::string error;
  ASSERT_TRUE(FilterSettingsSave(f, &error)) << error;
  SettingsStoreReload();
  EXPECT_EQ(FilterSettingsLoad(), f);
  EXPECT_EQ(Stored("harlowen", "servername"), "news.example");
  // With maxBytesOn set, emaxbytes is stored as "1".
  EXPECT_EQ(Stored("harlowen", "emaxbytes"), "1");

  // Unlike numthreads, these have no fallback: "12abc" keeps its leading digits and "junk" reads
  // as 0.
  Store("minlines", "12abc");
  Store("maxlines", "junk");
  const FilterSettings junk = FilterSettingsLoad();
  EXPECT_EQ(junk.minLines, 12);
  EXPECT_EQ(junk.maxLines, 0);
}

}  // namespace
}  // namespace harlowen
