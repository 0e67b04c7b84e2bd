/*
 * Drives the sorter viewer's tool commands end to end: the menus, close requests, creating and
 * deleting folders, printing, JPEG comment editing, the duplicate search and the help lookup. Each
 * test builds viewers with NewViewer and points them at JPEGs written under StartFolder. It
 * scripts every dialog through prompter_, queuing the expected prompts and their replies before
 * the command that raises them, in the order the command asks. opener_ records what the help
 * commands try to open, and its result decides whether that open succeeds.
 */
#include "viewer/viewer_tools.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>

#include <cerrno>
#include <cstring>

#include "close_request_sender.h"
#include "sorter/close_request.h"
#include "sorter/dupe_lookup.h"
#include "support/temp_dir.h"
#include "ui/text_conversions.h"
#include "viewer/auto_dupe_form.h"
#include "viewer/viewer_close_server.h"
#include "viewer/viewer_test_env.h"
#include "viewer/viewer_test_support.h"

namespace harlowen {
namespace {

// Fixture adding helpers for finding folder-list entries and for making printers that write to a
// file instead of a device.
class ViewerToolsTest : public test::ViewerTest {
 protected:
  // Every test file and folder lives under StartFolder, so tests name paths relative to it.
  std::string Folder(const std::string& relative) { return JoinPath(StartFolder(), relative); }
  // Makes `folder` the current entry of the folder list.
  static void SelectFolderEntry(TFormViewer& viewer, const std::string& folder) {
    // Each entry keeps its full path as bytes under Qt::UserRole; the match is on that path, not
    // on the shown text.
    QListWidget* list = viewer.FolderList();
    for (int i = 0; i < list->count(); ++i) {
      if (list->item(i)->data(Qt::UserRole).toByteArray().toStdString() == folder) {
        list->setCurrentRow(i);
        return;
      }
    }
    // A non-fatal failure: the test goes on with whatever row was current before.
    ADD_FAILURE() << "no folder entry " << folder;
  }
  // Print commands get this printer from the prompter, so they write a PDF file that a test can
  // check by its header.
  static std::unique_ptr<QPrinter> PdfPrinter(const std::string& file) {
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    printer->setOutputFormat(QPrinter::PdfFormat);
    printer->setOutputFileName(BytesToText(file));
    return printer;
  }
};

TEST_F(ViewerToolsTest, TheSorterHasTheMainMenuAndTheDownloadersViewerHasNone) {
  std::unique_ptr<TFormViewer> sorter(NewViewer(kViewerModeSorter));
  // Keyed by top-level title; at() throws if a menu appears that is not listed here.
  const std::map<QString, QStringList> expected = {
      {"File", {"&Next Picture", "&Previous Picture", "Refresh File / Dir Panels", "Print Actual Size",
                "Print Scaled to Paper", "Rename"}},
      {"Settings", {"&User Interface", "&Display", "C&onfirmation", "&Categorization", "Du&p Checker", "&Advanced"}},
      {"Categories", {"Add &New Category", "&Edit Category", "&Delete Category", "&Move current image to Category"}},
      {"Tools", {"Search For Duplicates", "View / Edit JPEG Comments"}},
      {"Help", {"&User's Manual", "&Tutorial", "&Quick Start Tips", "About"}},
  };
  QStringList menus;
  for (QAction* top : sorter->MainMenu()->actions()) {
    menus << top->text();
    QStringList items;
    // Each top-level action is expected to carry a submenu; the items are compared in order.
    for (QAction* a : top->menu()->actions()) items << a->text();
    EXPECT_EQ(items, expected.at(top->text())) << top->text().toStdString();
  }
  // Compared separately so that the order of the top-level menus is checked as well.
  EXPECT_EQ(menus, (QStringList{"File", "Settings", "Categories", "Tools", "Help"}));
  EXPECT_EQ(sorter->Tools().MenuAction("File", "&Next Picture")->shortcut(), QKeySequence("Ctrl+N"));
  EXPECT_EQ(sorter->Tools().MenuAction("File", "&Previous Picture")->shortcut(), QKeySequence("Ctrl+P"));
  QStringList folderItems;
  for (QAction* a : sorter->Tools().FolderMenu()->actions()) folderItems << a->text();
  EXPECT_EQ(folderItems, (QStringList{"Create Folder", "Delete Folder"}));

  // The downloader mode builds no main menu at all.
  std::unique_ptr<TFormViewer> downloader(NewViewer(kViewerModeDownloader));
  EXPECT_EQ(downloader->MainMenu(), nullptr);
}

TEST_F(ViewerToolsTest, ACloseRequestClosesTheViewersShowingAMatchingPath) {
  test::TempDir runtime;
  // The runtime folder points at a scratch directory for as long as env lives.
  test::ScopedEnv env("XDG_RUNTIME_DIR", runtime.path());
  const std::string abc = WriteJpeg(Folder("pics"), "abc.jpg");
  const std::string pix = WriteJpeg(Folder("pix"), "a.jpg");
  // A second file in pics lets several select two files, so it has no single current path.
  WriteJpeg(Folder("pics"), "abd.jpg");
  std::unique_ptr<TFormViewer> first(NewViewer(kViewerModeSorter));
  std::unique_ptr<TFormViewer> second(NewViewer(kViewerModeSorter));
  std::unique_ptr<TFormViewer> several(NewViewer(kViewerModeSorter));
  for (auto* v : {first.get(), second.get(), several.get()}) v->show();
  first->OpenPath(abc);
  second->OpenPath(pix);
  several->ShowFolder(Folder("pics"));
  several->FileList()->selectAll();
  ASSERT_TRUE(ViewerCloseServer::Listening());
  // This text differs from the real paths in letter case and is only a prefix of them. first shows
  // pics/abc.jpg and second shows pix/a.jpg, which part from it after "pi".
  std::string text = Folder("PICS/A");
  // Under mode 2 the same text leaves first open.
  test::SendCloseRequest(MakeCloseRecord(2, text));
  EXPECT_TRUE(first->isVisible());
  // Under mode 1, with a trailing NUL byte, it closes first only.
  test::SendCloseRequest(MakeCloseRecord(1, text + std::string(1, '\0')));
  EXPECT_FALSE(first->isVisible());
  EXPECT_TRUE(second->isVisible());
  EXPECT_TRUE(several->isVisible());  // several files selected: no current path
}

TEST_F(ViewerToolsTest, FolderCommandsCreateDeleteEmptyAndRefuse) {
  WriteJpeg(Folder("pics"), "a.jpg");
  std::unique_ptr<TFormViewer> viewer(NewViewer(kViewerModeSorter));
  viewer->show();
  viewer->ShowFolder(Folder("pics"));
  TViewerTools& tools = viewer->Tools();

  // The first create succeeds, and per the later test the new folder becomes the selected entry.
  prompter_.ExpectInput("Create Folder", "new");
  tools.CreateFolder();
  EXPECT_TRUE(IsDirectory(Folder("pics/new")));
  // pics is selected again so that the next two creates are made inside it.
  SelectFolderEntry(*viewer, Folder("pics"));
  // "new" now clashes with the folder just made. "x/y" fails with ENOENT because pics/x does not
  // exist, and the message carries the error number and strerror's text.
  prompter_.ExpectInput("Create Folder", "new")
      .ExpectMessage("Error", "The folder already exists.", MessageReply::Ok)
      .ExpectInput("Create Folder", "x/y")
      .ExpectMessage("Error",
                     "An error (" + std::to_string(ENOENT) + ") occurred while trying to create the folder.\n" +
                         std::strerror(ENOENT),
                     MessageReply::Ok);
  // Two calls, each taking one input and one error message from the queue.
  for (int i = 0; i < 2; ++i) tools.CreateFolder();

  // An empty folder goes at once.
  SelectFolderEntry(*viewer, Folder("pics/new"));
  // An empty folder needs only this one confirmation.
  prompter_.ExpectMessage("Confirm", "Confirm: delete folder " + Folder("pics/new") + " ?", MessageReply::Yes);
  tools.DeleteFolder();
  EXPECT_FALSE(PathExists(Folder("pics/new")));

  // A link entry is removed as a link; its target's file stays.
  WriteJpeg(Folder("elsewhere"), "keep.jpg");
  // A symlink to a folder that holds a file; deleting it must not touch keep.jpg.
  ASSERT_EQ(::symlink(Folder("elsewhere").c_str(), Folder("pics/link").c_str()), 0);
  // Without the refresh the new link would not be listed and could not be selected.
  viewer->RefreshPanels();
  SelectFolderEntry(*viewer, Folder("pics/link"));
  // std::nullopt accepts any message text.
  prompter_.ExpectMessage("Confirm", std::nullopt, MessageReply::Yes);
  tools.DeleteFolder();
  EXPECT_FALSE(test::PathExists(Folder("pics/link")));
  EXPECT_TRUE(FileExists(Folder("elsewhere/keep.jpg")));

  // A folder with files opens the emptying window; the viewer climbs out of it.
  SelectFolderEntry(*viewer, Folder("pics"));
  // pics still holds a.jpg, so the first Yes leads on to the emptying dialog.
  prompter_.ExpectMessage("Confirm", std::nullopt, MessageReply::Yes)
      .ExpectExec("Delete Files and Folder - Confirmation", [](QDialog& d) {
        QCheckBox* recycle = test::Child<QCheckBox>(d, "CheckBoxRecycle");
        // Recycling is switched off so that the files are deleted outright.
        if (recycle->isChecked()) recycle->click();
        test::Child<QPushButton>(d, "ButtonDelete")->click();
      });
  tools.DeleteFolder();
  EXPECT_FALSE(PathExists(Folder("pics")));
  // Once pics is gone, the viewer shows its parent.
  EXPECT_EQ(viewer->CurrentFolder(), StartFolder());

  // "/" and the home folder are refused before anything is asked.
  test::ScopedEnv home("HOME", Folder("elsewhere"));
  viewer->ShowFolder(Folder("elsewhere"));
  // Both entries must appear in elsewhere's folder list; if either is missing, SelectFolderEntry
  // fails the test.
  for (const std::string& folder : {std::string("/"), Folder("elsewhere")}) {
    SelectFolderEntry(*viewer, folder);
    prompter_.ExpectMessage("Error", "The folder " + folder + " cannot be deleted.", MessageReply::Ok);
    tools.DeleteFolder();
  }
  EXPECT_TRUE(FileExists(Folder("elsewhere/keep.jpg")));
}

// A folder made from the folder list's pop-up menu is listed and selected, wherever its parent
// stands in the list; the file list stays on the pictures.
TEST_F(ViewerToolsTest, ANewFolderIsShownSelectedInTheFolderList) {
  const std::string picture = WriteJpeg(Folder("pics"), "a.jpg");
  std::unique_ptr<TFormViewer> viewer(NewViewer(kViewerModeSorter));
  viewer->show();
  viewer->OpenPath(picture);
  QListWidget* list = viewer->FolderList();
  // rightClicked is the entry the menu opens on, name is what is typed, and made is the folder
  // expected on disk.
  const struct {
    std::string rightClicked;  // the entry the menu is opened on
    std::string name;
    std::string made;
  } cases[] = {
      {Folder("pics"), "Beaches", Folder("pics/Beaches")},
      {Folder("pics/Beaches"), "Sand/", Folder("pics/Beaches/Sand")},
      {StartFolder(), "Mountains", Folder("Mountains")},
  };
  for (const auto& c : cases) {
    QListWidgetItem* entry = nullptr;
    for (int row = 0; row < list->count(); ++row)
      if (list->item(row)->data(Qt::UserRole).toByteArray().toStdString() == c.rightClicked) entry = list->item(row);
    ASSERT_NE(entry, nullptr) << c.rightClicked;
    // A context-menu event at the entry's centre, sent to the viewport, is what opens FolderMenu
    // for that entry.
    const QPoint at = list->visualItemRect(entry).center();
    QContextMenuEvent click(QContextMenuEvent::Mouse, at, list->viewport()->mapToGlobal(at));
    QApplication::sendEvent(list->viewport(), &click);
    QMenu* menu = viewer->Tools().FolderMenu();
    ASSERT_TRUE(menu->isVisible());
    prompter_.ExpectInput("Create Folder", c.name);
    // Action 0 is Create Folder, per the menu test above.
    menu->actions().at(0)->trigger();
    // Hidden here so that the next case opens the menu fresh.
    menu->hide();
    EXPECT_TRUE(IsDirectory(c.made));
    QListWidgetItem* current = list->currentItem();
    ASSERT_NE(current, nullptr) << c.made;
    EXPECT_EQ(current->data(Qt::UserRole).toByteArray().toStdString(), c.made);
    EXPECT_TRUE(current->isSelected()) << c.made;
    // The folder and picture shown stay put; only the folder list's selection moves.
    EXPECT_EQ(viewer->CurrentFolder(), Folder("pics"));
    EXPECT_EQ(viewer->CurrentPath(), picture);
  }
}

TEST_F(ViewerToolsTest, BothPrintCommandsWriteAPdfAndAnUnreadablePictureIsNamed) {
  const std::string picture = WriteJpeg(Folder("pics"), "a.jpg");
  std::unique_ptr<TFormViewer> viewer(NewViewer(kViewerModeSorter));
  viewer->show();
  viewer->OpenPath(picture);
  // false takes Print Actual Size and true takes Print Scaled to Paper, each into its own PDF
  // file.
  for (const bool scaled : {false, true}) {
    const std::string pdf = Folder(scaled ? "scaled.pdf" : "actual.pdf");
    prompter_.ExpectPrinter([pdf] { return PdfPrinter(pdf); });
    viewer->Tools().MenuAction("File", scaled ? "Print Scaled to Paper" : "Print Actual Size")->trigger();
    std::ifstream in(pdf, std::ios::binary);
    // "%PDF" is the signature every PDF file starts with.
    std::string head(4, '\0');
    in.read(head.data(), 4);
    EXPECT_EQ(head, "%PDF") << pdf;
  }
  // The file keeps its name but no longer decodes, so printing must report that it cannot load it.
  WriteBytes(picture, "not a picture at all");
  prompter_.ExpectMessage("Error", "Unable to load " + picture + " for printing", MessageReply::Ok);
  viewer->Tools().Print(true);
}

TEST_F(ViewerToolsTest, TheCommentEditorRewritesTheFileAndTheCaptionFollows) {
  const std::string picture = WriteJpeg(Folder("pics"), "a.jpg");
  const std::string gif = Folder("pics/b.gif");
  // Only a GIF signature; the file is refused by its extension, not by its contents.
  WriteBytes(gif, "GIF89a");
  std::unique_ptr<TFormViewer> viewer(NewViewer(kViewerModeSorter));
  viewer->show();
  viewer->OpenPath(picture);
  // The picture must be shown before the editor opens on it.
  ASSERT_TRUE(WaitShown(*viewer, picture));
  prompter_.ExpectExec("Jpeg Comment Editor", [](QDialog& d) {
    test::Child<QPlainTextEdit>(d, "RichEditComment")->setPlainText("a new comment");
    test::Child<QPushButton>(d, "ButtonOk")->click();
  });
  viewer->Tools().MenuAction("Tools", "View / Edit JPEG Comments")->trigger();
  // The caption updates after the file is rewritten, so the test waits for it.
  EXPECT_TRUE(test::SpinUntil([&] { return viewer->windowTitle().endsWith(" a new comment"); }))
      << viewer->windowTitle().toStdString();

  viewer->OpenPath(gif);
  prompter_.ExpectMessage("Error", "File does not have .jpg/.jpeg extension", MessageReply::Ok);
  viewer->Tools().EditJpegComments();

  // What could not be read says why.
  const std::string fake = Folder("pics/fake.jpg");
  // A .jpg name on content that is not JPEG gets past the extension check and fails when the
  // comment section is read.
  WriteBytes(fake, "GIF89a, named as a JPEG");
  viewer->OpenPath(fake);
  prompter_.ExpectMessage("Error", "Failed to open the jpeg file's comment section\nNot a jpeg file", MessageReply::Ok);
  viewer->Tools().EditJpegComments();
}

TEST_F(ViewerToolsTest, SearchForDuplicatesListsTheFolderAgainstTheCategories) {
  const std::string a = WriteJpeg(Folder("pics"), "a.jpg");
  // A different seed makes b.jpg's pixels differ, so only a.jpg has a copy.
  WriteJpeg(Folder("pics"), "b.jpg", [] { test::JpegOptions o; o.seed = 7; return o; }());
  MakeFolder(Folder("filed"));
  // FileCopy takes the destination first: filed/a.jpg becomes a copy of pics/a.jpg.
  ASSERT_TRUE(FileCopy(Folder("filed/a.jpg"), a));
  std::unique_ptr<TFormViewer> viewer(NewViewer(kViewerModeSorter));
  // After the viewer loaded its (empty) categories.
  CatScanFolder(CatAdd("bank", "filed", Folder("filed") + "/", 0, 0));
  viewer->show();
  viewer->ShowFolder(Folder("pics"));
  prompter_.ExpectExec("Search For Duplicates", [&](QDialog& d) {
    auto& form = static_cast<TFormAutoDupe&>(d);
    // The search runs in the background; the list is read only once it has stopped.
    ASSERT_TRUE(test::SpinUntil([&] { return !form.Running(); }));
    auto* list = test::Child<QTreeWidget>(d, "ListViewDupes");
    // Exactly one duplicate: a.jpg, paired with its copy in filed.
    ASSERT_EQ(list->topLevelItemCount(), 1);
    EXPECT_EQ(list->topLevelItem(0)->text(0), "a.jpg");
    EXPECT_EQ(list->topLevelItem(0)->text(1).toStdString(), Folder("filed/a.jpg"));
    test::Child<QPushButton>(d, "ButtonQuit")->click();
  });
  viewer->Tools().MenuAction("Tools", "Search For Duplicates")->trigger();
}

TEST_F(ViewerToolsTest, HelpLooksForTheViewerDocumentsInTurn) {
  std::unique_ptr<TFormViewer> viewer(NewViewer(kViewerModeSorter));
  // With neither document present the manual reports an error and nothing is opened.
  prompter_.ExpectMessage("Error", "Unable to find the viewer documentation", MessageReply::Ok);
  viewer->Tools().ShowManual();
  EXPECT_TRUE(opener_.opened.empty());
  // Both candidates exist; the check below shows harlowen.html is the one chosen.
  std::ofstream(JoinPath(viewer->StartFolder(), "tessivar.html")) << "<html></html>";
  std::ofstream(JoinPath(viewer->StartFolder(), "harlowen.html")) << "<html></html>";
  // The window's Help button reaches the same lookup as ShowManual.
  test::Child<QPushButton>(*viewer, "ButtonHelp")->click();
  ASSERT_EQ(opener_.opened.size(), 1u);
  EXPECT_NE(opener_.opened[0].find("harlowen.html"), std::string::npos) << opener_.opened[0];
  // Here the tutorial's message may have any title and text.
  prompter_.ExpectMessage(std::nullopt, std::nullopt, MessageReply::Ok);  // the opener's own message
  viewer->Tools().ShowTutorial();

  // A manual found but not opened by the desktop: only the opener's reason, once.
  opener_.opened.clear();
  // The opener now reports failure for what it is given.
  opener_.result = false;
  prompter_.ExpectMessage("Error", std::nullopt, MessageReply::Ok);
  viewer->Tools().ShowManual();
  EXPECT_EQ(opener_.opened.size(), 1u);
  // Only the one error was shown; no queued prompt is left unused.
  EXPECT_TRUE(prompter_.AllAnswered());
}

}  // namespace
}  // namespace harlowen
