// The message worker's rules on hand-made articles from a scripted server: multi-part yEnc
// sequence and names, MIME names, long lines, cut-off files, overrides, failed and missing
// parts, rejected blocks, the retry pause and names that must stay inside the download folder.
#include "news/msg_downloader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "articles/filter.h"
#include "articles/group_table.h"
#include "articles/work_handout.h"
#include "news/decoder_test_support.h"
#include "news/download_fault.h"
#include "news/download_test_support.h"
#include "pictures/picture_record.h"
#include "platform/temp_files.h"
#include "support/eventually.h"
#include "support/fake_news_server.h"
#include "support/jpeg_maker.h"
#include "support/refused_port.h"

namespace harlowen {
namespace {

namespace fs = std::filesystem;
using test::DownloadRun;
using test::FakeConnection;
using test::FakeNewsServer;
using test::ResetGroupTable;

const char kGroup[] = "alt.binaries.pictures.edge";

std::string Article(const std::string& subject, const std::vector<std::string>& body,
                    const std::vector<std::string>& headers = {}) {
  std::string a = "From: edge@example.test\nNewsgroups: alt.binaries.pictures.edge\nSubject: " + subject + "\n";
  for (const auto& h : headers) a += h + "\n";
  a += "\n";
  for (const auto& line : body) a += line + "\n";
  return a;
}

// A yEnc part: "=ybegin" (with part= when part > 0), the data, "=yend".
std::vector<std::string> YencPart(const std::string& name, const std::string& data, int64_t part, int64_t size) {
  std::vector<std::string> body;
  body.push_back("=ybegin" + (part > 0 ? " part=" + std::to_string(part) : std::string()) +
                 " line=128 size=" + std::to_string(size) + " name=" + name);
  for (auto& line : test::YencEncode(data)) body.push_back(line);
  body.push_back("=yend size=" + std::to_string(data.size()));
  return body;
}

std::vector<std::string> UuFile(const std::string& name, const std::string& data, bool end = true) {
  std::vector<std::string> body{"begin 644 " + name};
  for (size_t i = 0; i < data.size(); i += 45) body.push_back(test::UuEncodeLine(data.substr(i, 45)));
  if (end) body.insert(body.end(), {"`", "end"});
  return body;
}

class MsgDownloaderThreads : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetGroupTable();
    DupeSetOptions(DupeOptions{});
    run_.config.skipMissingPieces = false;
    run_.config.threadCount = 1;
  }
  void TearDown() override { ResetGroupTable(); }
  bool Serve() {
    if (!server_.Start()) return false;
    return GroupAdd(kGroup, server_.Address(), "", "") != nullptr;
  }
  // Fetches the headers alone, so a test can mark them before the message workers start.
  void FetchHeaders() {
    ConfigRecord c = run_.config;
    c.threadCount = 5;
    ConfigPublish(c);
    THeaderDownloader h(run_.env.Services());
    h.downloadAll();
  }
  FakeNewsServer server_;
  DownloadRun run_;
};

TEST_F(MsgDownloaderThreads, MultiPartYencInSequenceAndByName) {
  const std::string a = test::RandomBytes(5000, 1), b = test::RandomBytes(3000, 2);
  // Part 2's name differs only in case: it continues the file.
  server_.Add(kGroup, Article("case.bin (1/2)", YencPart("Case.bin", a.substr(0, 3000), 1, 5000)));
  server_.Add(kGroup, Article("case.bin (2/2)", YencPart("CASE.BIN", a.substr(3000), 2, 5000)));
  // Part 3 after part 1: out of sequence, nothing written; the file can never be completed.
  server_.Add(kGroup, Article("gap.bin (1/3)", YencPart("gap.bin", b, 1, 5000)));
  server_.Add(kGroup, Article("gap.bin (3/3)", YencPart("gap.bin", test::RandomBytes(1000, 3), 3, 5000)));
  ASSERT_TRUE(Serve());
  ASSERT_TRUE(run_.RunAndJudgeStalledSets());
  auto files = test::FilesUnder(run_.folder.path());
  EXPECT_TRUE(files["Case.bin"] == a);
  EXPECT_EQ(0u, files.count("gap.bin"));
  EXPECT_EQ(1u, files.size());  // Not even under a temporary name.
  EXPECT_TRUE(run_.Logged("multipart yenc: part out of sequence cur=3, last=1"));
  EXPECT_TRUE(run_.Logged("multipart yenc: more parts to come (fs=3000, yfs=5000)"));
  EXPECT_EQ(1, run_.MessageLogs(kLogNotTerminated));
  ASSERT_EQ(1u, run_.env.status.ReceivedFiles().size());
  EXPECT_EQ("Case.bin", run_.env.status.ReceivedFiles()[0].fileName);
}

