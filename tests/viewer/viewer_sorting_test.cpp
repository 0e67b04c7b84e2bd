/*
 * Tests the viewer's sorting: filing pictures into category folders by hot keys, mouse clicks and
 * type-ahead, along with ratings, renames, deletes, category editing and the settings stored on
 * disk. The fixture writes four generated JPEGs, a.jpg to d.jpg, into a pics folder and keeps
 * their bytes in bytes_, then builds one TFormViewer on a.jpg the first time Viewer() is called.
 * Most tests call Viewer() first, then CatReset and CatAdd to build their own category table, and
 * then FillBankList so the window shows it. Every dialog or message the viewer raises must already
 * be queued on the scripted prompter, in the order it will be asked, before the action that raises
 * it.
 */
#include "viewer/viewer_sorting.h"

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMenu>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <utility>
#include <vector>

#include "pictures/picture_pool.h"
#include "platform/file_utils.h"
#include "platform/settings_store.h"
#include "qtsupport/qt_test_support.h"
#include "qtsupport/recording_desktop_opener.h"
#include "qtsupport/scripted_prompter.h"
#include "sorter/category_table.h"
#include "sorter/crc_table.h"
#include "sorter/dupe_lookup.h"
#include "support/jpeg_maker.h"
#include "support/stored_values.h"
#include "support/temp_dir.h"
#include "ui/qt_ui_bridge.h"
#include "ui/text_conversions.h"
#include "viewer/hot_key_edit.h"
#include "viewer/viewer_form.h"
#include "viewer_test_env.h"

namespace harlowen {
namespace {

// Hot keys are a modifier flag ORed with a key code, the form CatAdd takes; the tests press Ctrl+A
// and Shift+F3 to reach categories stored with these two values.
constexpr uint16_t kCtrlA = kShortCutCtrl | 'A';
constexpr uint16_t kShiftF3 = kShortCutShift | 114;

// A file that cannot be opened gives an empty string, because nothing is copied from the empty
// stream buffer; Holds depends on this.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class ViewerSortingTest : public test::WindowTest {
 protected:
  // The base class's SetUp runs first. The category table, the CRC table and the indexed-file
  // counter are then cleared so that counts such as CatIndexedFiles start at zero in each test.
  void SetUp() override {
    WindowTest::SetUp();
    CatReset();
    CrcTableClear();
    CatResetIndexedFiles();
    // 1 << 30 is 1073741824, an interval long enough that the viewer's start timers do not fire
    // while a test runs.
    TFormViewer::SetStartTimerIntervals(1 << 30, 1 << 30);
    // Each beep's type is recorded, so a test can check with one comparison that exactly one beep
    // of type 16 was made.
    SetViewerBeepHook([this](int type) { beeps_.push_back(type); });
    pics_ = MakeFolder("pics");
    // Seeds 1 to 4 give four pictures with different bytes. For example, i = 2 gives 'a' + 2, so
    // the name is "c.jpg".
    for (int i = 0; i < 4; ++i) {
      test::JpegOptions o;
      o.seed = static_cast<uint32_t>(i + 1);
      const std::string name = std::string(1, static_cast<char>('a' + i)) + ".jpg";
      bytes_[name] = test::MakeJpeg(o);
      std::ofstream(JoinPath(pics_, name), std::ios::binary) << bytes_[name];
    }
  }
  // The viewer is deleted first; it is nullptr when a test never called Viewer(). The beep hook is
  // cleared because its lambda captures this fixture, which is about to be destroyed.
  void TearDown() override {
    delete viewer_;
    // The viewer started the pools with this test's bridge; a shown picture keeps them busy.
    JpegPoolShutdown();
    bridge_.ShutDown();
    SetViewerBeepHook({});
    CatReset();
    CrcTableClear();
    WindowTest::TearDown();
  }
  // The result of mkdir is ignored, so a folder that already exists is reused. The path comes back
  // without a trailing "/", and the tests add one when they use it as a category path.
  std::string MakeFolder(const std::string& name) {
    const std::string path = JoinPath(StartFolder(), name);
    ::mkdir(path.c_str(), 0755);
    return path;
  }
  // The viewer on pics/a.jpg with every confirmation off.
  TFormViewer& Viewer() {
    // Built on first use so a test can set the environment (HOME, XDG_DATA_HOME) before the viewer
    // exists. "sortertest" is also the section name the stored settings are read back under. The
    // options are set before OpenPath; dircreate = 1 lets filing create a missing category folder.
    if (viewer_ == nullptr) {
      viewer_ = new TFormViewer(nullptr, {&bridge_, &prompter_, &opener_}, 0, 0, kViewerModeSorter, "sortertest");
      ViewerOptions& o = viewer_->Options();
      o.confirmmove = o.confirmcopy = o.confirmdelete = o.confirmmulti = 0;
      o.dupecheckmove = 0;
      o.dircreate = 1;
      viewer_->FillBankList();
      viewer_->OpenPath(JoinPath(pics_, "a.jpg"));
    }
    return *viewer_;
  }
  // The selection is cleared first, so only the listed model rows end up selected. Row 0 is
  // whichever file is first in the list at that moment.
  void SelectRows(std::initializer_list<int> rows) {
    QListView* list = Viewer().FileList();
    list->selectionModel()->clearSelection();
    for (int row : rows) {
      list->selectionModel()->select(list->model()->index(row, 0), QItemSelectionModel::Select);
    }
  }
  // Reads the names back in list order through the viewer, so each test can compare the whole list
  // after a filing.
  std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (int64_t row = 0; row < Viewer().FileCount(); ++row) names.push_back(Viewer().FileNameAt(row));
    return names;
  }
  // Whether `folder` holds `name` with the bytes pics/`name` had.
  bool Holds(const std::string& folder, const std::string& name) {
    // The empty check keeps a missing file from matching. A missing file reads as "", and
    // bytes_[name] inserts "" for a name the fixture never wrote.
    return ReadAll(JoinPath(folder, name)) == bytes_[name] && !bytes_[name].empty();
  }
  // By default keys go to the file list, the same way the tests' hot keys reach the viewer.
  // Passing `to` sends them to another widget, such as the delay field.
  void Key(int key, Qt::KeyboardModifiers mods = Qt::NoModifier, QWidget* to = nullptr) {
    QTest::keyClick(to != nullptr ? to : Viewer().FileList(), static_cast<Qt::Key>(key), mods);
  }
  // Items match by prefix because their text can have a hot-key suffix, as in "Kittens (Ctrl+A)".
  // Every matching row is selected, and the last match is left as the current row.
  void SelectCategory(const std::string& name) {
    QListWidget* list = Viewer().CategoryList();
    for (int row = 0; row < list->count(); ++row) {
      if (TextToBytes(list->item(row)->text()).starts_with(name)) {
        list->setCurrentRow(row);
        list->item(row)->setSelected(true);
      }
    }
  }
  // Sends a real click, with its modifiers, to the centre of the first matching item, so the
  // viewer's click-mode handling runs. If no item matches, the test fails.
  void ClickCategory(const std::string& name, Qt::MouseButton button, Qt::KeyboardModifiers mods) {
    QListWidget* list = Viewer().CategoryList();
    for (int row = 0; row < list->count(); ++row) {
      if (TextToBytes(list->item(row)->text()).starts_with(name)) {
        QTest::mouseClick(list->viewport(), button, mods, list->visualItemRect(list->item(row)).center());
        return;
      }
    }
    ADD_FAILURE() << name;
  }

