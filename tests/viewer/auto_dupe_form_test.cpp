/*
 * Checks the duplicate search form TFormAutoDupe and the delete confirmation TFormDeleteFiles
 * against real files in a temporary folder. SetUp empties the category and CRC tables, makes the
 * folders "cur" and "one", and registers only "one" as a category. ScanAll indexes every category,
 * so a lookup of a file under "cur" can find its copies there. StartScan takes paths under "cur"
 * and a lookup run once per path. The tests wait until Running() turns false before reading the
 * rows, which have the form "name|path of copy", or before pressing buttons.
 */
#include "viewer/auto_dupe_form.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QImage>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>

#include <atomic>
#include <utility>

#include "pictures/picture_pool.h"
#include "qtsupport/qt_test_support.h"
#include "qtsupport/scripted_prompter.h"
#include "sorter/category_table.h"
#include "sorter/crc_table.h"
#include "sorter/dupe_lookup.h"
#include "support/temp_dir.h"
#include "ui/qt_ui_bridge.h"
#include "viewer/delete_files_form.h"
#include "viewer/viewer_test_env.h"

namespace harlowen {
namespace {

class AutoDupeFormTest : public test::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    // The tables are initialised, then cleared and reset, so each test starts with no categories
    // or checksums left from an earlier one.
    CatInit();
    CrcTableInit();
    CrcTableClear();
    CatReset();
    for (const char* folder : {"cur", "one"}) ::mkdir(dir_.File(folder).c_str(), 0755);
    CatAdd("b1", "one", dir_.File("one") + "/", 0, 0);
  }
  void TearDown() override {
    CatReset();
    CrcTableClear();
    WindowTest::TearDown();
  }
  static void ScanAll() {
    // The count is read under the table lock; each slot is then scanned by its index.
    CatLock();
    const int count = CatCount();
    CatUnlock();
    for (int slot = 0; slot < count; ++slot) CatScanFolder(slot);
  }
  std::vector<std::string> Cur(std::vector<std::string> names) {
    for (auto& name : names) name = dir_.File("cur/" + name);
    return names;
  }
  static std::vector<std::string> Rows(TFormAutoDupe& form) {
    std::vector<std::string> rows;
    auto* list = test::Child<QTreeWidget>(form, "ListViewDupes");
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
      const QTreeWidgetItem* item = list->topLevelItem(i);
      rows.push_back((item->text(0) + "|" + item->text(1)).toStdString());
    }
    return rows;
  }
  // The form counts as finished once Running() is false, which is what each SpinUntil waits on.
  bool Finished(TFormAutoDupe& form) { return !form.Running(); }

  test::TempDir dir_;
  QtUiBridge bridge_;
  test::ScriptedPrompter prompter_;
};