// A part of another file of the same name (another size, or bytes for another place) does not
// make a file of the two: the file fails its check and is neither received nor kept here.
TEST_F(MsgDownloaderThreads, AYencPartOfAnotherFileOfTheNameFailsTheFile) {
  const std::string a = test::RandomBytes(9000, 11), other = test::RandomBytes(9000, 12);
  // Part 2 of a file of 6000 bytes.
  server_.Add(kGroup, Article("size.bin (1/3)", YencPart("size.bin", a.substr(0, 3000), 1, 9000)));
  server_.Add(kGroup, Article("size.bin (2/3)", YencPart("size.bin", other.substr(3000, 3000), 2, 6000)));
  server_.Add(kGroup, Article("size.bin (3/3)", YencPart("size.bin", a.substr(6000), 3, 9000)));
  // Part 2 of a file of the same size whose parts lie elsewhere.
  auto moved = YencPart("place.bin", other.substr(0, 3000), 2, 9000);
  moved.insert(moved.begin() + 1, "=ypart begin=1 end=3000");
  server_.Add(kGroup, Article("place.bin (1/3)", YencPart("place.bin", a.substr(0, 3000), 1, 9000)));
  server_.Add(kGroup, Article("place.bin (2/3)", moved));
  server_.Add(kGroup, Article("place.bin (3/3)", YencPart("place.bin", a.substr(6000), 3, 9000)));
  ASSERT_TRUE(Serve());
  run_.config.deleteFailedPart = true;
  ASSERT_TRUE(run_.Run());
  EXPECT_TRUE(test::FilesUnder(run_.folder.path()).empty());
  EXPECT_TRUE(run_.env.status.ReceivedFiles().empty());
  EXPECT_EQ(2, run_.MessageLogs(kLogFailedCheck));
  EXPECT_TRUE(run_.Logged("multipart yenc: part 2 is of a file of 6000 bytes, not 9000"));
}

// One post at a time is a post's whole set: a file whose part never came ends with its set,
// not terminated (so deleted here), and the pointer passes it; no worker keeps it waiting.
TEST_F(MsgDownloaderThreads, OneAtATimeAFileMissingItsLastPartEndsWithItsSet) {
  const std::string b = test::RandomBytes(3000, 7);
  server_.Add(kGroup, Article("alone.bin (1/2)", YencPart("alone.bin", b, 1, 5000)));
  ASSERT_TRUE(Serve());
  run_.config.orderAdvanced = false;
  ASSERT_TRUE(run_.RunAndJudgeStalledSets());
  EXPECT_TRUE(test::FilesUnder(run_.folder.path()).empty());  // Not even under a temporary name.
  EXPECT_EQ(1, run_.MessageLogs(kLogNotTerminated));
  EXPECT_TRUE(run_.env.status.ReceivedFiles().empty());
  GroupLock();
  const GroupRecord* record = GroupFindByName(kGroup);
  const int32_t id = record->id;
  EXPECT_EQ(1, record->pointer);
  GroupUnlock();
  EXPECT_EQ(1, GroupStoredPointers()[id]);
}

TEST_F(MsgDownloaderThreads, YencCheckErrorNamesTheFileNotItsTemporaryOne) {
  auto body = YencPart("sum.bin", test::RandomBytes(500, 6), 0, 500);
  body.back() += " crc32=00000000";
  server_.Add(kGroup, Article("sum.bin", body));
  ASSERT_TRUE(Serve());
  ASSERT_TRUE(run_.Run());
  std::vector<std::string> errors;
  for (const auto& e : run_.env.status.Errors()) errors.push_back(e.message);
  ASSERT_EQ(1u, errors.size());
  EXPECT_EQ(0u, errors[0].rfind("yEnc check failed for sum.bin: crc32=00000000", 0)) << errors[0];
}

