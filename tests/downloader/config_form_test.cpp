/*
 * Tests the configuration window by driving its controls through their object names. Each test
 * checks where values end up: the settings store (read with Stored), the published config
 * snapshot, the duplicate database options, or the group table. The fixture makes the window with
 * a scripted prompter and a recording desktop opener. Remake destroys the window, which stores its
 * settings, then builds a new one from the store, so a value that survives Remake has been both
 * stored and read back. Later tests cover the wizard's page order and the remembered-server
 * dialog.
 */
#include "downloader/config_form.h"

#include <QApplication>
#include <QCheckBox>
#include <QFocusEvent>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTabBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "articles/config.h"
#include "articles/dupe_database.h"
#include "articles/group_table.h"
#include "articles/intern.h"
#include "news/group_folder.h"
#include "platform/settings_store.h"
#include "platform/temp_files.h"
#include "qtsupport/qt_test_support.h"
#include "qtsupport/recording_desktop_opener.h"
#include "qtsupport/scripted_prompter.h"
#include "support/stored_values.h"
#include "ui/window_helpers.h"

namespace harlowen {

// Google Test finds this function by argument-dependent lookup and uses it to print a
// StoredListItem in failure messages: the caption, the quoted sub-items in brackets, then the
// data.
void PrintTo(const StoredListItem& item, std::ostream* out) {
  *out << '"' << item.caption << "\" [";
  for (const std::string& sub : item.subItems) *out << '"' << sub << "\" ";
  *out << "] \"" << item.data << '"';
}

namespace {

class ConfigFormTest : public test::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    // The key name is set before anything reads or writes the store, so every test uses the
    // "harlowen" key.
    SetRegKeyName("harlowen");
    GlobstrInit();
    GroupTableInit();
    while (GroupCount() > 0) GroupDelete(0);
    DupeInit();
    ResetConfig();
  }
  void TearDown() override {
    // The window goes first, while the group table still holds whatever the test added.
    form_.reset();
    while (GroupCount() > 0) GroupDelete(0);
    WindowTest::TearDown();
  }

  TFormConfig& Make() {
    // Assigning a new window to form_ builds it before the old one is destroyed, so a plain Make
    // reads the store before the old window's settings are written; Remake resets first to avoid
    // that.
    form_ = std::make_unique<TFormConfig>(prompter_, opener_);
    return *form_;
  }
  // Destroys the window (storing its settings) and makes a new one from the store.
  TFormConfig& Remake() {
    form_.reset();
    return Make();
  }
  template <typename T>
  T* Find(const char* name) {
    return test::Child<T>(*form_, name);
  }
  void Click(const char* name) { Find<QAbstractButton>(name)->click(); }
  // keyClicks types one character at a time, so any handler that reacts to each key runs as it
  // would for a user.
  void Retype(const char* name, const QString& text) {
    QLineEdit* edit = Find<QLineEdit>(name);
    edit->clear();
    QTest::keyClicks(edit, text);
  }

  static std::string Stored(std::string_view key, std::string_view name) { return test::StoredValue(key, name); }
  static void Store(std::string_view name, std::string_view text) {
    ASSERT_TRUE(test::StoreValue("harlowen", name, text));
  }
  // The defaults put the download folder at this prefix plus "download/".
  std::string Start() const { return StartFolder() + "/"; }

  test::ScriptedPrompter prompter_;
  test::RecordingDesktopOpener opener_;
  std::unique_ptr<TFormConfig> form_;
};

// The record as a fresh store gives it, apart from the counter.
ConfigRecord Published() {
  // The counter grows with every publish, so it is zeroed to compare the record with a fresh one
  // on content alone.
  ConfigRecord record = *ConfigSnapshot();
  record.changeCounter = 0;
  return record;
}

// True for any row not in filterRows. The seeding test checks only those rows, and the listed ones
// are left as found (see StoringKeepsTheValuesOtherWindowsOwn).
bool ConfigTableRow(std::string_view name) {
  static const std::vector<std::string_view> filterRows = {
      "minlines", "maxlines", "eminlines", "emaxlines", "minbytes", "maxbytes", "eminbytes", "emaxbytes",
      "whiteenable", "blackenable", "whitefileenable", "blackfileenable", "sslverify"};
  return std::find(filterRows.begin(), filterRows.end(), name) == filterRows.end();
}

TEST_F(ConfigFormTest, EmptyStoreSeedsEveryDefaultAndPublishesThem) {
  TFormConfig& form = Make();
  const EngineSettings defaults = EngineSettingsDefaults(Start());
  int rows = 0;
  for (const EngineSettingSpec& row : EngineSettingTable()) {
    // Write-only rows are skipped. Text rows are compared with getText on the defaults, and number
    // rows with their intDefault written as decimal.
    if (row.writeOnly || !ConfigTableRow(row.name)) continue;
    ++rows;
    const std::string expected =
        row.isText ? row.getText(defaults) : std::to_string(row.intDefault);
    EXPECT_EQ(Stored("harlowen", row.name), expected) << row.name;
  }
  // The number of rows this window seeds, so a row added to or dropped from the table fails here.
  EXPECT_EQ(rows, 36);
  EXPECT_EQ(Stored("harlowen", "download"), Start() + "download/");

  ConfigRecord expected = defaults.config;
  // The download mode is computed from the other fields by ConfigDownloadMode, not taken from the
  // defaults as they stand.
  expected.downloadMode = ConfigDownloadMode(expected);
  EXPECT_EQ(Published(), expected);
  EXPECT_EQ(DupeDatabase().Options(), defaults.dupes);
  EXPECT_EQ(form.ControlSettings(), defaults);
  EXPECT_EQ(Find<QComboBox>("ComboBoxThreads")->currentText(), "2 Threads");
  EXPECT_TRUE(Find<QRadioButton>("RadioButtonClassifyShortGroupName")->isChecked());
  EXPECT_FALSE(Find<QLineEdit>("EditLimitHeaders")->isEnabled());
  EXPECT_FALSE(Find<QCheckBox>("CheckBoxAutoCommentSubject")->isEnabled());
  EXPECT_EQ(Find<QLineEdit>("EditPassword")->echoMode(), QLineEdit::Password);
  // No prompt was expected, so the window must have made it this far without asking anything.
  EXPECT_TRUE(prompter_.AllAnswered());
}