  QtUiBridge bridge_;
  test::ScriptedPrompter prompter_;
  test::RecordingDesktopOpener opener_;
  // Owned by the fixture and deleted in TearDown.
  TFormViewer* viewer_ = nullptr;
  std::string pics_;
  // Keyed by file name, such as "a.jpg". These are the bytes first written to pics, which Holds
  // compares against.
  std::map<std::string, std::string> bytes_;
  std::vector<int> beeps_;
};

// CatAdd takes the bank, the category name, the path, the move key and the copy key, and returns
// the slot; the first category after CatReset gets slot 0.
TEST_F(ViewerSortingTest, HotKeysFileIntoCategoryFolders) {
  TFormViewer& v = Viewer();
  CatReset();
  const std::string cats = MakeFolder("cats") + "/", dogs = MakeFolder("dogs") + "/";
  const std::string fish = MakeFolder("fish") + "/", birds = MakeFolder("birds") + "/";
  ASSERT_EQ(CatAdd("B1", "Cats", cats, kCtrlA, 0), 0);
  CatAdd("B1", "Dogs", dogs, 0, kShiftF3);
  CatAdd("B2", "Birds", birds, 'K', 0);
  CatAdd("B1", "Fish", fish, 'K', 0);
  v.FillBankList();
  ASSERT_EQ(v.CurrentBank(), "B1");

  // After the move, the file list drops a.jpg and the viewer shows the next picture.
  Key(Qt::Key_A, Qt::ControlModifier);  // slot 0, moved
  EXPECT_TRUE(Holds(cats, "a.jpg"));
  EXPECT_FALSE(FileExists(JoinPath(pics_, "a.jpg")));
  EXPECT_EQ(Names(), (std::vector<std::string>{"b.jpg", "c.jpg", "d.jpg"}));
  EXPECT_EQ(v.CurrentPath(), JoinPath(pics_, "b.jpg"));  // the next picture follows
  EXPECT_EQ(CatIndexedFiles(), 1);

  // Shift+F3 is Dogs' copy key, so b.jpg stays in pics as well.
  Key(Qt::Key_F3, Qt::ShiftModifier);  // the copy key
  EXPECT_TRUE(Holds(dogs, "b.jpg"));
  EXPECT_TRUE(Holds(pics_, "b.jpg"));

  // K is the move key of both Fish in B1 and Birds in B2. With B1 current, only Fish receives the
  // file.
  Key(Qt::Key_K);  // in both banks: the current one first
  EXPECT_TRUE(Holds(fish, "b.jpg"));
  // After the bank is switched, the same K moves the next picture, c.jpg, into Birds.
  test::Child<QComboBox>(v, "ComboBoxBank")->setCurrentIndex(test::Child<QComboBox>(v, "ComboBoxBank")->findText("B2"));
  Key(Qt::Key_K);
  EXPECT_TRUE(Holds(birds, "c.jpg"));
  EXPECT_EQ(Names(), (std::vector<std::string>{"d.jpg"}));
  // Four filings (move a, copy b, move b, move c) give a count of 4, so copies count as well as
  // moves.
  EXPECT_EQ(CatIndexedFiles(), 4);
}

TEST_F(ViewerSortingTest, HotKeysComeBeforeTheWindowsOwnKeys) {
  TFormViewer& v = Viewer();
  CatReset();
  const std::string mice = MakeFolder("mice") + "/", owls = MakeFolder("owls") + "/";
  // Alt+M is used as a copy key here, so a.jpg must still be in pics afterwards.
  CatAdd("B1", "Mice", mice, 0, kShortCutAlt | 'M');   // the Move button's underlined letter
  CatAdd("B1", "Owls", owls, kShortCutCtrl | 'N', 0);  // the menu's Next Picture
  v.FillBankList();
  v.show();
  v.activateWindow();
  // The window has to be active for Alt mnemonics and menu shortcuts to reach it, and without that
  // the second half of the test checks nothing.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&v));

  Key(Qt::Key_M, Qt::AltModifier);
  EXPECT_TRUE(Holds(mice, "a.jpg"));
  EXPECT_TRUE(Holds(pics_, "a.jpg"));
  Key(Qt::Key_N, Qt::ControlModifier);
  EXPECT_TRUE(Holds(owls, "a.jpg"));
  EXPECT_FALSE(FileExists(JoinPath(pics_, "a.jpg")));

  // Without such categories the keys are the window's again.
  CatReset();
  // Without a category bound to Alt+M, the key clicks the Move button. No category is selected, so
  // the viewer answers with an error.
  CatAdd("B1", "Bats", MakeFolder("bats") + "/", 'B', 0);
  v.FillBankList();
  prompter_.ExpectMessage("Error", "Select a category from the right-hand list first!", MessageReply::Ok);
  Key(Qt::Key_M, Qt::AltModifier);
  // The error is expected to leave the current picture on b.jpg, where the earlier Ctrl+N move
  // left it.
  EXPECT_TRUE(test::SpinUntil([&] { return prompter_.AllAnswered(); }));  // a mnemonic clicks a moment later
  EXPECT_EQ(v.CurrentPath(), JoinPath(pics_, "b.jpg"));
  Key(Qt::Key_N, Qt::ControlModifier);
  EXPECT_EQ(v.CurrentPath(), JoinPath(pics_, "c.jpg"));
}

