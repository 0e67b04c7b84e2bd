/*
 * Tests TJpegComments, which reads a JPEG's comment (COM) segments into an editable list and
 * writes the file again with them placed just before the frame header. Files are made with
 * test::MakeJpeg and put in the fixture's temporary directory; Segments walks the header markers
 * of the result so tests can check where each segment ends up, and DecodeJpegReference checks the
 * picture itself is unchanged. Cases cover the name-value block kept inside one comment, segment
 * length rules and load errors, the longest comment, comments behind the frame header or starting
 * with a zero byte, saves that fail, saves through symbolic links, LoadIfChanged and editing the
 * list.
 */
#include "pictures/jpeg_comments.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>
#include <vector>

#include "picture_test_util.h"
#include "support/jpeg_maker.h"
#include "support/temp_dir.h"

namespace harlowen {
namespace {

using test::JpegOptions;

std::string Jpeg(std::vector<std::string> comments = {}) {
  JpegOptions o;
  o.width = 48;
  o.height = 32;
  o.comments = std::move(comments);
  return test::MakeJpeg(o);
}

// The header segments up to and including SOS: (marker code, payload).
std::vector<std::pair<int, std::string>> Segments(const std::string& jpeg) {
  std::vector<std::pair<int, std::string>> out;
  // Starts past the two-byte SOI marker.
  size_t pos = 2;
  // Stops when fewer than four bytes remain or the next byte does not start a marker.
  while (pos + 4 <= jpeg.size() && static_cast<uint8_t>(jpeg[pos]) == 0xFF) {
    int code = static_cast<uint8_t>(jpeg[pos + 1]);
    // The big-endian length counts its own two bytes but not the marker, hence the payload of
    // length - 2; a COM segment holding "a" has length 3 and the next one starts five bytes on.
    size_t length =
        size_t{static_cast<uint8_t>(jpeg[pos + 2])} << 8 | static_cast<uint8_t>(jpeg[pos + 3]);
    out.emplace_back(code, jpeg.substr(pos + 4, length - 2));
    // After SOS come entropy-coded bytes, not segments, so the walk ends there.
    if (code == 0xDA) break;
    pos += 2 + length;
  }
  return out;
}

std::vector<std::string> CommentsOf(const std::string& jpeg) {
  std::vector<std::string> texts;
  for (const auto& [code, payload] : Segments(jpeg))
    if (code == 0xFE) texts.push_back(payload);
  return texts;
}

std::vector<std::string> Texts(const TJpegComments& c) {
  std::vector<std::string> texts;
  for (const TJpegComment& node : c.Comments()) texts.push_back(node.text);
  return texts;
}

std::vector<std::string> FilesIn(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    names.push_back(e.path().filename());
  // Sorted, since directory_iterator gives no fixed order.
  std::sort(names.begin(), names.end());
  return names;
}

class JpegComments : public test::PictureFileTest {
 protected:
  // A fresh list for each test, since the fixture is rebuilt per test.
  TJpegComments comments_;
};

TEST_F(JpegComments, SavePutsTheCommentsJustBeforeTheFrameHeader) {
  const std::string original = Jpeg({"a", "b"});
  const std::string path = Put("p.jpg", original);
  ASSERT_EQ(comments_.Load(path), 1);
  EXPECT_EQ(Texts(comments_), (std::vector<std::string>{"a", "b"}));
  EXPECT_FALSE(comments_.changed());
  comments_.AddComment("c");
  EXPECT_TRUE(comments_.changed());
  ASSERT_EQ(comments_.Save(path), 1);
  EXPECT_FALSE(comments_.changed());

  const std::string saved = dir_.Read("p.jpg");
  std::vector<int> codes;
  for (const auto& segment : Segments(saved)) codes.push_back(segment.first);
  // SOI is not listed. The comments stood before the tables; now they follow them.
  EXPECT_EQ(codes, (std::vector<int>{0xE0, 0xDB, 0xDB, 0xFE, 0xFE, 0xFE, 0xC0, 0xC4, 0xC4, 0xC4,
                                     0xC4, 0xDA}));
  EXPECT_EQ(CommentsOf(saved), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(test::DecodeJpegReference(saved).bgr, test::DecodeJpegReference(original).bgr);
  // The scan data is copied byte for byte.
  const size_t scan = original.find("\xFF\xDA");
  EXPECT_EQ(saved.substr(saved.find("\xFF\xDA")), original.substr(scan));
  // Only the picture remains in the directory, so no copy made while saving is left behind.
  EXPECT_EQ(FilesIn(dir_.path()), (std::vector<std::string>{"p.jpg"}));
}

TEST_F(JpegComments, NameValueBlockRoundTrip) {
  const std::string path = Put("n.jpg", Jpeg({"plain note"}));
  ASSERT_EQ(comments_.Load(path), 1);
  TNameValueList list;
  // GetNameValues sets `created` to 1 when no block existed and it made a new one.
  int created = -1;
  comments_.GetNameValues(list, created);
  EXPECT_EQ(created, 1);
  comments_.SetNameValue(list, "Subject", "old subject");
  comments_.SetNameValue(list, "From", "me@example.org");
  comments_.SetNameValueInt(list, "Number", 42);
  // Names match without regard to case: the first spelling is kept and only the value changes.
  comments_.SetNameValue(list, "subject", "new subject");  // same name, other case
  comments_.SetNameValue(list, "Empty", "");
  ASSERT_EQ(comments_.StoreNameValues(list), 1);
  // The block is stored as text: an id line first, then one "name: value" line per pair, each
  // ending in CR LF, in the order the pairs were first set.
  EXPECT_EQ(list.block->text,
            "comment-id: kv-namevalue\r\nSubject: new subject\r\nFrom: me@example.org\r\n"
            "Number: 42\r\nEmpty: \r\n");
  ASSERT_EQ(comments_.Save(path), 1);

  TJpegComments again;
  ASSERT_EQ(again.Load(path), 1);
  // The plain comment and the block, as two separate comments.
  EXPECT_EQ(Texts(again).size(), 2u);
  TNameValueList read;
  again.GetNameValues(read, created);
  EXPECT_EQ(created, 0);
  std::vector<std::pair<std::string, std::string>> pairs;
  for (const TNameValue& p : read.pairs) pairs.emplace_back(p.name, p.value);
  EXPECT_EQ(pairs, (std::vector<std::pair<std::string, std::string>>{{"Subject", "new subject"},
                                                                     {"From", "me@example.org"},
                                                                     {"Number", "42"},
                                                                     {"Empty", ""}}));
  // The block is moved last on request, and the file keeps that order.
  again.MoveSegmentLast(read);
  EXPECT_EQ(again.Comments().back().text.substr(0, 24), "comment-id: kv-namevalue");
}

TEST_F(JpegComments, NameValueParsing) {
  struct Case {
    std::string text;
    std::vector<std::pair<std::string, std::string>> pairs;
  };
  const std::string longLine = "Long: " + std::string(1020, 'v') + "\r\n";
  const Case cases[] = {
      {"comment-id: kv-namevalue\r\nFrom: x\r\n", {{"From", "x"}}},
      {"COMMENT-ID: KV-NAMEVALUE\nA:1\nB:2", {{"A", "1"}}},  // the last line has no LF
      {"comment-id: kv-namevalue\r\nno colon here\r\n  Name :  value\r\n", {{"Name ", "value"}}},
      {"comment-id: kv-namevalue\r\nComment-Id: again\r\nX: a:b\r\n", {{"X", "a:b"}}},
      {"comment-id: kv-namevalue\r\n" + longLine + "Short: s\r\n", {{"Short", "s"}}},
      {"comment-id: kv-namevalue\r\nA: 1\r\nA: 2\r\n", {{"A", "1"}, {"A", "2"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 60));
    TJpegComments jc;
    // The block need not be the first comment to be found.
    jc.AddComment("first, not the block");
    jc.AddComment(c.text);
    TNameValueList list;
    int created = -1;
    jc.GetNameValues(list, created);
    EXPECT_EQ(created, 0);
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const TNameValue& p : list.pairs) pairs.emplace_back(p.name, p.value);
    EXPECT_EQ(pairs, c.pairs);
  }
}

TEST_F(JpegComments, SegmentLengths) {
  const std::string base = Jpeg();
  auto withComment = [&](const std::string& segment) {
    std::string j = base;
    // Inserted right after SOI, ahead of every other segment.
    j.insert(2, segment);
    return j;
  };
  // Length 2: an empty comment, not kept.
  ASSERT_EQ(comments_.Load(Put("l2.jpg", withComment(std::string("\xFF\xFE\x00\x02", 4)))), 1);
  EXPECT_TRUE(comments_.Comments().empty());
  // A comment starting with a zero byte is not kept either.
  ASSERT_EQ(comments_.Load(Put("z.jpg", withComment(test::Segment(0xFE, std::string("\0x", 2))))),
            1);
  EXPECT_TRUE(comments_.Comments().empty());
  // Lengths 0 and 1 are shorter than the length field itself.
  for (const char* length : {"\x00\x00", "\x00\x01"}) {
    const std::string damaged = withComment(std::string("\xFF\xFE", 2) + std::string(length, 2));
    const std::string path = Put("bad.jpg", damaged);
    EXPECT_EQ(comments_.Load(path), 0);
    EXPECT_EQ(comments_.lastError(), "Erroneous JPEG marker length");
    comments_.AddComment("x");
    // After a failed load, Save refuses too and leaves the damaged file byte for byte as it was.
    EXPECT_EQ(comments_.Save(path), 0);
    EXPECT_EQ(dir_.Read("bad.jpg"), damaged);
  }
  // 30 bytes end inside the header segments.
  EXPECT_EQ(comments_.Load(Put("cut.jpg", base.substr(0, 30))), 0);
  EXPECT_EQ(comments_.lastError(), "Premature EOF in JPEG file");
  EXPECT_EQ(comments_.Load(Put("txt.jpg", "just text")), 0);
  EXPECT_EQ(comments_.lastError(), "Not a jpeg file");
  EXPECT_EQ(comments_.Load(dir_.File("missing.jpg")), 0);
  // A scan before any frame header cannot be rewritten.
  const std::string noFrame = std::string("\xFF\xD8", 2) + test::Segment(0xDA, "xx") + "data";
  // WriteFile reads the first path and writes the second; when it fails no output file is made, so
  // out.jpg is missing from the listing below.
  EXPECT_EQ(comments_.WriteFile(Put("nf.jpg", noFrame), dir_.File("out.jpg")), 0);
  EXPECT_EQ(comments_.lastError(), "SOS without prior SOFn");
  EXPECT_EQ(FilesIn(dir_.path()), (std::vector<std::string>{"bad.jpg", "cut.jpg", "l2.jpg",
                                                            "nf.jpg", "txt.jpg", "z.jpg"}));
}

TEST_F(JpegComments, LongestCommentFitsAndLongerIsRefused) {
  const std::string path = Put("long.jpg", Jpeg());
  ASSERT_EQ(comments_.Load(path), 1);
  // One character over kMaxCommentLength gives nullptr and adds nothing.
  EXPECT_EQ(comments_.AddComment(std::string(TJpegComments::kMaxCommentLength + 1, 'x')), nullptr);
  TJpegComment* node = comments_.AddComment(std::string(TJpegComments::kMaxCommentLength, 'y'));
  ASSERT_NE(node, nullptr);
  // Too long: SetCommentText returns 0 and the text keeps its earlier kMaxCommentLength
  // characters.
  EXPECT_EQ(comments_.SetCommentText(node, std::string(70000, 'z')), 0);
  EXPECT_EQ(node->text.size(), TJpegComments::kMaxCommentLength);
  TNameValueList list;
  int created = 0;
  comments_.GetNameValues(list, created);
  comments_.SetNameValue(list, "Huge", std::string(65533, 'h'));
  // With its id line and the name, the stored block would not fit in one comment, so
  // StoreNameValues returns 0.
  EXPECT_EQ(comments_.StoreNameValues(list), 0);
  comments_.SetNameValue(list, "Huge", "small");
  EXPECT_EQ(comments_.StoreNameValues(list), 1);
  ASSERT_EQ(comments_.Save(path), 1);
  const std::vector<std::string> saved = CommentsOf(dir_.Read("long.jpg"));
  // The longest plain comment and the name-value block, with no third comment from the refused
  // attempts.
  ASSERT_EQ(saved.size(), 2u);
  EXPECT_EQ(saved[0], std::string(TJpegComments::kMaxCommentLength, 'y'));
  TJpegComments again;
  ASSERT_EQ(again.Load(path), 1);
  EXPECT_EQ(Texts(again), saved);
}

TEST_F(JpegComments, CommentsAfterTheFrameHeaderAreMovedNotRepeated) {
  std::string jpeg = Jpeg({"early"});
  // A COM segment after SOF0, where TJpegComments does not put comments itself.
  jpeg.insert(test::AfterFrameHeader(jpeg), test::Segment(0xFE, "late"));
  const std::string path = Put("d.jpg", jpeg);
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(comments_.Load(path), 1);
    EXPECT_EQ(Texts(comments_), (std::vector<std::string>{"early", "late"}));
    // Save returns 1 only with a change, and the empty comment is written but dropped on the next
    // load, so each round reads the same two comments.
    comments_.AddComment("");  // force a change; an empty comment is dropped on reading
    ASSERT_EQ(comments_.Save(path), 1);
  }
  const std::string saved = dir_.Read("d.jpg");
  EXPECT_EQ(CommentsOf(saved), (std::vector<std::string>{"early", "late", ""}));
  const auto segments = Segments(saved);
  size_t sof = 0;
  while (segments[sof].first != 0xC0) ++sof;
  // The late comment was moved before SOF0, and once read back it was not written a second time.
  for (size_t i = sof; i < segments.size(); ++i) EXPECT_NE(segments[i].first, 0xFE);
  EXPECT_EQ(test::DecodeJpegReference(saved).bgr, test::DecodeJpegReference(jpeg).bgr);
}

TEST_F(JpegComments, FailedSaveLeavesTheFileAsItWas) {
  // A big picture, so the copy cannot fit the file-size limit set below.
  JpegOptions o;
  o.width = 600;
  o.height = 400;
  o.comments = {"keep me"};
  const std::string original = test::MakeJpeg(o);
  const std::string path = Put("f.jpg", original);
  // The mode is set so the second half can check that a save keeps it.
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The disk is "full" for this process: writes past the limit fail with EFBIG.
    ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = {static_cast<rlim_t>(original.size() / 2),
                           static_cast<rlim_t>(original.size() / 2)};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    TJpegComments c;
    // The failed save must return 0, set an error message and still count the edit as unsaved.
    int ok = c.Load(path) == 1 && c.AddComment("new") != nullptr && c.Save(path) == 0 &&
             !c.lastError().empty() && c.changed();
    ::_exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The failed save left the original bytes and no other file.
  EXPECT_EQ(dir_.Read("f.jpg"), original);
  EXPECT_EQ(FilesIn(dir_.path()), (std::vector<std::string>{"f.jpg"}));

  // Without the limit the save works and keeps the file's mode.
  ASSERT_EQ(comments_.Load(path), 1);
  comments_.AddComment("new");
  ASSERT_EQ(comments_.Save(path), 1);
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(CommentsOf(dir_.Read("f.jpg")), (std::vector<std::string>{"keep me", "new"}));
}

TEST_F(JpegComments, ACommentNeverListedStaysWhereItStood) {
  // A comment whose first byte is zero is never listed, but the file keeps it.
  const std::string hidden(std::string("\0hidden data", 12));
  std::string jpeg = Jpeg({"shown"});
  jpeg.insert(2, test::Segment(0xFE, hidden));
  // A second unlisted comment, this one after the frame header.
  jpeg.insert(test::AfterFrameHeader(jpeg), test::Segment(0xFE, std::string("\0late", 5)));
  const std::string path = Put("h.jpg", jpeg);
  for (int save = 0; save < 2; ++save) {
    ASSERT_EQ(comments_.Load(path), 1);
    std::vector<std::string> listed{"shown"};
    // In the second round the comment added by the first save is read back.
    if (save == 1) listed.push_back("added 0");
    EXPECT_EQ(Texts(comments_), listed);
    comments_.AddComment("added " + std::to_string(save));
    ASSERT_EQ(comments_.Save(path), 1);
  }
  const std::string saved = dir_.Read("h.jpg");
  // The unlisted ones kept their places, before the first segment and after the frame header.
  const auto segments = Segments(saved);
  ASSERT_GE(segments.size(), 2u);
  // The hidden comment is still the first segment, ahead of APP0.
  EXPECT_EQ(segments[0], std::make_pair(0xFE, hidden));
  EXPECT_EQ(CommentsOf(saved),
            (std::vector<std::string>{hidden, "shown", "added 0", "added 1", std::string("\0late", 5)}));
  EXPECT_EQ(test::DecodeJpegReference(saved).bgr, test::DecodeJpegReference(jpeg).bgr);
}

TEST_F(JpegComments, SavingThroughASymbolicLinkRewritesItsTarget) {
  ::mkdir(dir_.File("real").c_str(), 0755);
  const std::string target = Put("real/p.jpg", Jpeg({"old"}));
  ASSERT_EQ(::chmod(target.c_str(), 0604), 0);
  struct Case {
    const char* link;
    std::string to;
  } cases[] = {{"relative.jpg", "real/p.jpg"}, {"absolute.jpg", target}, {"chain.jpg", "relative.jpg"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.link);
    ASSERT_EQ(::symlink(c.to.c_str(), dir_.File(c.link).c_str()), 0);
    ASSERT_EQ(comments_.Load(dir_.File(c.link)), 1);
    comments_.AddComment(c.link);
    ASSERT_EQ(comments_.Save(dir_.File(c.link)), 1) << comments_.lastError();
    struct stat st;
    ASSERT_EQ(::lstat(dir_.File(c.link).c_str(), &st), 0);
    // The link is still a link, so the save wrote through it instead of replacing it with a plain
    // file.
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    // The target keeps mode 0604.
    EXPECT_EQ(st.st_mode & 07777, 0604u);
    EXPECT_EQ(CommentsOf(dir_.Read("real/p.jpg")).back(), c.link);
  }
  EXPECT_EQ(CommentsOf(dir_.Read("real/p.jpg")),
            (std::vector<std::string>{"old", "relative.jpg", "absolute.jpg", "chain.jpg"}));
  EXPECT_EQ(FilesIn(dir_.File("real")), (std::vector<std::string>{"p.jpg"}));
  // No copies are left next to the links or next to the target.
  EXPECT_EQ(FilesIn(dir_.path()), (std::vector<std::string>{"absolute.jpg", "chain.jpg", "real", "relative.jpg"}));
}

TEST_F(JpegComments, LoadIfChanged) {
  const std::string lower = Put("a.jpg", Jpeg({"one"}));
  const std::string upper = Put("A.jpg", Jpeg({"two"}));
  ASSERT_EQ(comments_.Load(lower), 1);
  dir_.Write("a.jpg", Jpeg({"changed on disk"}));
  // The same path while nothing is edited: returns 1 without reading the file again.
  EXPECT_EQ(comments_.LoadIfChanged(lower), 1);
  EXPECT_EQ(Texts(comments_), (std::vector<std::string>{"one"}));  // not read again
  // Names differ by case on Linux: another file.
  EXPECT_EQ(comments_.LoadIfChanged(upper), 1);
  EXPECT_EQ(Texts(comments_), (std::vector<std::string>{"two"}));
  comments_.AddComment("edit");
  // With unsaved edits the same path is read again, dropping the edits.
  EXPECT_EQ(comments_.LoadIfChanged(upper), 1);
  EXPECT_EQ(Texts(comments_), (std::vector<std::string>{"two"}));  // edits dropped, file read
}

TEST_F(JpegComments, ALoadThatCannotOpenSaysWhy) {
  const std::string damaged = Put("d.jpg", "GIF89a");
  ::mkdir(dir_.File("folder.jpg").c_str(), 0755);
  const std::pair<std::string, std::string> cases[] = {
      {dir_.File("missing.jpg"), std::strerror(ENOENT)},
      {dir_.File("folder.jpg"), std::strerror(EISDIR)},
      {damaged, "Not a jpeg file"},
  };
  for (const auto& [path, why] : cases) {
    EXPECT_EQ(comments_.Load(path), 0) << path;
    EXPECT_EQ(comments_.lastError(), why) << path;
  }
}

TEST_F(JpegComments, EditingTheList) {
  TJpegComment* a = comments_.AddComment("a");
  TJpegComment* b = comments_.AddComment("b");
  comments_.AddComment("c");
  comments_.MoveCommentToEnd(a);
  EXPECT_EQ(Texts(comments_), (std::vector<std::string>{"b", "c", "a"}));
  comments_.DeleteComment(b);
  EXPECT_EQ(Texts(comments_), (std::vector<std::string>{"c", "a"}));
  TJpegComment stranger;
  // A comment not in the list: moving or deleting it changes nothing.
  comments_.MoveCommentToEnd(&stranger);
  comments_.DeleteComment(&stranger);
  EXPECT_EQ(Texts(comments_), (std::vector<std::string>{"c", "a"}));
  // Clear empties the list and leaves nothing marked as changed.
  comments_.Clear();
  EXPECT_TRUE(comments_.Comments().empty());
  EXPECT_FALSE(comments_.changed());
}

}  // namespace
}  // namespace harlowen
