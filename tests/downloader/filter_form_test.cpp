/*
 * Tests the filter window against the filter engine it drives: black and white lists of keywords
 * and of filenames, plus enable switches with limits on lines and bytes. Each test starts and ends
 * with the engine and configuration reset. The window lives in a unique_ptr so that Reopen can
 * destroy it, which stores settings and lists, and then rebuild it from the reloaded store alone.
 * Dialog answers come from a ScriptedPrompter in the order they are expected, and AllAnswered
 * checks that none were left over. List buttons act on the list chosen by the outer and inner page
 * controls.
 */
#include "downloader/filter_form.h"

#include <QCheckBox>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTreeView>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "articles/config.h"
#include "articles/filter.h"
#include "articles/group_table.h"
#include "articles/header_analysis.h"
#include "articles/header_record.h"
#include "platform/atomic_file.h"
#include "platform/settings_store.h"
#include "qtsupport/qt_test_support.h"
#include "qtsupport/scripted_prompter.h"
#include "support/filter_state.h"
#include "support/stored_values.h"

namespace harlowen {
namespace {

using Entries = std::vector<std::string>;

// Copies a list's texts under the filter lock, then sorts them so that comparisons do not depend
// on the list's own order.
Entries Sorted(TReStringManager* list) {
  Entries out;
  FilterLock();
  for (StringNodeHeader* e = list->GetFirst(); e != nullptr; e = e->next) out.emplace_back(e->text);
  FilterUnlock();
  std::sort(out.begin(), out.end());
  return out;
}

// Reads a value stored under the program's key in the settings store, as text.
std::string Stored(std::string_view name) { return test::StoredValue(RegKeyName(), name); }

class FilterFormTest : public test::WindowTest {
 protected:
  // Resetting the engine and config before each test keeps lists and switches from leaking between
  // tests.
  void SetUp() override {
    WindowTest::SetUp();
    test::ResetFilterEngine();
    ResetConfig();
  }
  void TearDown() override {
    // The form goes first, since destroying it stores its state; resetting after that leaves
    // nothing behind for the next test.
    form_.reset();
    test::ResetFilterEngine();
    ResetConfig();
    WindowTest::TearDown();
  }
  TFormFilter& Open() {
    form_ = std::make_unique<TFormFilter>(nullptr, prompter_);
    return *form_;
  }
  // Destroys the window (which stores everything) and makes a new one from the store alone.
  TFormFilter& Reopen() {
    form_.reset();
    test::ResetFilterEngine();
    // Reloading drops anything held in memory, so the new window sees only what the old one
    // stored.
    SettingsStoreReload();
    return Open();
  }
  template <typename T>
  T* Find(const char* name) {
    return test::Child<T>(*form_, name);
  }
  void Click(const char* button) { Find<QPushButton>(button)->click(); }
  void Type(const char* edit, const QString& text) {
    auto* e = Find<QLineEdit>(edit);
    // Selecting everything first makes the typed text replace what the edit held.
    e->selectAll();
    QTest::keyClicks(e, text);
  }
  // Makes a list current by its pages.
  void Select(const char* outer, const char* innerControl, const char* inner) {
    Find<QTabWidget>("PageControl1")->setCurrentWidget(Find<QWidget>(outer));
    // A null innerControl leaves the inner page as it was.
    if (innerControl != nullptr) Find<QTabWidget>(innerControl)->setCurrentWidget(Find<QWidget>(inner));
  }
  Entries Rows(const char* view) {
    Entries out;
    auto* v = Find<QTreeView>(view);
    for (int r = 0; r < v->model()->rowCount(); ++r) out.push_back(v->model()->index(r, 0).data().toString().toStdString());
    return out;
  }
  void SelectRows(const char* view, std::vector<int> rows) {
    auto* v = Find<QTreeView>(view);
    // Clearing first makes the given rows the whole selection, and an empty vector leaves none
    // selected.
    v->selectionModel()->clearSelection();
    for (int r : rows) {
      v->selectionModel()->select(v->model()->index(r, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
  }

  test::ScriptedPrompter prompter_;
  std::unique_ptr<TFormFilter> form_;
};

TEST_F(FilterFormTest, FreshStoreShowsAndSeedsTheDefaults) {
  Open();
  EXPECT_EQ(form_->windowTitle(), "Filter");
  EXPECT_EQ(Find<QTabWidget>("PageControl1")->currentWidget(), Find<QWidget>("TabSheetKeywords"));
  const struct {
    const char* edit;
    const char* box;
    const char* value;
    const char* text;
  } rows[] = {{"EditMinLines", "CheckBoxEnableMinLines", "minlines", "0"},
              {"EditMaxLines", "CheckBoxEnableMaxLines", "maxlines", "1000000"},
              {"EditMinBytes", "CheckBoxEnableMinBytes", "minbytes", "0"},
              {"EditMaxBytes", "CheckBoxEnableMaxBytes", "maxbytes", "100000000"}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.edit);
    EXPECT_EQ(Find<QLineEdit>(r.edit)->text(), r.text);
    EXPECT_FALSE(Find<QLineEdit>(r.edit)->isEnabled());
    EXPECT_FALSE(Find<QCheckBox>(r.box)->isChecked());
    // Opening with a fresh store writes each default value into it as text.
    EXPECT_EQ(Stored(r.value), r.text);
  }
  for (const char* box : {"CheckBoxWhiteEnable", "CheckBoxBlackEnable", "CheckBoxWhiteFileEnable",
                          "CheckBoxBlackFileEnable"}) {
    EXPECT_FALSE(Find<QCheckBox>(box)->isChecked()) << box;
  }
  EXPECT_EQ(Find<QTreeView>("ListViewBlack")->model()->headerData(0, Qt::Horizontal).toString(), "Lockout String");
  EXPECT_EQ(Find<QTreeView>("ListViewWhiteFile")->model()->headerData(0, Qt::Horizontal).toString(),
            "Search Filename");
  // The line limit is off, so even twice the default maximum is not above it.
  EXPECT_FALSE(FilterAboveMaxLines(2000000));
  EXPECT_FALSE(FilterWhiteEnabled());
}

TEST_F(FilterFormTest, ControlsDriveTheEngineAndSurviveRecreation) {
  // Stored entries are read back whole, however long.
  const std::string longEntry = std::string(600, 'k') + "*end";
  // 600 'k' characters plus "*end" gives an entry of 604 characters.
  FilterAdd(FilterBlackList(), longEntry);
  FilterAdd(FilterWhiteFileList(), "*.jpg");
  // The lists are saved and the engine cleared, so the window must load these entries from the
  // store.
  ASSERT_TRUE(FilterListsSave(nullptr));
  test::ResetFilterEngine();
  Open();
  EXPECT_EQ(Sorted(FilterBlackList()), Entries{longEntry});
  EXPECT_EQ(Rows("ListViewWhiteFile"), Entries{"*.jpg"});

  Find<QCheckBox>("CheckBoxEnableMaxLines")->click();
  EXPECT_TRUE(Find<QLineEdit>("EditMaxLines")->isEnabled());
  EXPECT_TRUE(Find<QLabel>("LabelMaxLines")->isEnabled());
  Type("EditMaxLines", "100");
  EXPECT_TRUE(FilterAboveMaxLines(101));
  // The limit is strict: 100 lines is not above a maximum of 100.
  EXPECT_FALSE(FilterAboveMaxLines(100));
  Find<QCheckBox>("CheckBoxEnableMinBytes")->click();
  Type("EditMinBytes", "5k");  // junk after the digits ends the number
  EXPECT_TRUE(FilterBelowMinBytes(4));
  Find<QCheckBox>("CheckBoxEnableMaxBytes")->click();
  // Text with no leading digits gives 0, as the reopened edit shows.
  Type("EditMaxBytes", "junk");
  Find<QCheckBox>("CheckBoxBlackEnable")->click();
  Find<QCheckBox>("CheckBoxWhiteFileEnable")->click();
  EXPECT_TRUE(FilterBlackEnabled());
  EXPECT_FALSE(FilterPassWhiteFile("a.gif"));
  // Filename matching ignores case, so "A.JPG" passes "*.jpg".
  EXPECT_TRUE(FilterPassWhiteFile("A.JPG"));

  Reopen();
  EXPECT_EQ(Find<QLineEdit>("EditMaxLines")->text(), "100");
  EXPECT_TRUE(Find<QCheckBox>("CheckBoxEnableMaxLines")->isChecked());
  EXPECT_EQ(Find<QLineEdit>("EditMinBytes")->text(), "5");
  EXPECT_EQ(Find<QLineEdit>("EditMaxBytes")->text(), "0");
  EXPECT_FALSE(Find<QLineEdit>("EditMinLines")->isEnabled());
  EXPECT_TRUE(FilterAboveMaxLines(101));
  EXPECT_TRUE(FilterBelowMinBytes(4));
  EXPECT_TRUE(FilterBlackEnabled());
  // The white keyword switch was never turned on, so it stays off after recreation.
  EXPECT_FALSE(FilterWhiteEnabled());
  EXPECT_FALSE(FilterPassWhiteFile("a.gif"));
  EXPECT_EQ(Sorted(FilterBlackList()), Entries{longEntry});
  EXPECT_EQ(Sorted(FilterWhiteFileList()), Entries{"*.jpg"});
}

TEST_F(FilterFormTest, ClosingStoresAtOnceAndReportsAFailedStore) {
  Open();
  form_->show();
  FilterAdd(FilterWhiteList(), "sunset");
  Find<QCheckBox>("CheckBoxWhiteEnable")->click();
  // Close hides the window and writes the store at once, without waiting for the window to be
  // destroyed.
  Click("ButtonClose");
  EXPECT_FALSE(form_->isVisible());
  SettingsStoreReload();  // what a crash now would leave
  EXPECT_EQ(Stored("whiteenable"), "1");
  test::ResetFilterEngine();
  ASSERT_TRUE(FilterListsLoad());
  EXPECT_EQ(Sorted(FilterWhiteList()), Entries{"sunset"});

  // A store that cannot be written is reported, not taken for done.
  form_->show();
  // Blocking and then reloading makes the next store write fail, so closing must show an Error
  // message.
  BlockSettingsStore();
  SettingsStoreReload();
  prompter_.ExpectMessage("Error", std::nullopt, MessageReply::Ok);
  Click("ButtonClose");
  EXPECT_TRUE(prompter_.AllAnswered());
  form_.reset();
  // Points the store back at SettingsPath() so that teardown and later tests can write to it.
  SettingsStoreSetPath(SettingsPath());
}

// Each case picks pages and checks which list and name CurrentList reports. The five add prompts
// answer zebra, apple, zebra again, empty text and cancel. Only apple and zebra end up in the
// engine and the view, so duplicates, empty text and cancel add nothing.
TEST_F(FilterFormTest, ButtonsActOnTheListOfTheActivePages) {
  const struct {
    const char* outer;
    const char* innerControl;
    const char* inner;
    const char* addButton;
    const char* name;
    TReStringManager* (*list)();
    const char* view;
  } cases[] = {
      {"TabSheetKeywords", "PageControlKeywords", "TabSheetBlack", "ButtonAddKey", "black string", FilterBlackList,
       "ListViewBlack"},
      {"TabSheetKeywords", "PageControlKeywords", "TabSheetWhite", "ButtonAddKey", "white string", FilterWhiteList,
       "ListViewWhite"},
      {"TabSheetFilename", "PageControlFilename", "TabSheetBlackFile", "Button1", "black filename",
       FilterBlackFileList, "ListViewBlackFile"},
      {"TabSheetFilename", "PageControlFilename", "TabSheetWhiteFile", "Button1", "white filename",
       FilterWhiteFileList, "ListViewWhiteFile"},
      // Off the list pages, the filename page's choice counts.
      {"TabSheetLimits", "PageControlFilename", "TabSheetWhiteFile", nullptr, "white filename", FilterWhiteFileList,
       nullptr},
  };
  Open();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The engine is cleared per case, so each list starts empty and the expected entries stay the
    // same.
    test::ResetFilterEngine();
    Select(c.outer, c.innerControl, c.inner);
    std::string name;
    EXPECT_EQ(form_->CurrentList(&name), c.list());
    EXPECT_EQ(name, c.name);
    // The limits page has no list of its own and no add button to click.
    if (c.addButton == nullptr) continue;
    const std::string caption = std::string("Add ") + c.name;
    prompter_.ExpectInput(caption, "zebra").ExpectInput(caption, "apple").ExpectInput(caption, "zebra");
    prompter_.ExpectInput(caption, "").ExpectInput(caption, std::nullopt);
    for (int i = 0; i < 5; ++i) Click(c.addButton);
    EXPECT_EQ(Sorted(c.list()), (Entries{"apple", "zebra"}));
    EXPECT_EQ(Rows(c.view), (Entries{"apple", "zebra"}));
  }
  EXPECT_TRUE(prompter_.AllAnswered());
}

TEST_F(FilterFormTest, DeleteAsksByTheSelection) {
  Open();
  for (const char* e : {"cat", "dog", "eel"}) FilterAdd(FilterBlackList(), e);
  form_->RefreshBlackList();
  Select("TabSheetKeywords", "PageControlKeywords", "TabSheetBlack");
  ASSERT_EQ(Rows("ListViewBlack"), (Entries{"cat", "dog", "eel"}));
  // A single selected row is named in the question, while several rows are counted. Cancel keeps
  // the entry and Ok removes it.
  prompter_.ExpectMessage("Confirm", "Confirm delete of dog ?", MessageReply::Cancel)
      .ExpectMessage("Confirm", "Confirm delete of dog ?", MessageReply::Ok)
      .ExpectMessage("Confirm", "Confirm deletion of 2 string(s) ?", MessageReply::Ok);
  // Without an entry chosen there is nothing to delete.
  SelectRows("ListViewBlack", {});
  EXPECT_FALSE(test::Child<QPushButton>(*form_, "ButtonDelKey")->isEnabled());
  SelectRows("ListViewBlack", {1});
  EXPECT_TRUE(test::Child<QPushButton>(*form_, "ButtonDelKey")->isEnabled());
  Click("ButtonDelKey");
  EXPECT_EQ(Sorted(FilterBlackList()), (Entries{"cat", "dog", "eel"}));
  Click("ButtonDelKey");
  EXPECT_EQ(Sorted(FilterBlackList()), (Entries{"cat", "eel"}));
  EXPECT_EQ(Rows("ListViewBlack"), (Entries{"cat", "eel"}));
  SelectRows("ListViewBlack", {0, 1});
  Click("ButtonDelKey");
  EXPECT_TRUE(Sorted(FilterBlackList()).empty());
  EXPECT_TRUE(Rows("ListViewBlack").empty());
  EXPECT_TRUE(prompter_.AllAnswered());
}

TEST_F(FilterFormTest, ClearingTheWhiteListLetsEveryHeaderPassWhite) {
  GroupTableInit();
  while (GroupCount() > 0) GroupDelete(0);
  // Builds one group holding one header whose subject does not match the white entry "zebra".
  GroupRecord* group = GroupAdd("alt.pictures.boats", "news.example", "", "");
  ASSERT_NE(group, nullptr);
  // Tab-separated overview fields: article number, subject, from, date, message id, empty
  // references, bytes and lines.
  HeaderRecord* h = GroupAddXoverLineToGroup(
      group->id, "1\tBig Cats\tAnn <a@x>\tMon, 01 Jan 2024 10:00:00 GMT\t<id1>\t\t1000\t20");
  ASSERT_NE(h, nullptr);

  Open();
  FilterAdd(FilterWhiteList(), "zebra");
  form_->RefreshWhiteList();
  Select("TabSheetKeywords", "PageControlKeywords", "TabSheetWhite");
  Find<QCheckBox>("CheckBoxWhiteEnable")->click();
  {
    // The group is held while its header's filter flags are recomputed.
    GroupHold hold;
    HeaderUpdateFilterFlags(h);
    // With the white list on, a header matching no entry does not pass white.
    EXPECT_EQ(h->filterFlags & kFilterPassesWhite, 0);
  }
  prompter_.ExpectMessage("Confirm!", "This will delete all items in the list!", MessageReply::No)
      .ExpectMessage("Confirm!", "This will delete all items in the list!", MessageReply::Yes);
  // The first answer, No, keeps the list; the second, Yes, empties it.
  Click("ButtonClearKey");
  EXPECT_EQ(Rows("ListViewWhite"), Entries{"zebra"});
  Click("ButtonClearKey");
  EXPECT_TRUE(Rows("ListViewWhite").empty());
  {
    GroupHold hold;
    HeaderUpdateFilterFlags(h);
    // An enabled white list with no entries passes every header.
    EXPECT_NE(h->filterFlags & kFilterPassesWhite, 0);
  }
  while (GroupCount() > 0) GroupDelete(0);
}

TEST_F(FilterFormTest, ImportAddsTheFilesLinesOrSaysItFailed) {
  const std::string file = StartFolder() + "/list.txt";
  // Holds a blank line, a line with leading spaces and a CR LF ending, a plain line, a line of
  // only spaces and a tab, and 1500 x's.
  ASSERT_TRUE(WriteFileAtomic(file, "\n  leading\r\nplain\n \t \n" + std::string(1500, 'x') + "\n"));
  Open();
  Select("TabSheetFilename", "PageControlFilename", "TabSheetWhiteFile");
  prompter_.ExpectOpenFile(std::nullopt, file)
      .ExpectOpenFile(std::nullopt, StartFolder() + "/missing.txt")
      .ExpectMessage("Error", "Failed to open file", MessageReply::Ok)
      .ExpectOpenFile(std::nullopt, StartFolder())
      .ExpectMessage("Error", "Failed to open file", MessageReply::Ok)
      .ExpectOpenFile(std::nullopt, std::nullopt);
  Click("ButtonImport");
  // Blank and whitespace-only lines are skipped, leading spaces are kept, the CR is dropped and
  // the long line is cut to 1023 characters.
  const Entries want{"  leading", "plain", std::string(1023, 'x')};
  EXPECT_EQ(Sorted(FilterWhiteFileList()), want);
  EXPECT_EQ(Rows("ListViewWhiteFile"), want);
  // These three clicks meet a missing file and a folder, each reported as failing to open, and
  // then a cancelled dialog. None of them changes the list.
  for (int i = 0; i < 3; ++i) Click("ButtonImport");
  EXPECT_EQ(Sorted(FilterWhiteFileList()), want);
  // Imports go only to the active white filename list.
  EXPECT_TRUE(Sorted(FilterWhiteList()).empty());
  EXPECT_TRUE(prompter_.AllAnswered());
}

TEST_F(FilterFormTest, ExportWritesOneEntryALineOrReportsTheFailure) {
  Open();
  for (const char* e : {"dog", "cat", "caf\xE9"}) FilterAdd(FilterBlackList(), e);
  Select("TabSheetKeywords", "PageControlKeywords", "TabSheetBlack");
  const std::string file = StartFolder() + "/out.txt";
  // Old contents that the export must replace.
  ASSERT_TRUE(WriteFileAtomic(file, "old contents\n"));
  const std::string badFile = StartFolder() + "/no/such/folder/out.txt";
  prompter_.ExpectSaveFile(std::nullopt, file)
      .ExpectSaveFile(std::nullopt, badFile)
      .ExpectMessage("Error", std::nullopt, MessageReply::Ok);
  Click("ButtonExportKey");
  std::string written;
  ASSERT_TRUE(ReadWholeFile(file, written));
  std::string want;
  FilterLock();
  for (StringNodeHeader* e = FilterBlackList()->GetFirst(); e != nullptr; e = e->next) want += e->text + std::string("\n");
  FilterUnlock();
  // One entry per line, each ending in a bare newline, in the list's own order.
  EXPECT_EQ(written, want);
  // The size matches, so the 0xE9 byte is written as a single byte.
  EXPECT_EQ(written.size(), std::string("dog\ncat\ncaf\xE9\n").size());
  Click("ButtonExportKey");
  EXPECT_TRUE(prompter_.AllAnswered());
  ASSERT_EQ(prompter_.Asked().size(), 3u);
  // The third prompt, the error message, names the path that could not be written.
  EXPECT_NE(prompter_.Asked()[2].find(badFile), std::string::npos) << prompter_.Asked()[2];
}

TEST_F(FilterFormTest, PickModeShowsTheWhiteListNotice) {
  for (bool pick : {true, false}) {
    SCOPED_TRACE(pick);
    ConfigRecord config;
    // The configuration is published before the window opens. The notice panel shows only in pick
    // mode, with the same text either way.
    config.pickMode = pick;
    ConfigPublish(config);
    Open();
    form_->show();
    auto* panel = Find<QLabel>("PanelWhiteListDisabled");
    EXPECT_EQ(!panel->isHidden(), pick);
    EXPECT_EQ(panel->text(), "The white list is not used in Pick and Choose mode.");
    form_.reset();
  }
}

}  // namespace
}  // namespace harlowen