// The click modes used here are 1 for move, 2 for copy and 4 for nothing, as the trailing comments
// below show.
TEST_F(ViewerSortingTest, ClicksByModifierAndTypeAhead) {
  TFormViewer& v = Viewer();
  CatReset();
  const std::string cats = MakeFolder("cats") + "/", dogs = MakeFolder("dogs") + "/";
  CatAdd("B1", "Cats", cats, 0, 0);
  CatAdd("B1", "Dogs", dogs, 0, 0);
  v.FillBankList();
  ViewerOptions& o = v.Options();
  o.singleclickmode = 1;
  o.shiftclickmode = 2;
  o.controlclickmode = 4;
  o.altclickmode = 1;
  o.rightclickmode = 2;
  ClickCategory("Cats", Qt::LeftButton, Qt::NoModifier);  // move a.jpg
  ClickCategory("Dogs", Qt::LeftButton, Qt::ShiftModifier);  // copy b.jpg
  ClickCategory("Dogs", Qt::LeftButton, Qt::ControlModifier);  // nothing
  ClickCategory("Cats", Qt::RightButton, Qt::NoModifier);  // copy b.jpg
  // The right click has just copied b.jpg into Cats, and the shift click copied it into Dogs
  // earlier. The Alt move into Dogs then meets that copy, so the overwrite question is queued
  // before the click.
  prompter_.ExpectMessage("Confirm", "File '" + dogs + "b.jpg' already exists. Do you wish to overwrite it?",
                         MessageReply::Ok);
  ClickCategory("Dogs", Qt::LeftButton, Qt::AltModifier);  // move b.jpg over the copy
  EXPECT_TRUE(Holds(cats, "a.jpg"));
  EXPECT_TRUE(Holds(cats, "b.jpg"));
  EXPECT_TRUE(Holds(dogs, "b.jpg"));
  EXPECT_EQ(Names(), (std::vector<std::string>{"c.jpg", "d.jpg"}));

  // Type-ahead: "c" then "a" selects Cats, "x" matches nothing (beeps, dropped), Enter files.
  o.progkey = 1;
  Key(Qt::Key_C);
  Key(Qt::Key_A);
  // "x" would make "cax", which matches no category, so it is dropped with one beep and the search
  // stays "ca".
  Key(Qt::Key_X);
  EXPECT_EQ(v.TypeAhead(), "ca");
  EXPECT_EQ(beeps_, std::vector<int>{16});
  EXPECT_EQ(v.CurrentCategory(), "Cats");
  EXPECT_EQ(test::Child<QLabel>(v, "LabelTypeAhead")->text(), "ca");
  // Return files into the matched category and clears the search.
  Key(Qt::Key_Return);
  EXPECT_TRUE(Holds(cats, "c.jpg"));
  EXPECT_EQ(v.TypeAhead(), "");
  Key(Qt::Key_D);
  // Escape after "d" clears both the search and the current category.
  Key(Qt::Key_Escape);
  EXPECT_EQ(v.CurrentCategory(), "");
}

TEST_F(ViewerSortingTest, PopupMenuAndBankChange) {
  TFormViewer& v = Viewer();
  CatReset();
  CatAdd("B1", "Cats", MakeFolder("cats") + "/", 0, 0);
  CatAdd("B2", "Birds", MakeFolder("birds") + "/", 0, 0);
  v.FillBankList();
  // Right-click mode 6 opens the category popup menu; the click also makes the item under the
  // mouse current.
  v.Options().rightclickmode = 6;
  v.Options().progkey = 1;
  ClickCategory("Cats", Qt::RightButton, Qt::NoModifier);
  EXPECT_EQ(v.CurrentCategory(), "Cats");  // the item under the mouse
  auto* menu = v.findChild<QMenu*>("PopupMenuCategory");
  ASSERT_NE(menu, nullptr);
  QStringList items;
  for (QAction* a : menu->actions()) items << a->text();
  EXPECT_EQ(items, (QStringList{"New Category", "Edit Category", "Delete Category"}));
  menu->close();

  Key(Qt::Key_C);
  EXPECT_EQ(v.TypeAhead(), "c");
  auto* banks = test::Child<QComboBox>(v, "ComboBoxBank");
  // Changing the bank clears the type-ahead and refills the list with the new bank's categories.
  banks->setCurrentIndex(banks->findText("B2"));
  EXPECT_EQ(v.TypeAhead(), "");
  EXPECT_EQ(v.CategoryList()->item(0)->text(), "Birds");
}

TEST_F(ViewerSortingTest, TheCurrentCategoryIsTheNameAsStored) {
  TFormViewer& v = Viewer();
  CatReset();
  // The names include parentheses and a non-ASCII byte, so the check shows that CurrentCategory
  // returns the stored bytes and not the list item's display text.
  const std::vector<std::string> names{"Cats (old)", "Caf\xe9", "Dogs"};
  CatAdd("B1", names[0], MakeFolder("cats") + "/", 114, 0);
  CatAdd("B1", names[1], MakeFolder("cafe") + "/", 0, 0);
  CatAdd("B1", names[2], MakeFolder("dogs") + "/", 0, 115);
  v.FillBankList();
  QListWidget* list = v.CategoryList();
  ASSERT_EQ(list->count(), 3);
  for (int row = 0; row < list->count(); ++row) {
    list->setCurrentRow(row);
    list->item(row)->setSelected(true);
    // The slots are 0, 1 and 2 in the order added after CatReset, so each one indexes `names`
    // directly.
    EXPECT_EQ(v.CurrentCategory(), names[static_cast<size_t>(v.CurrentCategorySlot())]);
  }
  // Reached with the keyboard: the current item counts, selected or not.
  list->clearSelection();
  // Clearing the selection keeps the current row, which is the last one set, Dogs.
  EXPECT_EQ(v.CurrentCategory(), "Dogs");
  list->setCurrentRow(-1);
  EXPECT_EQ(v.CurrentCategory(), "");
}