TEST_F(MsgDownloaderThreads, MimePartNamesAndNoNameAtAll) {
  const std::string gif = "GIF89a" + test::RandomBytes(300, 4);
  const std::string jpg = test::RandomBytes(200, 5);
  auto mime = [](const std::string& type, const std::string& name, const std::string& data) {
    std::vector<std::string> body{"Content-Type: " + type + (name.empty() ? "" : "; name=\"" + name + "\""),
                                  "Content-Transfer-Encoding: base64", ""};
    std::string encoded = test::Base64Encode(data);
    for (size_t i = 0; i < encoded.size(); i += 76) body.push_back(encoded.substr(i, 76));
    return body;
  };
  server_.Add(kGroup, Article("!!!", mime("image/gif", "", gif)));  // Article 1: u1.gif.
  server_.Add(kGroup, Article("a subject", mime("image/jpeg", "given name.jpg", jpg)));
  ASSERT_TRUE(Serve());
  ASSERT_TRUE(run_.Run());
  auto files = test::FilesUnder(run_.folder.path());
  EXPECT_TRUE(files["u1.gif"] == gif);
  EXPECT_TRUE(files["given name.jpg"] == jpg);
}

TEST_F(MsgDownloaderThreads, LongLinesAreIgnored) {
  const std::string data = test::RandomBytes(3000, 6);
  auto lines = test::YencEncode(data, 2040);  // Data lines a little under 2048 characters.
  std::vector<std::string> body{"=ybegin line=2040 size=3000 name=long.bin", std::string(2049, 'x')};
  body.insert(body.end(), lines.begin(), lines.end());
  body.push_back("=yend size=3000");
  ASSERT_LE(lines[0].size(), 2048u);
  server_.Add(kGroup, Article("long lines", body));
  ASSERT_TRUE(Serve());
  ASSERT_TRUE(run_.Run());
  EXPECT_TRUE(test::FilesUnder(run_.folder.path())["long.bin"] == data);
  EXPECT_TRUE(run_.Logged("Long line; ignored"));
}

TEST_F(MsgDownloaderThreads, FileCutOffByTheNextBeginLine) {
  for (bool remove : {true, false}) {
    SCOPED_TRACE(remove ? "deleted" : "kept");
    ResetGroupTable();
    FakeNewsServer server;
    const std::string first = test::RandomBytes(450, 7), second = test::RandomBytes(450, 8);
    std::vector<std::string> body = UuFile("first.bin", first, false);
    auto more = UuFile("second.bin", second);
    body.insert(body.end(), more.begin(), more.end());
    server.Add(kGroup, Article("two files", body));
    ASSERT_TRUE(server.Start());
    GroupAdd(kGroup, server.Address(), "", "");
    DownloadRun run;
    run.config.deleteNotTerminated = remove;
    ASSERT_TRUE(run.Run());
    auto files = test::FilesUnder(run.folder.path());
    EXPECT_TRUE(files["second.bin"] == second);
    EXPECT_EQ(remove ? 0u : 1u, files.count("first.bin"));
    EXPECT_EQ(remove ? 1 : 0, run.MessageLogs(kLogNotTerminated));
    EXPECT_EQ(remove ? 0 : 1, run.MessageLogs(kLogKeptNotTerminated));
    // Never recorded as received either way.
    ASSERT_EQ(1u, run.env.status.ReceivedFiles().size());
    EXPECT_EQ("second.bin", run.env.status.ReceivedFiles()[0].fileName);
  }
}

