/*
 * Checks the category dialogs (new category or bank, edit, delete, rename), the mapping of Qt key
 * events to stored shortcut codes, and the hot-key edit box. The category table is global, so
 * SetUp and TearDown reset it and the CRC table. Each test queues the messages it expects on a
 * ScriptedPrompter, each with the reply to give. A result() of 0 means the dialog stayed open
 * after its check, and QDialog::Accepted means it went ahead. Folder() creates real folders under
 * StartFolder() for the dialogs that scan.
 */
#include "viewer/category_dialogs.h"

#include <sys/stat.h>

#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <fstream>

#include "platform/file_utils.h"
#include "qtsupport/qt_test_support.h"
#include "qtsupport/scripted_prompter.h"
#include "sorter/category_table.h"
#include "sorter/crc_table.h"
#include "sorter/dupe_lookup.h"
#include "ui/text_conversions.h"
#include "viewer/hot_key_edit.h"
#include "viewer/key_codes.h"

namespace harlowen {
namespace {

// The Ctrl flag combined with the letter's character code.
constexpr uint16_t kCtrlA = kShortCutCtrl | 'A';
// 114 is the code that Qt::Key_F3 maps to, as the KeyCodes test below shows for Shift+F3.
constexpr uint16_t kShiftF3 = kShortCutShift | 114;

class CategoryDialogsTest : public test::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    CatReset();
    CrcTableClear();
  }
  void TearDown() override {
    CatReset();
    CrcTableClear();
    WindowTest::TearDown();
  }
  static void SetText(QDialog& d, const char* name, const std::string& text) {
    SetEditTextA(test::Child<QLineEdit>(d, name), text);
  }
  static void Click(QDialog& d, const char* name) { test::Child<QAbstractButton>(d, name)->click(); }
  static void WriteFile(const std::string& path, const std::string& bytes) {
    // The unnamed stream is flushed and closed at the end of the statement, so the file is
    // complete before any scan.
    std::ofstream(path, std::ios::binary) << bytes;
  }
  std::string Folder(const std::string& name) {
    // The result of mkdir is ignored, so a folder that already exists is fine; the returned path
    // ends in a slash.
    std::string path = JoinPath(StartFolder(), name);
    ::mkdir(path.c_str(), 0755);
    return path + "/";
  }
};

TEST_F(CategoryDialogsTest, NewCategoryChecksInOrderAndAddsWithSlash) {
  CatResetIndexedFiles();
  ViewerOptions options;
  test::ScriptedPrompter prompter;
  TFormNewCategory form(nullptr, &options, "Animals", prompter);
  EXPECT_EQ(GetEditTextA(test::Child<QLineEdit>(form, "EditCatPath")), CurrentFolder());
  EXPECT_TRUE(test::Child<QRadioButton>(form, "RadioButtonNewCat")->isChecked());

  // The cases are checked in order: the first has an empty name with a valid path, so the name is
  // checked before the path, and parentheses only after both are filled in.
  struct Case {
    std::string name, path, message;
  } cases[] = {
      {"", "/x", "You must fill in the category name"},
      {"Cats", "", "you must fill in the category path"},
      {"Cats (big)", "/x", "Please don't use parenthesis in the category name"},
  };
  for (const Case& c : cases) {
    prompter.ExpectMessage("Error", c.message, MessageReply::Ok);
    SetText(form, "EditCatName", c.name);
    SetText(form, "EditCatPath", c.path);
    Click(form, "ButtonOk");
    EXPECT_EQ(form.result(), 0) << c.message;
  }
  // None of the refused attempts added a category.
  EXPECT_EQ(CatCount(), 0);

  const std::string cats = Folder("cats");
  WriteFile(cats + "tabby.jpg", "meow");
  SetText(form, "EditCatName", "Cats");
  // The path is given without its trailing slash; the stored record has one added.
  SetText(form, "EditCatPath", cats.substr(0, cats.size() - 1));
  Click(form, "ButtonOk");
  EXPECT_EQ(form.result(), QDialog::Accepted);
  // The hold keeps the table lock while the record pointer is read.
  CatLockHold hold;
  const CategoryRecord* r = CatLiveRecord(form.AddedSlot());
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->bank, "Animals");
  EXPECT_EQ(r->path, cats);
  EXPECT_EQ(CatIndexedFiles(), 1);  // scanned at once
}