TEST_F(ViewerSortingTest, ConfirmationsAndFailuresInTheWalk) {
  TFormViewer& v = Viewer();
  CatReset();
  const std::string cats = MakeFolder("cats") + "/";
  const int slot = CatAdd("B1", "Cats", cats, 0, 0);
  v.FillBankList();
  // confirmmulti asks only when more than one file is selected, as the single-file call below
  // shows.
  v.Options().confirmmulti = 1;
  SelectRows({0});
  v.Sorting().MoveCopySelected(true, slot);  // one file: no question
  EXPECT_TRUE(Holds(cats, "a.jpg"));

  // Two files ask; Cancel keeps both.
  SelectRows({0, 1});
  prompter_.ExpectExec("Confirm!", [](QDialog& d) { d.reject(); });
  v.Sorting().MoveCopySelected(true, slot);
  EXPECT_EQ(Names(), (std::vector<std::string>{"b.jpg", "c.jpg", "d.jpg"}));

  // Three: the second meets a folder of its name (-3) and the third stays.
  ::mkdir((cats + "c.jpg").c_str(), 0755);
  SelectRows({0, 1, 2});
  prompter_.ExpectExec("Confirm!", [](QDialog& d) { d.accept(); })
      .ExpectMessage("Error", "Unable to move file into " + cats + "\n" + cats + "c.jpg is a folder or the file itself",
                     MessageReply::Ok);
  v.Sorting().MoveCopySelected(true, slot);
  EXPECT_TRUE(Holds(cats, "b.jpg"));
  EXPECT_EQ(Names(), (std::vector<std::string>{"c.jpg", "d.jpg"}));
  EXPECT_EQ(v.CurrentPath(), JoinPath(pics_, "c.jpg"));

  // Cancel at an overwrite goes on with the next file.
  ::rmdir((cats + "c.jpg").c_str());
  // An older c.jpg in cats makes the next move ask about overwriting. Cancel skips only that file,
  // and d.jpg is still moved.
  std::ofstream(cats + "c.jpg") << "older";
  SelectRows({0, 1});
  prompter_.ExpectExec("Confirm!", [](QDialog& d) { d.accept(); })
      .ExpectMessage("Confirm", "File '" + cats + "c.jpg' already exists. Do you wish to overwrite it?",
                     MessageReply::Cancel);
  v.Sorting().MoveCopySelected(true, slot);
  EXPECT_EQ(ReadAll(cats + "c.jpg"), "older");
  EXPECT_TRUE(Holds(pics_, "c.jpg"));
  EXPECT_TRUE(Holds(cats, "d.jpg"));
}

TEST_F(ViewerSortingTest, RatingsAndRenamesNeverReplace) {
  TFormViewer& v = Viewer();
  ViewerOptions& o = v.Options();
  o.ratingenable = 1;
  // With ratingprefix = 0 the rating is added after the name, so F2 turns a.jpg into a_R2.jpg.
  o.ratingprefix = 0;
  Key(Qt::Key_F2);  // rates 2, does not rename
  EXPECT_TRUE(FileExists(JoinPath(pics_, "a_R2.jpg")));
  EXPECT_EQ(v.CurrentPath(), JoinPath(pics_, "a_R2.jpg"));

  // Rating onto an existing name: both files stay as they were, and the name is said.
  std::ofstream(JoinPath(pics_, "a_R4.jpg"), std::ios::binary) << "other";
  prompter_.ExpectMessage("Error", "Unable to rename a_R2.jpg to a_R4.jpg\n" + pics_ + "/a_R4.jpg already exists.",
                          MessageReply::Ok);
  // F4 would rename to a_R4.jpg, which already exists, so neither file changes.
  Key(Qt::Key_F4);
  EXPECT_EQ(ReadAll(JoinPath(pics_, "a_R2.jpg")), bytes_["a.jpg"]);
  EXPECT_EQ(ReadAll(JoinPath(pics_, "a_R4.jpg")), "other");

  // Renames: each refusal says why; then a good one.
  SelectRows({0});
  // After SelectRows, SelectOnly narrows the selection to the current row, so RenameCurrent acts
  // on a_R2.jpg.
  v.SelectOnly(v.CurrentRow());
  const std::string notAName = "The new name must be a file name: not empty, without \"/\", not \".\" or \"..\".";
  const struct {
    std::string name;
    std::string why;  // empty: renamed
  } renames[] = {
      {"b.jpg", pics_ + "/b.jpg already exists."},
      {"../x.jpg", notAName},
      {"..", notAName},
      {"", notAName},
      {std::string(300, 'n') + ".jpg", "File name too long"},
      {"e.jpg", ""},
  };
  // Each case queues the Rename dialog and, unless `why` is empty, the error that names the
  // refusal. "e.jpg" is last so that the earlier refusals all act on a_R2.jpg.
  for (const auto& r : renames) {
    prompter_.ExpectExec("Rename", [&r](QDialog& d) {
      SetEditTextA(d.findChild<QLineEdit*>("EditNewName"), r.name);
      d.findChild<QPushButton*>("ButtonOk")->click();
    });
    if (!r.why.empty()) {
      prompter_.ExpectMessage("Error", "Unable to rename a_R2.jpg to " + r.name + "\n" + r.why, MessageReply::Ok);
    }
    v.Sorting().RenameCurrent();
  }
  // The picture gone meanwhile: the system's reason.
  ASSERT_EQ(::unlink(JoinPath(pics_, "e.jpg").c_str()), 0);
  prompter_.ExpectExec("Rename", [](QDialog& d) {
    SetEditTextA(d.findChild<QLineEdit*>("EditNewName"), "f.jpg");
    d.findChild<QPushButton*>("ButtonOk")->click();
  });
  prompter_.ExpectMessage("Error", "Unable to rename e.jpg to f.jpg\nNo such file or directory", MessageReply::Ok);
  v.Sorting().RenameCurrent();
  // e.jpg is written back with a.jpg's bytes so the viewer again has a current file for the
  // delayed rating below.
  std::ofstream(JoinPath(pics_, "e.jpg"), std::ios::binary) << bytes_["a.jpg"];
  // The rename to "../x.jpg" was refused, so nothing landed in the folder above pics.
  EXPECT_FALSE(FileExists(JoinPath(StartFolder(), "x.jpg")));
  EXPECT_EQ(ReadAll(JoinPath(pics_, "b.jpg")), bytes_["b.jpg"]);
  EXPECT_EQ(ReadAll(JoinPath(pics_, "e.jpg")), bytes_["a.jpg"]);
  EXPECT_EQ(v.CurrentPath(), JoinPath(pics_, "e.jpg"));

  // A delayed rating is written by the next click action, with the tag.
  const std::string cats = MakeFolder("cats") + "/";
  CatReset();
  CatAdd("Bank", "Cats", cats, 0, 0);
  v.FillBankList();
  SelectCategory("Cats");
  // With ratingdelay, F3 only shows the pending "*R3 " in the label, and e.jpg keeps its name
  // until the next click action.
  o.ratingdelay = 1;
  o.ratingprefix = 1;
  o.ratingcat = 1;
  Key(Qt::Key_F3);
  EXPECT_EQ(test::Child<QLabel>(v, "LabelTypeAhead")->text(), "*R3 ");
  EXPECT_TRUE(FileExists(JoinPath(pics_, "e.jpg")));
  v.Sorting().DoClickAction(1);
  // The pending rating and ratingprefix/ratingcat shape the name the file is filed under in cats.
  EXPECT_EQ(ReadAll(cats + "R3-Bkcat_e.jpg"), bytes_["a.jpg"]);
  // Required rating missing: a click only beeps.
  o.ratingrequire = 1;
  // No rating is pending any more, so with ratingrequire the click only beeps. beeps_ holding a
  // single 16 also shows that nothing beeped earlier.
  v.Sorting().DoClickAction(1);
  EXPECT_EQ(beeps_, std::vector<int>{16});
}