TEST_F(MsgDownloaderThreads, FileNameListsUnlessOverridden) {
  FilterAdd(FilterBlackFileList(), "*.bin");
  FilterSetFileEnables(true, false);
  const std::string data = test::RandomBytes(90, 9);
  server_.Add(kGroup, Article("blocked", UuFile("blocked.bin", data)));
  server_.Add(kGroup, Article("let through", UuFile("through.bin", data)));
  ASSERT_TRUE(Serve());
  FetchHeaders();
  GroupLock();
  HeaderSetOverride(test::FindHeader(kGroup, 2), true);
  GroupUnlock();
  ASSERT_TRUE(run_.Run());
  auto files = test::FilesUnder(run_.folder.path());
  EXPECT_EQ(0u, files.count("blocked.bin"));
  EXPECT_TRUE(files["through.bin"] == data);
  EXPECT_EQ(1, run_.MessageLogs(7));
  EXPECT_EQ(1, run_.env.status.Total(kStatBlackFileAborts));
  EXPECT_TRUE(run_.Logged("Abort: Filename filters not matched"));
}

// A fetch that finds its file already there with the same bytes wrote nothing: no file
// received, whether the file was left by a run killed before it recorded it, or is known and
// fetched again on request (the pointer set back); its row names one file.
TEST_F(MsgDownloaderThreads, AFetchThatWritesNothingNewReceivesNoFile) {
  DupeSetOptions(DupeOptions{.enabled = true});
  const std::string data = test::RandomBytes(900, 3);
  server_.Add(kGroup, Article("again", UuFile("again.bin", data)));
  ASSERT_TRUE(Serve());
  { std::ofstream(run_.folder.path() + "/again.bin", std::ios::binary) << data; }
  ASSERT_TRUE(run_.Run());
  EXPECT_TRUE(run_.env.status.ReceivedFiles().empty());
  GroupSetPointer(GroupFindByName(kGroup), 0);
  ASSERT_TRUE(run_.Run());
  EXPECT_TRUE(run_.env.status.ReceivedFiles().empty());
  auto files = test::FilesUnder(run_.folder.path());
  EXPECT_EQ(files.size(), 1u);
  EXPECT_TRUE(files["again.bin"] == data);
  const auto logs = run_.env.status.MessageLogs();
  ASSERT_EQ(logs.size(), 2u);
  EXPECT_EQ(logs[1].code, kLogReceived);
  EXPECT_EQ(logs[1].header.filesReceived, 1);
  EXPECT_TRUE(run_.Logged(run_.folder.path() + "/again.bin was already there"));
}

TEST_F(MsgDownloaderThreads, FailedPartAbortsTheBlockOnlyWhenAsked) {
  for (bool abort : {true, false}) {
    SCOPED_TRACE(abort ? "abort" : "go on");
    ResetGroupTable();
    FakeNewsServer server;
    const std::string data = test::RandomBytes(135, 10);
    for (int part = 1; part <= 3; ++part) {
      std::vector<std::string> body;
      if (part == 1) body.push_back("begin 644 parts.bin");
      body.push_back(test::UuEncodeLine(data.substr(static_cast<size_t>(part - 1) * 45, 45)));
      if (part == 3) body.insert(body.end(), {"`", "end"});
      server.Add(kGroup, Article("parts.bin (" + std::to_string(part) + "/3)", body));
    }
    server.onArticle = [](FakeConnection& c, const std::string&, int64_t number, int, const std::string&) {
      if (number != 2) return false;
      c.Send("430 no such article\r\n");
      return true;
    };
    ASSERT_TRUE(server.Start());
    GroupAdd(kGroup, server.Address(), "", "");
    DownloadRun run;
    run.config.deleteFailedPart = abort;
    ASSERT_TRUE(run.Run());
    // Part 3 may have been asked for ahead; only without the abort is it taken.
    EXPECT_EQ(abort ? 1 : 2, run.MessageLogs(kLogReceived));
    EXPECT_EQ(abort ? 0 : kHeaderDownloaded, test::HeaderState(kGroup, 3) & kHeaderDownloaded);
    EXPECT_EQ(abort ? 1 : 0, run.env.status.Total(kStatAbortedFailedPieces));
    EXPECT_TRUE(test::FilesUnder(run.folder.path()).empty());
  }
}

