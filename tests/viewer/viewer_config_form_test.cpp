/*
 * Exercises the viewer's options dialog against a ViewerOptions it is given. OK copies each check
 * box, radio group and combo box into that struct, and Cancel leaves it as it was. The category
 * Save and Load buttons work on the global category table and report failures and damaged files
 * through the scripted prompter, which also answers the file dialogs in the order they are queued.
 * Because that table is shared by every test, SetUp and TearDown reset it on both sides of each
 * test.
 */
#include "viewer/viewer_config_form.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QRadioButton>

#include <sys/stat.h>

#include <fstream>
#include <iterator>

#include "platform/file_utils.h"
#include "qtsupport/mnemonic_marks.h"
#include "qtsupport/qt_test_support.h"
#include "qtsupport/scripted_prompter.h"
#include "sorter/category_table.h"

namespace harlowen {
namespace {

class ViewerConfigFormTest : public test::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    CatReset();
  }
  void TearDown() override {
    CatReset();
    WindowTest::TearDown();
  }
  // Looking children up as QAbstractButton lets one helper serve check boxes, radio buttons and
  // push buttons alike.
  static void Click(QDialog& d, const char* name) { test::Child<QAbstractButton>(d, name)->click(); }
  static bool Checked(QDialog& d, const char* name) { return test::Child<QAbstractButton>(d, name)->isChecked(); }
};

TEST_F(ViewerConfigFormTest, OkWritesEveryBoxCancelNothing) {
  ViewerOptions options;
  options.ratingprefix = 1;
  test::ScriptedPrompter prompter;
  {
    TFormViewerConfig form(nullptr, &options, nullptr, prompter);
    // Every box is flipped and the suffix radio chosen, then Cancel; afterwards the options still
    // equal a default struct with only ratingprefix 1.
    for (QCheckBox* box : form.findChildren<QCheckBox*>()) box->toggle();
    Click(form, "RadioButtonRatingSuffix");
    Click(form, "ButtonCancel");
  }
  EXPECT_EQ(options, ViewerOptions{[] {
              ViewerOptions o;
              o.ratingprefix = 1;
              return o;
            }()});
  // A copy to compare against field by field after OK.
  const ViewerOptions before = options;
  TFormViewerConfig form(nullptr, &options, nullptr, prompter);
  const auto boxes = form.findChildren<QCheckBox*>();
  for (QCheckBox* box : boxes) box->toggle();
  Click(form, "RadioButtonRatingSuffix");
  Click(form, "ButtonOk");
  EXPECT_EQ(form.result(), QDialog::Accepted);
  // Choosing the suffix radio writes ratingprefix 0.
  EXPECT_EQ(options.ratingprefix, 0);
  // Every box flipped its own field, and only that.
  int flipped = 0;
  // Each table row pairs a name with a member pointer. Every changed field other than ratingprefix
  // must have gone from 0 to 1 or from nonzero to 0, and the count of changed fields must equal
  // the number of boxes, so each box drives exactly one field of its own.
  for (const ViewerOptionSpec& row : ViewerOptionTable()) {
    if (options.*row.field != before.*row.field && row.name != "ratingprefix") {
      EXPECT_EQ(options.*row.field, before.*row.field == 0 ? 1 : 0) << row.name;
      ++flipped;
    }
  }
  EXPECT_EQ(flipped, static_cast<int>(boxes.size()));
}