TEST_F(ViewerSortingTest, FilingIntoOwnFolderOrAnotherFileSystem) {
  TFormViewer& v = Viewer();
  CatReset();
  const std::string link = JoinPath(StartFolder(), "link");
  ASSERT_EQ(::symlink(pics_.c_str(), link.c_str()), 0);
  const int own = CatAdd("B", "Own", pics_ + "/", 0, 0);
  const int viaLink = CatAdd("B", "Link", link + "/", 0, 0);
  v.FillBankList();
  // The folder itself and a symlink to it are both refused as a move onto the file itself.
  for (const auto& [slot, folder] : {std::pair{own, pics_ + "/"}, std::pair{viaLink, link + "/"}}) {
    SelectRows({0});
    prompter_.ExpectMessage("Error",
                            "Unable to move file into " + folder + "\ncannot move " + JoinPath(pics_, "a.jpg") +
                                " onto itself",
                            MessageReply::Ok);
    v.Sorting().MoveCopySelected(true, slot);
    EXPECT_TRUE(Holds(pics_, "a.jpg"));
  }
  char shmTemplate[] = "/dev/shm/harlowen-sort-XXXXXX";
  // mkdtemp replaces the XXXXXX in the buffer. Without /dev/shm the test stops here as skipped.
  if (::mkdtemp(shmTemplate) == nullptr) GTEST_SKIP() << "no /dev/shm";
  const std::string shm = std::string(shmTemplate) + "/";
  const int other = CatAdd("B", "Shm", shm, 0, 0);
  SelectRows({0});
  // The move goes into /dev/shm; the file is gone from pics and the copy there holds the original
  // bytes.
  v.Sorting().MoveCopySelected(true, other);
  EXPECT_TRUE(Holds(shm, "a.jpg"));
  EXPECT_FALSE(FileExists(JoinPath(pics_, "a.jpg")));
  // A picture replaced while it was copied there is kept, and the window says so.
  SelectRows({0});
  const std::string source = JoinPath(pics_, "b.jpg");
  // The hook runs while the file is transferred and swaps a newer b.jpg into pics by rename. The
  // move then keeps that newer source, and the error text mentions "copied".
  SetTransferHookForTests([&](const std::string&) {
    std::ofstream(source + ".new", std::ios::binary) << "a newer picture";
    ::rename((source + ".new").c_str(), source.c_str());
  });
  prompter_.ExpectMessage("Error", std::nullopt, MessageReply::Ok);
  v.Sorting().MoveCopySelected(true, other);
  SetTransferHookForTests(nullptr);
  EXPECT_TRUE(Holds(shm, "b.jpg"));
  EXPECT_EQ(ReadAll(source), "a newer picture");
  ASSERT_FALSE(prompter_.Asked().empty());
  EXPECT_NE(prompter_.Asked().back().find("copied"), std::string::npos) << prompter_.Asked().back();
  // One that went back under another name (a newer picture took its own meanwhile) is named
  // where it is.
  const std::vector<std::string> names = Names();
  // b.jpg is still in the list, so c.jpg's row is looked up rather than assumed.
  const auto row = std::find(names.begin(), names.end(), "c.jpg") - names.begin();
  ASSERT_LT(row, static_cast<int64_t>(names.size()));
  SelectRows({static_cast<int>(row)});
  const std::string third = JoinPath(pics_, "c.jpg");
  // At kTakenOut, files appear at both the destination and the source path. The original then has
  // nowhere to go but back under a new name, c(1).jpg, which the message must give.
  SetTransferStepHookForTests([&](TransferStep step, const std::string&) {
    if (step != TransferStep::kTakenOut) return;
    for (const auto& [path, bytes] :
         {std::pair{shm + "c.jpg", "someone else's"}, std::pair{third, "a newer picture"}}) {
      std::ofstream(path + ".new", std::ios::binary) << bytes;
      ::rename((path + ".new").c_str(), path.c_str());
    }
  });
  prompter_.ExpectMessage("Error", std::nullopt, MessageReply::Ok);
  v.Sorting().MoveCopySelected(true, other);
  SetTransferStepHookForTests(nullptr);
  const std::string back = JoinPath(pics_, "c(1).jpg");
  EXPECT_EQ(ReadAll(back), bytes_["c.jpg"]);
  ASSERT_FALSE(prompter_.Asked().empty());
  EXPECT_NE(prompter_.Asked().back().find("it is kept as " + back + "."), std::string::npos)
      << prompter_.Asked().back();
  // The files left in /dev/shm and the folder are removed by hand, since that folder is not under
  // the test's own start folder.
  for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) ::unlink((shm + name).c_str());
  ::rmdir(shmTemplate);
}