// Each change of a control, what the store holds after the window is gone, and the window made
// again shows it.
TEST_F(ConfigFormTest, ChangedValuesAreStoredAndSurviveRecreation) {
  struct Change {
    std::function<void()> act;
    // One change can write more than one name: the auto-comment switch writes both
    // autocommentenable and enableautocomment.
    std::map<std::string, std::string> stored;
  };
  Make();
  const std::vector<Change> changes = {
      {[&] { Retype("EditServerName", "news.example.com"); }, {{"servername", "news.example.com"}}},
      {[&] { Retype("EditUserName", "me"); }, {{"username", "me"}}},
      {[&] { Retype("EditPassword", "secret"); }, {{"password", "secret"}}},
      {[&] { Retype("EditDownloadDir", "/pics"); }, {{"download", "/pics"}}},
      {[&] { Click("RadioButtonClassifyOneDir"); }, {{"downloadClassify", "0"}}},
      {[&] { Find<QComboBox>("ComboBoxThreads")->setCurrentIndex(4); }, {{"numthreads", "5"}}},
      {[&] { Click("RadioButtonOrderPrimitive"); }, {{"downloadorder", "2"}}},
      {[&] { Click("CheckBoxDupEnable"); }, {{"dupenable", "0"}}},
      {[&] { Retype("EditDupEntries", "12x"); }, {{"dupentries", "12"}}},
      {[&] { Click("CheckBoxFileEnable"); }, {{"dupfile", "1"}}},
      {[&] { Click("CheckBoxContinuallyScan"); }, {{"continuallyscan", "0"}}},
      {[&] { Click("CheckBoxLimitHeaders"); }, {{"limitheaders", "1"}}},
      {[&] { Retype("EditLimitHeaders", "junk"); }, {{"limitheadersvalue", "0"}}},
      {[&] { Click("CheckBoxAutoCommentEnable"); }, {{"autocommentenable", "1"}, {"enableautocomment", "1"}}},
      {[&] { Click("CheckBoxAutoCommentBytes"); }, {{"autocommentbytes", "1"}}},
      {[&] { Click("RadioButtonModePick"); }, {{"pickmode", "1"}}},
  };
  // All changes are made before a single Remake. The settings shown before Remake must then match
  // those read back from the store.
  for (const Change& change : changes) change.act();
  const EngineSettings shown = form_->ControlSettings();
  Remake();
  for (const Change& change : changes) {
    for (const auto& [name, text] : change.stored) EXPECT_EQ(Stored("harlowen", name), text) << name;
  }
  EXPECT_EQ(form_->ControlSettings(), shown);
  // The order radio buttons store 1 for advanced and 0 for sequential too.
  Click("RadioButtonOrderSequential");
  Remake();
  // The three order buttons store 0 for sequential, 1 for advanced and 2 for primitive.
  EXPECT_EQ(Stored("harlowen", "downloadorder"), "0");
  Click("RadioButtonOrderAdvanced");
  Remake();
  EXPECT_EQ(Stored("harlowen", "downloadorder"), "1");
}

TEST_F(ConfigFormTest, StoringKeepsTheValuesOtherWindowsOwn) {
  // One value is stored before the window exists and one while it is open. Destroying the window
  // rewrites neither, so it writes only its own names.
  Store("sslverify", "0");
  Make();
  // The filter window changed its limit meanwhile.
  Store("maxlines", "777");
  Retype("EditServerName", "news.example.com");
  form_.reset();
  EXPECT_EQ(Stored("harlowen", "maxlines"), "777");
  EXPECT_EQ(Stored("harlowen", "sslverify"), "0");
  EXPECT_EQ(Stored("harlowen", "servername"), "news.example.com");
}

TEST_F(ConfigFormTest, UneditedTextsGoBackAsTheirOwnBytes) {
  // These are Latin-1 bytes that are not valid UTF-8. Unedited, they must reach the snapshot and
  // go back to the store byte for byte.
  const std::pair<const char*, std::string> texts[] = {
      {"servername", "news.caf\xe9.example"}, {"username", "J\xfcrgen"}, {"password", "p\xe4ss\xff"},
      {"download", "/home/j\xfcrgen/bilder/"}};
  for (const auto& [name, bytes] : texts) Store(name, bytes);
  Make();
  EXPECT_EQ(form_->ServerName(), texts[0].second);
  EXPECT_EQ(ConfigSnapshot()->downloadFolder, texts[3].second);
  Remake();
  for (const auto& [name, bytes] : texts) EXPECT_EQ(Stored("harlowen", name), bytes) << name;
}

