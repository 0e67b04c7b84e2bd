/*
 * Feeds bytes into LineBuffer through a UNIX socketpair, a pipe or a fill hook, and checks how
 * ReadLine cuts them into lines. CRs are dropped, a last line without LF is discarded, and a line
 * longer than kMaxLine comes out in pieces, with every piece after the first marked as a
 * continuation. A timeout mark stays until Reset, and end of input is told apart from a timeout.
 */
#include "articles/line_buffer.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

namespace harlowen {
namespace {

struct Piece {
  std::string text;
  bool continuation;
};

// Writes `bytes` into one end of a socketpair (closing it afterwards) and reads every line
// from the other end through a LineBuffer.
std::vector<Piece> ReadAll(const std::string& bytes, size_t chunk = 0) {
  int sv[2];
  EXPECT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, sv));
  std::thread writer([&] {
    // A chunk of 0 sends everything in one call. Any other value sends chunks of that size, which
    // splits lines across reads.
    size_t step = chunk ? chunk : bytes.size();
    for (size_t off = 0; off < bytes.size(); off += step) {
      size_t n = std::min(step, bytes.size() - off);
      // MSG_NOSIGNAL turns a write to a closed reader into an error instead of raising SIGPIPE.
      EXPECT_EQ(static_cast<ssize_t>(n), send(sv[0], bytes.data() + off, n, MSG_NOSIGNAL));
    }
    // Closing the writing end is what gives the reader its end of input.
    close(sv[0]);
  });
  LineBuffer lb;
  // The timeout is in seconds, as the one-second case below shows.
  lb.SetSourceSocket(sv[1], 5);
  std::vector<Piece> lines;
  while (lb.ReadLine()) {
    // The C-string form must match Line() in length, so it holds no NUL before the line's end.
    EXPECT_EQ(lb.Line().size(), std::string(lb.LineCStr()).size());
    lines.push_back({std::string(lb.Line()), lb.LineIsContinuation()});
  }
  writer.join();
  close(sv[1]);
  EXPECT_FALSE(lb.TimedOut());
  // BytesRead counts every byte received, including CRs and a dropped partial last line.
  EXPECT_EQ(lb.BytesRead(), bytes.size());
  return lines;
}

std::vector<std::string> Texts(const std::vector<Piece>& pieces) {
  std::vector<std::string> out;
  for (const auto& p : pieces) out.push_back(p.text);
  return out;
}

TEST(LineBuffer, SplitsLines) {
  struct Case {
    std::string input;
    std::vector<std::string> lines;
  } cases[] = {
      {"abc\r\n", {"abc"}},
      {"a\rb\n", {"ab"}},
      {"one\ntwo\r\n\nthree", {"one", "two", ""}},  // Partial last line is dropped.
      {"\n", {""}},
      {"", {}},
      {".\r\n..\r\n", {".", ".."}},
  };
  for (const auto& c : cases) {
    // A lone CR inside a line is dropped too, so "a", CR, "b", LF reads as "ab".
    EXPECT_EQ(Texts(ReadAll(c.input)), c.lines) << c.input;
    // Sending one byte at a time must give the same lines as a single send.
    EXPECT_EQ(Texts(ReadAll(c.input, 1)), c.lines) << "byte by byte: " << c.input;
  }
}

TEST(LineBuffer, LongLinesArriveInMarkedPieces) {
  const size_t max = LineBuffer::kMaxLine;
  // Exactly the limit, and one under it with CRLF: one line each (a CR does not count).
  for (size_t chunk : {size_t{0}, size_t{1000}, size_t{7}}) {
    // The CR does not count toward kMaxLine, so max-1 bytes followed by CRLF is still one line.
    auto lines = ReadAll(std::string(max, 'a') + "\n" + std::string(max - 1, 'b') + "\r\n", chunk);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text, std::string(max, 'a'));
    EXPECT_EQ(lines[1].text, std::string(max - 1, 'b'));
    EXPECT_FALSE(lines[0].continuation || lines[1].continuation);
  }
  // One over: a full piece, then the rest marked as a continuation.
  auto lines = ReadAll(std::string(max, 'x') + ".\r\nnext\r\n", 4096);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].text, std::string(max, 'x'));
  EXPECT_FALSE(lines[0].continuation);
  EXPECT_EQ(lines[1].text, ".");  // Must not be taken for the end of a reply.
  EXPECT_TRUE(lines[1].continuation);
  EXPECT_EQ(lines[2].text, "next");
  EXPECT_FALSE(lines[2].continuation);
  // Three pieces.
  lines = ReadAll(std::string(2 * max + 5, 'y') + "\n");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[2].text, std::string(5, 'y'));
  EXPECT_TRUE(lines[1].continuation && lines[2].continuation);
}

TEST(LineBuffer, TimeoutStaysUntilReset) {
  int sv[2];
  ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, sv));
  LineBuffer lb;
  lb.SetSourceSocket(sv[1], 1);
  ASSERT_EQ(4, send(sv[0], "ok\r\n", 4, MSG_NOSIGNAL));
  ASSERT_TRUE(lb.ReadLine());
  EXPECT_EQ(lb.Line(), "ok");
  EXPECT_FALSE(lb.ReadLine());  // Nothing more comes within a second.
  EXPECT_TRUE(lb.TimedOut());
  ASSERT_EQ(6, send(sv[0], "late\r\n", 6, MSG_NOSIGNAL));
  EXPECT_FALSE(lb.ReadLine());  // Still failed: the mark stays.
  // Reset clears the timeout mark, and the late line still waiting in the socket is read.
  lb.Reset();
  ASSERT_TRUE(lb.ReadLine());
  EXPECT_EQ(lb.Line(), "late");
  close(sv[0]);
  close(sv[1]);
}

TEST(LineBuffer, FillHookAndFdSources) {
  std::string data = "hook line\r\nsecond\r\n";
  size_t given = 0;
  LineBuffer lb;
  lb.SetFillHook([&](char* buf, size_t cap) -> ssize_t {
    if (given == data.size()) return 0;
    // Each fill gives at most 3 bytes, so every line spans several calls. Returning 0 ends the
    // input.
    size_t n = std::min<size_t>({cap, 3, data.size() - given});
    std::copy_n(data.data() + given, n, buf);
    given += n;
    return static_cast<ssize_t>(n);
  });
  ASSERT_TRUE(lb.ReadLine());
  EXPECT_EQ(lb.Line(), "hook line");
  ASSERT_TRUE(lb.ReadLine());
  EXPECT_EQ(lb.Line(), "second");
  EXPECT_FALSE(lb.ReadLine());
  // A hook returning 0 counts as end of input, not as a timeout.
  EXPECT_TRUE(lb.Ended());
  EXPECT_FALSE(lb.TimedOut());

  int p[2];
  ASSERT_EQ(0, pipe(p));
  ASSERT_EQ(7, write(p[1], "fd\nend\n", 7));
  close(p[1]);
  LineBuffer fromFd;
  // A pipe read through SetSourceFd, with LF-only endings.
  fromFd.SetSourceFd(p[0]);
  ASSERT_TRUE(fromFd.ReadLine());
  EXPECT_EQ(fromFd.Line(), "fd");
  ASSERT_TRUE(fromFd.ReadLine());
  EXPECT_EQ(fromFd.Line(), "end");
  EXPECT_FALSE(fromFd.ReadLine());
  close(p[0]);
}

}  // namespace
}  // namespace harlowen