TEST_F(ViewerConfigFormTest, SoundAndClickModes) {
  // sound, left and right are the stored values; shownItem and rightShown are what the dialog
  // shows; the stored fields are what OK writes back.
  struct Case {
    int32_t sound, shownItem, storedSound;
    int32_t left, right;
    const char* rightShown;  // null: none selected
    int32_t storedLeft, storedRight;
  } cases[] = {
      {4, 0, 4, 1, 6, "RadioButtonRightClickPopup", 1, 6},
      {5, 0, 4, 6, 5, nullptr, 4, 4},
      {32, 4, 32, 3, 2, "RadioButtonRightClickCopy", 3, 2},
  };
  test::ScriptedPrompter prompter;
  // Row two traces the fallbacks: sound 5 shows the first item and comes back as 4, right mode 5
  // selects no radio and comes back as 4, and left mode 6 checks no left radio and also comes back
  // as 4. Row three shows sound 32 as item 4 and keeps it.
  for (const Case& c : cases) {
    ViewerOptions options;
    options.confirmsound = c.sound;
    options.singleclickmode = c.left;
    options.rightclickmode = c.right;
    TFormViewerConfig form(nullptr, &options, nullptr, prompter);
    EXPECT_EQ(test::Child<QComboBox>(form, "ComboBoxConfirmationSound")->currentIndex(), c.shownItem) << c.sound;
    for (QRadioButton* b : form.findChildren<QRadioButton*>()) {
      if (b->objectName().startsWith("RadioButtonRightClick")) {
        EXPECT_EQ(b->isChecked(), c.rightShown != nullptr && b->objectName() == c.rightShown)
            << b->objectName().toStdString();
      }
      // Left mode 6 leaves every left-click radio unchecked.
      if (c.left == 6 && b->objectName().startsWith("RadioButtonLeftClick")) {
        EXPECT_FALSE(b->isChecked());
      }
    }
    Click(form, "ButtonOk");
    EXPECT_EQ(options.confirmsound, c.storedSound);
    EXPECT_EQ(options.singleclickmode, c.storedLeft);
    EXPECT_EQ(options.rightclickmode, c.storedRight);
  }
  ViewerOptions options;
  TFormViewerConfig form(nullptr, &options, nullptr, prompter);
  EXPECT_EQ(test::Child<QRadioButton>(form, "RadioButtonRightClickPopup")->text(), "Pop-up menu");
  // A pop-up choice exists only for the right click.
  EXPECT_EQ(form.findChild<QRadioButton*>("RadioButtonLeftClickPopup"), nullptr);
  // Page 6 is the Advanced tab.
  form.SetPage(6);
  EXPECT_EQ(test::Child<QTabWidget>(form, "PageControl")->currentWidget()->objectName(), "TabSheetAdvanced");
}

// Typing "x" in the save dialog writes "x.cat" into the start folder; saving does not mark the
// categories as changed.
TEST_F(ViewerConfigFormTest, SaveAndLoadCategories) {
  CatAdd("Animals", "Cats", "/pics/cats/", kShortCutCtrl | 'A', 0);
  ViewerOptions options;
  test::ScriptedPrompter prompter;
  prompter.ExpectSaveFile("Save To Disk", "x");
  TFormViewerConfig form(nullptr, &options, nullptr, prompter);
  Click(form, "ButtonCatSave");
  ASSERT_TRUE(FileExists(JoinPath(StartFolder(), "x.cat")));
  EXPECT_FALSE(options.categoriesChanged);

  // A missing file and one without "catcount" keep the table.
  std::ofstream(JoinPath(StartFolder(), "notes.txt")) << "[other]\nvalue=1\n";
  // The table is replaced with "Cars" so that a failed load can be seen to keep it.
  CatReset();
  CatAdd("Cars", "Red", "/pics/red/", 0, 0);
  prompter.ExpectOpenFile("Load From Disk", "missing")
      .ExpectMessage("Error", "Unable to load categories from missing", MessageReply::Ok)
      .ExpectOpenFile("Load From Disk", "notes.txt")
      .ExpectMessage("Error", "Unable to load categories from notes.txt", MessageReply::Ok);
  // The first load names a missing file and the second a file with no catcount; both report an
  // error, keep the table and leave categoriesChanged false.
  Click(form, "ButtonCatLoad");
  Click(form, "ButtonCatLoad");
  EXPECT_EQ(CatBankNames(), std::vector<std::string>{"Cars"});
  EXPECT_FALSE(options.categoriesChanged);

  // "x" loads "x.cat"; Cancel afterwards keeps what was loaded.
  prompter.ExpectOpenFile("Load From Disk", "x");
  // "x" is found as "x.cat"; Cancel afterwards does not undo the load, and the shortcut Ctrl plus
  // 'A' is shown in the label as "(Ctrl+A)".
  Click(form, "ButtonCatLoad");
  Click(form, "ButtonCancel");
  EXPECT_EQ(CatBankNames(), std::vector<std::string>{"Animals"});
  EXPECT_TRUE(options.categoriesChanged);
  EXPECT_EQ(CatCategoryLabels("Animals").at(0).text, "Cats (Ctrl+A)");
}