TEST_F(ConfigFormTest, AStoredThreadCountOutsideTheListReadsAsTwo) {
  // Zero, six, a negative number and text all fall outside the thread list. Each shows as index 1,
  // publishes 2 threads, and leaves "2" in the store once the window is gone.
  for (const char* stored : {"0", "6", "-1", "x"}) {
    Store("numthreads", stored);
    Make();
    EXPECT_EQ(Find<QComboBox>("ComboBoxThreads")->currentIndex(), 1) << stored;
    EXPECT_EQ(ConfigSnapshot()->threadCount, 2) << stored;
    form_.reset();
    EXPECT_EQ(Stored("harlowen", "numthreads"), "2") << stored;
  }
}

TEST_F(ConfigFormTest, PickModeGivesDownloadModeThreeWhateverTheOrder) {
  struct Case {
    const char* mode;
    const char* order;
    int downloadMode;
  };
  // In stream mode, the download mode follows the order (advanced 1, primitive 2, sequential 0);
  // in pick mode it is 3 for every order.
  const Case cases[] = {
      {"RadioButtonModeStream", "RadioButtonOrderAdvanced", 1},
      {"RadioButtonModeStream", "RadioButtonOrderPrimitive", 2},
      {"RadioButtonModeStream", "RadioButtonOrderSequential", 0},
      {"RadioButtonModePick", "RadioButtonOrderAdvanced", 3},
      {"RadioButtonModePick", "RadioButtonOrderPrimitive", 3},
      {"RadioButtonModePick", "RadioButtonOrderSequential", 3},
  };
  Make();
  // All cases run on one window, so each pair of clicks changes the state left by the case before.
  for (const Case& c : cases) {
    Click(c.mode);
    Click(c.order);
    EXPECT_EQ(ConfigSnapshot()->downloadMode, c.downloadMode) << c.mode << " " << c.order;
  }
}

// Every option control publishes the record at once, the comment boxes and TLS included.
TEST_F(ConfigFormTest, OptionControlsPublishAtOnce) {
  struct Case {
    const char* box;
    // A pointer to member lets one loop check each box against its own field.
    bool ConfigRecord::*field;
  };
  const Case cases[] = {
      {"CheckBoxSkipMissingPieces", &ConfigRecord::skipMissingPieces},
      {"CheckBoxDeleteNotTerminated", &ConfigRecord::deleteNotTerminated},
      {"CheckBoxDeleteFailedPart", &ConfigRecord::deleteFailedPart},
      {"CheckBoxContinuallyScan", &ConfigRecord::continuallyScan},
      {"CheckBoxAlwaysDownloadCompleteHeaders", &ConfigRecord::alwaysDownloadComplete},
      {"CheckBoxDisableViewers", &ConfigRecord::disableViewers},
      {"CheckBoxCaseConvert", &ConfigRecord::caseConvert},
      {"CheckBoxForceAuth", &ConfigRecord::forceAuth},
      {"CheckBoxLimitHeaders", &ConfigRecord::limitHeaders},
      {"CheckBoxAutoCommentSubject", &ConfigRecord::autoCommentSubject},
      {"CheckBoxAutoCommentFrom", &ConfigRecord::autoCommentFrom},
      {"CheckBoxAutoCommentPostingHost", &ConfigRecord::autoCommentPostingHost},
      {"CheckBoxAutoCommentNumber", &ConfigRecord::autoCommentNumber},
      {"CheckBoxAutoCommentBytes", &ConfigRecord::autoCommentBytes},
      {"CheckBoxAutoCommentLines", &ConfigRecord::autoCommentLines},
      {"CheckBoxAutoCommentNewsgroup", &ConfigRecord::autoCommentNewsgroup},
      {"CheckBoxAutoCommentEnable", &ConfigRecord::autoCommentEnable},
  };
  Make();
  Click("CheckBoxAutoCommentEnable");  // so the field boxes take clicks
  for (const Case& c : cases) {
    // The value is read fresh before each click, so the check shows that this click alone flipped
    // the field in the published record.
    const bool before = (*ConfigSnapshot()).*c.field;
    Click(c.box);
    EXPECT_EQ((*ConfigSnapshot()).*c.field, !before) << c.box;
  }
  // Index 3 publishes 4 threads, and the change is published at once, with no close in between.
  Find<QComboBox>("ComboBoxThreads")->setCurrentIndex(3);
  EXPECT_EQ(ConfigSnapshot()->threadCount, 4);
  Retype("EditLimitHeaders", "5000");
  EXPECT_EQ(ConfigSnapshot()->headerLimit, 5000);
  // The group-name button publishes classify 1, where the one-folder button stored 0 in the
  // earlier test.
  Click("RadioButtonClassifyGroupName");
  EXPECT_EQ(ConfigSnapshot()->classify, 1);
}

TEST_F(ConfigFormTest, TheSwitchesEnableTheirBoxes) {
  Make();
  Click("CheckBoxLimitHeaders");
  EXPECT_TRUE(Find<QLineEdit>("EditLimitHeaders")->isEnabled());
  Click("CheckBoxAutoCommentEnable");
  EXPECT_TRUE(Find<QCheckBox>("CheckBoxAutoCommentNewsgroup")->isEnabled());
  // A second click turns the switch off again, and the field boxes go back to disabled.
  Click("CheckBoxAutoCommentEnable");
  EXPECT_FALSE(Find<QCheckBox>("CheckBoxAutoCommentFrom")->isEnabled());
  // The subject and file boxes each depend on their own enable switch, which starts off by
  // default.
  EXPECT_FALSE(Find<QCheckBox>("CheckBoxSubjectAuthor")->isEnabled());
  Click("CheckBoxSubjectEnable");
  EXPECT_TRUE(Find<QCheckBox>("CheckBoxSubjectAuthor")->isEnabled());
  EXPECT_TRUE(Find<QCheckBox>("CheckBoxSubjectLines")->isEnabled());
  EXPECT_FALSE(Find<QCheckBox>("CheckBoxFileLines")->isEnabled());
  Click("CheckBoxFileEnable");
  EXPECT_TRUE(Find<QCheckBox>("CheckBoxFileAuthor")->isEnabled());
  EXPECT_TRUE(Find<QCheckBox>("CheckBoxFileLines")->isEnabled());
}