TEST_F(AutoDupeFormTest, ListsTheCopiesDeletesTheChosenAndSaysWhenThereAreNone) {
  dir_.Write("cur/a.jpg", "picture a");
  dir_.Write("one/a.jpg", "picture a");
  dir_.Write("cur/b.jpg", "picture b");
  dir_.Write("one/b2.jpg", "picture b");
  dir_.Write("cur/gone.jpg", "picture g");
  dir_.Write("one/gone.jpg", "picture g");
  dir_.Write("cur/c.jpg", "unique");
  ScanAll();
  TFormAutoDupe form(nullptr, bridge_, prompter_, false);
  EXPECT_EQ(form.windowTitle(), "Search For Duplicates");
  // A file deleted by another program during the scan does not appear.
  form.StartScan(Cur({"a.jpg", "b.jpg", "c.jpg", "gone.jpg"}), [&](DupeList& result, const std::string& path) {
    // The plain lookup runs before the unlink, so gone.jpg already has a match; the form has to
    // notice afterwards that the file itself is missing.
    TThreadAutoDupe::Categories({}, "", "")(result, path);
    if (path.ends_with("gone.jpg")) ::unlink(path.c_str());
  });
  EXPECT_FALSE(test::Child<QPushButton>(form, "ButtonStart")->isEnabled());
  ASSERT_TRUE(test::SpinUntil([&] { return Finished(form); }));
  // b.jpg matches one/b2.jpg by content, not by name, and the unique c.jpg gives no row.
  EXPECT_EQ(Rows(form), (std::vector<std::string>{"a.jpg|" + dir_.File("one/a.jpg"), "b.jpg|" + dir_.File("one/b2.jpg")}));
  // The progress bar counts all four paths, including the unique one and the one that was dropped.
  EXPECT_EQ(test::Child<QProgressBar>(form, "ProgressBarAutoDupe")->value(), 4);
  EXPECT_TRUE(test::Child<QPushButton>(form, "ButtonDelete")->isEnabled());

  // Delete with nothing selected only shows this error.
  prompter_.ExpectMessage("Error", "Please select item(s) in the list to delete", MessageReply::Ok);
  test::Child<QPushButton>(form, "ButtonDelete")->click();

  auto* list = test::Child<QTreeWidget>(form, "ListViewDupes");
  // Row 1 is the b.jpg row, so only cur/b.jpg is offered for deletion.
  list->topLevelItem(1)->setSelected(true);
  prompter_.ExpectExec("Confirm File Delete", [](QDialog& d) {
    EXPECT_EQ(test::Child<QTreeWidget>(d, "ListViewFiles")->topLevelItemCount(), 1);
    test::Child<QPushButton>(d, "ButtonYes")->click();
  });
  test::Child<QPushButton>(form, "ButtonDelete")->click();
  // The file under "cur" goes and its copy stays, and the deleted file's row leaves the list.
  EXPECT_FALSE(test::PathExists(dir_.File("cur/b.jpg")));
  EXPECT_TRUE(test::PathExists(dir_.File("one/b2.jpg")));
  EXPECT_EQ(Rows(form), (std::vector<std::string>{"a.jpg|" + dir_.File("one/a.jpg")}));

  // A second scan on the same form replaces the earlier rows.
  form.StartScan(Cur({"c.jpg"}), TThreadAutoDupe::Categories({}, "", ""));
  ASSERT_TRUE(test::SpinUntil([&] { return Finished(form); }));
  // With no copies, the list shows a single placeholder row with an empty second column, and
  // Delete is off.
  EXPECT_EQ(Rows(form), (std::vector<std::string>{"No Duplicates Found|"}));
  EXPECT_FALSE(test::Child<QPushButton>(form, "ButtonDelete")->isEnabled());
}

// Which of red and blue a box shows.
std::pair<bool, bool> RedAndBlueIn(QWidget* box) {
  // grab() renders the widget as it is now painted. The thresholds leave room for the colour shift
  // that JPEG compression brings.
  const QImage image = box->grab().toImage();
  bool red = false, blue = false;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      red = red || (c.red() > 200 && c.blue() < 60);
      blue = blue || (c.blue() > 200 && c.red() < 60);
    }
  }
  return {red, blue};
}

TEST_F(AutoDupeFormTest, ASelectedRowShowsBothPicturesWholeInTheirThumbnails) {
  // Red above, blue below, far larger than a thumbnail: only a picture fitted into its box
  // shows both.
  QImage picture(1600, 1200, QImage::Format_RGB32);
  picture.fill(Qt::blue);
  QPainter(&picture).fillRect(0, 0, 1600, 600, Qt::red);
  // Both files get the same bytes, so the scan pairs them.
  ASSERT_TRUE(picture.save(QString::fromStdString(dir_.File("cur/p.jpg")), "JPG", 95));
  ASSERT_TRUE(picture.save(QString::fromStdString(dir_.File("one/p.jpg")), "JPG", 95));
  ScanAll();
  // The picture pool is restarted with the fixture's bridge, and it is shut down again once the
  // form's scope ends.
  JpegPoolShutdown();
  JpegPoolInitModule(&bridge_);
  {
    TFormAutoDupe form(nullptr, bridge_, prompter_, false);
    // The form is shown so that grab() has painted boxes to read.
    form.show();
    form.StartScan(Cur({"p.jpg"}), TThreadAutoDupe::Categories({}, "", ""));
    ASSERT_TRUE(test::SpinUntil([&] { return Finished(form); }));
    auto* list = test::Child<QTreeWidget>(form, "ListViewDupes");
    ASSERT_EQ(Rows(form), (std::vector<std::string>{"p.jpg|" + dir_.File("one/p.jpg")}));
    auto* original = test::Child<QWidget>(form, "PaintBoxOrig");
    auto* duplicate = test::Child<QWidget>(form, "PaintBoxDup");
    // Before a row is chosen the boxes show neither colour.
    EXPECT_EQ(RedAndBlueIn(original), std::make_pair(false, false)) << "nothing chosen yet";
    list->setCurrentItem(list->topLevelItem(0));
    const auto whole = std::make_pair(true, true);
    // The spin gives the pictures time to appear after the selection; each box must show both
    // halves.
    EXPECT_TRUE(test::SpinUntil([&] { return RedAndBlueIn(original) == whole && RedAndBlueIn(duplicate) == whole; }));
  }
  JpegPoolShutdown();
}