// A .cat file that cannot be read says why; one with damage loads what it can, says what was
// passed over and is then kept from saves, which say why too.
TEST_F(ViewerConfigFormTest, CategoryFilesNotReadWholeSayWhy) {
  // A table entry that a failed load leaves in place.
  CatAdd("Cars", "Red", "/pics/red/", 0, 0);
  // A directory with a .cat name cannot be read; the error carries the system's "Is a directory"
  // text.
  ASSERT_EQ(0, mkdir(JoinPath(StartFolder(), "folder.cat").c_str(), 0700));
  std::ofstream(JoinPath(StartFolder(), "damaged.cat"))
      << "[glimmerd]\ncatcount=1\n[glimmerd\\cat0]\nbank=Animals\ncategory=Cats\nnot a value\n";
  const std::string damage = "damaged.cat could not be read (line 6 is not name=value); it is left as it is";
  ViewerOptions options;
  test::ScriptedPrompter prompter;
  prompter.ExpectOpenFile("Load From Disk", "folder.cat")
      .ExpectMessage("Error",
                     "Unable to load categories from folder.cat\nfolder.cat could not be read (Is a directory); it is "
                     "left as it is",
                     MessageReply::Ok)
      .ExpectOpenFile("Load From Disk", "damaged.cat")
      .ExpectMessage("Warning", "Categories loaded from damaged.cat, but some of its lines were passed over:\n" + damage,
                     MessageReply::Ok)
      .ExpectSaveFile("Save To Disk", "damaged.cat")
      .ExpectMessage("Error", "Unable to save categories to damaged.cat\n" + damage, MessageReply::Ok);
  TFormViewerConfig form(nullptr, &options, nullptr, prompter);
  Click(form, "ButtonCatLoad");
  EXPECT_EQ(CatBankNames(), std::vector<std::string>{"Cars"});
  EXPECT_FALSE(options.categoriesChanged);
  // The damaged file still loads its one valid category, with a warning, and marks the categories
  // changed.
  Click(form, "ButtonCatLoad");
  EXPECT_EQ(CatBankNames(), std::vector<std::string>{"Animals"});
  EXPECT_TRUE(options.categoriesChanged);
  // The save is refused, and the file read back below still holds the bad line.
  Click(form, "ButtonCatSave");
  std::ifstream in(JoinPath(StartFolder(), "damaged.cat"));
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("not a value"), std::string::npos);
}

TEST_F(ViewerConfigFormTest, FontAndRescan) {
  ViewerOptions options;
  QFont font("Sans", 9);
  test::ScriptedPrompter prompter;
  TFormViewerConfig form(nullptr, &options, &font, prompter);
  // The font dialog is replaced by a chooser that returns a 14-point copy; the form writes the
  // result into the QFont passed as its third argument.
  form.SetFontChooser([](QWidget*, const QFont& initial) -> std::optional<QFont> {
    QFont bigger = initial;
    bigger.setPointSize(14);
    return bigger;
  });
  Click(form, "ButtonCatFont");
  EXPECT_EQ(font.pointSize(), 14);
  // Rescan marks the categories as changed.
  Click(form, "ButtonRescan");
  EXPECT_TRUE(options.categoriesChanged);
}

// "black & white" stays an ampersand: written "&&", Qt shows it and underlines nothing.
TEST_F(ViewerConfigFormTest, TextsKeepTheirLiteralAmpersands) {
  ViewerOptions options;
  test::ScriptedPrompter prompter;
  TFormViewerConfig form(nullptr, &options, nullptr, prompter);
  EXPECT_EQ(test::ShownMnemonicText(test::Child<QCheckBox>(form, "CheckBoxGrayScale")->text()),
            "Grayscale Only: Display all pictures in black & white for increased speed");
  // No control text in the whole form may hold an ampersand that Qt would take as a mnemonic mark
  // by mistake.
  EXPECT_EQ(test::StrayMnemonicMarks(form), std::vector<std::string>{});
}

}  // namespace
}  // namespace harlowen