TEST_F(CategoryDialogsTest, NewCategoryHotKeyChecks) {
  // Dogs holds Ctrl+A as its move key and Birds holds Shift+F3 as its copy key, both in another
  // bank.
  CatAdd("Other", "Dogs", "/d/", kCtrlA, 0);
  CatAdd("Other", "Birds", "/b/", 0, kShiftF3);
  ViewerOptions options;
  {
    // The move key used in another bank: asked once, naming it; Cancel adds nothing.
    test::ScriptedPrompter prompter;
    TFormNewCategory form(nullptr, &options, "Animals", prompter);
    test::Child<THotKeyEdit>(form, "HotKeyMove")->SetShortCut(kCtrlA);
    // The message names the bank and category that own the key. Cancel leaves the dialog open and
    // adds no "New Category".
    prompter.ExpectMessage("Confirm", "Move Hot-Key is duplicated in Other:Dogs. Continue anyway?",
                           MessageReply::Cancel);
    Click(form, "ButtonOk");
    EXPECT_EQ(form.result(), 0);
    EXPECT_EQ(CatFind("Animals", "New Category"), -1);
  }
  {
    // Only a copy key: only the copy check, and it looks up the copy key.
    test::ScriptedPrompter prompter;
    TFormNewCategory form(nullptr, &options, "Animals", prompter);
    test::Child<THotKeyEdit>(form, "HotKeyCopy")->SetShortCut(kShiftF3);
    // Ok on the warning accepts, and the category is added despite the clash.
    prompter.ExpectMessage("Confirm", "Copy Hot-Key is duplicated in Other:Birds. Continue anyway?",
                           MessageReply::Ok);
    Click(form, "ButtonOk");
    EXPECT_EQ(form.result(), QDialog::Accepted);
    EXPECT_GE(CatFind("Animals", "New Category"), 0);
  }
}

TEST_F(CategoryDialogsTest, NewBankNeedsAName) {
  ViewerOptions options;
  test::ScriptedPrompter prompter;
  // With no bank name given, the dialog is switched to a new bank.
  TFormNewCategory form(nullptr, &options, "", prompter);
  Click(form, "RadioButtonNewBank");
  // Choosing a new bank disables the category fields.
  EXPECT_FALSE(test::Child<QWidget>(form, "PanelCat")->isEnabled());
  EXPECT_EQ(test::Child<QLabel>(form, "LabelBankText")->text(),
            "Banks are used to hold groups of categories, and are used to separate categories of different "
            "themes or content. ");
  SetText(form, "EditBankName", "");
  prompter.ExpectMessage("Error", "You must fill in the bank name", MessageReply::Ok);
  Click(form, "ButtonOk");
  EXPECT_EQ(form.result(), 0);
  SetText(form, "EditBankName", "Cars");
  Click(form, "ButtonOk");
  EXPECT_EQ(form.result(), QDialog::Accepted);
  // After the reset, Cars is the only bank.
  EXPECT_EQ(CatBankNames(), std::vector<std::string>{"Cars"});
}

TEST_F(CategoryDialogsTest, EditCategoryHotKeyCheck) {
  CatAdd("Animals", "Cats", "/c/", kCtrlA, kShiftF3);
  // name, path and the two keys are buffers that the edit dialog reads and writes back.
  std::string name = "Cats", path = "/c/";
  uint16_t moveKey = kCtrlA, copyKey = kShiftF3;
  {
    test::ScriptedPrompter prompter;  // unchanged: asks nothing
    TFormEditCat form(nullptr, "Animals", &name, &path, &moveKey, &copyKey, prompter);
    // The stored shortcut is shown as text.
    EXPECT_EQ(test::Child<QLineEdit>(form, "HotKeyMove")->text(), "Ctrl+A");
    Click(form, "ButtonOk");
    EXPECT_EQ(form.result(), QDialog::Accepted);
  }
  {
    // Renamed with the same keys: the category itself, under its old name; the buffers
    // already hold the edit.
    test::ScriptedPrompter prompter;
    TFormEditCat form(nullptr, "Animals", &name, &path, &moveKey, &copyKey, prompter);
    SetText(form, "EditCatName", "Kittens");
    test::Child<THotKeyEdit>(form, "HotKeyCopy")->clear();
    // The move key is still Ctrl+A, which the Cats record itself holds, so the check warns
    // although the clash is with itself.
    prompter.ExpectMessage("Confirm", "Hot-Key is duplicated in Animals:Cats. Continue anyway?",
                           MessageReply::Cancel);
    Click(form, "ButtonOk");
    EXPECT_EQ(form.result(), 0);
    EXPECT_EQ(name, "Kittens");
    EXPECT_EQ(copyKey, 0);
  }
}

TEST_F(CategoryDialogsTest, DeleteAsksOnlyForABank) {
  CatAdd("Animals", "Cats", "/c/", 0, 0);
  CatAdd("Animals", "Dogs", "/d/", 0, 0);
  CatAdd("Cars", "Red", "/r/", 0, 0);
  {
    test::ScriptedPrompter prompter;
    TFormDeleteCat form(nullptr, "Cats", "Animals", prompter);
    EXPECT_EQ(test::Child<QLabel>(form, "LabelCatName")->text(), "(Category Name = Cats)");
    EXPECT_EQ(test::Child<QLabel>(form, "LabelBankName")->text(), "(Bank Name = Animals)");
    // Deleting a single category asks nothing.
    Click(form, "ButtonOk");
    EXPECT_EQ(CatFind("Animals", "Cats"), -1);
    EXPECT_GE(CatFind("Animals", "Dogs"), 0);
  }
  test::ScriptedPrompter prompter;
  TFormDeleteCat form(nullptr, "Dogs", "Animals", prompter);
  Click(form, "RadioButtonBank");
  // The bank choice asks each time: No leaves everything, and the second click with Yes removes
  // every category in Animals.
  prompter.ExpectMessage("Confirm", "Continuing will delete all categories in the selected bank", MessageReply::No)
      .ExpectMessage("Confirm", "Continuing will delete all categories in the selected bank", MessageReply::Yes);
  Click(form, "ButtonOk");
  EXPECT_EQ(form.result(), 0);
  EXPECT_GE(CatFind("Animals", "Dogs"), 0);
  Click(form, "ButtonOk");
  EXPECT_EQ(form.result(), QDialog::Accepted);
  EXPECT_EQ(CatBankNames(), std::vector<std::string>{"Cars"});
}