TEST_F(ConfigFormTest, ATypedFolderIsPublishedOnTheSecondQuietTickOrAtFinished) {
  Make();
  QTimer* timer = form_->TimerTyping();
  // A 3000 ms timer runs from the start. The test stops it and emits its timeout signal by hand,
  // so each tick happens exactly where the test puts it.
  EXPECT_EQ(timer->interval(), 3000);
  EXPECT_TRUE(timer->isActive());
  timer->stop();  // the test ticks it
  auto tick = [&] { ASSERT_TRUE(QMetaObject::invokeMethod(timer, "timeout")); };

  Retype("EditDownloadDir", "/one");
  EXPECT_EQ(ConfigSnapshot()->downloadFolder, Start() + "download/");
  // The trace: typing, then a tick, publishes nothing because a key came since the last tick.
  // Another key, then a tick, still nothing. A tick with no key since then publishes "/onex".
  tick();  // the key was recent
  EXPECT_EQ(ConfigSnapshot()->downloadFolder, Start() + "download/");
  QTest::keyClicks(Find<QLineEdit>("EditDownloadDir"), "x");
  tick();
  EXPECT_EQ(ConfigSnapshot()->downloadFolder, Start() + "download/");
  tick();
  EXPECT_EQ(ConfigSnapshot()->downloadFolder, "/onex");
  // The counter is taken after that publish, so a tick with nothing pending must leave it
  // unchanged.
  const uint64_t counter = ConfigSnapshot()->changeCounter;
  tick();
  EXPECT_EQ(ConfigSnapshot()->changeCounter, counter) << "nothing pending";

  // Entering the field publishes what it holds.
  Retype("EditDownloadDir", "/entered");
  // Sending the focus-in event directly gives the field the event without moving real focus.
  QFocusEvent focusIn(QEvent::FocusIn);
  QApplication::sendEvent(Find<QLineEdit>("EditDownloadDir"), &focusIn);
  EXPECT_EQ(ConfigSnapshot()->downloadFolder, "/entered");

  Retype("EditDownloadDir", "/two");
  Click("ButtonClose");
  EXPECT_EQ(ConfigSnapshot()->downloadFolder, "/two");
  tick();
  tick();
  // Only the focus-in and Close publishes are counted, which is why the total is + 2: the two
  // ticks after Close find nothing left to publish.
  EXPECT_EQ(ConfigSnapshot()->changeCounter, counter + 2) << "Finished left nothing pending";
}

TEST_F(ConfigFormTest, TheDownloadExamplesFollowTheFolder) {
  Make();
  struct Case {
    const char* typed;
    const char* folder;
  };
  // With or without a trailing slash, both examples show the folder with exactly one slash before
  // the group's folder name.
  for (const Case c : {Case{"/data/pics", "/data/pics/"}, Case{"/data/pics/", "/data/pics/"}}) {
    Retype("EditDownloadDir", c.typed);
    const std::string prefix = std::string("Example: alt.binaries.pictures.aviation = ") + c.folder;
    EXPECT_EQ(Find<QLabel>("LabelDownloadExample1")->text().toStdString(), prefix + "alt.binaries.pictures.aviation/");
    EXPECT_EQ(Find<QLabel>("LabelDownloadExample2")->text().toStdString(), prefix + "aviation/");
  }
}

// The option says what the folder is named after: the group less the prefix taken off.
TEST_F(ConfigFormTest, TheShortSubFolderOptionNamesThePrefixesTakenOff) {
  Make();
  auto* button = Find<QRadioButton>("RadioButtonClassifyShortGroupName");
  EXPECT_FALSE(button->text().contains("last part"));
  EXPECT_TRUE(button->text().contains("alt.binaries."));
  // The tooltip must name every prefix that ShortGroupName can strip.
  for (const char* prefix : kGroupFolderPrefixes) {
    EXPECT_TRUE(button->toolTip().contains(QString::fromLatin1(prefix))) << prefix;
  }
  // Prefixes match regardless of case, and longer ones win, since "erotica.x" keeps only "x".
  // "alt." counts as a prefix, a group with no known prefix is kept whole, and a bare prefix
  // leaves an empty name.
  const std::pair<const char*, const char*> folders[] = {
      {"alt.binaries.test.multipart", "test.multipart"}, {"alt.binaries.pictures.aviation", "aviation"},
      {"ALT.Binaries.Pictures.Boats", "Boats"},          {"alt.binaries.pictures.erotica.x", "x"},
      {"alt.test", "test"},                              {"comp.graphics", "comp.graphics"},
      {"alt.binaries.", ""},
  };
  for (const auto& [group, folder] : folders) EXPECT_EQ(ShortGroupName(group), folder) << group;
}

