/*
 * Tests BoundedLineReader, which reads lines from a file descriptor, starting at a given offset,
 * and does not hold any line longer than a bound. Each Next call gives kLine with Line and
 * LineStart, kTooLong with only LineStart, or kError with Error. Any other result ends the run.
 * ReadAll turns a whole run into strings so tables can compare complete results. The cases cover
 * CR bytes, the exact bound, offsets, lines that span several reads, memory use with a 256 MiB
 * line, and a failed read.
 */
#include "platform/line_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <string>
#include <vector>

#include "support/peak_memory.h"
#include "support/temp_dir.h"

namespace harlowen {
namespace {

// What a reader hands out, one entry per call: "text@start" for a line, "LONG@start" for a line
// past the bound, "ERROR" for a failed read; the end is not listed.
std::vector<std::string> ReadAll(int fd, size_t maxLine, off_t offset = 0) {
  BoundedLineReader reader(fd, maxLine, offset);
  std::vector<std::string> got;
  for (;;) {
    BoundedLineReader::Result result = reader.Next();
    // LineStart is read after each Next and gives the file offset of that line's first byte, for
    // long lines too.
    const std::string at = "@" + std::to_string(reader.LineStart());
    if (result == BoundedLineReader::Result::kLine) {
      got.push_back(std::string(reader.Line()) + at);
    } else if (result == BoundedLineReader::Result::kTooLong) {
      got.push_back("LONG" + at);
    } else {
      // The loop ends on any result other than a line or a long line; only kError leaves a mark in
      // the list.
      if (result == BoundedLineReader::Result::kError) got.push_back("ERROR");
      return got;
    }
  }
}

std::vector<std::string> ReadText(const std::string& text, size_t maxLine, off_t offset = 0) {
  test::TempDir dir;
  dir.Write("lines", text);
  // The descriptor is closed before the temporary folder goes out of scope.
  const int fd = ::open(dir.File("lines").c_str(), O_RDONLY | O_CLOEXEC);
  EXPECT_GE(fd, 0);
  std::vector<std::string> got = ReadAll(fd, maxLine, offset);
  ::close(fd);
  return got;
}

TEST(BoundedLineReader, LinesUpToTheBoundAndNoLongerOnes) {
  struct Case {
    const char* name;
    std::string text;
    size_t maxLine;
    off_t offset;
    std::vector<std::string> want;
  };
  const std::vector<Case> cases = {
      {"empty file", "", 4, 0, {}},
      {"last line without LF", "ab\ncd", 4, 0, {"ab@0", "cd@3"}},
      {"CR LF and blank lines", "ab\r\n\r\n\ncd\r\n", 4, 0, {"ab\r@0", "\r@4", "@6", "cd\r@7"}},
      {"exactly the bound", "abcd\nx\n", 4, 0, {"abcd@0", "x@5"}},
      {"one past the bound", "abcde\nx\n", 4, 0, {"LONG@0", "x@6"}},
      {"a CR counts", "abcd\r\nx\n", 4, 0, {"LONG@0", "x@6"}},
      {"long lines in a row", "abcdef\nghijkl\nmn\n", 4, 0, {"LONG@0", "LONG@7", "mn@14"}},
      {"long last line without LF", "ab\nabcdefgh", 4, 0, {"ab@0", "LONG@3"}},
      {"bound line at the end", "abcd", 4, 0, {"abcd@0"}},
      {"from an offset", "ab\ncd\nef", 4, 4, {"d@4", "ef@6"}},
      {"bound of none", "\na\n\n", 0, 0, {"@0", "LONG@1", "@3"}},
  };
  for (const Case& c : cases) EXPECT_EQ(ReadText(c.text, c.maxLine, c.offset), c.want) << c.name;
}

// Lines of every length around the reads' and the bound's sizes, against a plain split.
TEST(BoundedLineReader, LongLinesAcrossReadsMatchASplit) {
  constexpr size_t kBound = 600 << 10;
  // A fixed seed makes the random lengths the same on every run, so a failure can be repeated.
  std::mt19937 random(7);
  std::vector<size_t> lengths = {0, 1, 255 << 10, 256 << 10, 257 << 10, 512 << 10, kBound - 1, kBound, kBound + 1,
                                 kBound + 2, 3 << 20, 10};
  for (int i = 0; i < 40; ++i) lengths.push_back(random() % (kBound + 4096));
  std::string text;
  std::vector<std::string> want;
  for (size_t k = 0; k < lengths.size(); ++k) {
    const off_t start = static_cast<off_t>(text.size());
    std::string line(lengths[k], static_cast<char>('a' + k % 26));
    text += line + "\n";
    // A line counts as too long only past kBound; a line of exactly kBound bytes is returned
    // whole.
    want.push_back(line.size() > kBound ? "LONG@" + std::to_string(start) : line + "@" + std::to_string(start));
  }
  std::vector<std::string> got = ReadText(text, kBound);
  ASSERT_EQ(got.size(), want.size());
  for (size_t k = 0; k < want.size(); ++k) {
    // Compared by length and start: the texts are long.
    EXPECT_EQ(got[k].size(), want[k].size()) << k;
    EXPECT_EQ(got[k].substr(got[k].rfind('@')), want[k].substr(want[k].rfind('@'))) << k;
    // EXPECT_TRUE rather than EXPECT_EQ, so a mismatch does not print lines hundreds of KiB long.
    EXPECT_TRUE(got[k] == want[k]) << k;
  }
}

TEST(BoundedLineReader, AnOverLongLineIsNeverHeld) {
  test::TempDir dir;
  // A 256 MiB line against a 1 MiB bound. The final line starts at 6 + kLong + 1, after "first\n"
  // and the long line's LF.
  constexpr uint64_t kLong = uint64_t{256} << 20;
  test::WriteFileWithLongLine(dir.File("lines"), "first\n", kLong, "last\n");
  const int fd = ::open(dir.File("lines").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  std::vector<std::string> got;
  const int64_t growth = test::PeakMemoryGrowth([&] { got = ReadAll(fd, 1 << 20); });
  ::close(fd);
  EXPECT_EQ(got, (std::vector<std::string>{"first@0", "LONG@6", "last@" + std::to_string(6 + kLong + 1)}));
  // A negative growth means the peak memory is unavailable here, so the memory check is skipped
  // but the lines are still checked.
  if (growth < 0) GTEST_SKIP() << "the peak memory cannot be read here";
  // Growth under 32 MiB, far below the 256 MiB line, shows the long line was skipped rather than
  // buffered.
  EXPECT_LT(growth, int64_t{32} << 20);
}

TEST(BoundedLineReader, AFailedReadIsAnError) {
  test::TempDir dir;
  // A directory opens as a descriptor, but reading it fails with EISDIR, which gives a dependable
  // failed read.
  const int fd = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  BoundedLineReader reader(fd, 100);
  EXPECT_EQ(reader.Next(), BoundedLineReader::Result::kError);
  EXPECT_EQ(reader.Error(), EISDIR);
  ::close(fd);
}

}  // namespace
}  // namespace harlowen
