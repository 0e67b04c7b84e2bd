/*
 * Drives the folder-deletion confirmation dialog through its check boxes and its Delete and Cancel
 * buttons against a real temporary tree. Each test then checks what is left on disk, which
 * messages reached the scripted prompter, and what the dialog stored under the settings key passed
 * to its constructor. MakeFolder builds a tree holding a symbolic link that leads out of the
 * folder, so every deleting test can check that the file outside survives. Set brings both boxes
 * to a wanted state by clicking them, so the form reacts as it would to a user.
 */
#include "viewer/nuke_folder_form.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <cerrno>
#include <cstring>

#include "qtsupport/qt_test_support.h"
#include "qtsupport/scripted_prompter.h"
#include "support/stored_values.h"
#include "support/temp_dir.h"
#include "viewer/viewer_test_env.h"

namespace harlowen {
namespace {

class NukeFolderFormTest : public test::WindowTest {
 protected:
  // folder/a.jpg, folder/sub/b.jpg, folder/out -> outside (holding keep.jpg).
  void MakeFolder() {
    ASSERT_EQ(mkdir(dir_.File("folder").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(dir_.File("folder/sub").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(dir_.File("outside").c_str(), 0755), 0);
    dir_.Write("folder/a.jpg", "a");
    dir_.Write("folder/sub/b.jpg", "b");
    dir_.Write("outside/keep.jpg", "k");
    // symlink(target, link) makes folder/out point at the outside directory; the tests expect
    // deletion to remove this link but never to follow it into outside/keep.jpg.
    ASSERT_EQ(symlink(dir_.File("outside").c_str(), dir_.File("folder/out").c_str()), 0);
  }
  // Recycle is set first because its state decides whether the recurse box is enabled; the recurse
  // box is clicked only while enabled, so with recycle on its wanted value is silently left as it
  // was.
  static void Set(TFormNukeFolder& form, bool recycle, bool recurse) {
    auto* recycleBox = test::Child<QCheckBox>(form, "CheckBoxRecycle");
    if (recycleBox->isChecked() != recycle) QTest::mouseClick(recycleBox, Qt::LeftButton);
    auto* recurseBox = test::Child<QCheckBox>(form, "CheckBoxRecurse");
    if (recurseBox->isEnabled() && recurseBox->isChecked() != recurse) QTest::mouseClick(recurseBox, Qt::LeftButton);
  }

  // Holds the tree MakeFolder builds; every path in the tests is made with dir_.File.
  test::TempDir dir_;
  // Every message the form shows is matched against what the test queued with ExpectMessage,
  // together with the reply to give.
  test::ScriptedPrompter prompter_;
};

TEST_F(NukeFolderFormTest, PermanentEmptyingNeverLeavesTheFolderThroughALink) {
  MakeFolder();
  TFormNukeFolder form(nullptr, prompter_, "kvviewer", dir_.File("folder"));
  // With SetRemoveFolder(true) the folder itself goes too, and the title checked below is the one
  // for that case.
  form.SetRemoveFolder(true);
  EXPECT_EQ(form.windowTitle(), "Delete Files and Folder - Confirmation");
  EXPECT_EQ(test::Child<QLineEdit>(form, "EditFolder")->text().toStdString(), dir_.File("folder"));
  // Permanent deletion with recursion: the subfolder and its file are removed as well, but the
  // link is not followed.
  Set(form, false, true);
  test::Child<QPushButton>(form, "ButtonDelete")->click();
  EXPECT_EQ(form.result(), QDialog::Accepted);
  EXPECT_FALSE(test::PathExists(dir_.File("folder")));
  EXPECT_EQ(dir_.Read("outside/keep.jpg"), "k");
  // Both boxes are stored as "0"/"1" text under the "kvviewer" key given to the constructor, even
  // on a successful delete.
  EXPECT_EQ(test::StoredValue("kvviewer", "nukedir_recycle"), "0");
  EXPECT_EQ(test::StoredValue("kvviewer", "nukedir_recurse"), "1");
}

// Without recursion only the folder's direct entries go, so removing the folder itself fails
// because sub is still in it.
TEST_F(NukeFolderFormTest, WithoutRecursionTheSubFoldersStayAndTheFailureIsNamed) {
  MakeFolder();
  TFormNukeFolder form(nullptr, prompter_, "kvviewer", dir_.File("folder"));
  form.SetRemoveFolder(true);
  Set(form, false, false);
  // The expected text is built from ENOTEMPTY and strerror, so it matches whatever number and
  // wording the platform uses.
  prompter_.ExpectMessage("Error",
                          "An error (" + std::to_string(ENOTEMPTY) + ") occurred while trying to delete the folder.\n" +
                              std::strerror(ENOTEMPTY),
                          MessageReply::Ok);
  test::Child<QPushButton>(form, "ButtonDelete")->click();
  EXPECT_FALSE(test::PathExists(dir_.File("folder/a.jpg")));
  EXPECT_FALSE(test::PathExists(dir_.File("folder/out")));  // the link itself goes
  EXPECT_EQ(dir_.Read("folder/sub/b.jpg"), "b");
  EXPECT_EQ(dir_.Read("outside/keep.jpg"), "k");
}

TEST_F(NukeFolderFormTest, RecycleMovesTheWholeFolderToTheTrashAndDisablesRecursion) {
  // XDG_DATA_HOME is pointed into the temporary tree, so the trash is the freedesktop layout under
  // data/Trash, read back below.
  test::ScopedEnv data("XDG_DATA_HOME", dir_.File("data"));
  MakeFolder();
  TFormNukeFolder form(nullptr, prompter_, "kvviewer", dir_.File("folder"));
  form.SetRemoveFolder(true);
  auto* recurse = test::Child<QCheckBox>(form, "CheckBoxRecurse");
  // Defaults with nothing stored: recycle ticked, recurse unticked and disabled.
  EXPECT_TRUE(test::Child<QCheckBox>(form, "CheckBoxRecycle")->isChecked());  // the defaults
  EXPECT_FALSE(recurse->isChecked());
  EXPECT_FALSE(recurse->isEnabled());
  Set(form, false, true);
  EXPECT_TRUE(recurse->isEnabled());
  // Ticking recycle again disables recurse once more, so the delete below recycles even though
  // recurse is still ticked.
  QTest::mouseClick(test::Child<QCheckBox>(form, "CheckBoxRecycle"), Qt::LeftButton);
  EXPECT_FALSE(recurse->isEnabled());
  test::Child<QPushButton>(form, "ButtonDelete")->click();
  EXPECT_FALSE(test::PathExists(dir_.File("folder")));
  // The folder reaches the trash whole, its subfolder included, and the linked outside file stays.
  EXPECT_EQ(dir_.Read("data/Trash/files/folder/sub/b.jpg"), "b");
  EXPECT_EQ(dir_.Read("outside/keep.jpg"), "k");
}

TEST_F(NukeFolderFormTest, AFailedTrashMoveIsReportedAndNothingIsDeleted) {
  test::ScopedEnv data("XDG_DATA_HOME", dir_.File("data"));
  // The path does not exist, so the move to the trash fails.
  TFormNukeFolder form(nullptr, prompter_, "kvviewer", dir_.File("gone"));  // removed meanwhile
  // No exact text is given here; the message is matched by its start from Asked() below.
  prompter_.ExpectMessage("Error", std::nullopt, MessageReply::Ok);
  test::Child<QPushButton>(form, "ButtonDelete")->click();
  EXPECT_NE(prompter_.Asked().back().find("Unable to move " + dir_.File("gone") + " to the Trash: "), std::string::npos);
  // 0 is also the value of QDialog::Rejected, so a failed move leaves the dialog not accepted.
  EXPECT_EQ(form.result(), 0);
  EXPECT_TRUE(prompter_.AllAnswered());
}

// Cancel stores the two boxes as well; an empty sub key neither reads stored values nor writes
// them.
TEST_F(NukeFolderFormTest, CancelStoresBothBoxesButAnEmptySubKeyStoresNothing) {
  MakeFolder();
  {
    TFormNukeFolder form(nullptr, prompter_, "kvviewer", dir_.File("folder"));
    Set(form, false, true);
    test::Child<QPushButton>(form, "ButtonCancel")->click();
    EXPECT_EQ(form.result(), QDialog::Rejected);
  }
  EXPECT_EQ(test::StoredValue("kvviewer", "nukedir_recycle"), "0");
  EXPECT_EQ(test::StoredValue("kvviewer", "nukedir_recurse"), "1");
  // A new form under the same key shows the stored values, not the defaults.
  TFormNukeFolder again(nullptr, prompter_, "kvviewer", dir_.File("folder"));
  EXPECT_FALSE(test::Child<QCheckBox>(again, "CheckBoxRecycle")->isChecked());
  EXPECT_TRUE(test::Child<QCheckBox>(again, "CheckBoxRecurse")->isChecked());

  // With the empty key the stored "0" is ignored and recycle shows its default, ticked.
  TFormNukeFolder quiet(nullptr, prompter_, "", dir_.File("folder"));
  EXPECT_TRUE(test::Child<QCheckBox>(quiet, "CheckBoxRecycle")->isChecked());
  Set(quiet, false, false);
  test::Child<QPushButton>(quiet, "ButtonCancel")->click();
  // The values under "kvviewer" are the ones from the first Cancel, untouched by the quiet form.
  EXPECT_EQ(test::StoredValue("kvviewer", "nukedir_recurse"), "1");
  EXPECT_EQ(test::StoredValue("kvviewer", "nukedir_recycle"), "0");
  // Cancel deletes nothing.
  EXPECT_TRUE(test::PathExists(dir_.File("folder/a.jpg")));
}

}  // namespace
}  // namespace harlowen