// A set downloaded with a part that was never posted: the file the first part began is not
// stitched to the part after the gap.
TEST_F(MsgDownloaderThreads, PartMissingFromTheSetEndsTheFileNotTerminated) {
  const std::string data = test::RandomBytes(135, 14);
  for (int part : {1, 3}) {
    std::vector<std::string> body;
    if (part == 1) body.push_back("begin 644 gap.bin");
    body.push_back(test::UuEncodeLine(data.substr(static_cast<size_t>(part - 1) * 45, 45)));
    if (part == 3) body.insert(body.end(), {"`", "end"});
    server_.Add(kGroup, Article("gap.bin (" + std::to_string(part) + "/3)", body));
  }
  ASSERT_TRUE(Serve());
  ASSERT_TRUE(run_.RunAndJudgeStalledSets());
  EXPECT_EQ(1, server_.Requests(kGroup, 2));  // the set was fetched
  EXPECT_TRUE(test::FilesUnder(run_.folder.path()).empty());
  EXPECT_TRUE(run_.env.status.ReceivedFiles().empty());
  EXPECT_EQ(1, run_.MessageLogs(kLogNotTerminated));
}

TEST_F(MsgDownloaderThreads, MissingPiecesSkipTheSetOnlyInSetOrder) {
  for (bool sets : {true, false}) {
    SCOPED_TRACE(sets ? "sets" : "one at a time");
    ResetGroupTable();
    FakeNewsServer server;
    server.Add(kGroup, Article("holes.bin (1/3)", {"just text"}));
    server.Add(kGroup, Article("holes.bin (3/3)", {"more text"}));
    ASSERT_TRUE(server.Start());
    GroupAdd(kGroup, server.Address(), "", "");
    DownloadRun run;
    run.config.skipMissingPieces = true;
    run.config.orderAdvanced = sets;
    ASSERT_TRUE(run.RunAndJudgeStalledSets());
    EXPECT_EQ(sets ? 0 : 1, server.Requests(kGroup, 1));
    EXPECT_EQ(sets ? 1 : 0, run.MessageLogs(5));
    EXPECT_EQ(sets ? 1 : 0, run.env.status.Total(kStatSkippedMissingPieces));
  }
}

TEST_F(MsgDownloaderThreads, RejectedBlockIsNotFetched) {
  FilterAdd(FilterBlackList(), "*unwanted*");
  FilterSetStringEnables(true, false);
  server_.Add(kGroup, Article("an unwanted post", {"text"}));
  ASSERT_TRUE(Serve());
  ASSERT_TRUE(run_.Run());
  EXPECT_EQ(0, server_.Requests(kGroup, 1));
  EXPECT_EQ(1, run_.MessageLogs(0));
  uint8_t state = test::HeaderState(kGroup, 1);
  EXPECT_NE(0, state & kHeaderMultiAbort);
  EXPECT_NE(0, state & kHeaderProcessed);
}

TEST_F(MsgDownloaderThreads, BlockLogAndTextPostsRecordedAsPosts) {
  test::EmptyDupeDatabase();  // the same posts may be in it from an earlier repeat
  DupeOptions dupes;
  dupes.enabled = true;
  DupeSetOptions(dupes);
  const int64_t before = DupeDatabase().Count();
  server_.Add(kGroup, Article("lonely text", {"hello"}));
  for (int part = 1; part <= 2; ++part)
    server_.Add(kGroup, Article("pair (" + std::to_string(part) + "/2)", {"part " + std::to_string(part)}));
  ASSERT_TRUE(Serve());
  ASSERT_TRUE(run_.Run());
  auto lines = run_.env.debugLog.AllLines();
  EXPECT_EQ(1, std::count(lines.begin(), lines.end(), "Granted the following block of messages:"));
  EXPECT_EQ(3, run_.MessageLogs(1));
  EXPECT_EQ(before + 3, DupeDatabase().Count());
}

