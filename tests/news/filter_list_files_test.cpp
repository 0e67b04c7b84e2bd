/*
 * Tests how filter lists read and write plain text. ParseImportedList splits text into one entry
 * per line, and FilterImportFile reads a file line by line into a list, returning how many entries
 * it added, or -1 with an error text. FilterImportText adds entries from text, and
 * FilterExportText writes a list one entry per line in its current order. Filter lists are
 * process-wide, so each test resets the filter engine before and after.
 */
#include "news/filter_list_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "articles/filter.h"
#include "support/filter_state.h"
#include "support/peak_memory.h"
#include "support/temp_dir.h"

namespace harlowen {
namespace {

using Entries = std::vector<std::string>;

TEST(FilterListFiles, ImportedLinesBecomeOneEntryEach) {
  // 1023 bytes is the longest line kept whole.
  const std::string longLine = std::string(1023, 'x');
  // 1022 bytes plus a two-byte character: cutting at 1023 would split it, so the whole character
  // is dropped.
  const std::string utf8Long = std::string(1022, 'u') + "\xC3\xA9";  // é would end at byte 1024
  const struct {
    const char* name;
    std::string file;
    Entries want;
  } cases[] = {
      {"empty file", "", {}},
      {"plain lines", "cat\ndog\n", {"cat", "dog"}},
      {"last line without a line end", "cat\ndog", {"cat", "dog"}},
      {"blank lines skipped", "\n  \n\t\ncat\n \r\n\n", {"cat"}},
      {"leading and inner blanks kept", "  big cats \n", {"  big cats "}},
      {"CR before LF removed", "cat\r\ndog\r\n", {"cat", "dog"}},
      {"lone CR inside kept", "a\rb\n", {"a\rb"}},
      {"over-long line cut, rest skipped", longLine + "REST\nnext\n", {longLine, "next"}},
      {"exactly the limit with CRLF", longLine + "\r\n", {longLine}},
      {"cut before a split character", utf8Long + "\n", {std::string(1022, 'u')}},
      {"NUL ends the line", std::string("ab\0cd\nef\n", 9), {"ab", "ef"}},
      {"NUL first leaves a blank line", std::string("\0cd\n", 4), {}},
      {"Latin-1 bytes kept", "caf\xE9\n", {"caf\xE9"}},
  };
  test::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ParseImportedList(c.file), c.want);
    // Read from a file by lines, the same entries.
    test::ResetFilterEngine();
    dir.Write("list.txt", c.file);
    // The file import must add exactly the entries the text parser gives for the same bytes.
    EXPECT_EQ(FilterImportFile(FilterBlackFileList(), dir.File("list.txt")), static_cast<int64_t>(c.want.size()));
    Entries sorted = c.want;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(FilterSortedEntries(FilterBlackFileList()), sorted);
  }
  test::ResetFilterEngine();
}

// A file is read by lines: a line far past any entry is passed over without being held, and a
// file that cannot be read adds nothing.
TEST(FilterListFiles, ImportedFilesAreReadByLines) {
  test::ResetFilterEngine();
  test::TempDir dir;
  // A 256 MiB line sits between "cat" and "dog"; both short lines still load.
  test::WriteFileWithLongLine(dir.File("long.txt"), "cat\n", uint64_t{256} << 20, "\ndog\n");
  int64_t added = 0;
  const int64_t growth =
      test::PeakMemoryGrowth([&] { added = FilterImportFile(FilterBlackFileList(), dir.File("long.txt")); });
  EXPECT_EQ(added, 2);
  EXPECT_EQ(FilterSortedEntries(FilterBlackFileList()), (Entries{"cat", "dog"}));
  // The memory bound is checked only when a growth figure is available, that is, when it is not
  // negative.
  if (growth >= 0) {
    // Growth below 128 MiB shows the 256 MiB line was never held whole.
    EXPECT_LT(growth, int64_t{128} << 20);
  }
  const struct {
    std::string path;
    const char* error;
  } unreadable[] = {
      {dir.File("missing.txt"), "No such file or directory"},
      {dir.path(), "Is a directory"},
      {"/proc/self/mem", "Input/output error"},
  };
  for (const auto& u : unreadable) {
    SCOPED_TRACE(u.path);
    std::string error;
    // Each unreadable path returns -1, sets the system error text and adds nothing to the list.
    EXPECT_EQ(FilterImportFile(FilterWhiteFileList(), u.path, &error), -1);
    EXPECT_EQ(error, u.error);
    EXPECT_TRUE(FilterSortedEntries(FilterWhiteFileList()).empty());
  }
  test::ResetFilterEngine();
}

TEST(FilterListFiles, ImportAddsAndExportWritesTheListInItsOrder) {
  test::ResetFilterEngine();
  TReStringManager* list = FilterBlackFileList();
  // Three non-blank lines are counted, but the repeated "b*.jpg" is stored once, so the list holds
  // two entries; leading blanks stay and the CR is removed.
  EXPECT_EQ(FilterImportText(list, "b*.jpg\n\n  a?.gif\r\nb*.jpg\n"), 3u);
  EXPECT_EQ(list->Count(), 2);
  std::string want;
  // The expected text comes from walking the list's own nodes, so export must follow that order.
  for (StringNodeHeader* e = list->GetFirst(); e != nullptr; e = e->next) want += std::string(e->text) + "\n";
  EXPECT_EQ(FilterExportText(list), want);
  EXPECT_EQ(FilterSortedEntries(list), (Entries{"  a?.gif", "b*.jpg"}));
  // Sorting made that the list's own order too.
  EXPECT_EQ(FilterExportText(list), "  a?.gif\nb*.jpg\n");
  // A list with no entries exports as an empty string.
  EXPECT_EQ(FilterExportText(FilterWhiteList()), "");
  test::ResetFilterEngine();
}

}  // namespace
}  // namespace harlowen
