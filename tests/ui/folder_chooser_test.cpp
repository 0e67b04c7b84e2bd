/*
 * Checks TFormBrowse, the folder chooser that reads and writes back a std::string path. It also
 * checks the new-folder dialog TFormMkdir, EnsureDirectoryAndExplore and ViewDocumentation. Each
 * test works inside StartFolder() from the WindowTest fixture. Nested dialogs and message boxes
 * are answered in the order they were scripted on ScriptedPrompter. RecordingDesktopOpener records
 * the paths that would be opened, so the tests can check both what was asked and what was opened.
 */
#include <QLineEdit>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QPushButton>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "qtsupport/qt_test_support.h"
#include "qtsupport/recording_desktop_opener.h"
#include "qtsupport/scripted_prompter.h"
#include "ui/desktop_opener.h"
#include "ui/folder_chooser.h"
#include "ui/text_conversions.h"

namespace harlowen {
namespace {

// The helpers find the dialog's widgets by object name, so renaming a widget in the dialog breaks
// these tests.
class FolderChooserTest : public test::WindowTest {
 protected:
  QLineEdit* PathField(TFormBrowse& b) { return b.findChild<QLineEdit*>("EditBrowseName"); }
  QTreeWidget* List(TFormBrowse& b) { return b.findChild<QTreeWidget*>("DirListBrowse"); }
  // Every row from the top, with the folder it stands for.
  std::vector<QTreeWidgetItem*> Items(TFormBrowse& b) {
    std::vector<QTreeWidgetItem*> out;
    // QTreeWidgetItemIterator walks every item depth first, children included, so nested rows
    // count as well as top-level ones.
    for (QTreeWidgetItemIterator it(List(b)); *it; ++it) out.push_back(*it);
    return out;
  }
  void Click(QDialog& d, const char* name) { d.findChild<QPushButton*>(name)->click(); }
  // The path is read back as the raw QByteArray stored under Qt::UserRole + 1. A folder name that
  // is not UTF-8 therefore compares byte for byte.
  std::vector<std::string> RowPaths(TFormBrowse& b) {
    std::vector<std::string> out;
    for (QTreeWidgetItem* item : Items(b)) {
      const QByteArray p = item->data(0, Qt::UserRole + 1).toByteArray();
      out.emplace_back(p.constData(), static_cast<size_t>(p.size()));
    }
    return out;
  }
  // One prompter per test. The ExpectExec and ExpectMessage calls queue the answers it gives in
  // turn.
  test::ScriptedPrompter prompter_;
};

// When the start folder is missing, the dialog is expected to show StartFolder() both as the
// current folder and in the path field. Cancel must leave the caller's string untouched, missing
// part included.
TEST_F(FolderChooserTest, AMissingStartFolderShowsTheCurrentOneAndCancelKeepsThePath) {
  std::string path = StartFolder() + "/gone";
  TFormBrowse browse(nullptr, &path, prompter_);
  EXPECT_EQ(browse.windowTitle(), "Select Directory");
  EXPECT_EQ(browse.CurrentFolder(), StartFolder());
  EXPECT_EQ(GetEditTextA(PathField(browse)), StartFolder());
  Click(browse, "ButtonCancel");
  EXPECT_EQ(browse.result(), QDialog::Rejected);
  EXPECT_EQ(path, StartFolder() + "/gone");
}

// Four folders are made: two plain, one hidden and one Latin-1. A file is made as well. The
// expected rows start with "/", then StartFolder() itself, then only its three visible subfolders
// ordered a, b, Latin-1. The hidden folder and the file are left out.
TEST_F(FolderChooserTest, ListsThePathThenVisibleSubFoldersAndKeepsTheirBytes) {
  const std::string latin1 = "\xe9t\xe9";  // Not UTF-8.
  for (const std::string& sub : std::vector<std::string>{"b", "a", ".hidden", latin1}) ASSERT_EQ(::mkdir((StartFolder() + "/" + sub).c_str(), 0755), 0);
  std::ofstream(StartFolder() + "/file.txt") << "x";
  std::string path = StartFolder() + "/";  // A trailing "/" is not part of the folder shown.
  TFormBrowse browse(nullptr, &path, prompter_);
  const auto rows = RowPaths(browse);
  ASSERT_GE(rows.size(), 4u);
  EXPECT_EQ(rows[0], "/");
  const std::vector<std::string> children(rows.end() - 3, rows.end());
  EXPECT_EQ(children, (std::vector<std::string>{StartFolder() + "/a", StartFolder() + "/b", StartFolder() + "/" + latin1}));
  EXPECT_EQ(rows[rows.size() - 4], StartFolder());

  // Activating the last row, the Latin-1 folder, moves into it. Ok then writes its undecoded bytes
  // back to path.
  emit List(browse)->itemActivated(Items(browse).back(), 0);
  EXPECT_EQ(browse.CurrentFolder(), StartFolder() + "/" + latin1);
  Click(browse, "ButtonOk");
  EXPECT_EQ(browse.result(), QDialog::Accepted);
  EXPECT_EQ(path, StartFolder() + "/" + latin1);  // The very bytes, not a re-encoding.

  // A hidden folder is reached by typing it; Ok answers the field as typed.
  std::string typed = StartFolder();
  // Ok writes back the field exactly as typed, even for a path under a hidden folder that does not
  // exist yet.
  TFormBrowse again(nullptr, &typed, prompter_);
  PathField(again)->setText(QString::fromStdString(StartFolder() + "/.hidden/not made yet"));
  Click(again, "ButtonOk");
  EXPECT_EQ(typed, StartFolder() + "/.hidden/not made yet");
}

// The scripted callback fills in the nested "Create Directory" dialog and presses its Ok. The
// folder, whose name contains a blank, is made inside the path shown. The chooser then moves into
// it, and the path field follows.
TEST_F(FolderChooserTest, CreateDirectoryMakesTheFolderInsideThePathFieldAndMovesThere) {
  std::string path = StartFolder();  // No trailing "/".
  TFormBrowse browse(nullptr, &path, prompter_);
  prompter_.ExpectExec("Create Directory", [](QDialog& d) {
    d.findChild<QLineEdit*>("EditCreateDir")->setText("holiday 2026");
    d.findChild<QPushButton*>("ButtonOk")->click();
  });
  Click(browse, "ButtonCreateDir");
  struct stat st {};
  ASSERT_EQ(::stat((StartFolder() + "/holiday 2026").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(browse.CurrentFolder(), StartFolder() + "/holiday 2026");
  EXPECT_EQ(GetEditTextA(PathField(browse)), StartFolder() + "/holiday 2026");

  // Cancel in the new-folder dialog makes nothing.
  prompter_.ExpectExec("Create Directory", [](QDialog& d) {
    d.findChild<QLineEdit*>("EditCreateDir")->setText("never");
    d.findChild<QPushButton*>("ButtonCancel")->click();
  });
  // The second dialog is cancelled, so no "never" folder may appear under the folder just made.
  Click(browse, "ButtonCreateDir");
  EXPECT_NE(::stat((StartFolder() + "/holiday 2026/never").c_str(), &st), 0);
}

TEST_F(FolderChooserTest, AFolderThatCannotBeMadeIsReportedAndTheListStays) {
  std::string path = StartFolder();
  TFormBrowse browse(nullptr, &path, prompter_);
  PathField(browse)->setText(QString::fromStdString(StartFolder() + "/missing"));
  prompter_.ExpectExec("Create Directory", [](QDialog& d) {
    d.findChild<QLineEdit*>("EditCreateDir")->setText("x");
    d.findChild<QPushButton*>("ButtonOk")->click();
  });
  // The parent folder named in the field does not exist, so making "missing/x" fails with ENOENT.
  // The error text is the full path, a newline, then strerror's text for that code, and the
  // current folder stays where it was.
  prompter_.ExpectMessage("Error",
                          "Unable to create directory " + StartFolder() + "/missing/x\n" + std::strerror(ENOENT),
                          MessageReply::Ok);
  Click(browse, "ButtonCreateDir");
  EXPECT_EQ(browse.CurrentFolder(), StartFolder());
  EXPECT_EQ(prompter_.LastStyle().icon, MessageIcon::Error);
}

// TFormMkdir writes the name back only on Ok. Cancel on the same dialog first leaves "old" in
// place, and a later Ok still answers "new".
TEST_F(FolderChooserTest, NewFolderDialogAnswersTheTypedName) {
  std::string name = "old";
  TFormMkdir mkdir(nullptr, &name);
  EXPECT_EQ(mkdir.windowTitle(), "Create Directory");
  mkdir.findChild<QLineEdit*>("EditCreateDir")->setText("new");
  mkdir.findChild<QPushButton*>("ButtonCancel")->click();
  EXPECT_EQ(name, "old");
  mkdir.findChild<QPushButton*>("ButtonOk")->click();
  EXPECT_EQ(name, "new");
  EXPECT_EQ(mkdir.result(), QDialog::Accepted);
}

// An existing folder is opened without any question. For a missing one, No returns false and opens
// nothing. Yes makes the folder, two levels deep here, and opens it.
TEST_F(FolderChooserTest, EnsureDirectoryAndExploreAsksBeforeMakingAFolder) {
  test::RecordingDesktopOpener opener;
  const std::string existing = StartFolder();
  EXPECT_TRUE(EnsureDirectoryAndExplore(prompter_, opener, nullptr, existing));

  const std::string missing = StartFolder() + "/dl/pictures";
  const std::string question = "The directory '" + missing + "' does not exist. Create it ?";
  prompter_.ExpectMessage("Confirm", question, MessageReply::No);
  EXPECT_FALSE(EnsureDirectoryAndExplore(prompter_, opener, nullptr, missing));
  prompter_.ExpectMessage("Confirm", question, MessageReply::Yes);
  EXPECT_TRUE(EnsureDirectoryAndExplore(prompter_, opener, nullptr, missing));
  EXPECT_EQ(opener.opened, (std::vector<std::string>{existing, missing}));

  std::ofstream(StartFolder() + "/plainfile") << "x";
  const std::string impossible = StartFolder() + "/plainfile/sub";
  // The parent is a plain file, so the folder cannot be made. The confirm text is not checked
  // (nullopt), an error box follows, the result is false and nothing new is opened.
  prompter_.ExpectMessage("Confirm", std::nullopt, MessageReply::Yes)
      .ExpectMessage("Error", "The directory could not be created. Please check your settings and try again",
                     MessageReply::Ok);
  EXPECT_FALSE(EnsureDirectoryAndExplore(prompter_, opener, nullptr, impossible));
  EXPECT_EQ(opener.opened.size(), 2u);
}

// The search folder is StartFolder()/docs, and the page opened is docs/viewer.htm, not the
// viewer.html one level up. When nothing is found, a final true returns false without a message. A
// final false shows an error whose title is lowercase "error".
TEST_F(FolderChooserTest, DocumentationOpensTheFirstPageFoundOrSaysSo) {
  test::RecordingDesktopOpener opener;
  ASSERT_EQ(::mkdir((StartFolder() + "/docs").c_str(), 0755), 0);
  std::ofstream(StartFolder() + "/docs/viewer.htm") << "<html></html>";
  std::ofstream(StartFolder() + "/viewer.html") << "<html></html>";
  EXPECT_TRUE(ViewDocumentation(prompter_, opener, nullptr, "viewer", StartFolder() + "/docs", false));
  EXPECT_EQ(opener.opened, (std::vector<std::string>{StartFolder() + "/docs/viewer.htm"}));

  EXPECT_FALSE(ViewDocumentation(prompter_, opener, nullptr, "nothing", StartFolder(), true));
  prompter_.ExpectMessage("error", "Unable to find documentation", MessageReply::Ok);
  EXPECT_FALSE(ViewDocumentation(prompter_, opener, nullptr, "nothing", StartFolder(), false));
  EXPECT_EQ(opener.opened.size(), 1u);
}

}  // namespace
}  // namespace harlowen
