// The add-group dialog (filter, history, subscribing, the selection into the edit, the notice)
// and the group-list dialog's log.
#include "downloader/add_group_form.h"

#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QFrame>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <array>
#include <fstream>
#include <string>
#include <vector>

#include "downloader/grabber_form.h"
#include "downloader/groups_test_support.h"
#include "platform/settings_store.h"
#include "qtsupport/scripted_prompter.h"
#include "support/stored_values.h"

namespace harlowen {
namespace {

using Names = std::vector<std::string>;
using History = std::array<std::string, 16>;

// Tests call WriteNewsrc before Open so the list file exists when the dialog is built and ticked,
// and they call Tick by hand to run the dialog's timed work at a known moment.
class AddGroupFormTest : public test::GroupsTest {
 protected:
  // The dialog stores its history when it goes: while the test's own store is still in place.
  void TearDown() override {
    // Resetting a null pointer does nothing, so tests that never open a dialog tear down the same
    // way.
    dialog.reset();
    test::GroupsTest::TearDown();
  }
  void WriteNewsrc(const Names& names) {
    // Binary mode writes each name with a bare "\n", with no line-ending translation on any
    // platform.
    std::ofstream out(StartFolder() + "/newsrc.lst", std::ios::binary);
    for (const std::string& n : names) out << n << "\n";
    // The stream is closed first so every name is flushed to disk before NewsRcInit reads the
    // folder.
    out.close();
    NewsRcInit(StartFolder());
  }
  void Open() {
    dialog = std::make_unique<TFormAddGroup>(config, nullptr);
    dialog->Timer1()->setInterval(1);
    dialog->show();
    // One tick runs straight after show, because tests look at the notice panel and the model as
    // soon as Open returns.
    Tick();
  }
  // One tick of Timer1, run now.
  void Tick() { ASSERT_TRUE(QMetaObject::invokeMethod(dialog->Timer1(), "timeout")); }
  void Type(const std::string& pattern) {
    QComboBox* combo = dialog->findChild<QComboBox*>("ComboBoxSearchPattern");
    // Clearing first makes each case type its pattern into an empty box instead of appending to
    // the previous case's text.
    combo->clearEditText();
    QTest::keyClicks(combo, QString::fromStdString(pattern));
  }
  QLineEdit* Edit() { return dialog->findChild<QLineEdit*>("EditGroupName"); }