TEST_F(ConfigFormTest, ServerEditsReachEveryGroupAtOnce) {
  // Two groups start with different hosts and credentials, so the test can show that both are
  // overwritten.
  ASSERT_NE(GroupAdd("alt.binaries.one", "old.host", "olduser", "oldpw"), nullptr);
  ASSERT_NE(GroupAdd("alt.binaries.two", "other.host", "", ""), nullptr);
  Make();
  // Making the window leaves the groups alone.
  {
    GroupHold hold;
    EXPECT_STREQ(GroupAtIndex(0)->host, "old.host");
  }
  Retype("EditServerName", "news.example.com");
  Retype("EditUserName", "me");
  Retype("EditPassword", "pw");
  // Each typed field reaches every group at once, with no close or Finished needed.
  GroupHold hold;
  for (int i = 0; i < GroupCount(); ++i) {
    EXPECT_STREQ(GroupAtIndex(i)->host, "news.example.com") << i;
    EXPECT_STREQ(GroupAtIndex(i)->user, "me") << i;
    EXPECT_STREQ(GroupAtIndex(i)->password, "pw") << i;
  }
}

TEST_F(ConfigFormTest, TlsIsKeptOnlyAfterYesAndPublishedAtOnce) {
  struct Case {
    const char* name;
    const char* button;  // pressed in the question; null closes it without an answer
    bool kept;
  };
  // Only Yes keeps the box ticked; both No and closing the question without an answer leave TLS
  // off.
  const Case cases[] = {{"yes", "ButtonYes", true}, {"no", "ButtonNo", false}, {"closed", nullptr, false}};
  for (const Case& c : cases) {
    Make();
    prompter_.ExpectExec("Confirm Encrypted Usenet Preference", [&](QDialog& dialog) {
      EXPECT_NE(dialog.findChild<QWidget*>("LabelText"), nullptr);
      if (c.button != nullptr) dialog.findChild<QPushButton*>(c.button)->click();
    });
    Click("CheckBoxUseSSL");
    EXPECT_TRUE(prompter_.AllAnswered()) << c.name;
    EXPECT_EQ(Find<QCheckBox>("CheckBoxUseSSL")->isChecked(), c.kept) << c.name;
    EXPECT_EQ(ConfigSnapshot()->useSsl, c.kept) << c.name;
    form_.reset();
    // The store matches the kept state. Resetting it to "0" means the next case starts unticked,
    // so its click asks the question again.
    EXPECT_EQ(Stored("harlowen", "usessl"), c.kept ? "1" : "0") << c.name;
    Store("usessl", "0");
  }
  // A stored 1 asks nothing, and switching it off asks nothing either.
  const size_t asked = prompter_.Asked().size();
  Store("usessl", "1");
  Make();
  EXPECT_TRUE(Find<QCheckBox>("CheckBoxUseSSL")->isChecked());
  EXPECT_TRUE(ConfigSnapshot()->useSsl);
  Click("CheckBoxUseSSL");
  EXPECT_FALSE(ConfigSnapshot()->useSsl);
  EXPECT_EQ(prompter_.Asked().size(), asked);
}

TEST_F(ConfigFormTest, WizardNextAndBackWalkTheSetupPages) {
  Make();
  QTabWidget* pages = Find<QTabWidget>("PageControl1");
  // The start and done pages are hidden tabs outside wizard mode, and the window opens on the Mode
  // page.
  EXPECT_FALSE(pages->isTabVisible(pages->indexOf(Find<QWidget>("TabSheetStartWizard"))));
  EXPECT_FALSE(pages->isTabVisible(pages->indexOf(Find<QWidget>("TabSheetDoneWizard"))));
  EXPECT_EQ(form_->CurrentPage(), ConfigPage::Mode);
  QPushButton* next = Find<QPushButton>("ButtonNext");
  QPushButton* back = Find<QPushButton>("ButtonBack");
  // Outside wizard mode neither shows, whatever the page.
  for (ConfigPage page : {ConfigPage::StartWizard, ConfigPage::Server, ConfigPage::Dup}) {
    form_->SelectPage(page);
    EXPECT_FALSE(next->isVisibleTo(form_.get()));
    EXPECT_FALSE(back->isVisibleTo(form_.get()));
  }

  form_->SetWizardMode(true);
  form_->SelectPage(ConfigPage::StartWizard);
  struct Step {
    QPushButton* press;
    ConfigPage page;
    bool nextShown, backShown;
  };
  // The first step presses nothing and checks the state SelectPage left. Next is hidden only on
  // DoneWizard and Back only on StartWizard; the walk goes StartWizard, Mode, Server, Download,
  // Threads, DoneWizard, then back the same way.
  const Step steps[] = {
      {nullptr, ConfigPage::StartWizard, true, false}, {next, ConfigPage::Mode, true, true},
      {next, ConfigPage::Server, true, true},          {next, ConfigPage::Download, true, true},
      {next, ConfigPage::Threads, true, true},         {next, ConfigPage::DoneWizard, false, true},
      {back, ConfigPage::Threads, true, true},         {back, ConfigPage::Download, true, true},
      {back, ConfigPage::Server, true, true},          {back, ConfigPage::Mode, true, true},
      {back, ConfigPage::StartWizard, true, false},
  };
  for (size_t i = 0; i < std::size(steps); ++i) {
    const Step& s = steps[i];
    if (s.press != nullptr) s.press->click();
    EXPECT_EQ(form_->CurrentPage(), s.page) << "step " << i;
    EXPECT_EQ(next->isVisibleTo(form_.get()), s.nextShown) << "step " << i;
    EXPECT_EQ(back->isVisibleTo(form_.get()), s.backShown) << "step " << i;
  }
  // A page outside the wizard keeps the buttons of the page before.
  form_->SelectPage(ConfigPage::Threads);
  // Changing the tab widget directly leaves the buttons as they were for Threads, and Next then
  // moves on from Threads to DoneWizard.
  pages->setCurrentWidget(Find<QWidget>("TabSheetDup"));
  EXPECT_TRUE(back->isVisibleTo(form_.get()));
  next->click();
  EXPECT_EQ(form_->CurrentPage(), ConfigPage::DoneWizard);
}