// XDG_DATA_HOME is pointed at a temporary folder, so the trash is made under it, with Trash/files
// and Trash/info as in the freedesktop.org trash layout. The old value is put back at the end.
TEST_F(ViewerSortingTest, DeleteToTrashOrAfterTheQuestion) {
  test::TempDir data;
  const char* old = std::getenv("XDG_DATA_HOME");
  const std::string saved = old != nullptr ? old : "";
  ::setenv("XDG_DATA_HOME", data.path().c_str(), 1);
  TFormViewer& v = Viewer();
  ViewerOptions& o = v.Options();
  o.userecyclebin = 1;
  SelectRows({0});
  o.confirmdelete = 1;
  prompter_.ExpectExec("Confirm!", [&](QDialog& d) {
    EXPECT_EQ(d.findChild<QLabel*>("LabelMessage")->text(),
              BytesToText("Delete " + JoinPath(pics_, "a.jpg") + " ?\nIt goes to the Trash."));
    d.accept();
  });
  // Delete pressed in the file list asks first because confirmdelete is 1; the dialog's text says
  // the file goes to the Trash.
  Key(Qt::Key_Delete);
  o.confirmdelete = 0;
  EXPECT_FALSE(FileExists(JoinPath(pics_, "a.jpg")));
  EXPECT_EQ(ReadAll(data.File("Trash/files/a.jpg")), bytes_["a.jpg"]);
  EXPECT_TRUE(FileExists(data.File("Trash/info/a.jpg.trashinfo")));
  EXPECT_EQ(Names().front(), "b.jpg");

  // A trash that cannot be made keeps the file and its item, and says so.
  test::TempDir blocked;
  // A regular file named Trash stops the trash folder from being made, so the delete fails and
  // b.jpg stays both on disk and in the list.
  std::ofstream(blocked.File("Trash")) << "in the way";
  ::setenv("XDG_DATA_HOME", blocked.path().c_str(), 1);
  SelectRows({0});
  prompter_.ExpectMessage("Error", std::nullopt, MessageReply::Ok);
  v.Sorting().DeleteSelected();
  EXPECT_TRUE(Holds(pics_, "b.jpg"));
  EXPECT_EQ(Names().front(), "b.jpg");
  EXPECT_NE(prompter_.Asked().back().find(JoinPath(pics_, "b.jpg")), std::string::npos);

  // Without the trash: only after the confirmation.
  o.userecyclebin = 0;
  o.confirmdelete = 1;
  SelectRows({0});
  const QString forGood = BytesToText("Delete " + JoinPath(pics_, "b.jpg") +
                                      " ?\nIt is removed for good, not put in the Trash.");
  // Two confirmations are queued in order: the first DeleteSelected meets the reject and keeps
  // b.jpg, and the second meets the accept.
  prompter_.ExpectExec("Confirm!", [&](QDialog& d) {
              EXPECT_EQ(d.findChild<QLabel*>("LabelMessage")->text(), forGood);
              d.reject();
            })
      .ExpectExec("Confirm!", [](QDialog& d) { d.accept(); });
  v.Sorting().DeleteSelected();
  EXPECT_TRUE(Holds(pics_, "b.jpg"));
  v.Sorting().DeleteSelected();
  EXPECT_FALSE(FileExists(JoinPath(pics_, "b.jpg")));
  if (old != nullptr) {
    ::setenv("XDG_DATA_HOME", saved.c_str(), 1);
  } else {
    ::unsetenv("XDG_DATA_HOME");
  }
}

// '1' is Cats' hot key. Typed into the delay field it must only edit the text, and Delete there
// must not delete a picture.
TEST_F(ViewerSortingTest, KeysInTheDelayFieldChangeNoFile) {
  TFormViewer& v = Viewer();
  CatReset();
  const std::string cats = MakeFolder("cats") + "/";
  CatAdd("B1", "Cats", cats, '1', 0);
  v.FillBankList();
  v.Options().progkey = 1;
  QLineEdit* delay = test::Child<QLineEdit>(v, "EditDelay");
  delay->setFocus();
  delay->clear();
  Key(Qt::Key_1, Qt::NoModifier, delay);
  Key(Qt::Key_Delete, Qt::NoModifier, delay);
  Key(Qt::Key_2, Qt::NoModifier, delay);
  // The text reads "12" because Delete acted on the field's text, after the cursor.
  EXPECT_EQ(delay->text(), "12");
  EXPECT_EQ(Names().size(), 4u);
  EXPECT_FALSE(FileExists(cats + "a.jpg"));
  // Only the picture arrows act there, and only with the option.
  Key(Qt::Key_Right, Qt::NoModifier, delay);
  EXPECT_EQ(v.CurrentPath(), JoinPath(pics_, "a.jpg"));
  v.Options().arrowsselectpicture = 1;
  Key(Qt::Key_Right, Qt::NoModifier, delay);
  EXPECT_EQ(v.CurrentPath(), JoinPath(pics_, "b.jpg"));
  Key(Qt::Key_Left);
  EXPECT_EQ(v.CurrentPath(), JoinPath(pics_, "a.jpg"));
  // The keypad asterisk sets size mode 2.
  Key(Qt::Key_Asterisk, Qt::KeypadModifier);
  EXPECT_EQ(v.SizeMode(), 2);

  Key(Qt::Key_1);  // elsewhere the hot key files
  EXPECT_TRUE(Holds(cats, "a.jpg"));
}

TEST_F(ViewerSortingTest, CategoryCommandsAndOptions) {
  TFormViewer& v = Viewer();
  CatReset();
  const std::string cats = MakeFolder("cats");
  CatAdd("B1", "Cats", cats + "/", kCtrlA, 0);
  v.FillBankList();
  SelectCategory("Cats");
  // The later check shows the edited category's path stored with one trailing "/" although the
  // dialog was given `cats` without one.
  v.Options().addbackslash = 1;
  // A new category's path starts at the folder shown, not the program's own.
  prompter_.ExpectExec("Create a new Bank or Category", [&](QDialog& d) {
    EXPECT_EQ(GetEditTextA(d.findChild<QLineEdit*>("EditCatPath")), v.CurrentFolder());
    d.reject();
  });
  test::Child<QPushButton>(v, "ButtonNewCat")->click();
  prompter_.ExpectExec("Edit Category Details", [&](QDialog& d) {
    SetEditTextA(d.findChild<QLineEdit*>("EditCatName"), "Kittens");
    SetEditTextA(d.findChild<QLineEdit*>("EditCatPath"), cats);
    d.findChild<QPushButton*>("ButtonOk")->click();
  });
  // The same category under its old name: asked, as the dialog cannot tell.
  prompter_.ExpectMessage("Confirm", "Hot-Key is duplicated in B1:Cats. Continue anyway?", MessageReply::Ok);
  test::Child<QPushButton>(v, "ButtonEditCat")->click();
  ASSERT_EQ(v.CategoryList()->count(), 1);
  EXPECT_EQ(v.CategoryList()->item(0)->text(), "Kittens (Ctrl+A)");
  {
    // The hold is kept for the whole scope so that the record pointer is only read while the table
    // lock is held.
    CatLockHold hold;
    EXPECT_EQ(CatLiveRecord(0)->path, cats + "/");
  }

  prompter_.ExpectExec("Configuration", [](QDialog& d) {
    d.findChild<QRadioButton*>("RadioButtonLeftClickCopy")->setChecked(true);
    d.findChild<QPushButton*>("ButtonRescan")->click();
    d.findChild<QPushButton*>("ButtonOk")->click();
  });
  test::Child<QPushButton>(v, "ButtonSetup")->click();
  // Choosing left-click copy gives singleclickmode 2 and changes the label. Rescan followed by Ok
  // leaves categoriesChanged false.
  EXPECT_EQ(v.Options().singleclickmode, 2);
  EXPECT_EQ(test::Child<QLabel>(v, "LabelClickLeft")->text(), "copy file");
  EXPECT_FALSE(v.Options().categoriesChanged);
}

