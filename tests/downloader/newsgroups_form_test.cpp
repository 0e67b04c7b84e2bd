// The newsgroup window: its buttons, menus, drops and the pointer dialog, driven through the
// controls with scripted questions.
#include "downloader/newsgroups_form.h"

#include <QAction>
#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "articles/config.h"
#include "articles/dupe_database.h"
#include "articles/intern.h"
#include "downloader/add_group_form.h"
#include "downloader/groups_test_support.h"
#include "downloader/pointers_form.h"
#include "news/run_state.h"
#include "platform/settings_store.h"
#include "platform/atomic_file.h"
#include "qtsupport/scripted_prompter.h"
#include "support/engine_state.h"
#include "support/stored_values.h"
#include "ui/markup_label.h"

namespace harlowen {
namespace {

using namespace std::chrono_literals;
using test::ScriptedPrompter;
using Names = std::vector<std::string>;

// Fixture that opens the newsgroup window over named groups and reaches its buttons, actions and
// list by object name; the scripted prompter answers each question or dialog the window raises, in
// the order the test queued them.
class NewsgroupsFormTest : public test::GroupsTest {
 protected:
  // The window saves as it goes: while the test's own store is still in place.
  void TearDown() override {
    // The window is destroyed before the base tear-down, so whatever it stores while closing is
    // written before the base fixture undoes its setup.
    form.reset();
    test::GroupsTest::TearDown();
  }
  void Open(const Names& groups) {
    AddGroups(groups);
    form = std::make_unique<TFormNewsgroups>(prompter, config, nullptr);
    // The refresh timer is stopped so rows change only when a test acts; tests that need a refresh
    // fire its timeout themselves.
    form->TimerUpdate()->stop();
    form->show();
  }
  QPushButton* Button(const char* name) { return form->findChild<QPushButton*>(name); }
  QAction* Action(const char* name) { return form->findChild<QAction*>(name); }
  TListViewNoDragImage* View() { return form->findChild<TListViewNoDragImage*>("ListViewGroups"); }
  // Clears first, then selects whole rows through model indexes, so an empty list leaves nothing
  // selected.
  void Select(const std::vector<int>& rows) {
    View()->clearSelection();
    for (int row : rows) {
      View()->selectionModel()->select(form->Manager().index(row, 0),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
  }
  void Click(const char* button) { QTest::mouseClick(Button(button), Qt::LeftButton); }
  std::vector<std::string> RowNames() {
    std::vector<std::string> names;
    // Column 0 of the window's model; tests compare it with GroupNames() to check that the list on
    // screen follows the group table.
    for (int i = 0; i < form->Manager().rowCount(); ++i) names.push_back(form->Manager().Row(i)[0]);
    return names;
  }
  // Drops the row `source` on the row `target` as the view's drag would.
  void DropRow(int source, int target) {
    // The payload comes from the model's own mimeData for the source row, so the view treats the
    // drop as an internal move; the drag-enter must be accepted before the drop is sent.
    std::unique_ptr<QMimeData> data(form->Manager().mimeData({form->Manager().index(source, 0)}));
    QPoint at = View()->visualRect(form->Manager().index(target, 0)).center();
    QDragEnterEvent enter(at, Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(View()->viewport(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(at, Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(View()->viewport(), &drop);
  }

  ScriptedPrompter prompter;
  test::FakeConfigLink config;
  std::unique_ptr<TFormNewsgroups> form;
};

TEST_F(NewsgroupsFormTest, ButtonsWaitForTheRightSelection) {
  Open({"alt.a", "alt.b"});
  // Any call fails the test, which shows that Headers with two rows selected only reports the
  // error.
  form->SetHeadersOpener([](int32_t) { ADD_FAILURE() << "opened"; });
  struct Case {
    const char* button;
    std::vector<int> rows;
    const char* text;
  };
  // Without a group chosen the buttons that act on one wait for it.
  Select({});
  for (const char* b : {"ButtonDeleteGroup", "ButtonEnable", "ButtonDisable", "ButtonPromote", "ButtonDemote",
                        "ButtonHeaders", "ButtonPointers"}) {
    EXPECT_FALSE(test::Child<QPushButton>(*form, b)->isEnabled()) << b;
  }
  Select({1});
  for (const char* b : {"ButtonDeleteGroup", "ButtonEnable", "ButtonDisable", "ButtonPromote", "ButtonDemote",
                        "ButtonHeaders", "ButtonPointers"}) {
    EXPECT_TRUE(test::Child<QPushButton>(*form, b)->isEnabled()) << b;
  }
  const Case cases[] = {
      {"ButtonHeaders", {0, 1}, "Please only use this button on one group at a time"},
      {"ButtonPointers", {0, 1}, "Please only use this button on one group at a time"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.button);
    Select(c.rows);
    prompter.ExpectMessage("Error", c.text, MessageReply::Ok);
    Click(c.button);
    EXPECT_TRUE(prompter.AllAnswered());
  }
  // Neither refused click touched the table.
  EXPECT_EQ((Names{"alt.a", "alt.b"}), GroupNames());
}

TEST_F(NewsgroupsFormTest, DeleteAsksAndRemovesTheSelectedGroups) {
  Open({"g0", "g1", "g2", "g3", "g4"});
  Select({1});
  // With one row selected the question names the group; answering No leaves all five.
  prompter.ExpectMessage("Confirm", "Delete group g1 ?", MessageReply::No);
  Click("ButtonDeleteGroup");
  EXPECT_EQ(5, GroupCount());

  Select({0, 2, 3});
  // With several rows selected the question gives the count; after Yes, g1 and g4 remain and the
  // selection is cleared.
  prompter.ExpectMessage("Confirm", "Delete selected (3 total) groups ?", MessageReply::Yes);
  Click("ButtonDeleteGroup");
  EXPECT_EQ((Names{"g1", "g4"}), GroupNames());
  EXPECT_EQ((Names{"g1", "g4"}), RowNames());
  EXPECT_TRUE(form->SelectedRows().empty());
}

TEST_F(NewsgroupsFormTest, EnableAndDisableAskOnlyForSeveral) {
  Open({"g0", "g1", "g2"});
  Select({0, 2});
  // Column 1 of the model shows "Yes" or "No" for the enabled flag.
  prompter.ExpectMessage("Confirm", "Disable selected (2 total) groups ?", MessageReply::Yes);
  Click("ButtonDisable");
  EXPECT_EQ("No", form->Manager().Row(0)[1]);
  EXPECT_EQ("Yes", form->Manager().Row(1)[1]);
  EXPECT_EQ("No", form->Manager().Row(2)[1]);
  Select({2});
  // No question is queued here: with a single row selected, Enable acts at once.
  Click("ButtonEnable");
  EXPECT_TRUE(GroupIsEnabled(2));
  EXPECT_FALSE(GroupIsEnabled(0));
  Select({0, 1});
  // Answering No leaves group 0 disabled.
  prompter.ExpectMessage("Confirm", "Enable selected (2 total) groups ?", MessageReply::No);
  Click("ButtonEnable");
  EXPECT_FALSE(GroupIsEnabled(0));
}

TEST_F(NewsgroupsFormTest, ArrowsSwapNeighboursCarryTheSelectionAndClearScanned) {
  Open({"g0", "g1", "g2", "g3", "g4"});
  for (int i = 0; i < 5; ++i) GroupSetScanned(i, 1);
  // The top row has nothing above it; the one under it keeps its place below it.
  Select({0, 1, 3});
  Click("ButtonPromote");
  EXPECT_EQ((Names{"g0", "g1", "g3", "g2", "g4"}), GroupNames());
  EXPECT_EQ((std::vector<int>{0, 1, 2}), form->SelectedRows());
  // g3, which the user moved, loses its scanned flag; g2, which it displaced, keeps it.
  EXPECT_FALSE(GroupGetScanned(2));
  EXPECT_TRUE(GroupGetScanned(3));
  EXPECT_EQ((Names{"g0", "g1", "g3", "g2", "g4"}), RowNames());

  Select({1, 4});
  // Row 4 is already at the bottom and stays; g1 at row 1 swaps with g3, and the selection follows
  // to {2, 4}.
  Click("ButtonDemote");
  EXPECT_EQ((Names{"g0", "g3", "g1", "g2", "g4"}), GroupNames());
  EXPECT_EQ((std::vector<int>{2, 4}), form->SelectedRows());
  EXPECT_FALSE(GroupGetScanned(1));

  // The menu action moves rows up like Promote: g1 goes from 2 to 1, g4 from 4 to 3, and the
  // selection follows to {1, 3}.
  Action("PopupMoveUp")->trigger();
  EXPECT_EQ((Names{"g0", "g1", "g3", "g4", "g2"}), GroupNames());
  EXPECT_EQ((std::vector<int>{1, 3}), form->SelectedRows());
}

TEST_F(NewsgroupsFormTest, TopBottomAndSortReorderTheTable) {
  Open({"g0", "g1", "g2", "g3", "g4"});
  Select({2, 4});
  // The trace fits each selected row going to the top in ascending order: g2 first, then g4 above
  // it, giving g4 g2 g0 g1 g3; the selection is cleared.
  Action("PopupMoveToTop")->trigger();
  EXPECT_EQ((Names{"g4", "g2", "g0", "g1", "g3"}), GroupNames());
  EXPECT_EQ(GroupNames(), RowNames());
  EXPECT_TRUE(form->SelectedRows().empty());

  Select({0, 2});
  // From g4 g2 g0 g1 g3, rows 0 (g4) and 2 (g0): the result fits taking the rows in descending
  // order, g0 to the bottom and then g4 after it, giving g2 g1 g3 g0 g4.
  Action("PopupMoveToBottom")->trigger();
  EXPECT_EQ((Names{"g2", "g1", "g3", "g0", "g4"}), GroupNames());
  EXPECT_TRUE(form->SelectedRows().empty());

  // Sorting orders the rows by name.
  Action("MenuSortGroups")->trigger();
  EXPECT_EQ((Names{"g0", "g1", "g2", "g3", "g4"}), RowNames());
}

TEST_F(NewsgroupsFormTest, SelectionMenus) {
  Open({"g0", "g1", "g2"});
  Action("MenuSelectAll")->trigger();
  EXPECT_EQ((std::vector<int>{0, 1, 2}), form->SelectedRows());
  Action("MenuSelectNone")->trigger();
  EXPECT_TRUE(form->SelectedRows().empty());
  Select({1});
  // Inverting {1} over three rows gives {0, 2}.
  Action("MenuInvertSelection")->trigger();
  EXPECT_EQ((std::vector<int>{0, 2}), form->SelectedRows());
}

TEST_F(NewsgroupsFormTest, DropsMoveOneGroup) {
  Open({"g0", "g1", "g2", "g3", "g4"});
  struct Case {
    int source, target;
    Names after;
  };
  const Case cases[] = {
      {0, 3, {"g1", "g2", "g0", "g3", "g4"}},  // Below: just above the target row.
      {3, 1, {"g1", "g3", "g2", "g0", "g4"}},  // Above: at the target row.
      {2, 2, {"g1", "g3", "g2", "g0", "g4"}},  // On itself: nothing.
  };
  for (const Case& c : cases) {
    // Only the dragged row is selected, because the drop looks at the selection: with two rows
    // selected it refuses below.
    Select({c.source});
    DropRow(c.source, c.target);
    EXPECT_EQ(c.after, GroupNames()) << c.source << " -> " << c.target;
    EXPECT_EQ(c.after, RowNames());
  }
  Select({0, 1});
  // The refusal is checked for its text only; std::nullopt leaves the title unchecked.
  prompter.ExpectMessage(std::nullopt,
                         "Drag and drop currently only supports moving one group at a time -- try the arrow buttons "
                         "to move multiple groups.",
                         MessageReply::Ok);
  DropRow(0, 4);
  // cases[2].after is the order the last case left, so the refused drop moved nothing.
  EXPECT_EQ(cases[2].after, GroupNames());

  // A drag from elsewhere is refused.
  QMimeData foreign;
  // Text-only data, not the model's own format, so drag-enter must refuse it.
  foreign.setText("g0");
  QDragEnterEvent enter(QPoint(5, 5), Qt::MoveAction, &foreign, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(View()->viewport(), &enter);
  EXPECT_FALSE(enter.isAccepted());
}

TEST_F(NewsgroupsFormTest, HeadersOpensOnTheSelectedGroup) {
  Open({"g0", "g1"});
  // With nothing selected the button waits.
  EXPECT_FALSE(Button("ButtonHeaders")->isEnabled());
  std::vector<int32_t> opened;
  form->SetHeadersOpener([&](int32_t id) { opened.push_back(id); });
  Select({1});
  Click("ButtonHeaders");
  // The opener receives the id of the selected group, not its row index.
  EXPECT_EQ((std::vector<int32_t>{GroupIdAtIndex(1)}), opened);
}

// Every edit a person makes in the window is on the disk when the click returns, as a kill
// right after it would find it.
TEST_F(NewsgroupsFormTest, EachEditIsStoredAtOnce) {
  Open({"g0", "g1", "g2"});
  auto onDisk = [&](int group, const char* name) {
    // Reads the value back from the settings file as the store wrote it, under the key
    // RegKeyName() + "\groupN".
    return test::StoredFileValue(SettingsPath(), RegKeyName() + "\\group" + std::to_string(group), name);
  };
  struct Case {
    const char* what;
    std::vector<int> selected;
    std::function<void()> edit;
    int group;
    const char* name;
    const char* stored;
  };
  const Case cases[] = {
      {"disable", {1}, [&] { Click("ButtonDisable"); }, 1, "enable", "0"},
      {"enable", {1}, [&] { Click("ButtonEnable"); }, 1, "enable", "1"},
      {"promote", {2}, [&] { Click("ButtonPromote"); }, 1, "name", "g2"},
      {"demote", {0}, [&] { Click("ButtonDemote"); }, 0, "name", "g2"},
      {"pointer", {0},
       [&] {
         // The scripted prompter runs this lambda on the dialog when the window executes it.
         prompter.ExpectExec("Edit Newsgroup Pointer", [](QDialog& d) {
           auto* edit = d.findChild<QLineEdit*>("EditPointer");
           edit->clear();
           QTest::keyClicks(edit, "31");
           d.findChild<QPushButton*>("ButtonOk")->click();
         });
         Click("ButtonPointers");
       },
       0, "pointer", "30"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Select(c.selected);
    c.edit();
    EXPECT_EQ(c.stored, onDisk(c.group, c.name));
  }
}

TEST_F(NewsgroupsFormTest, PointerTakesOnlyAWholeNumberAtLeastOne) {
  Open({"g0"});
  struct Case {
    const char* typed;
    bool accepted;
  };
  // Letters, an empty field, "0" and "00" all leave OK disabled; "00" is refused because its value
  // is zero.
  for (const Case& c : {Case{"abc", false}, Case{"", false}, Case{"0", false}, Case{"00", false}}) {
    SCOPED_TRACE(c.typed);
    Select({0});
    prompter.ExpectExec("Edit Newsgroup Pointer", [&](QDialog& d) {
      auto* edit = d.findChild<QLineEdit*>("EditPointer");
      // Group 0's pointer is 0, and the dialog shows it plus one.
      EXPECT_EQ("1", edit->text());
      edit->clear();
      QTest::keyClicks(edit, c.typed);
      EXPECT_FALSE(d.findChild<QPushButton*>("ButtonOk")->isEnabled());
      // Each case cancels the dialog, so the pointer must still be 0 afterwards.
      d.findChild<QPushButton*>("ButtonCancel")->click();
    });
    Click("ButtonPointers");
  }
  GroupRecord copy;
  ASSERT_TRUE(GroupCopyAtIndex(copy, 0));
  EXPECT_EQ(0, copy.pointer);
}

TEST_F(NewsgroupsFormTest, PointerBelowTheHeldHeadersFetchesThemAgainWithoutHoldingTheLock) {
  Open({"g0", "g1"});
  {
    GroupHold hold;
    GroupRecord* g = GroupAtIndex(1);
    g->pointer = 40;
    g->lowestSeen = 10;
    g->highestSeen = 50;
    g->scanned = 1;
  }
  // The model is refreshed so the row reflects the values just written into the table.
  form->Manager().Refresh(false);
  struct Case {
    const char* typed;
    int64_t pointer;
    int64_t highestSeen;
    int32_t scanned;
  };
  // Above the lowest held: the headers stay; below it: fetched again.
  for (const Case& c : {Case{"31", 30, 50, 1}, Case{"5", 4, 0, 0}}) {
    SCOPED_TRACE(c.typed);
    Select({1});
    prompter.ExpectExec("Edit Newsgroup Pointer", [&](QDialog& d) {
      EXPECT_EQ("g1", d.findChild<QLineEdit*>("EditGroupName")->text());
      // Another thread takes the group lock while the question is open.
      auto other = std::async(std::launch::async, [] {
        GroupHold hold;
        return GroupCount();
      });
      EXPECT_EQ(std::future_status::ready, other.wait_for(10s));
      auto* edit = d.findChild<QLineEdit*>("EditPointer");
      edit->clear();
      QTest::keyClicks(edit, c.typed);
      QTest::mouseClick(d.findChild<QPushButton*>("ButtonOk"), Qt::LeftButton);
    });
    Click("ButtonPointers");
    GroupRecord copy;
    ASSERT_TRUE(GroupCopyAtIndex(copy, 1));
    EXPECT_EQ(c.pointer, copy.pointer);
    EXPECT_EQ(c.highestSeen, copy.highestSeen);
    EXPECT_EQ(c.scanned, copy.scanned);
    // The kCur column shows the pointer plus one, the same offset the dialog uses.
    EXPECT_EQ(std::to_string(c.pointer + 1), form->Manager().Row(1)[TGroupListManager::kCur]);
  }

  // A group deleted while the question was open is left alone.
  Select({1});
  prompter.ExpectExec("Edit Newsgroup Pointer", [&](QDialog& d) {
    // The group disappears while the dialog is open; OK must not write to it or to whatever group
    // now holds its index.
    GroupDelete(1);
    d.findChild<QPushButton*>("ButtonOk")->click();
  });
  Click("ButtonPointers");
  EXPECT_EQ((Names{"g0"}), GroupNames());
}

TEST_F(NewsgroupsFormTest, AddSubscribesAndTheListFollows) {
  Open({"g0"});
  prompter.ExpectExec("Add Newsgroup", [](QDialog& d) {
    // The name is typed, then Add and OK are pressed, in that order.
    QTest::keyClicks(d.findChild<QLineEdit*>("EditGroupName"), "alt.new");
    d.findChild<QPushButton*>("ButtonAdd")->click();
    d.findChild<QPushButton*>("ButtonOk")->click();
  });
  Click("ButtonAddGroup");
  EXPECT_EQ((Names{"g0", "alt.new"}), RowNames());
  GroupRecord copy;
  ASSERT_TRUE(GroupCopyAtIndex(copy, 1));
  // The new group's host and login are checked against the values the fixture provides.
  EXPECT_STREQ("news.example.com", copy.host);
  EXPECT_STREQ("reader", copy.user);
  EXPECT_STREQ("secret", copy.password);
}

TEST_F(NewsgroupsFormTest, SizeAndTableSurviveTheWindow) {
  Open({"g0", "g1"});
  form->resize(700, 480);
  Select({1});
  Click("ButtonDisable");
  // Destroying the window stores its size and the table; the in-memory groups are then cleared and
  // the store reloaded from disk, so the new window can only get them from the file.
  form.reset();
  ClearGroups();
  SettingsStoreReload();
  form = std::make_unique<TFormNewsgroups>(prompter, config, nullptr);
  // The new window is not shown; the size comes from the store.
  EXPECT_EQ(QSize(700, 480), form->size());
  EXPECT_EQ((Names{"g0", "g1"}), RowNames());
  EXPECT_FALSE(GroupIsEnabled(1));
}

TEST_F(NewsgroupsFormTest, AFailedSaveIsShownOnceUntilASaveSucceeds) {
  Open({"g0"});
  const std::string good = SettingsPath();
  // From here every save fails.
  BlockSettingsStore();
  Select({0});
  // Each click is an edit the window stores at once.
  prompter.ExpectMessage("Error", std::nullopt, MessageReply::Ok);
  Click("ButtonDisable");
  Click("ButtonEnable");
  EXPECT_EQ(1u, prompter.Asked().size());

  SettingsStoreSetPath(good);
  // A save that succeeds again resets the state, so the next failure is reported again.
  Click("ButtonDisable");
  EXPECT_EQ(1u, prompter.Asked().size());
  BlockSettingsStore();
  prompter.ExpectMessage("Error", std::nullopt, MessageReply::Ok);
  Click("ButtonEnable");
  EXPECT_EQ(2u, prompter.Asked().size());
  // Restores a writable path so the saves during tear-down succeed.
  SettingsStoreSetPath(good);
}

// The timer's refresh stores nothing while the workers move the places: the saver of the run
// state stores them, after dup.lst, off the window thread.
TEST_F(NewsgroupsFormTest, TheTimersRefreshLeavesThePlacesToTheSaver) {
  Open({"g0"});
  Select({0});
  // The edit is stored before the hook is installed, so the counter only sees what the refresh
  // writes.
  Click("ButtonDisable");
  std::atomic<int> writes{0};
  SetSettingsWriteHookForTests([&](const std::string&) { ++writes; });
  {
    GroupHold hold;
    GroupAtIndex(0)->pointer = 40;
  }
  // Invoking the signal on the window's own thread runs the refresh at once.
  ASSERT_TRUE(QMetaObject::invokeMethod(form->TimerUpdate(), "timeout"));
  SetSettingsWriteHookForTests(nullptr);
  // The row shows the new pointer, 40 plus one, even though nothing was written.
  EXPECT_EQ("41", form->Manager().Row(0)[TGroupListManager::kCur]);
  EXPECT_EQ(0, writes.load());
}

// The window stores the table after each edit while the workers run; the saver of the run state
// stores dup.lst first, then the places. A kill between any two saves must find every article
// a stored place passes with its record in dup.lst.
TEST_F(NewsgroupsFormTest, StoredPlacesNeverRunAheadOfDupList) {
  // The database, its folder and what the last save covered are the process's: put back after.
  struct Restore {
    // The database folder is the current dup.lst path without its file name; the destructor puts
    // it back, empties the database and clears the loaded flag.
    std::string folder = DupeListPath().substr(0, DupeListPath().size() - std::string("dup.lst").size());
    ~Restore() {
      test::EmptyDupeDatabase();
      RunStateNoteLoaded(false);
      DupeSetStartFolder(folder);
    }
  } restore;
  // The database is pointed at the test's folder so dup.lst is written there.
  DupeSetStartFolder(StartFolder());
  Open({"alt.a"});
  auto onDisk = [&](int group, const char* name) {
    return test::StoredFileValue(SettingsPath(), RegKeyName() + "\\group" + std::to_string(group), name);
  };
  auto listed = [](const char* file) {
    std::string text;
    ReadWholeFile(DupeListPath(), text);
    // An entry is matched by its file name followed by "/".
    return text.find(std::string(file) + "/") != std::string::npos;
  };
  // A worker finished an article: its record went in, then its group's place moved past it.
  auto finish = [](int group, const char* file, int64_t pointer) {
    // The record is inserted before the pointer moves, the same order a worker uses.
    DupeRecord r{};
    r.fileName = InternString(file);
    r.folder = r.subject = r.poster = r.group = InternString("x");
    DupeInsert(r);
    GroupHold hold;
    GroupAtIndex(group)->pointer = pointer;
  };
  auto tick = [&] { ASSERT_TRUE(QMetaObject::invokeMethod(form->TimerUpdate(), "timeout")); };
  std::string why;
  // Baseline save: dup.lst exists and covers no records yet.
  ASSERT_TRUE(SaveRunState(true, &why)) << why;

  finish(0, "a.jpg", 7);
  // A group added since the last save of dup.lst: its first article seen was 20.
  AddGroups({"alt.b"});
  {
    GroupHold hold;
    GroupAtIndex(1)->lowestSeen = 20;
  }
  finish(1, "b.jpg", 25);
  Select({0});
  Click("ButtonDisable");  // an edit of the user's is stored at once all the same
  tick();
  // Neither the refresh nor the Disable edit writes dup.lst.
  EXPECT_FALSE(listed("a.jpg"));
  // Group 0's stored place stays at 0, the place the last save of dup.lst covered, even though the
  // table says 7.
  EXPECT_EQ("0", onDisk(0, "pointer"));
  // alt.b was not there at that save, so its place is stored as one below the first article seen:
  // 20 - 1 = 19.
  EXPECT_EQ("19", onDisk(1, "pointer"));
  // The user's edit is on disk even while the places are held back.
  EXPECT_EQ("0", onDisk(0, "enable"));

  ASSERT_TRUE(SaveRunState(true, &why)) << why;
  // The saver writes dup.lst first, and both records are now in it.
  EXPECT_TRUE(listed("a.jpg") && listed("b.jpg"));
  // With nothing new in the database, an edit stores the places as they stand.
  {
    GroupHold hold;
    GroupAtIndex(0)->pointer = 9;
  }
  tick();
  Click("ButtonEnable");
  // No new records since the last save, so the Enable edit stores the current pointer 9.
  EXPECT_EQ("9", onDisk(0, "pointer"));
  // Closing stores what dup.lst covers too.
  finish(0, "c.jpg", 12);
  form.reset();
  // Closing the window does not write dup.lst either.
  EXPECT_FALSE(listed("c.jpg"));
  // c.jpg is not in dup.lst, so group 0 stays at 9 rather than 12.
  EXPECT_EQ("9", onDisk(0, "pointer"));
  // Group 1's place, 25, was covered by the save that listed b.jpg.
  EXPECT_EQ("25", onDisk(1, "pointer"));
}

}  // namespace
}  // namespace harlowen