TEST_F(CategoryDialogsTest, RenameListLeavesOutThePictureItself) {
  const std::string cats = Folder("Cats");
  // Tabby.JPG and other/tabby.jpg differ only in case.
  WriteFile(cats + "Tabby.JPG", "one");
  WriteFile(cats + "siamese.jpg", "two");
  const std::string other = Folder("other");
  WriteFile(other + "tabby.jpg", "three");
  CatScanFolder(CatAdd("Animals", "Cats", cats, 0, 0));
  CatScanFolder(CatAdd("Animals", "Other", other, 0, 0));

  std::string name = "Tabby.JPG";
  // The folder is passed without its trailing slash, while the listed paths carry one.
  TFormRename form(nullptr, &name, cats.substr(0, cats.size() - 1));
  auto* list = test::Child<QListWidget>(form, "ListBoxDupes");
  ASSERT_EQ(list->count(), 1);
  // The list matches the name without regard to case and leaves out the picture itself.
  EXPECT_EQ(TextToBytes(list->item(0)->text()), other + "tabby.jpg");  // another file, same name

  SetText(form, "EditNewName", "siamese.jpg");
  ASSERT_EQ(list->count(), 1);
  // Typing a new name refreshes the list; siamese.jpg in the same folder is now the match.
  EXPECT_EQ(TextToBytes(list->item(0)->text()), cats + "siamese.jpg");
  SetText(form, "EditNewName", "persian.jpg");
  ASSERT_EQ(list->count(), 1);
  // With no match, the list shows a placeholder row.
  EXPECT_EQ(list->item(0)->text(), "(no duplicates)");
  Click(form, "ButtonOk");
  // Ok writes the new name back into the buffer.
  EXPECT_EQ(name, "persian.jpg");
}

TEST(KeyCodes, QtKeysMapToStoredCodes) {
  struct Case {
    int key;
    Qt::KeyboardModifiers mods;
    quint32 scanCode;
    uint16_t shortCut;
  } cases[] = {
      {Qt::Key_A, Qt::ControlModifier, 0, kCtrlA},
      {Qt::Key_F3, Qt::ShiftModifier, 0, kShiftF3},
      {Qt::Key_5, Qt::NoModifier, 0, '5'},
      {Qt::Key_5, Qt::KeypadModifier, 0, 101},
      {Qt::Key_Asterisk, Qt::KeypadModifier, 0, 106},
      {Qt::Key_Space, Qt::AltModifier, 0, kShortCutAlt | 32},
      {Qt::Key_Delete, Qt::NoModifier, 0, 46},
      {Qt::Key_PageDown, Qt::NoModifier, 0, 34},
      {Qt::Key_F24, Qt::NoModifier, 0, 135},
      {Qt::Key_Exclam, Qt::ShiftModifier, 10, kShortCutShift | '1'},  // Shift+1 by its position
      {Qt::Key_ParenRight, Qt::ShiftModifier, 19, kShortCutShift | '0'},
      {Qt::Key_Exclam, Qt::ShiftModifier, 0, 0},  // no scan code: nothing
      {Qt::Key_A, Qt::MetaModifier, 0, 0},
      {Qt::Key_Shift, Qt::ShiftModifier, 50, 0},
  };
  for (const Case& c : cases) {
    // The arguments after the modifiers are the native scan code, virtual key and native
    // modifiers.
    QKeyEvent event(QEvent::KeyPress, c.key, c.mods, c.scanCode, 0, 0);
    EXPECT_EQ(KeyCodeOf(event).ShortCut(), c.shortCut) << c.key;
  }
}

TEST(HotKeyEdit, TakesOneKeyAndClears) {
  THotKeyEdit edit;
  // One key press with two modifiers is stored as one shortcut and shown as text.
  QTest::keyClick(&edit, Qt::Key_B, Qt::ControlModifier | Qt::AltModifier);
  EXPECT_EQ(edit.ShortCut(), kShortCutCtrl | kShortCutAlt | 'B');
  EXPECT_EQ(edit.text(), "Ctrl+Alt+B");
  QTest::keyClick(&edit, Qt::Key_Shift, Qt::ShiftModifier);  // a lone modifier changes nothing
  EXPECT_EQ(edit.text(), "Ctrl+Alt+B");
  edit.clear();  // what the clear button does
  EXPECT_EQ(edit.ShortCut(), 0);
}

}  // namespace
}  // namespace harlowen
