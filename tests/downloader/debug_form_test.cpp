/*
 * Checks that the debug window's checkbox switch decides which worker numbers accept log lines.
 * With it on, workers 0 to 4 fill their own list pages, kGroupListWorker goes only to an attached
 * group-list sink, and every other number is dropped. The switch is stored when the window is
 * destroyed and read back by the next one. Lists are trimmed once they pass 500 lines, and the two
 * copy buttons take either the whole active page or its selection.
 */
#include "downloader/debug_form.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include <memory>
#include <string>

#include "articles/config.h"
#include "news/window_controls.h"
#include "platform/settings_store.h"
#include "qtsupport/qt_test_support.h"

namespace harlowen {
namespace {

class DebugFormTest : public test::WindowTest {
 protected:
  template <typename T>
  T* Get(TFormDebug& form, const char* name) {
    return test::Child<T>(form, name);
  }
  // Reads the stored switch straight from the profile, giving -1 when it was never written.
  static int64_t StoredSwitch() {
    ProfileKey key;
    ProfileOpen(nullptr, RegKeyName(), key, true);
    const int64_t value = ProfileReadInt(key, "enabledebug", -1);
    ProfileClose(key);
    return value;
  }
};

TEST_F(DebugFormTest, TheSwitchGovernsWorkersZeroToFourAndPersists) {
  RecordingLineList groupList;
  {
    TFormDebug form;
    EXPECT_EQ(form.windowTitle(), "Debug");
    EXPECT_EQ(Get<QTabWidget>(form, "PageControl1")->currentIndex(), 0);
    EXPECT_FALSE(form.Enabled(0));
    EXPECT_FALSE(form.Enabled(kGroupListWorker));  // no group-list sink yet
    for (int w = 0; w < 5; ++w) form.AddLine(w, "Send: quiet");
    for (int w = 0; w < 5; ++w) EXPECT_EQ(form.List(w)->count(), 0);

    // The sink is attached before the switch goes on, so that kGroupListWorker can count as
    // enabled.
    form.SetGroupListLog(&groupList);
    QTest::mouseClick(Get<QCheckBox>(form, "CheckBoxEnableDebug"), Qt::LeftButton);
    for (int w : {0, 1, 4, kGroupListWorker}) EXPECT_TRUE(form.Enabled(w)) << w;
    for (int w : {-1, 5, 99, 101}) EXPECT_FALSE(form.Enabled(w)) << w;
    // Workers 5 and 7 are dropped, and the expected "Recv: 100" in the sink shows that
    // kGroupListWorker is 100.
    for (int w : {0, 3, 5, 7, kGroupListWorker}) form.AddLine(w, "Recv: " + std::to_string(w));
    EXPECT_EQ(form.List(0)->item(0)->text(), "Recv: 0");
    EXPECT_EQ(form.List(3)->item(0)->text(), "Recv: 3");
    EXPECT_EQ(form.List(1)->count() + form.List(2)->count() + form.List(4)->count(), 0);
    EXPECT_EQ(groupList.Lines(), std::vector<std::string>{"Recv: 100"});
  }
  // Leaving the block destroyed the form, which stored the switch as 1.
  EXPECT_EQ(StoredSwitch(), 1);
  TFormDebug again;
  EXPECT_TRUE(Get<QCheckBox>(again, "CheckBoxEnableDebug")->isChecked());
  EXPECT_TRUE(again.Enabled(2));
  // Unchecking in code, without a click, still turns logging off.
  Get<QCheckBox>(again, "CheckBoxEnableDebug")->setChecked(false);
  EXPECT_FALSE(again.Enabled(2));
}

TEST_F(DebugFormTest, AListPast500LinesLosesIts24Oldest) {
  TFormDebug form;
  Get<QCheckBox>(form, "CheckBoxEnableDebug")->setChecked(true);
  for (int i = 0; i < 500; ++i) form.AddLine(2, "line " + std::to_string(i));
  EXPECT_EQ(form.List(2)->count(), 500);
  form.AddLine(2, "line 500");
  ASSERT_EQ(form.List(2)->count(), 477);
  EXPECT_EQ(form.List(2)->item(0)->text(), "line 24");
  EXPECT_EQ(form.List(2)->item(476)->text(), "line 500");
}

TEST_F(DebugFormTest, CopyButtonsTakeTheActivePageWithCrLf) {
  TFormDebug form;
  Get<QCheckBox>(form, "CheckBoxEnableDebug")->setChecked(true);
  form.AddLine(0, "header thread");
  for (const char* line : {"Send: group a.b", "Recv: 211 3 1 3 a.b", "Recv: caf\xE9"}) form.AddLine(1, line);
  Get<QTabWidget>(form, "PageControl1")->setCurrentIndex(1);
  QClipboard* clipboard = QApplication::clipboard();

  QTest::mouseClick(Get<QPushButton>(form, "Button1"), Qt::LeftButton);
  // Every copied line ends in CR LF, the last one included, and the byte 0xE9 comes out as é.
  EXPECT_EQ(clipboard->text(), QString::fromUtf8("Send: group a.b\r\nRecv: 211 3 1 3 a.b\r\nRecv: caf\u00e9\r\n"));

  QTest::mouseClick(Get<QPushButton>(form, "Button2"), Qt::LeftButton);
  // Button2 copies only the selected lines, so with none selected the clipboard ends up empty.
  EXPECT_EQ(clipboard->text(), "");

  form.List(1)->item(1)->setSelected(true);
  QTest::mouseClick(Get<QPushButton>(form, "Button2"), Qt::LeftButton);
  EXPECT_EQ(clipboard->text(), "Recv: 211 3 1 3 a.b\r\n");
}

}  // namespace
}  // namespace harlowen