  test::FakeConfigLink config;
  std::unique_ptr<TFormAddGroup> dialog;
};

TEST_F(AddGroupFormTest, PatternKeepsNamesHoldingItLowerCased) {
  WriteNewsrc({"alt.pictures.cats", "alt.Pictures.dogs", "comp.lang", "alt.binaries.pictures", "misc.test"});
  Open();
  EXPECT_FALSE(dialog->findChild<QFrame*>("PanelNoNewsRc")->isVisible());
  struct Case {
    std::string pattern;
    Names kept;
  };
  // The empty pattern keeps every name in byte order, so "alt.Pictures" ('P' is 0x50) sorts before
  // "alt.binaries" ('b' is 0x62). "Pictures" becomes "pictures", which misses "alt.Pictures.dogs".
  const Case cases[] = {
      {"", {"alt.Pictures.dogs", "alt.binaries.pictures", "alt.pictures.cats", "comp.lang", "misc.test"}},
      // The pattern is lower-cased, the names compared as they are.
      {"Pictures", {"alt.binaries.pictures", "alt.pictures.cats"}},
      {"lang", {"comp.lang"}},
      {"nothing", {}},
  };
  for (const Case& c : cases) {
    Type(c.pattern);
    // The filter is applied on a tick, so the model is read only after one has run.
    Tick();
    EXPECT_EQ(c.kept, dialog->Model().Names()) << c.pattern;
  }
}

TEST_F(AddGroupFormTest, WithoutAListTheNoticeShows) {
  Open();
  // No newsrc.lst was written here, so the notice shows and the tree has no rows.
  EXPECT_TRUE(dialog->findChild<QFrame*>("PanelNoNewsRc")->isVisible());
  EXPECT_EQ(0, dialog->findChild<QTreeView*>("ListViewGroups")->model()->rowCount());
}

TEST_F(AddGroupFormTest, HistoryAddsAtTheFrontWithoutDuplicates) {
  // make fills the front slots in order and leaves the rest of the 16 as empty strings.
  auto make = [](Names entries) {
    History h;
    for (size_t i = 0; i < entries.size(); ++i) h[i] = entries[i];
    return h;
  };
  History full;
  for (int i = 0; i < 16; ++i) full[static_cast<size_t>(i)] = "p" + std::to_string(i);
  History fullAfter;
  fullAfter[0] = "new";
  // Adding "new" to a full history shifts p0 to p14 down one slot, and p15 drops off the end.
  for (int i = 1; i < 16; ++i) fullAfter[static_cast<size_t>(i)] = "p" + std::to_string(i - 1);
  struct Case {
    History before;
    std::string pattern;
    bool changed;
    History after;
  };
  // An empty pattern, or one already at the front, changes nothing. "c" found further back moves
  // to the front without a second copy. A 300-character pattern is stored cut to 255.
  const Case cases[] = {
      {make({"a", "b"}), "", false, make({"a", "b"})},
      {make({"a", "b"}), "a", false, make({"a", "b"})},
      {make({"a", "b"}), "c", true, make({"c", "a", "b"})},
      {make({"a", "b", "c"}), "c", true, make({"c", "a", "b"})},
      {full, "new", true, fullAfter},
      {make({"a"}), std::string(300, 'x'), true, make({std::string(255, 'x'), "a"})},
  };
  for (const Case& c : cases) {
    History h = c.before;
    EXPECT_EQ(c.changed, SearchHistoryAdd(h, c.pattern)) << c.pattern;
    EXPECT_EQ(c.after, h) << c.pattern;
  }
}

TEST_F(AddGroupFormTest, ThePatternEntersTheHistoryOnTheThirtiethQuietTick) {
  WriteNewsrc({"alt.one", "alt.two"});
  Open();
  Type("Two");
  // After kHistoryTicks - 1 quiet ticks nothing is stored; the next tick stores the pattern
  // lower-cased, while the box keeps the typed "Two".
  for (int i = 0; i < TFormAddGroup::kHistoryTicks - 1; ++i) Tick();
  EXPECT_EQ("", dialog->History()[0]);
  Tick();
  EXPECT_EQ("two", dialog->History()[0]);
  QComboBox* combo = dialog->findChild<QComboBox*>("ComboBoxSearchPattern");
  ASSERT_EQ(1, combo->count());
  EXPECT_EQ("two", combo->itemText(0));
  EXPECT_EQ("Two", combo->currentText());
  // Only once: later ticks add nothing.
  for (int i = 0; i < 40; ++i) Tick();
  EXPECT_EQ("", dialog->History()[1]);

  // Ok followed by destroying the dialog stores the history. The reload reads it back, and a fresh
  // dialog lists the one entry.
  dialog->findChild<QPushButton*>("ButtonOk")->click();
  dialog.reset();
  SettingsStoreReload();
  EXPECT_EQ("two", test::StoredValue("harlowen", "searchhistory0"));
  Open();
  EXPECT_EQ(1, dialog->findChild<QComboBox*>("ComboBoxSearchPattern")->count());
}

TEST_F(AddGroupFormTest, SubscribeAddsEachNonEmptyPieceOnce) {
  WriteNewsrc({"alt.test", "alt.test2", "alt.other"});
  AddGroups({"alt.other"});
  Open();
  // The model rows are in name order, so row 0 is alt.other, which is already subscribed, and row
  // 1 is alt.test.
  EXPECT_TRUE(dialog->Model().Subscribed(0));  // alt.other
  EXPECT_FALSE(dialog->Model().Subscribed(1));
  // The empty piece between ";;" and the one after the trailing ";" add nothing, and alt.other is
  // not added a second time.
  QTest::keyClicks(Edit(), "alt.test;;alt.test2;alt.other;");
  QTest::mouseClick(dialog->findChild<QPushButton*>("ButtonAdd"), Qt::LeftButton);
  // New groups are appended after the existing alt.other in the order they were typed.
  EXPECT_EQ((Names{"alt.other", "alt.test", "alt.test2"}), GroupNames());
  EXPECT_EQ("", Edit()->text().toStdString());
  EXPECT_TRUE(dialog->Model().Subscribed(1));
  EXPECT_TRUE(dialog->Model().Subscribed(2));
  GroupRecord copy;
  ASSERT_TRUE(GroupCopyAtIndex(copy, 2));
  EXPECT_STREQ("news.example.com", copy.host);
}

// Typed names split at blanks, commas and semicolons; a piece that still cannot be a group
// name is not subscribed, stays in the edit to be corrected, and the box says why.
TEST_F(AddGroupFormTest, TypedNamesSplitAndTheInvalidOnesAreRefusedWithTheReason) {
  struct Case {
    std::string typed;
    Names added;
    std::string kept;
    std::string reasons;  // the box's text; empty: no box
  };
  const Case cases[] = {
      {"a.one b.two\tc.three", {"a.one", "b.two", "c.three"}, "", ""},
      {"d.one,e.two, f.three ;g.four", {"d.one", "e.two", "f.three", "g.four"}, "", ""},
      {"h.one pics/cats *.jpg i.two..x",
       {"h.one"},
       "pics/cats *.jpg i.two..x",
       "Not subscribed:\n\"pics/cats\" is not a newsgroup name: it holds \"/\".\n\"*.jpg\" is not a newsgroup "
       "name: it holds \"*\".\n\"i.two..x\" is not a newsgroup name: it has an empty part between dots."},
  };
  test::ScriptedPrompter prompter;
  dialog = std::make_unique<TFormAddGroup>(config, nullptr, nullptr, &prompter);
  dialog->show();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    // The expected names are the current list plus this case's additions, so the cases build on
    // one another.
    Names want = GroupNames();
    want.insert(want.end(), c.added.begin(), c.added.end());
    // A message is expected only when there are reasons; AllAnswered then confirms that each
    // expected message was shown, and that none was shown when no reason was given.
    if (!c.reasons.empty()) prompter.ExpectMessage("Error", c.reasons, MessageReply::Ok);
    Edit()->clear();
    Edit()->insert(QString::fromStdString(c.typed));  // as pasted: a tab too
    QTest::mouseClick(dialog->findChild<QPushButton*>("ButtonAdd"), Qt::LeftButton);
    EXPECT_EQ(GroupNames(), want);
    EXPECT_EQ(Edit()->text().toStdString(), c.kept);
    EXPECT_TRUE(prompter.AllAnswered());
  }
}

TEST_F(AddGroupFormTest, SelectedNamesFillTheEditBelowItsLimit) {
  Names names;
  for (int i = 0; i < 200; ++i) {
    char name[64];
    // Each name is 44 characters, so every name after the first adds 45 to the text, counting its
    // ";".
    snprintf(name, sizeof name, "alt.binaries.pictures.a.rather.long.name.%03d", i);
    names.push_back(name);
  }
  WriteNewsrc(names);
  Open();
  QTreeView* view = dialog->findChild<QTreeView*>("ListViewGroups");
  view->setFocus();
  // Ctrl+A selects every row, and the selection is written into the edit as ";"-joined names.
  QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
  const std::string text = Edit()->text().toStdString();
  EXPECT_LT(text.size(), TFormAddGroup::kMaxEditLength);
  // Whole names in order, as many as fit.
  std::string expected;
  for (const std::string& n : names) {
    std::string next = expected.empty() ? n : expected + ";" + n;
    if (next.size() >= TFormAddGroup::kMaxEditLength) break;
    expected = next;
  }
  EXPECT_EQ(expected, text);
  // The text stops short of the limit by less than one more name and its separator, so filling
  // ended only because the next name would not fit.
  EXPECT_GT(text.size(), TFormAddGroup::kMaxEditLength - names[0].size() - 2);

  // A click on one row puts that name alone.
  QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier,
                    view->visualRect(view->model()->index(1, 0)).center());
  EXPECT_EQ(names[1], Edit()->text().toStdString());
}