TEST_F(AutoDupeFormTest, DeletingAllThroughACategoryAliasingTheFolderKeepsOneCopy) {
  // "alias" is a symlink to "cur", so indexing category b2 records each file in "cur" a second
  // time under the alias path.
  ASSERT_EQ(::symlink(dir_.File("cur").c_str(), dir_.File("alias").c_str()), 0);
  CatAdd("b2", "alias", dir_.File("alias") + "/", 0, 0);
  dir_.Write("cur/y.jpg", "picture y");
  dir_.Write("cur/y2.jpg", "picture y");
  dir_.Write("cur/y3.jpg", "picture y");
  ScanAll();
  TFormAutoDupe form(nullptr, bridge_, prompter_, false);
  form.StartScan(Cur({"y.jpg", "y2.jpg", "y3.jpg"}), TThreadAutoDupe::Categories({}, "", ""));
  ASSERT_TRUE(test::SpinUntil([&] { return Finished(form); }));
  test::Child<QTreeWidget>(form, "ListViewDupes")->selectAll();
  // An error is expected after confirming, because not every selected file can go while its only
  // copies would go with it; its text is not checked.
  prompter_.ExpectExec("Confirm File Delete", [](QDialog& d) { test::Child<QPushButton>(d, "ButtonYes")->click(); })
      .ExpectMessage("Error", std::nullopt, MessageReply::Ok);
  test::Child<QPushButton>(form, "ButtonDelete")->click();
  int left = 0;
  // Counts the y files that survive the delete of every row.
  for (const char* name : {"cur/y.jpg", "cur/y2.jpg", "cur/y3.jpg"}) left += test::PathExists(dir_.File(name)) ? 1 : 0;
  EXPECT_GE(left, 1);
  // y.jpg, the first one listed, is the copy that is kept.
  EXPECT_TRUE(test::PathExists(dir_.File("cur/y.jpg")));
}

TEST_F(AutoDupeFormTest, QuitDuringALongScanStopsAndJoinsTheThread) {
  std::vector<std::string> paths;
  // These 2000 paths do not exist; the lookup below never opens them.
  for (int i = 0; i < 2000; ++i) paths.push_back(dir_.File("cur/f" + std::to_string(i) + ".jpg"));
  std::atomic<int> looked{0};
  // Held by a unique_ptr so the form can be destroyed partway through the test.
  auto form = std::make_unique<TFormAutoDupe>(nullptr, bridge_, prompter_, false);
  form->StartScan(paths, [&](DupeList&, const std::string&) {
    looked.fetch_add(1);
    ::usleep(200);  // a lookup's work, so that Quit lands mid-scan
  });
  // Waiting for at least 10 lookups makes sure the scan is under way when Quit is pressed.
  ASSERT_TRUE(test::SpinUntil([&] { return test::Child<QProgressBar>(*form, "ProgressBarAutoDupe")->value() >= 10; }));
  test::Child<QPushButton>(*form, "ButtonQuit")->click();
  // Running() is already false when click() returns, so Quit stops the thread and joins it before
  // returning.
  EXPECT_FALSE(form->Running());
  EXPECT_EQ(form->result(), QDialog::Rejected);
  const int atQuit = looked.load();
  // The count is taken before the form goes, so any lookup after the join would show up as a
  // difference.
  form.reset();
  test::SpinUntil([] { return false; }, std::chrono::milliseconds(0));  // the queued posts find no window
  EXPECT_EQ(looked.load(), atQuit);
  // Fewer than 2000 lookups prove that the scan was cut short rather than finished.
  EXPECT_LT(atQuit, 2000);
}