TEST_F(MsgDownloaderThreads, GroupNamesAndLongNamesStayInsideTheDownloadFolder) {
  const std::string data = test::RandomBytes(90, 11);
  const std::string longName = std::string(120, 'n') + ".bin";
  // A group name is only ever one folder name, and a deep download folder leaves less room
  // for the file name: it is cut, keeping its extension.
  server_.Add("../../escape", Article("long", UuFile(longName, data)));
  ASSERT_TRUE(server_.Start());
  GroupAdd("../../escape", server_.Address(), "", "");
  const std::string deep(120, 'd');
  run_.config.classify = 1;
  run_.config.downloadFolder = run_.folder.path() + "/" + deep + "/";
  ASSERT_TRUE(run_.Run());
  auto files = test::FilesUnder(run_.folder.path());
  ASSERT_EQ(1u, files.size());
  const fs::path path = files.begin()->first;
  EXPECT_EQ(deep, *path.begin());
  for (const auto& part : path) EXPECT_NE("..", part.string());
  const std::string name = path.filename().string();
  EXPECT_LT(name.size(), longName.size());
  EXPECT_EQ(".bin", name.substr(name.size() - 4));
  EXPECT_LE((run_.folder.path() + "/" + path.string()).size(), TDecoder::kMaxPathLength);
  EXPECT_TRUE(files.begin()->second == data);
}

// However long the name a post gives (longer than a body line may be), the post is saved
// byte for byte, and its name keeps its extension.
TEST_F(MsgDownloaderThreads, LongNamesKeepTheirExtension) {
  test::JpegOptions picture;
  picture.width = 24;
  picture.height = 16;
  const std::string data = test::MakeJpeg(picture);
  auto mime = [&data](const std::string& disposition) {
    std::vector<std::string> body{"Content-Type: image/jpeg" + disposition, "Content-Transfer-Encoding: base64", ""};
    body.push_back(test::Base64Encode(data));
    return body;
  };
  for (size_t length : {300, 5000}) {
    SCOPED_TRACE(length);
    ResetGroupTable();
    FakeNewsServer server;
    DownloadRun run;
    run.config.threadCount = 1;
    run.config.autoCommentEnable = false;
    DupeOptions dupes;
    dupes.enabled = true;
    DupeSetOptions(dupes);
    const int64_t records = DupeDatabase().Count();
    const std::string longName = std::string(length - 5, 'n') + ".jpg";
    server.Add(kGroup, Article("yenc", YencPart("y" + longName, data, 0, static_cast<int64_t>(data.size()))));
    server.Add(kGroup, Article("uu", UuFile("u" + longName, data)));
    server.Add(kGroup, Article("mime", mime("; name=\"m" + longName + "\"")));
    server.Add(kGroup, Article("Re: s" + longName, mime("")));  // named after its subject
    ASSERT_TRUE(server.Start());
    GroupAdd(kGroup, server.Address(), "", "");
    ASSERT_TRUE(run.Run());
    auto files = test::FilesUnder(run.folder.path());
    EXPECT_EQ(4u, files.size());
    EXPECT_EQ(4u, run.env.status.ReceivedFiles().size());
    for (const auto& [name, contents] : files) {
      EXPECT_LE(name.size(), 128u) << name;
      EXPECT_TRUE(name.ends_with(".jpg")) << name;
      EXPECT_TRUE(contents == data) << name;
    }
    EXPECT_EQ(records + 4, DupeDatabase().Count());
    EXPECT_TRUE(run.env.status.Errors().empty()) << run.env.status.Errors().front().message;
  }
}

