/*
 * Tests TrimmedListLog writing into a QListWidget. Each byte line is decoded as UTF-8 when valid
 * and as Latin-1 otherwise. Once the list passes 500 lines, the 24 oldest are dropped. The view
 * follows new lines unless the reader has scrolled away from the bottom.
 */
#include "ui/trimmed_list.h"

#include <QListWidget>
#include <QScrollBar>

#include <string>

#include "qtsupport/qt_test_support.h"

namespace harlowen {
namespace {

TEST(TrimmedList, AWorkersLogShowsItsBytesAndDropsThe24OldestPast500) {
  QListWidget list;
  TrimmedListLog log(&list);
  log.AddLine("Recv: caf\xC3\xA9");  // UTF-8
  log.AddLine("Recv: caf\xE9");      // Latin-1
  EXPECT_EQ(list.item(0)->text(), QString::fromUtf8("Recv: caf\u00e9"));
  EXPECT_EQ(list.item(1)->text(), list.item(0)->text());
  for (int i = 2; i < 500; ++i) log.AddLine("line " + std::to_string(i));
  EXPECT_EQ(list.count(), 500);
  log.AddLine("line 500");
  ASSERT_EQ(list.count(), 477);
  EXPECT_EQ(list.item(0)->text(), "line 24");
  for (int i = 501; i < 525; ++i) log.AddLine("line " + std::to_string(i));
  EXPECT_EQ(list.count(), 477);  // reached 501 again and was trimmed again
  EXPECT_EQ(list.item(0)->text(), "line 48");
}

// The last lines stay in view as they come, trimmed or not, unless the reader scrolled back.
TEST(TrimmedList, FollowsItsLastLinesUnlessScrolledBack) {
  QListWidget list;
  list.resize(200, 100);
  list.show();
  TrimmedListLog log(&list);
  // The last line counts as shown only when its whole rectangle lies inside the viewport.
  auto lastShown = [&] { return list.viewport()->rect().contains(list.visualItemRect(list.item(list.count() - 1))); };
  for (int i = 0; i < 520; ++i) {
    log.AddLine("line " + std::to_string(i));
    if (i == 30 || i == 519) {
      EXPECT_TRUE(lastShown()) << i;
    }
  }
  // Scroll value 10 is far from the bottom of 520 lines, so adding a line must keep that position.
  list.verticalScrollBar()->setValue(10);
  log.AddLine("one more");
  EXPECT_EQ(list.verticalScrollBar()->value(), 10);
  EXPECT_FALSE(lastShown());
  // Back at the bottom, following resumes with the next line.
  list.scrollToBottom();
  log.AddLine("and another");
  EXPECT_TRUE(lastShown());
}

}  // namespace
}  // namespace harlowen