TEST_F(ConfigFormTest, ConfigAfterTheWizardOpensTheTabbedWindow) {
  Make();
  QTabWidget* pages = Find<QTabWidget>("PageControl1");
  // The wizard, walked to its done page.
  form_->PrepareToShow(ConfigPage::StartWizard);
  EXPECT_TRUE(form_->WizardMode());
  // Five presses take the wizard from its start page to DoneWizard, and the tab bar stays hidden
  // throughout.
  for (int i = 0; i < 5; ++i) Click("ButtonNext");
  ASSERT_EQ(form_->CurrentPage(), ConfigPage::DoneWizard);
  EXPECT_FALSE(pages->tabBar()->isVisibleTo(form_.get()));
  Click("ButtonClose");

  // Config: no wizard page to come back to, and no wizard buttons.
  form_->PrepareToShow(std::nullopt);
  EXPECT_FALSE(form_->WizardMode());
  EXPECT_EQ(form_->CurrentPage(), ConfigPage::Mode);
  EXPECT_TRUE(pages->tabBar()->isVisibleTo(form_.get()));
  EXPECT_FALSE(Find<QPushButton>("ButtonNext")->isVisibleTo(form_.get()));
  // A tabbed page shown last is the one Config comes back to; a menu's page ends wizard mode.
  form_->SelectPage(ConfigPage::Misc);
  form_->PrepareToShow(std::nullopt);
  EXPECT_EQ(form_->CurrentPage(), ConfigPage::Misc);
  form_->PrepareToShow(ConfigPage::StartWizard);
  // A menu's request for a tabbed page right after the wizard page ends wizard mode and hides its
  // buttons.
  form_->PrepareToShow(ConfigPage::Server);
  EXPECT_FALSE(form_->WizardMode());
  EXPECT_FALSE(Find<QPushButton>("ButtonNext")->isVisibleTo(form_.get()));
}