// What a person sets up is on disk as soon as its dialog ends with Ok: a new bank (which
// becomes the current one), a category typed with "~/", and the options.
TEST_F(ViewerSortingTest, SetupIsStoredAtOkAndTheNewBankIsCurrent) {
  test::TempDir home;
  // HOME points at a temporary folder so "~/" expands under it, and it is set before Viewer()
  // builds the viewer.
  test::ScopedEnv homeEnv("HOME", home.path());
  TFormViewer& v = Viewer();
  const std::string store = SettingsPath();
  prompter_.ExpectExec("Create a new Bank or Category", [](QDialog& d) {
    d.findChild<QRadioButton*>("RadioButtonNewBank")->setChecked(true);
    SetEditTextA(d.findChild<QLineEdit*>("EditBankName"), "Holidays");
    d.findChild<QPushButton*>("ButtonOk")->click();
  });
  test::Child<QPushButton>(v, "ButtonNewCat")->click();
  EXPECT_EQ(v.CurrentBank(), "Holidays");
  EXPECT_EQ(test::StoredFileValue(store, "sortertest", "catcount"), "2");

  prompter_.ExpectExec("Create a new Bank or Category", [](QDialog& d) {
    SetEditTextA(d.findChild<QLineEdit*>("EditCatName"), "Beaches");
    SetEditTextA(d.findChild<QLineEdit*>("EditCatPath"), "~/Pictures/Beaches");
    d.findChild<THotKeyEdit*>("HotKeyMove")->SetShortCut(kShortCutCtrl | 'B');
    d.findChild<QPushButton*>("ButtonOk")->click();
  });
  test::Child<QPushButton>(v, "ButtonNewCat")->click();
  const std::string beaches = home.path() + "/Pictures/Beaches/";
  // The stored section of the category `name`, or empty.
  auto storedSection = [&](const std::string& name) {
    const int count = std::atoi(test::StoredFileValue(store, "sortertest", "catcount").c_str());
    for (int n = 0; n < count; ++n) {
      const std::string section = "sortertest\\cat" + std::to_string(n);
      if (test::StoredFileValue(store, section, "category") == name) return section;
    }
    return std::string();
  };
  const std::string section = storedSection("Beaches");
  ASSERT_FALSE(section.empty());
  EXPECT_EQ(test::StoredFileValue(store, section, "bank"), "Holidays");
  // The stored path is the expanded one, with a trailing "/", not the "~/" that was typed.
  EXPECT_EQ(test::StoredFileValue(store, section, "path"), beaches);
  EXPECT_EQ(test::StoredFileValue(store, section, "shortcut"), std::to_string(kShortCutCtrl | 'B'));
  // Its hot key files into the expanded folder, made on the way.
  SelectRows({0});
  // The folder does not exist yet; the move creates it because dircreate is 1.
  Key('B', Qt::ControlModifier);
  EXPECT_TRUE(Holds(beaches, "a.jpg"));

  prompter_.ExpectExec("Configuration", [](QDialog& d) {
    d.findChild<QCheckBox*>("CheckBoxUseRecycleBin")->setChecked(true);
    d.findChild<QCheckBox*>("CheckBoxArrowsSelectPicture")->setChecked(true);
    d.findChild<QPushButton*>("ButtonOk")->click();
  });
  test::Child<QPushButton>(v, "ButtonSetup")->click();
  EXPECT_EQ(test::StoredFileValue(store, "sortertest", "userecyclebin"), "1");
  EXPECT_EQ(test::StoredFileValue(store, "sortertest", "arrowsselectpicture"), "1");
  // Cancel stores nothing new.
  prompter_.ExpectExec("Configuration", [](QDialog& d) {
    d.findChild<QCheckBox*>("CheckBoxUseRecycleBin")->setChecked(false);
    d.findChild<QPushButton*>("ButtonCancel")->click();
  });
  test::Child<QPushButton>(v, "ButtonSetup")->click();
  EXPECT_EQ(test::StoredFileValue(store, "sortertest", "userecyclebin"), "1");

  // A deleted category is gone from the disk at once; Load From Disk brings it back there
  // even when Cancel follows.
  const std::string catFile = JoinPath(StartFolder(), "mine.cat");
  // Save writes the table to mine.cat through the queued save-file answer, and Cancel afterwards
  // does not undo the write.
  prompter_
      .ExpectExec("Configuration",
                  [](QDialog& d) {
                    d.findChild<QPushButton*>("ButtonCatSave")->click();
                    d.findChild<QPushButton*>("ButtonCancel")->click();
                  })
      .ExpectSaveFile(std::nullopt, catFile);
  test::Child<QPushButton>(v, "ButtonSetup")->click();
  SelectCategory("Beaches");
  prompter_.ExpectExec("FormDeleteCat", [](QDialog& d) { d.findChild<QPushButton*>("ButtonOk")->click(); });
  test::Child<QPushButton>(v, "ButtonDelCat")->click();
  // Deleting the category removes its section from the settings file at once.
  EXPECT_EQ(storedSection("Beaches"), "");
  prompter_
      .ExpectExec("Configuration",
                  [](QDialog& d) {
                    d.findChild<QPushButton*>("ButtonCatLoad")->click();
                    d.findChild<QPushButton*>("ButtonCancel")->click();
                  })
      .ExpectOpenFile(std::nullopt, catFile);
  // Loading mine.cat stores Beaches again even though the dialog then ends with Cancel.
  test::Child<QPushButton>(v, "ButtonSetup")->click();
  EXPECT_NE(storedSection("Beaches"), "");
}