// Every article that gives no received file has a row that says why; one whose file could not
// be begun has an error row too, and is not recorded as done with.
TEST_F(MsgDownloaderThreads, ArticlesWithoutAFileSayWhy) {
  DupeOptions dupes;
  dupes.enabled = true;
  DupeSetOptions(dupes);
  const int64_t records = DupeDatabase().Count();
  const std::string data = test::RandomBytes(3000, 13);
  std::vector<std::string> badSum = YencPart("badsum.bin", data, 0, 3000);
  badSum.back() += " crc32=zz12";
  struct Post {
    std::string subject;
    std::vector<std::string> body;
    int lastCode;  // of the article's last message-log row
  } posts[] = {
      {"orphan.bin (2/2)", YencPart("orphan.bin", data, 2, 6000), kLogEarlierPartsMissing},
      {"no name", {"=ybegin line=128 size=3000", "=yend size=0"}, kLogNoFileName},
      {"no uu name", {"begin 644", "end"}, kLogNoFileName},
      {"empty.bin", {"=ybegin line=128 size=0 name=empty.bin", "=yend size=0"}, kLogEmptyFile},
      // Its later parts never come: the set can no longer finish.
      {"lonely.bin (1/3)", YencPart("lonely.bin", data, 1, 9000), kLogNotTerminated},
      // A sum that cannot be read: the file comes, with an error row.
      {"badsum.bin", badSum, kLogReceived},
  };
  for (const auto& p : posts) server_.Add(kGroup, Article(p.subject, p.body));
  ASSERT_TRUE(Serve());
  run_.config.continuallyScan = true;
  ASSERT_TRUE(run_.Run());
  // lonely.bin waits for its later parts until keep scanning's next pass finds it stalled.
  run_.MoveClockPastStall();
  run_.session->header().rescanNow();
  ASSERT_TRUE(test::Eventually([&] { return run_.MessageLogs(kLogNotTerminated) == 1; }));
  ASSERT_TRUE(run_.session->WaitUntilDone(std::chrono::seconds(60)));
  auto logs = run_.env.status.MessageLogs();
  std::vector<std::string> waited;
  for (const auto& m : logs) {
    if (m.code == kLogWaiting) waited.push_back(m.header.subject);
  }
  // Both sets lacking parts were said to wait, once each, before they were judged.
  std::sort(waited.begin(), waited.end());
  EXPECT_EQ((std::vector<std::string>{"lonely.bin (1/3)", "orphan.bin (2/2)"}), waited);
  for (const auto& p : posts) {
    int rows = 0, last = -1;
    for (const auto& m : logs) {
      if (m.header.subject != p.subject || m.code == kLogWaiting) continue;
      ++rows;
      last = m.code;
    }
    EXPECT_EQ(p.lastCode, last) << p.subject;
    // The first part of the set was received when it came, and deleted when the set ended.
    EXPECT_EQ(p.lastCode == kLogNotTerminated ? 2 : 1, rows) << p.subject;
  }
  auto files = test::FilesUnder(run_.folder.path());
  EXPECT_EQ(1u, files.size());
  EXPECT_TRUE(files["badsum.bin"] == data);
  ASSERT_EQ(1u, run_.env.status.ReceivedFiles().size());
  bool reported = false;
  int noFile = 0;
  for (const auto& e : run_.env.status.Errors()) {
    reported |= e.message.find("crc32= field unreadable") != std::string::npos;
    noFile += e.message.find("gave no file: no file name in the post") != std::string::npos;
  }
  EXPECT_TRUE(reported);
  EXPECT_EQ(2, noFile);
  EXPECT_EQ(records + 1, DupeDatabase().Count());  // badsum.bin alone
}

using test::RecordingPanel;

TEST_F(MsgDownloaderThreads, PanelShowsSubjectFileAndPicture) {
  test::JpegOptions options;
  options.width = 320;
  options.height = 240;
  const std::string jpeg = test::MakeJpeg(options);
  server_.Add(kGroup, Article("a picture", YencPart("picture.jpg", jpeg, 0, static_cast<int64_t>(jpeg.size()))));
  ASSERT_TRUE(Serve());
  for (bool viewers : {true, false}) {
    SCOPED_TRACE(viewers ? "previews" : "no previews");
    ResetGroupTable();
    GroupAdd(kGroup, server_.Address(), "", "");
    RecordingPanel panel;  // Outlives the workers that paint it.
    DownloadRun run;
    run.config.threadCount = 1;
    run.config.disableViewers = !viewers;
    run.session = std::make_unique<TDownloadSession>(run.env.Services());
    run.session->messageWorker(1).setPanel(&panel);
    run.session->messageWorker(1).setMainWindowReady(true);
    ASSERT_TRUE(run.Run());
    EXPECT_TRUE(test::FilesUnder(run.folder.path())["picture.jpg"] == jpeg);
    EXPECT_TRUE(panel.urls.Contains("a picture"));
    EXPECT_TRUE(panel.contents.Contains("picture.jpg"));
    EXPECT_TRUE(panel.contents.Contains("(idle)"));
    EXPECT_EQ(viewers, panel.previews.Contains("shown"));
    EXPECT_EQ(viewers ? "hidden" : "shown", panel.disabled.Texts().front());
    // The preview has the picture, at most 512 x 256 (its own thread may still be decoding it).
    auto drawn = [&] {
      return run.session->messageWorker(1).drawPreview([&](const PictureRecord& picture) {
        EXPECT_GT(picture.outputWidth, 0u);
        EXPECT_LE(picture.outputWidth, 512u);
      });
    };
    EXPECT_EQ(viewers, viewers ? test::Eventually(drawn) : drawn());
  }
}