// A kill after Finished must not lose what was typed: the settings file on disk holds it then.
TEST_F(ConfigFormTest, FinishedStoresTheSettingsFileAtOnce) {
  auto fileText = [&] {
    std::ifstream in(SettingsPath(), std::ios::binary);
    // Reads the whole settings file as raw bytes, so the test can search it for key=value lines.
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  Make();
  Retype("EditServerName", "news.typed.example:1190");
  Find<QComboBox>("ComboBoxThreads")->setCurrentIndex(3);
  // Edits alone do not write the file; it changes only at Close or when the window is closed.
  EXPECT_EQ(fileText().find("news.typed.example"), std::string::npos);
  Click("ButtonClose");
  const std::string text = fileText();
  EXPECT_NE(text.find("servername=news.typed.example:1190"), std::string::npos) << text;
  // Combo index 3 is written as numthreads=4, following the index-plus-one rule.
  EXPECT_NE(text.find("numthreads=4"), std::string::npos) << text;
  // The title bar's close stores too.
  Retype("EditUserName", "reader");
  form_->close();
  EXPECT_NE(fileText().find("username=reader"), std::string::npos);
}

// The box says why, and gives advice that fits the reason.
TEST_F(ConfigFormTest, FinishedSaysWhenTheDownloadFolderCannotBeWritten) {
  const std::string file = Start() + "plain-file";
  // A plain file in the start folder. Using it as a directory in a path gives the "Not a
  // directory" case.
  std::ofstream(file) << "x";
  const std::string top = StartFolder();
  Make();
  const struct {
    std::string folder;
    int refused;         // what making a file there answers (0: as the file system does)
    const char* reason;  // null: writable
    const char* advice;
  } cases[] = {
      {Start() + "fresh/sub/", 0, nullptr, nullptr},  // made by the first save
      {Start(), 0, nullptr, nullptr},
      {file + "/download/", 0, "Not a directory",
       "choose another folder, or move the file that stands in its path out of the way."},
      {Start(), EACCES, "Permission denied", "choose another folder or change its permissions."},
      {Start(), EROFS, "Read-only file system", "choose a folder on a disk that can be written."},
      {Start(), ENOSPC, "No space left on device", "make room on its disk or choose a folder on another one."},
      {Start(), ELOOP, "Too many levels of symbolic links", "choose another folder."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder + (c.reason != nullptr ? std::string(": ") + c.reason : std::string()));
    // The settings are stored elsewhere, and still can be.
    SetTempCreateHookForTests([&](const std::string& folder, std::string_view) {
      // rfind with a start position of 0 works as a starts-with test: only folders under the start
      // folder get the refusal.
      return folder.rfind(top, 0) == 0 ? c.refused : 0;
    });
    Retype("EditDownloadDir", QString::fromStdString(c.folder));
    if (c.reason != nullptr) {
      // The text is built from the folder, the reason and the advice, with the exact wording and
      // line breaks the window must use.
      prompter_.ExpectMessage("Download Folder",
                              "The download folder " + c.folder + " cannot be written: " + c.reason +
                                  ".\n\nNothing can be downloaded until it can: " + c.advice,
                              MessageReply::Ok);
    }
    Click("ButtonClose");
    SetTempCreateHookForTests(nullptr);
    EXPECT_TRUE(prompter_.AllAnswered());
    // In every case the window still closes and stores the folder, even after the warning.
    EXPECT_FALSE(form_->isVisible());
    EXPECT_EQ(Stored("harlowen", "download"), c.folder);
  }
  EXPECT_FALSE(std::filesystem::exists(Start() + "fresh"));
}

TEST_F(ConfigFormTest, DupCheckerBoxesSetTheDatabaseOptions) {
  struct Case {
    const char* box;
    bool DupeOptions::*field;
  };
  // Each box flips one field. Expected is built from the options before the click with only that
  // field flipped, so the click must leave every other field as it was.
  const Case cases[] = {
      {"CheckBoxDupEnable", &DupeOptions::enabled},
      {"CheckBoxSubjectEnable", &DupeOptions::bySubject},
      {"CheckBoxSubjectAuthor", &DupeOptions::subjectSamePoster},
      {"CheckBoxSubjectLines", &DupeOptions::subjectSimilarLines},
      {"CheckBoxFileEnable", &DupeOptions::byName},
      {"CheckBoxFileAuthor", &DupeOptions::nameSamePoster},
      {"CheckBoxFileLines", &DupeOptions::nameSimilarLines},
      {"CheckBoxContentsEnable", &DupeOptions::byContents},
  };
  Make();
  for (const Case& c : cases) {
    const DupeOptions before = DupeDatabase().Options();
    Click(c.box);
    DupeOptions expected = before;
    expected.*c.field = !(before.*c.field);
    EXPECT_EQ(DupeDatabase().Options(), expected) << c.box;
  }
  // A leading space is skipped and trailing non-digits are ignored, so " 77z" gives 77, while
  // "abc" gives 0.
  for (const auto& [typed, number] : std::vector<std::pair<QString, int64_t>>{{"2500", 2500}, {"abc", 0}, {" 77z", 77}}) {
    Retype("EditDupEntries", typed);
    EXPECT_EQ(DupeDatabase().Options().maximum, number) << typed.toStdString();
  }
}

TEST_F(ConfigFormTest, BrowseExploreAndHelpGoThroughTheirServices) {
  Make();
  // Browse must start at the current folder; the folder returned becomes the field's text and
  // updates the example label.
  prompter_.ExpectFolder(Start() + "download/", "/chosen/folder");
  Click("ButtonBrowse");
  EXPECT_EQ(form_->DownloadFolderText(), "/chosen/folder");
  EXPECT_EQ(Find<QLabel>("LabelDownloadExample2")->text(), "Example: alt.binaries.pictures.aviation = /chosen/folder/aviation/");
  // A cancelled choice, given as nullopt, leaves the folder as it was.
  prompter_.ExpectFolder(std::nullopt, std::nullopt);
  Click("ButtonBrowse");
  EXPECT_EQ(form_->DownloadFolderText(), "/chosen/folder");

  Click("Button1");
  // This button opens the download folder through the desktop opener.
  EXPECT_EQ(opener_.opened, std::vector<std::string>{"/chosen/folder"});

  // No document anywhere it is looked for, then one in the start folder.
  prompter_.ExpectMessage(std::nullopt, "Unable to find documentation", MessageReply::Ok);
  Click("ButtonHelp");
  EXPECT_TRUE(prompter_.AllAnswered());
  // An empty harlowen.html in the start folder is enough for Help to find it and open it.
  std::FILE* doc = std::fopen((Start() + "harlowen.html").c_str(), "w");
  ASSERT_NE(doc, nullptr);
  std::fclose(doc);
  Click("ButtonHelp");
  EXPECT_EQ(opener_.opened.back(), Start() + "harlowen.html");
}

// Remembered servers through the configuration window.
class RecallServerTest : public ConfigFormTest {
 protected:
  static void StoreList(const std::vector<StoredListItem>& items) {
    // Stores the given items under "server_recall" with the same last argument that StoredList
    // reads them back with.
    SaveListViewToRegistry("harlowen", "server_recall", items, 1);
  }
  static std::vector<StoredListItem> StoredList() { return LoadListViewFromRegistry("harlowen", "server_recall", 1); }
  static void Select(QDialog& dialog, int row) {
    auto* list = dialog.findChild<QTreeWidget*>("ListViewServers");
    list->setCurrentItem(list->topLevelItem(row));
  }
};

TEST_F(RecallServerTest, StoreReplacesOnlyTheSameServerIgnoringCase) {
  struct Case {
    const char* server;
    std::vector<std::string> captions;
  };
  // Entries match by whole name, ignoring case: "news.a.com" does not replace "news.a.com.au". A
  // match is removed and the new entry goes to the end, and an empty server name is stored as an
  // entry too.
  const Case cases[] = {
      {"news.b.COM", {"news.a.com.au", "first", "news.b.COM"}},
      {"news.a.com", {"news.a.com.au", "first", "News.B.com", "news.a.com"}},
      {"", {"news.a.com.au", "first", "News.B.com", ""}},
      {"NEWS.A.COM.AU", {"first", "News.B.com", "NEWS.A.COM.AU"}},
  };
  for (const Case& c : cases) {
    // The list is stored again for each case, so every case starts from the same three entries.
    StoreList({{"news.a.com.au", {"u1", "no", "no"}, "p1"}, {"first", {"u0", "no", "no"}, "p0"},
               {"News.B.com", {"u2", "yes", "no"}, "p2"}});
    Make();
    Retype("EditServerName", c.server);
    Retype("EditUserName", "user");
    Retype("EditPassword", "pw");
    Find<QCheckBox>("CheckBoxForceAuth")->setChecked(true);
    Click("ButtonStoreServer");
    const std::vector<StoredListItem> stored = StoredList();
    std::vector<std::string> captions;
    for (const StoredListItem& item : stored) captions.push_back(item.caption);
    EXPECT_EQ(captions, c.captions) << c.server;
    // The sub-items are the user, the force-auth flag and the TLS flag; the password goes in data.
    EXPECT_EQ(stored.back(), (StoredListItem{c.server, {"user", "yes", "no"}, "pw"})) << c.server;
    form_.reset();
  }
}

TEST_F(RecallServerTest, RecallFillsTheServerFieldsFromTheChosenEntry) {
  struct Case {
    const char* name;
    StoredListItem entry;
    bool forceAuth, tls;
  };
  // Entries with fewer sub-items read the missing flags as off, and an entry with no sub-items
  // gives an empty user.
  const Case cases[] = {
      {"full entry", {"news.b.com", {"bob", "yes", "yes"}, "bpw"}, true, true},
      {"older entry with only a user", {"old.server", {"olduser"}, "opw"}, false, false},
      {"no sub-items", {"bare.server", {}, ""}, false, false},
  };
  ASSERT_NE(GroupAdd("alt.binaries.one", "h", "u", "p"), nullptr);
  for (const Case& c : cases) {
    StoreList({{"other", {"x", "no", "no"}, "y"}, c.entry});
    // Both flags are stored as the opposite of the entry's, so recalling the entry must visibly
    // change them.
    Store("forceauth", c.forceAuth ? "0" : "1");
    Store("usessl", c.tls ? "0" : "1");
    Make();
    prompter_.ExpectExec("Recall Server Settings", [&](QDialog& dialog) {
      Select(dialog, 1);
      dialog.findChild<QPushButton*>("ButtonRecall")->click();
    });
    Click("ButtonRecallServer");
    EXPECT_TRUE(prompter_.AllAnswered()) << c.name;  // no TLS question either
    EXPECT_EQ(form_->ServerName(), c.entry.caption) << c.name;
    EXPECT_EQ(form_->UserName(), c.entry.subItems.empty() ? "" : c.entry.subItems[0]) << c.name;
    EXPECT_EQ(form_->Password(), c.entry.data) << c.name;
    EXPECT_EQ(form_->ForceAuth(), c.forceAuth) << c.name;
    EXPECT_EQ(Find<QCheckBox>("CheckBoxUseSSL")->isChecked(), c.tls) << c.name;
    EXPECT_EQ(ConfigSnapshot()->useSsl, c.tls) << c.name;
    EXPECT_EQ(ConfigSnapshot()->forceAuth, c.forceAuth) << c.name;
    {
      GroupHold hold;
      // Recall updates the group table straight away, as typing into the server fields does.
      EXPECT_EQ(GroupAtIndex(0)->host, std::string(c.entry.caption)) << c.name;
      EXPECT_EQ(GroupAtIndex(0)->password, c.entry.data) << c.name;
    }
    form_.reset();
  }
}

TEST_F(RecallServerTest, RecallAndDeleteWaitForASelection) {
  StoreList({{"news.a.com", {"u", "no", "no"}, "p"}});
  Make();
  prompter_.ExpectExec("Recall Server Settings", [&](QDialog& dialog) {
    auto* recall = dialog.findChild<QPushButton*>("ButtonRecall");
    auto* remove = dialog.findChild<QPushButton*>("ButtonDelete");
    EXPECT_FALSE(recall->isEnabled());
    EXPECT_FALSE(remove->isEnabled());
    Select(dialog, 0);
    EXPECT_TRUE(recall->isEnabled());
    EXPECT_TRUE(remove->isEnabled());
    // Clearing the selection disables Recall again.
    dialog.findChild<QTreeWidget*>("ListViewServers")->clearSelection();
    EXPECT_FALSE(recall->isEnabled());
    dialog.findChild<QPushButton*>("ButtonCancel")->click();
    EXPECT_EQ(dialog.result(), 2);
  });
  Click("ButtonRecallServer");
  EXPECT_TRUE(prompter_.AllAnswered());
  // Cancel leaves the server fields and the stored list as they were.
  EXPECT_EQ(form_->ServerName(), "");
  EXPECT_EQ(StoredList().size(), 1u);
}

TEST_F(RecallServerTest, DeletionsStandAfterCancel) {
  StoreList({{"a.com", {"ua", "no", "no"}, "pa"}, {"b.com", {"ub", "yes", "no"}, "pb"}, {"c.com", {"uc", "no", "yes"}, "pc"}});
  Make();
  prompter_.ExpectExec("Recall Server Settings", [&](QDialog& dialog) {
    auto* list = dialog.findChild<QTreeWidget*>("ListViewServers");
    ASSERT_EQ(list->topLevelItemCount(), 3);
    // Column 2 shows the entry's first flag.
    EXPECT_EQ(list->topLevelItem(1)->text(2), "yes");
    for (int column = 0; column < list->columnCount(); ++column) {
      EXPECT_NE(list->topLevelItem(1)->text(column), "pb") << "the password is never shown";
    }
    Select(dialog, 1);
    dialog.findChild<QPushButton*>("ButtonDelete")->click();
    dialog.findChild<QPushButton*>("ButtonCancel")->click();
  });
  Click("ButtonRecallServer");
  // The deletion was written to the store even though the dialog ended with Cancel, and no entry
  // was recalled.
  EXPECT_EQ(StoredList(), (std::vector<StoredListItem>{{"a.com", {"ua", "no", "no"}, "pa"},
                                                       {"c.com", {"uc", "no", "yes"}, "pc"}}));
  EXPECT_EQ(form_->ServerName(), "");
}

}  // namespace
}  // namespace harlowen