TEST_F(AutoDupeFormTest, TheDeleteConfirmationAsksTwiceForASpecialFolderAndKeepsChangedCopies) {
  ::mkdir(dir_.File("special").c_str(), 0755);
  dir_.Write("special/a.jpg", "same");
  dir_.Write("one/a.jpg", "same");
  dir_.Write("cur/b.jpg", "same b");
  dir_.Write("one/b.jpg", "other bytes");
  // Each pair given to Setup is a file to delete and the copy it duplicates.
  TFormDeleteFiles form(nullptr, prompter_, false);
  EXPECT_EQ(form.windowTitle(), "Confirm File Delete");
  form.Setup({{dir_.File("special/a.jpg"), dir_.File("one/a.jpg")}, {dir_.File("cur/b.jpg"), dir_.File("one/b.jpg")}});
  EXPECT_TRUE(form.SpecialFolder());
  // The first pass answers No to the second question, so nothing is deleted and the dialog stays
  // open with result 0.
  prompter_.ExpectMessage("Confirm", "Are you really really sure?", MessageReply::No);
  test::Child<QPushButton>(form, "ButtonYes")->click();
  EXPECT_TRUE(test::PathExists(dir_.File("special/a.jpg")));
  EXPECT_EQ(form.result(), 0);
  // Yes goes ahead; the error that follows reports the file that was kept.
  prompter_.ExpectMessage("Confirm", "Are you really really sure?", MessageReply::Yes)
      .ExpectMessage("Error", std::nullopt, MessageReply::Ok);
  test::Child<QPushButton>(form, "ButtonYes")->click();
  EXPECT_FALSE(test::PathExists(dir_.File("special/a.jpg")));
  // cur/b.jpg is kept because one/b.jpg no longer has the same bytes.
  EXPECT_EQ(form.Kept(), std::vector<std::string>{dir_.File("cur/b.jpg")});
  EXPECT_EQ(form.result(), QDialog::Accepted);
}

TEST_F(AutoDupeFormTest, TheDeleteConfirmationKeepsAFileWhoseCopyIsAlsoListedOrIsItself) {
  ::mkdir(dir_.File("two").c_str(), 0755);
  dir_.Write("one/a.jpg", "same");
  dir_.Write("two/a.jpg", "same");
  dir_.Write("one/c.jpg", "linked");
  // A hard link makes two/c.jpg and one/c.jpg the same file, so deleting one would remove its only
  // copy.
  ASSERT_EQ(::link(dir_.File("one/c.jpg").c_str(), dir_.File("two/c.jpg").c_str()), 0);
  TFormDeleteFiles form(nullptr, prompter_, false);
  // Each a.jpg names the other: the first listed stays, as its copy is still to go.
  form.Setup({{dir_.File("two/a.jpg"), dir_.File("one/a.jpg")},
              {dir_.File("one/a.jpg"), dir_.File("two/a.jpg")},
              {dir_.File("two/c.jpg"), dir_.File("one/c.jpg")}});
  // An error reports the kept files; its text is not checked.
  prompter_.ExpectMessage("Error", std::nullopt, MessageReply::Ok);
  test::Child<QPushButton>(form, "ButtonYes")->click();
  EXPECT_TRUE(test::PathExists(dir_.File("one/a.jpg")));
  EXPECT_FALSE(test::PathExists(dir_.File("two/a.jpg")));
  EXPECT_TRUE(test::PathExists(dir_.File("two/c.jpg")));
  // Kept lists, in order, the a.jpg whose copy was deleted and the hard-linked c.jpg.
  EXPECT_EQ(form.Kept(), (std::vector<std::string>{dir_.File("one/a.jpg"), dir_.File("two/c.jpg")}));
}

}  // namespace
}  // namespace harlowen