TEST(MsgDownloaderPanel, AFailedConnectionSaysWhatAndWhereUntilTheNextTry) {
  const test::RefusedPort refusing;
  ASSERT_NE(0, refusing.Port());
  const std::string where = refusing.Address();
  test::WorkerEnv env;
  RecordingPanel panel;
  TMsgDownloader w(env.Services());
  w.workerNumber = 1;
  w.setPanel(&panel);
  w.setMainWindowReady(true);
  EXPECT_FALSE(w.ensureConnected(test::Group(where, "alt.test"), 0));
  EXPECT_EQ(panel.contents.Last(), "Cannot connect to " + where + ": Connection refused");
  EXPECT_EQ(panel.urls.Last(), panel.contents.Last());
  EXPECT_TRUE(env.HasError("doConnect", kSocketFailConnect));
}

TEST(MsgDownloaderRetry, PauseGrowsToAMinuteAndSkipWithoutAConnectionDoesNothing) {
  test::WorkerEnv env;
  TMsgDownloader w(env.Services());
  w.requestSkip();
  EXPECT_FALSE(w.skip.load());
  EXPECT_TRUE(env.debugLog.AllLines().empty());

  std::vector<int> pauses;
  w.retriesLeft = 1000;
  for (int i = 0; i < 13; ++i) {
    w.retryWanted = true;
    w.connected = false;
    ASSERT_TRUE(w.tryAgain());
    pauses.push_back(w.retryPause());
  }
  EXPECT_EQ((std::vector<int>{5, 10, 15, 20, 25, 30, 35, 40, 45, 50, 55, 60, 60}), pauses);
  EXPECT_EQ(987, w.retriesLeft);
  w.retryWanted = false;
  EXPECT_FALSE(w.tryAgain());
}

// Time stands still, so only what ends the pause can: a Stop (the article is tried once more,
// and that attempt gives up), or another worker stopping the download for its folder (no retry).
TEST(MsgDownloaderRetryThreads, AStopOrAnotherWorkersFolderFaultEndsThePauseAtOnce) {
  for (bool fault : {false, true}) {
    SCOPED_TRACE(fault ? "folder fault" : "stop");
    ClearDownloadFault();
    test::WorkerEnv env;
    TMsgDownloader w(env.Services());
    TMsgDownloader other(env.Services());
    env.clock.SetWakeOnly(true);
    w.retriesLeft = 10;
    w.retryWanted = true;
    w.connected = false;
    std::atomic<int> retry{-1};
    std::thread pausing([&] { retry = w.tryAgain() ? 1 : 0; });
    EXPECT_TRUE(test::Eventually([&] { return env.clock.Held() == 1; }));
    if (fault) {
      EXPECT_TRUE(other.stopForFolder("/nowhere/", ENOSPC));
    } else {
      w.stopRequested = true;
      w.wakeWorkers();
    }
    const bool ended = test::Eventually([&] { return retry.load() >= 0; });
    EXPECT_TRUE(ended);
    if (!ended) w.Terminate();
    pausing.join();
    EXPECT_EQ(fault ? 0 : 1, retry.load());
    if (fault) {
      // Nor does a worker that comes to its retry after the download stopped.
      env.clock.SetWakeOnly(false);
      TMsgDownloader later(env.Services());
      later.retriesLeft = 10;
      later.retryWanted = true;
      later.connected = false;
      EXPECT_FALSE(later.tryAgain());
    }
    ClearDownloadFault();
  }
}

}  // namespace
}  // namespace harlowen