TEST_F(AddGroupFormTest, GroupListLogKeepsItsNewestLines) {
  QtUiBridge bridge;
  test::ForwardingDebugLog log;
  WorkerServices services;
  services.bridge = &bridge;
  services.debugLog = &log;
  TFormGrabber grabber(bridge, services, config);
  log.groupList = &grabber;
  QListWidget* list = grabber.findChild<QListWidget*>("ListBoxStatus");
  for (int i = 1; i <= 500; ++i) grabber.AddLine("line " + std::to_string(i));
  EXPECT_EQ(500, list->count());
  grabber.AddLine("line 501");
  ASSERT_EQ(477, list->count());
  EXPECT_EQ("line 25", list->item(0)->text());
  EXPECT_EQ("line 501", list->item(476)->text());

  list->item(1)->setSelected(true);
  list->item(3)->setSelected(true);
  grabber.findChild<QAction*>("PopupCopySelected")->trigger();
  EXPECT_EQ("line 26\r\nline 28\r\n", QGuiApplication::clipboard()->text());
  grabber.findChild<QAction*>("PopupCopyAll")->trigger();
  EXPECT_TRUE(QGuiApplication::clipboard()->text().startsWith("line 25\r\nline 26\r\n"));
  EXPECT_TRUE(QGuiApplication::clipboard()->text().endsWith("line 501\r\n"));
  grabber.Shutdown();
}

}  // namespace
}  // namespace harlowen