// A category folder that cannot be reached is named with the system's reason.
TEST_F(ViewerSortingTest, AnUnreachableCategoryFolderIsNamedWithTheReason) {
  TFormViewer& v = Viewer();
  CatReset();
  const std::string missing = JoinPath(StartFolder(), "missing") + "/";
  const std::string underFile = JoinPath(pics_, "b.jpg") + "/sub/";
  const struct {
    std::string path;
    int dircreate;
    std::string why;
  } cases[] = {
      {missing, 0, "No such file or directory"},
      {underFile, 1, "Not a directory"},
      {"~nobody/x/", 1, "not a full path (it must begin with \"/\")"},
  };
  // Each case adds a new category to bank B and files a.jpg into it. The error gives the path as
  // typed plus the system's reason, and a.jpg stays in pics.
  for (const auto& c : cases) {
    const int slot = CatAdd("B", "C", c.path, 0, 0);
    v.Options().dircreate = c.dircreate;
    SelectRows({0});
    prompter_.ExpectMessage("Error", "Unable to access destination dir\n" + c.path + ": " + c.why, MessageReply::Ok);
    v.Sorting().MoveCopySelected(true, slot);
    EXPECT_TRUE(Holds(pics_, "a.jpg")) << c.path;
  }
}

// A filing that fails in a full or read-only category folder names the folder and the reason.
TEST_F(ViewerSortingTest, AFailedFilingNamesTheFolderAndTheReason) {
  struct Mount {
    std::string path;
    bool mounted = false;
    // The mount is 64k in size. A failed mount leaves `mounted` false, so the destructor does not
    // unmount.
    Mount(const std::string& at, unsigned long flags) : path(at + "/") {
      ::mkdir(at.c_str(), 0755);
      mounted = ::mount("tmpfs", at.c_str(), "tmpfs", flags, "size=64k") == 0;
    }
    ~Mount() {
      if (mounted) ::umount2(path.c_str(), MNT_DETACH);
    }
  };
  Mount full(JoinPath(StartFolder(), "full"), 0);
  Mount readOnly(JoinPath(StartFolder(), "readonly"), MS_RDONLY);
  if (!full.mounted || !readOnly.mounted) GTEST_SKIP() << "mounting a tmpfs needs root: " << std::strerror(errno);
  {
    std::ofstream filler(full.path + "filler", std::ios::binary);
    const std::string block(4096, 'x');
    // 4096-byte blocks are written until a write or flush fails, which fills the 64k tmpfs.
    while (filler.write(block.data(), static_cast<std::streamsize>(block.size())) && filler.flush()) {
    }
  }
  TFormViewer& v = Viewer();
  CatReset();
  CatAdd("B", "Full", full.path, kCtrlA, kShiftF3);
  CatAdd("B", "ReadOnly", readOnly.path, 'K', 'L');
  v.FillBankList();
  const struct {
    Qt::Key key;
    Qt::KeyboardModifiers mods;
    std::string start, reason;
  } cases[] = {
      {Qt::Key_A, Qt::ControlModifier, "Unable to move file into " + full.path + "\n", "No space left on device"},
      {Qt::Key_F3, Qt::ShiftModifier, "Unable to copy file into " + full.path + "\n", "No space left on device"},
      {Qt::Key_K, Qt::NoModifier, "Unable to move file into " + readOnly.path + "\n", "Read-only file system"},
      {Qt::Key_L, Qt::NoModifier, "Unable to copy file into " + readOnly.path + "\n", "Read-only file system"},
  };
  // Each key is the move or copy key of one folder. The message recorded by the prompter must
  // start with "Message: Error | ", then the filing verb and folder, and end with the system's
  // reason.
  for (const auto& c : cases) {
    SelectRows({0});
    prompter_.ExpectMessage("Error", std::nullopt, MessageReply::Ok);
    Key(c.key, c.mods);
    ASSERT_FALSE(prompter_.Asked().empty());
    const std::string text = prompter_.Asked().back();
    const std::string start = "Message: Error | " + c.start;
    EXPECT_TRUE(text.starts_with(start) && text.ends_with(": " + c.reason)) << text;
    EXPECT_TRUE(Holds(pics_, "a.jpg")) << c.start;
    // A failed filing leaves no file behind in the full folder.
    EXPECT_FALSE(FileExists(JoinPath(full.path, "a.jpg")));
  }
}

// Edit and Del act on a category reached with the keyboard, without filing anything.
TEST_F(ViewerSortingTest, ACategoryReachedWithTheKeyboardIsTheOneEdited) {
  TFormViewer& v = Viewer();
  CatReset();
  CatAdd("B", "Cats", MakeFolder("cats") + "/", 0, 0);
  CatAdd("B", "Dogs", MakeFolder("dogs") + "/", 0, 0);
  v.FillBankList();
  QListWidget* list = v.CategoryList();
  list->setFocus();
  // Two Down presses in the focused list are expected to land on Dogs, the second row, without
  // filing anything.
  for (int press : {Qt::Key_Down, Qt::Key_Down}) QTest::keyClick(list, static_cast<Qt::Key>(press));
  prompter_.ExpectExec("Edit Category Details", [](QDialog& d) {
    EXPECT_EQ(GetEditTextA(d.findChild<QLineEdit*>("EditCatName")), "Dogs");
    d.reject();
  });
  test::Child<QPushButton>(v, "ButtonEditCat")->click();
  // The focus frame alone (Tab into the list) counts as well.
  list->clearSelection();
  // NoUpdate makes Cats the current row without selecting it, the state Tab into the list leaves.
  list->setCurrentRow(0, QItemSelectionModel::NoUpdate);
  prompter_.ExpectExec("FormDeleteCat", [](QDialog& d) {
    EXPECT_EQ(d.findChild<QLabel*>("LabelCatName")->text(), "(Category Name = Cats)");
    d.reject();
  });
  test::Child<QPushButton>(v, "ButtonDelCat")->click();
  // The keyboard edit and delete filed nothing, so a.jpg is still first in the file list.
  EXPECT_EQ(Names().front(), "a.jpg");
}

}  // namespace
}  // namespace harlowen
