/*
 * Drives the main viewer window through the ViewerTest fixture. It covers which panels each mode
 * number shows, settings stored under a sub key and read back by the next viewer, folder and file
 * navigation, the slide show, the caption, pictures that cannot be shown, decoding ahead, the
 * duplicate panel, child viewers, the quick start window, confirmations and low-colour screens.
 * Pictures are small JPEGs written under the start folder. Decoding, checksums and subjects finish
 * on other threads, so tests wait with SpinUntil or WaitShown instead of checking at once. Dialogs
 * are answered by the fixture's prompter_, and opened documents are recorded by opener_.
 */
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <atomic>
#include <filesystem>
#include <memory>
#include <thread>

#include <unistd.h>

#include "pictures/jpeg_comments.h"
#include "pictures/picture_loading.h"
#include "pictures/picture_record.h"
#include "platform/settings_store.h"
#include "sorter/crc_table.h"
#include "sorter/dupe_lookup.h"
#include "support/metafile_makers.h"
#include "support/stored_values.h"
#include "viewer/picture_box.h"
#include "viewer/viewer_dialogs.h"
#include "ui/window_helpers.h"
#include "viewer_test_support.h"

namespace harlowen {
namespace {

using test::StoredValue;
using test::StoreValue;

// Tests use equal seeds where they want identical pictures, as duplicates, and different seeds
// where they want distinct files.
test::JpegOptions Seeded(uint32_t seed) {
  test::JpegOptions options;
  options.seed = seed;
  return options;
}

class ViewerFormTest : public test::ViewerTest {
 protected:
  std::string Pics() { return JoinPath(StartFolder(), "pics"); }
};

TEST_F(ViewerFormTest, ModeTableShowsTheControlsOfEachCaller) {
  struct Case {
    uint32_t mode;
    bool left, buttons, slide, right, dupe, menu;
    const char* title;
  };
  // Each mode number is listed with which panels are visible, whether a main menu exists, and the
  // window title; isVisibleTo(&v) judges visibility within the window, so it holds before the
  // window is shown.
  const Case cases[] = {
      {30, true, false, true, false, false, false, "Image Viewer"},
      {257, true, true, false, true, true, true, "Glimmerd"},
      {385, true, true, false, true, true, true, "Glimmerd"},
      {118, false, false, false, false, false, false, "Image Viewer"},
      {1142, false, false, false, false, false, false, "Image Viewer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    std::unique_ptr<TFormViewer> viewer(NewViewer(c.mode));
    auto& v = *viewer;
    EXPECT_EQ(test::Child<QWidget>(v, "PanelLeft")->isVisibleTo(&v), c.left);
    EXPECT_EQ(test::Child<QWidget>(v, "PanelButtons")->isVisibleTo(&v), c.buttons);
    EXPECT_EQ(test::Child<QWidget>(v, "GroupSlideShow")->isVisibleTo(&v), c.slide);
    EXPECT_EQ(test::Child<QWidget>(v, "PanelRight")->isVisibleTo(&v), c.right);
    EXPECT_EQ(test::Child<QWidget>(v, "PanelDupe")->isVisibleTo(&v), c.dupe);
    EXPECT_EQ(v.MainMenu() != nullptr, c.menu);
    // The file list exists exactly when the mode lacks kViewerNoFilePanels.
    EXPECT_EQ(v.FileList() != nullptr, (c.mode & kViewerNoFilePanels) == 0);
    EXPECT_EQ(v.windowTitle(), c.title);
  }
  // Each viewer is destroyed at the end of its loop pass, so none is left alive.
  EXPECT_EQ(TFormViewer::LiveViewers(), 0);
}

TEST_F(ViewerFormTest, TheDownloadersViewerNeverLoadsOrSavesCategories) {
  // A stored table with catcount 1 under the shared key is what a loading viewer would read.
  ASSERT_TRUE(StoreValue("harlowen\\viewer", "catcount", "1"));
  ASSERT_TRUE(StoreValue("harlowen\\viewer\\cat0", "bank", "stored"));
  CatAdd("live", "cat", JoinPath(StartFolder(), "cat"), 0, 0);
  { std::unique_ptr<TFormViewer> viewer(NewViewer(kViewerModeDownloader, kViewerDownloaderSubKey)); }
  EXPECT_EQ(CatBankNames(), std::vector<std::string>{"live"});  // not replaced by the stored ones
  EXPECT_EQ(StoredValue("harlowen\\viewer", "catcount"), "1");    // nor written
  { std::unique_ptr<TFormViewer> viewer(NewViewer(kViewerModeSorter, "sorter")); }
  EXPECT_EQ(StoredValue("sorter", "catcount"), "1");  // the "default bank" it loaded
}

TEST_F(ViewerFormTest, SettingsComeBackAndKeepTheWindowOnTheScreen) {
  // Italic and strikeout are set opposite to each other and the loop runs both ways, so each
  // stored font flag is seen as both "0" and "1".
  for (const bool italic : {true, false}) {
    SCOPED_TRACE(italic);
    {
      std::unique_ptr<TFormViewer> viewer(NewViewer(kViewerModeSorter, "kvviewer"));
      // Closing the viewer at the end of this block stores geometry, font, delay and size mode
      // under "kvviewer".
      viewer->setGeometry(30, 40, 700, 500);
      QFont font = viewer->CategoryList()->font();
      font.setItalic(italic);
      font.setStrikeOut(!italic);
      viewer->CategoryList()->setFont(font);
      test::Child<QLineEdit>(*viewer, "EditDelay")->setText("0.5");
      viewer->SetSizeMode(3);
    }
    EXPECT_EQ(StoredValue("kvviewer", "viewerseconds"), "0.5");
    EXPECT_EQ(StoredValue("kvviewer\\catfont", "strikeout"), italic ? "0" : "1");
    std::unique_ptr<TFormViewer> viewer(NewViewer(kViewerModeSorter, "kvviewer"));
    EXPECT_EQ(viewer->geometry(), QRect(30, 40, 700, 500));
    EXPECT_EQ(viewer->CategoryList()->font().italic(), italic);
    EXPECT_EQ(viewer->CategoryList()->font().strikeOut(), !italic);
    EXPECT_EQ(test::Child<QLineEdit>(*viewer, "EditDelay")->text(), "0.5");
    EXPECT_EQ(viewer->SizeMode(), 3);
    EXPECT_FALSE(viewer->isMaximized());
  }
  ASSERT_TRUE(StoreValue("kvviewer", "viewertop", "-20"));
  ASSERT_TRUE(StoreValue("kvviewer", "viewerleft", "-5"));
  ASSERT_TRUE(StoreValue("kvviewer", "maximized", "1"));
  {
    std::unique_ptr<TFormViewer> viewer(NewViewer(kViewerModeSorter, "kvviewer"));
    // A negative stored position is brought back onto the screen at 0,0, and the stored maximised
    // state is restored.
    EXPECT_EQ(viewer->geometry().topLeft(), QPoint(0, 0));
    EXPECT_TRUE(viewer->windowState() & Qt::WindowMaximized);
  }
  EXPECT_EQ(StoredValue("kvviewer", "viewertop"), "-20");  // not written while maximised
  EXPECT_EQ(StoredValue("kvviewer", "maximized"), "1");

  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  // A full child asked for 20000 x 15000 is limited to the screen's available area, while one
  // asked for 200 x 150 gets a picture box of exactly that size.
  std::unique_ptr<TFormViewer> child(NewViewer(kViewerModeFullChild, "big", 20000, 15000));
  child->show();
  EXPECT_TRUE(test::SpinUntil([&] { return child->size() == screen.size(); }));
  std::unique_ptr<TFormViewer> small(NewViewer(kViewerModeFullChild, "small", 200, 150));
  small->show();
  EXPECT_TRUE(test::SpinUntil([&] { return small->PictureBox()->size() == QSize(200, 150); }))
      << small->PictureBox()->width() << "x" << small->PictureBox()->height();
}

// crc.lst that could not be read stays as it is when the viewer closes, and the viewer says so.
TEST_F(ViewerFormTest, AChecksumListThatCouldNotBeReadIsNotSavedOverAndSaysWhy) {
  const std::string crc = JoinPath(StartFolder(), "crc.lst");
  // Reading /proc/self/mem from offset 0 fails on Linux with an input/output error, so the load
  // fails and the table refuses to save over that path.
  ASSERT_EQ(0, symlink("/proc/self/mem", crc.c_str()));
  EXPECT_FALSE(CrcTableLoad(crc));
  // With dupekeepdatabase on, the closing viewer tries to store the checksum list and reports why
  // it cannot.
  ASSERT_TRUE(StoreValue("kvviewer", "dupekeepdatabase", "1"));
  prompter_.ExpectMessage("Error",
                          "The checksum list could not be stored: " + crc +
                              " could not be read (Input/output error); it is left as it is",
                          MessageReply::Ok);
  { std::unique_ptr<TFormViewer> viewer(NewViewer(kViewerModeSorter, "kvviewer")); }
  EXPECT_TRUE(prompter_.AllAnswered());
  // The link was neither replaced nor written through.
  EXPECT_TRUE(std::filesystem::is_symlink(crc));
  CrcTableClear();
}

TEST_F(ViewerFormTest, PrevAndNextWrapAndDoNothingOnAnEmptyList) {
  // Traced for 3 files: start at row 0, Next to 1, Prev to 0, Prev wraps to 2, Next wraps to 0.
  // With one file every step stays at 0; with none the row stays -1 and the path is empty.
  for (const int files : {0, 1, 3}) {
    SCOPED_TRACE(files);
    const std::string folder = JoinPath(Pics(), std::to_string(files));
    MakeFolder(Pics());
    MakeFolder(folder);
    for (int i = 0; i < files; ++i) WriteJpeg(folder, "p" + std::to_string(i) + ".jpg");
    std::unique_ptr<TFormViewer> viewer(NewViewer(kViewerModeSorter));
    viewer->ShowFolder(folder);
    const int64_t first = files > 0 ? 0 : -1;
    EXPECT_EQ(viewer->CurrentRow(), first);
    viewer->NextPicture();
    EXPECT_EQ(viewer->CurrentRow(), files > 1 ? 1 : first);
    viewer->PrevPicture();
    viewer->PrevPicture();
    EXPECT_EQ(viewer->CurrentRow(), files > 0 ? files - 1 : -1);
    viewer->NextPicture();
    EXPECT_EQ(viewer->CurrentRow(), first);
    EXPECT_EQ(viewer->CurrentPath(), files > 0 ? JoinPath(folder, "p0.jpg") : "");
  }
}

TEST_F(ViewerFormTest, SlideShowDelayAndStepping) {
  // The text is seconds turned into milliseconds: "0.5" gives 500, "1.0009" gives 1000, so
  // fractions of a millisecond are dropped, while zero, negative and unparsable text give 1.
  const std::pair<const char*, int> delays[] = {{"0.5", 500}, {"2", 2000}, {"0", 1}, {"-2", 1}, {"abc", 1}, {"1.0009", 1000}};
  for (const auto& [text, ms] : delays) EXPECT_EQ(TFormViewer::DelayInterval(text), ms) << text;

  for (int i = 0; i < 3; ++i) WriteJpeg(Pics(), "s" + std::to_string(i) + ".jpg");
  // The sorter mode with kViewerHideSlideShow cleared, so the slide show group is shown.
  std::unique_ptr<TFormViewer> viewer(NewViewer(kViewerModeSorter & ~kViewerHideSlideShow));
  viewer->show();
  viewer->ShowFolder(Pics());
  auto* edit = test::Child<QLineEdit>(*viewer, "EditDelay");
  auto* button = test::Child<QPushButton>(*viewer, "ButtonSlideShow");
  edit->setText("2");
  QTest::mouseClick(button, Qt::LeftButton);
  EXPECT_EQ(button->text(), "&Stop");
  EXPECT_EQ(viewer->SlideShowInterval(), 2000);
  // Editing the text while the show runs changes the interval at once: 0.001 s gives the 1 ms
  // floor.
  edit->setText("0.001");  // applies at once
  EXPECT_EQ(viewer->SlideShowInterval(), 1);
  std::vector<int64_t> rows{viewer->CurrentRow()};
  // Records each row the list moves to; the sequence 0, 1, 2, 0, 1 shows the show wrapping from
  // the last file to the first.
  QObject::connect(viewer->FileList()->selectionModel(), &QItemSelectionModel::currentChanged, viewer.get(),
                   [&](const QModelIndex& index) { rows.push_back(index.row()); });
  ASSERT_TRUE(test::SpinUntil([&] { return rows.size() >= 5; }));
  rows.resize(5);
  EXPECT_EQ(rows, (std::vector<int64_t>{0, 1, 2, 0, 1}));
  QTest::mouseClick(button, Qt::LeftButton);
  EXPECT_EQ(button->text(), "&Start");
  EXPECT_FALSE(viewer->SlideShowRunning());
}

TEST_F(ViewerFormTest, CaptionShowsSizeSubjectAndComment) {
  struct SizeCase {
    int64_t size;
    bool kb;
    const char* text;
  };
  // Below 1024 bytes the size is shown in B; 2048 becomes "2 KB" only when kb is on, and stays
  // "2048 B" otherwise.
  const SizeCase sizes[] = {{1023, true, " (4 x 3, 1023 B)"}, {2048, true, " (4 x 3, 2 KB)"}, {2048, false, " (4 x 3, 2048 B)"}};
  for (const SizeCase& c : sizes) EXPECT_EQ(TFormViewer::SizeText(4, 3, c.size, c.kb), c.text);

  const std::string block = "comment-id: kv-namevalue\r\nsubject: holiday pictures\r\nposter: someone\r\n"
                            "newsgroup: alt.pictures\r\ndate: 12/11/2026 10:00:00\r\nextra: line\r\n";
  // The shown text starts at the subject line, so the comment-id line is not in it; the other
  // lines are joined with ", " and cut to between 77 and 79 characters.
  const std::string cut = TFormViewer::CaptionCommentText(block);
  EXPECT_EQ(cut.substr(0, 48), "subject: holiday pictures, poster: someone, news");
  EXPECT_LE(cut.size(), 79u);
  EXPECT_GE(cut.size(), 77u);
  // Carriage returns and empty lines are dropped before joining.
  EXPECT_EQ(TFormViewer::CaptionCommentText("\nfirst\r\nsecond\n"), "first, second");

  test::JpegOptions withComment;
  withComment.comments = {block};
  const std::string commented = WriteJpeg(Pics(), "c.jpg", withComment);
  const std::string plain = WriteJpeg(Pics(), "d.jpg");
  std::unique_ptr<TFormViewer> viewer(NewViewer(kViewerModeSorter));
  viewer->Options().showkb = 1;
  viewer->show();
  viewer->OpenPath(commented);
  ASSERT_TRUE(WaitShown(*viewer, commented));
  // With showkb on, the caption is "Glimmerd: ", the path, the 64 x 48 size and the file size in
  // KB, then the cut comment.
  const QString sized = QString::fromStdString("Glimmerd: " + commented + TFormViewer::SizeText(64, 48, std::filesystem::file_size(commented), true));
  EXPECT_EQ(viewer->windowTitle(), sized + " " + QString::fromStdString(cut));

  // The subject is looked up off the window thread when a file is shown; it wins over the comment.
  const std::thread::id windowThread = std::this_thread::get_id();
  std::atomic<bool> offWindowThread{false};
  // The callback records whether it ran off the window thread, and the subject it gives replaces
  // the comment in the caption.
  viewer->SetSubjectCallback([&](const std::string&, std::string& subject) {
    offWindowThread = std::this_thread::get_id() != windowThread;
    subject = "from the database";
    return true;
  });
  viewer->OpenPath(commented);
  ASSERT_TRUE(test::SpinUntil([&] { return viewer->windowTitle() == sized + " from the database"; }));
  EXPECT_TRUE(offWindowThread);
  // Cleared, so the later opens fall back to the comment again.
  viewer->SetSubjectCallback({});

  // A comment the editor adds after the picture was shown appears when it is shown again.
  viewer->OpenPath(plain);
  ASSERT_TRUE(WaitShown(*viewer, plain));
  EXPECT_FALSE(viewer->windowTitle().contains("later"));
  {
    // The editor is scoped so its save is finished before the viewer steps back to the file; Load
    // and Save are expected to return 1.
    TJpegComments editor;
    ASSERT_EQ(editor.Load(plain), 1);
    editor.AddComment("added later");
    ASSERT_EQ(editor.Save(plain), 1);
  }
  // Stepping away and back makes the viewer read the file again, so the new comment reaches the
  // caption.
  viewer->PrevPicture();
  ASSERT_TRUE(WaitShown(*viewer, commented));
  viewer->NextPicture();
  ASSERT_TRUE(test::SpinUntil([&] { return viewer->windowTitle().endsWith(" added later"); }));
}

// A JPEG whose frame header claims `width` x `height`, cut after that header when `headerOnly`.
std::string ClaimingJpeg(uint16_t width, uint16_t height, bool headerOnly) {
  // Walks the marker segments from offset 2, just after the start marker; each segment is two
  // marker bytes plus a big-endian length that counts its own two bytes.
  std::string bytes = test::MakeJpeg({});
  // The bound keeps the width bytes at at + 8 inside the data.
  for (size_t at = 2; at + 9 < bytes.size();) {
    const auto marker = static_cast<unsigned char>(bytes[at + 1]);
    const size_t length = static_cast<unsigned char>(bytes[at + 2]) * 256u + static_cast<unsigned char>(bytes[at + 3]);
    // In a baseline, extended or progressive frame header, the precision byte sits at at + 4, then
    // height and width as big-endian 16-bit values.
    if (marker == 0xC0 || marker == 0xC1 || marker == 0xC2) {
      bytes[at + 5] = static_cast<char>(height >> 8);
      bytes[at + 6] = static_cast<char>(height & 255);
      bytes[at + 7] = static_cast<char>(width >> 8);
      bytes[at + 8] = static_cast<char>(width & 255);
      // When headerOnly is set, the data is cut right after the frame header and closed with an
      // end-of-image marker, so no picture data follows.
      if (headerOnly) bytes = bytes.substr(0, at + 2 + length) + "\xff\xd9";
      return bytes;
    }
    at += 2 + length;
  }
  // Marks the test failed but still returns the data unchanged.
  ADD_FAILURE() << "no frame header";
  return bytes;
}

TEST_F(ViewerFormTest, AFileThatCannotBeShownSaysWhyInThePictureBox) {
  std::string noise;
  // 4000 bytes from a fixed arithmetic sequence, with no JPEG start marker in front.
  for (int i = 0; i < 4000; ++i) noise += static_cast<char>((i * 7919 + 13) % 251);
  const struct {
    const char* name;
    std::string bytes;
    const char* reason;
  } cases[] = {
      {"empty.jpg", "", "the file is empty (0 bytes)"},
      {"noise.jpg", noise, "it is not a JPEG picture"},
      {"huge.jpg", ClaimingJpeg(65000, 65000, false), "the picture is too large to show (65000 x 65000 pixels)"},
      {"cut.jpg", ClaimingJpeg(640, 480, true), "the file ends after its header, without the picture"},
  };
  MakeFolder(Pics());
  const std::string good = WriteJpeg(Pics(), "good.jpg");
  std::unique_ptr<TFormViewer> viewer(NewViewer(kViewerModeSorter));
  viewer->show();
  for (const auto& c : cases) {
    const std::string path = JoinPath(Pics(), c.name);
    WriteBytes(path, c.bytes);
    viewer->OpenPath(path);
    const std::string said = std::string("This file cannot be shown: ") + c.reason + ".";
    EXPECT_TRUE(test::SpinUntil([&] { return viewer->PictureFailure() == said; })) << c.name << ": " << viewer->PictureFailure();
    // Said in the box, where the picture would be; the title gives no "0 x 0".
    const QImage box = viewer->PictureBox()->grab().toImage();
    int marked = 0;
    for (int y = 0; y < box.height(); ++y)
      for (int x = 0; x < box.width(); ++x) marked += box.pixelColor(x, y) != viewer->ViewA().background;
    EXPECT_GT(marked, 100) << c.name;
    const size_t size = c.bytes.size();
    // The title shows only the file size, without dimensions; for example, empty gives "0 B" and
    // the 4000-byte noise gives "3 KB".
    const std::string shown = size < 1024 ? std::to_string(size) + " B" : std::to_string(size / 1024) + " KB";
    EXPECT_EQ(viewer->windowTitle().toStdString(), "Glimmerd: " + path + " (" + shown + ")");
    EXPECT_EQ(viewer->PictureSize(), QSize(0, 0));
  }
  viewer->OpenPath(good);
  ASSERT_TRUE(WaitShown(*viewer, good));
  // A picture that loads clears the earlier failure text.
  EXPECT_EQ(viewer->PictureFailure(), "");
}

TEST_F(ViewerFormTest, MetafilesSkipThePoolAndTheNextFileIsDecodedAhead) {
  MakeFolder(Pics());
  WriteBytes(JoinPath(Pics(), "a.emf"), test::MakeEmf(40, 30, {}));
  const std::string b = WriteJpeg(Pics(), "b.jpg");
  const std::string c = WriteJpeg(Pics(), "c.jpg", Seeded(2));
  std::unique_ptr<TFormViewer> viewer(NewViewer(kViewerModeSorter));
  viewer->show();
  viewer->ShowFolder(Pics());
  // Waits up to 300 ms for any decode and does not assert the result, since the metafile is not
  // decoded through the pool.
  test::SpinUntil([&] { return !Decoded().empty(); }, std::chrono::milliseconds(300));
  EXPECT_EQ(viewer->CurrentPath(), JoinPath(Pics(), "a.emf"));
  EXPECT_FALSE(viewer->PicturePending());
  // Decoded() lists the paths the fixture saw decoded; the metafile is never among them.
  for (const std::string& path : Decoded()) EXPECT_NE(path, JoinPath(Pics(), "a.emf"));
  ClearDecoded();
  viewer->NextPicture();
  ASSERT_TRUE(WaitShown(*viewer, b));
  // Showing b decodes b, then c ahead of time.
  ASSERT_TRUE(test::SpinUntil([&] { return Decoded() == std::vector<std::string>{b, c}; }));
  viewer->NextPicture();
  ASSERT_TRUE(WaitShown(*viewer, c));
  // Showing c needs no further decode, since the look-ahead already produced it.
  EXPECT_EQ(Decoded(), (std::vector<std::string>{b, c}));  // c came from the look-ahead
}

TEST_F(ViewerFormTest, OpenPathTakesTheExactNameAndNeverMovesTheCurrentFolder) {
  // A.jpg and a.jpg are distinct files on a case-sensitive file system, and each OpenPath picks
  // the exact one.
  const std::string upper = WriteJpeg(Pics(), "A.jpg");
  const std::string lower = WriteJpeg(Pics(), "a.jpg", Seeded(3));
  WriteJpeg(Pics(), "b.JPG");
  WriteJpeg(Pics(), "c.jpeg");
  WriteBytes(JoinPath(Pics(), "notes.txt"), "x");
  const std::string folder = CurrentFolder();
  std::unique_ptr<TFormViewer> viewer(NewViewer(kViewerModeSorter));
  for (const std::string& path : {lower, upper, lower}) {
    viewer->OpenPath(path);
    EXPECT_EQ(viewer->CurrentPath(), path);
  }
  // B.jpg does not exist, so the file equal to it without regard to case, b.JPG, is taken.
  viewer->OpenPath(JoinPath(Pics(), "B.jpg"));  // none exact: the one equal without case
  EXPECT_EQ(viewer->CurrentPath(), JoinPath(Pics(), "b.JPG"));
  // Four of the five files match the picture mask; notes.txt does not.
  EXPECT_EQ(viewer->FileCount(), 4);
  // Changing the viewer's folder leaves the process's current folder as it was.
  viewer->ShowFolder(StartFolder());
  EXPECT_EQ(CurrentFolder(), folder);
  // The mask ignores case, accepts .jpeg as well, and requires the name to end with the extension.
  EXPECT_TRUE(TFormViewer::MatchesFileMask("x/a.JPG"));
  EXPECT_TRUE(TFormViewer::MatchesFileMask("a.jpeg"));
  EXPECT_FALSE(TFormViewer::MatchesFileMask("a.jpg.txt"));
}

TEST_F(ViewerFormTest, OpenPathFindsANameHoldingABackslash) {
  WriteJpeg(Pics(), "y.jpg");
  // The backslash is an ordinary character in the name, and OpenPath finds this file rather than
  // y.jpg.
  const std::string path = WriteJpeg(Pics(), "x\\y.jpg", Seeded(3));
  std::unique_ptr<TFormViewer> viewer(NewViewer(kViewerModeSorter));
  viewer->OpenPath(path);
  EXPECT_EQ(viewer->CurrentPath(), path);
}

TEST_F(ViewerFormTest, DuplicatePanelStepsThroughCopiesInTwoCategories) {
  const std::string original = WriteJpeg(Pics(), "same.jpg", Seeded(7));
  const std::string twin = WriteJpeg(Pics(), "twin.jpg", Seeded(8));
  // twin.jpg gets a single copy in "one", while same.jpg gets copies in both "one" and "two" from
  // the loop below.
  WriteJpeg(JoinPath(StartFolder(), "one"), "twin.jpg", Seeded(8));
  std::unique_ptr<TFormViewer> viewer(NewViewer(kViewerModeSorter));
  for (const char* name : {"one", "two"}) {
    const std::string folder = JoinPath(StartFolder(), name);
    WriteJpeg(folder, "same.jpg", Seeded(7));
    CatScanFolder(CatAdd("bank", name, folder, 0, 0));
  }
  viewer->FillBankList();
  viewer->show();
  viewer->OpenPath(original);
  // The checksums are read off the window thread; the panel waits for them, saying nothing.
  EXPECT_TRUE(viewer->DupesPending());
  EXPECT_EQ(Text(*viewer, "LabelDupeHeading"), "");
  ASSERT_TRUE(test::SpinUntil([&] { return Text(*viewer, "LabelDupeHeading") == "Duplicate (1/2)"; }));
  EXPECT_EQ(Text(*viewer, "LabelDupeBank"), "bank");
  EXPECT_EQ(Text(*viewer, "LabelDupeFileName"), "same.jpg");
  EXPECT_TRUE(test::Child<QLabel>(*viewer, "LabelBigDupe")->isVisible());
  const QString first = Text(*viewer, "LabelDupeCategory");
  auto* minus = test::Child<QPushButton>(*viewer, "ButtonDupePrev");
  auto* plus = test::Child<QPushButton>(*viewer, "ButtonDupeNext");
  // On the first of two duplicates Prev is disabled; on the last, Next is.
  EXPECT_FALSE(minus->isEnabled());
  QTest::mouseClick(plus, Qt::LeftButton);
  EXPECT_EQ(Text(*viewer, "LabelDupeHeading"), "Duplicate (2/2)");
  EXPECT_NE(Text(*viewer, "LabelDupeCategory"), first);
  EXPECT_FALSE(plus->isEnabled());
  // The size label is filled only once the copy's picture has loaded, ending with its 64x48 size.
  ASSERT_TRUE(test::SpinUntil([&] { return Text(*viewer, "LabelDupeSize").endsWith(" 64x48"); }));
  QTest::mouseClick(minus, Qt::LeftButton);
  EXPECT_EQ(Text(*viewer, "LabelDupeHeading"), "Duplicate (1/2)");
  // The picture's look-ahead read the next file's checksums too: stepping on fills the panel at once.
  ASSERT_TRUE(WaitShown(*viewer, original));
  // Waits until twin's checksums are in the cache, so stepping on to it lists its single copy
  // without waiting.
  ASSERT_TRUE(test::SpinUntil([&] {
    DupeList list;
    return CatFindDupes(list, twin, viewer->Options(), "", "", kDupesCachedOnly);
  }));
  viewer->NextPicture();
  EXPECT_FALSE(viewer->DupesPending());
  EXPECT_EQ(Text(*viewer, "LabelDupeHeading"), "Duplicate (1/1)");
  viewer->OpenPath(original);
  EXPECT_EQ(Text(*viewer, "LabelDupeHeading"), "Duplicate (1/2)");
  // Turning the check off hides the big marker and enables the On button, and later opens list no
  // duplicates.
  QTest::mouseClick(test::Child<QPushButton>(*viewer, "ButtonDupeOff"), Qt::LeftButton);
  EXPECT_EQ(Text(*viewer, "LabelDupeHeading"), "Dup Chk Disabled");
  EXPECT_FALSE(test::Child<QLabel>(*viewer, "LabelBigDupe")->isVisible());
  EXPECT_TRUE(test::Child<QPushButton>(*viewer, "ButtonDupeOn")->isEnabled());
  viewer->OpenPath(original);
  EXPECT_TRUE(viewer->Dupes().Empty());
}

TEST_F(ViewerFormTest, TheLastViewerReleasesTheIndexesAndClosingDuringAScanIsClean) {
  std::unique_ptr<TFormViewer> first(NewViewer(kViewerModeSorter));
  std::unique_ptr<TFormViewer> second(NewViewer(kViewerModeSorter));
  std::unique_ptr<TFormViewer> downloader(NewViewer(kViewerModeDownloader, kViewerDownloaderSubKey));
  const std::string folder = JoinPath(StartFolder(), "cat");
  WriteJpeg(folder, "x.jpg");
  const int slot = CatAdd("bank", "cat", folder, 0, 0);
  CatScanFolder(slot);
  // The category record is read under CatLockHold, since scanning threads may change it.
  auto indexed = [&] {
    CatLockHold hold;
    return !CatRecordAt(slot)->indexes.Empty();
  };
  // With one sorter viewer still open the indexes stay; they go when the last one closes.
  first.reset();
  EXPECT_TRUE(indexed());
  second.reset();
  EXPECT_FALSE(indexed());  // the downloader's viewer does not count
  downloader.reset();

  // 20000 files make the scan long enough for the viewer to be closed while it runs.
  for (int i = 0; i < 20000; ++i) WriteBytes(JoinPath(folder, "f" + std::to_string(i) + ".jpg"), std::to_string(i));
  TFormViewer::SetStartTimerIntervals(3600 * 1000, 0);
  std::unique_ptr<TFormViewer> scanning(NewViewer(kViewerModeSorter));
  CatAdd("bank", "cat", folder, 0, 0);
  // Waits until more than 100 files are indexed, so the viewer is surely closed in the middle of
  // the scan.
  ASSERT_TRUE(test::SpinUntil([&] { return CatIndexedFiles() > 100; }));
  scanning.reset();
  EXPECT_EQ(TFormViewer::LiveViewers(), 0);
}

TEST_F(ViewerFormTest, QuickStartFollowsItsCheckBoxAndOutlivesNoViewer) {
  TFormViewer::SetStartTimerIntervals(0, 3600 * 1000);
  {
    std::unique_ptr<TFormViewer> viewer(NewViewer(kViewerModeSorter, "qs"));
    // The quick start window is created after the viewer opens, so its appearance is polled.
    ASSERT_TRUE(test::SpinUntil([&] { return viewer->QuickStart() != nullptr && viewer->QuickStart()->isVisible(); }));
    TFormQuickStart& quick = *viewer->QuickStart();
    EXPECT_EQ(quick.windowTitle(), "Quick Start");
    WriteBytes(JoinPath(StartFolder(), "glimmerd.html"), "<html></html>");
    QTest::mouseClick(test::Child<QPushButton>(quick, "LinkDocumentation"), Qt::LeftButton);
    // The documentation link opens glimmerd.html from the start folder through the fixture's
    // opener.
    EXPECT_EQ(opener_.opened, std::vector<std::string>{JoinPath(StartFolder(), "glimmerd.html")});
    auto* box = test::Child<QCheckBox>(quick, "CheckBoxShowQuickStart");
    EXPECT_TRUE(box->isChecked());
    box->setChecked(false);
    // Each page has its own ButtonNext, so only the visible one is clicked; four clicks reach page
    // 4.
    for (int page = 0; page < 4; ++page) {
      EXPECT_EQ(quick.Page(), page);
      auto buttons = quick.findChildren<QPushButton*>("ButtonNext");
      for (QPushButton* next : buttons) {
        if (next->isVisible()) {
          QTest::mouseClick(next, Qt::LeftButton);
          break;
        }
      }
    }
    EXPECT_EQ(quick.Page(), 4);
    QTest::mouseClick(quick.findChildren<QPushButton*>("ButtonDone").front(), Qt::LeftButton);
    EXPECT_FALSE(quick.isVisible());
    // On disk at once, not only when the viewer closes.
    EXPECT_EQ(test::StoredFileValue(SettingsPath(), "qs", "showquickstart"), "0");
  }
  // After the viewer closes, the value read through the store is "0" as well.
  EXPECT_EQ(StoredValue("qs", "showquickstart"), "0");
  {
    std::unique_ptr<TFormViewer> viewer(NewViewer(kViewerModeSorter, "qs"));
    // A 50 ms wait with a condition that is never true gives the quick start a chance to appear;
    // with the box unticked it does not.
    test::SpinUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_EQ(viewer->QuickStart(), nullptr);
  }
  // Closing the viewer with its quick start open.
  std::unique_ptr<TFormViewer> viewer(NewViewer(kViewerModeSorter, "other"));
  ASSERT_TRUE(test::SpinUntil([&] { return viewer->QuickStart() != nullptr; }));
  // Destroying the viewer while its quick start is open; SpinEvents then runs any deferred
  // deletions.
  viewer.reset();
  test::SpinEvents();
}

TEST_F(ViewerFormTest, ConfirmationBeepsUnlessSilentAndAnswersOkOrCancel) {
  std::vector<int> beeps;
  // The hook records each beep's type instead of sounding it.
  SetViewerBeepHook([&](int type) { beeps.push_back(type); });
  std::unique_ptr<TFormViewer> viewer(NewViewer(kViewerModeSorter));
  prompter_
      .ExpectExec("Confirm!",
                  [](QDialog& d) {
                    EXPECT_EQ(test::Child<QLabel>(d, "LabelMessage")->text(), "Move a.jpg to b:c ?");
                    test::Child<QPushButton>(d, "ButtonOk")->click();
                  })
      .ExpectExec("Confirm!", [](QDialog& d) { test::Child<QPushButton>(d, "ButtonCancel")->click(); })
      .ExpectExec("About", [](QDialog& d) {
        EXPECT_EQ(test::Child<QLabel>(d, "LabelVersion")->text(), "Glimmerd 2.9f");
        test::Child<QPushButton>(d, "ButtonOk")->click();
      });
  // Confirm returns 1 for OK and 2 for Cancel; only the second call, with type 16, beeps.
  EXPECT_EQ(viewer->Confirm("Move a.jpg to b:c ?", 4), 1);
  EXPECT_EQ(viewer->Confirm("Delete ?", 16), 2);
  EXPECT_EQ(beeps, std::vector<int>{16});
  // Answered by the third queued handler, which checks the version label.
  viewer->ShowAbout();
}

TEST_F(ViewerFormTest, AConfirmationShowsALatin1NameAsTheListsDo) {
  std::unique_ptr<TFormViewer> viewer(NewViewer(kViewerModeSorter));
  prompter_.ExpectExec("Confirm!", [](QDialog& d) {
    EXPECT_EQ(test::Child<QLabel>(d, "LabelMessage")->text(), QString::fromUtf8("Move caf\u00e9.jpg to b:c ?"));
    test::Child<QPushButton>(d, "ButtonOk")->click();
  });
  // The byte 0xE9 is not valid UTF-8, so it is read as Latin-1 and shown as the same é as the
  // expected UTF-8 text.
  EXPECT_EQ(viewer->Confirm("Move caf\xe9.jpg to b:c ?", 4), 1);
}

}  // namespace
}  // namespace harlowen

namespace harlowen {
namespace {

// Adds nothing to ViewerTest; it only groups the child-window tests under their own name.
class ViewerChildTest : public test::ViewerTest {};

// The folder list: the start folder listed, every entry a full path, opened by Enter and by a
// double-click, found by typing its name; the opened folder's first picture shown.
TEST_F(ViewerFormTest, TheFolderListStartsAtTheStartFolderAndEveryEntryOpens) {
  const std::string pics = JoinPath(StartFolder(), "pictures");
  WriteJpeg(pics, "b.jpg");
  WriteJpeg(pics, "a.jpg");
  MakeFolder(JoinPath(StartFolder(), "albums"));
  WriteJpeg(StartFolder(), "here.jpg");
  // In both modes the viewer starts in the start folder, whose only picture is here.jpg.
  for (uint32_t mode : {kViewerModeSorter, kViewerModeDownloader}) {
    std::unique_ptr<TFormViewer> viewer(NewViewer(mode, "folders"));
    EXPECT_EQ(viewer->CurrentFolder(), StartFolder()) << mode;
    EXPECT_EQ(viewer->FileCount(), 1) << mode;
  }
  std::unique_ptr<TFormViewer> viewer(NewViewer(kViewerModeSorter, "folders"));
  viewer->Options().progkey = 1;  // typing must not reach the category type-ahead
  viewer->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(viewer.get()));
  QListWidget* folders = viewer->FolderList();
  // Items show only a folder's name as text; the full path is kept as bytes under Qt::UserRole.
  auto paths = [&] {
    std::vector<std::string> out;
    for (int row = 0; row < folders->count(); ++row) {
      out.push_back(folders->item(row)->data(Qt::UserRole).toByteArray().toStdString());
    }
    return out;
  };
  const std::vector<std::string> listed = paths();
  ASSERT_GE(listed.size(), 4u);
  // The list starts at the root, has the start folder current, and ends with its subfolders in
  // name order.
  EXPECT_EQ(listed.front(), "/");
  EXPECT_EQ(listed[static_cast<size_t>(folders->currentRow())], StartFolder());
  EXPECT_EQ(std::vector<std::string>(listed.end() - 2, listed.end()),
            (std::vector<std::string>{JoinPath(StartFolder(), "albums"), pics}));
  for (const std::string& path : listed) EXPECT_EQ(path.front(), '/') << path;

  folders->setFocus();
  // Typing "pic" selects "pictures", and Return opens it; its first picture in name order is
  // a.jpg, though b.jpg was written first, and the typed text is cleared.
  QTest::keyClicks(folders, "pic");
  ASSERT_EQ(folders->currentItem()->text(), "pictures");
  QTest::keyClick(folders, Qt::Key_Return);
  EXPECT_EQ(viewer->CurrentFolder(), pics);
  EXPECT_EQ(viewer->CurrentPath(), JoinPath(pics, "a.jpg"));
  EXPECT_EQ(viewer->TypeAhead(), "");

  // A double-click on the parent's entry, then on "/".
  const std::string parent = ParentFolder(pics);
  for (const std::string& target : {parent, std::string("/")}) {
    const std::vector<std::string> now = paths();
    const auto it = std::find(now.begin(), now.end(), target);
    ASSERT_NE(it, now.end()) << target;
    QListWidgetItem* item = folders->item(static_cast<int>(it - now.begin()));
    folders->scrollToItem(item);
    const QPoint at = folders->visualItemRect(item).center();
    // A single click first makes the item current, then the double-click opens it.
    QTest::mouseClick(folders->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(folders->viewport(), Qt::LeftButton, {}, at);
    EXPECT_EQ(viewer->CurrentFolder(), target);
  }
}


TEST_F(ViewerChildTest, ARenameOntoTheShownNameShowsTheNewFile) {
  const std::string folder = JoinPath(StartFolder(), "pics");
  test::JpegOptions small;
  const std::string shown = WriteJpeg(folder, "a.jpg", small);
  test::JpegOptions other;
  other.width = 40;
  other.height = 30;
  const std::string replacement = WriteJpeg(folder, "b.jpg", other);
  std::unique_ptr<TFormViewer> viewer(NewViewer(kViewerModeSorter));
  viewer->show();
  viewer->OpenPath(shown);
  ASSERT_TRUE(WaitShown(*viewer, shown));
  EXPECT_EQ(viewer->PictureSize(), QSize(64, 48));
  // b.jpg replaces the shown file under its own name; refreshing and showing again loads the new
  // 40 x 30 picture.
  ASSERT_EQ(::rename(replacement.c_str(), shown.c_str()), 0);
  viewer->RefreshPanels();
  viewer->ShowCurrentFile();
  ASSERT_TRUE(test::SpinUntil([&] { return viewer->PictureSize() == QSize(40, 30); }));
}

TEST_F(ViewerChildTest, DoubleClickAndTheDuplicateOpenChildViewers) {
  const std::string folder = JoinPath(StartFolder(), "pics");
  const std::string path = WriteJpeg(folder, "same.jpg");
  std::unique_ptr<TFormViewer> viewer(NewViewer(kViewerModeSorter, "parent"));
  const std::string copies = JoinPath(StartFolder(), "copies");
  WriteJpeg(copies, "same.jpg");
  CatScanFolder(CatAdd("bank", "copies", copies, 0, 0));
  viewer->show();
  viewer->OpenPath(path);
  ASSERT_TRUE(WaitShown(*viewer, path));
  // The duplicate is looked up on another thread, often after the picture is shown.
  ASSERT_TRUE(test::SpinUntil([&] { return viewer->DupePath() == JoinPath(copies, "same.jpg"); }))
      << viewer->DupePath();
  ASSERT_TRUE(test::SpinUntil([&] { return viewer->DupePictureSize() == QSize(64, 48); }));
  const int before = TFormViewer::LiveViewers();
  // A double-click on the picture opens a full-size child, and a click on the duplicate's picture
  // opens a duplicate child.
  QTest::mouseDClick(viewer->PictureBox(), Qt::LeftButton);
  QTest::mouseClick(viewer->DupePictureBox(), Qt::LeftButton);
  ASSERT_EQ(TFormViewer::LiveViewers(), before + 2);
  std::vector<TFormViewer*> children;
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (auto* child = qobject_cast<TFormViewer*>(window); child != nullptr && child != viewer.get()) {
      children.push_back(child);
    }
  }
  ASSERT_EQ(children.size(), 2u);
  // Sorted by mode flags so the duplicate child comes first in a fixed order.
  std::sort(children.begin(), children.end(), [](auto* a, auto* b) { return a->ModeFlags() < b->ModeFlags(); });
  EXPECT_EQ(children[0]->ModeFlags(), kViewerModeDupeChild);
  EXPECT_EQ(children[0]->CurrentPath(), JoinPath(copies, "same.jpg"));
  EXPECT_EQ(children[1]->ModeFlags(), kViewerModeFullChild);
  EXPECT_EQ(children[1]->CurrentPath(), path);
  // The full child's settings key nests under the parent's.
  EXPECT_EQ(children[1]->SubKey(), "parent\\fullviewer");
  ASSERT_TRUE(test::SpinUntil([&] { return children[1]->PictureBox()->size() == QSize(64, 48); }));
  // A child opens no further viewer.
  QTest::mouseDClick(children[1]->PictureBox(), Qt::LeftButton);
  EXPECT_EQ(TFormViewer::LiveViewers(), before + 2);
  // Escape closes the full-size window (which deletes itself); the other closes as usual.
  QTest::keyClick(children[1]->PictureBox(), Qt::Key_Escape);
  children[0]->close();
  // The children are deleted later, so the count is polled.
  ASSERT_TRUE(test::SpinUntil([&] { return TFormViewer::LiveViewers() == before; }));
}

TEST_F(ViewerFormTest, WithFlag128TheApplicationsDisplayNameFollowsTheCaption) {
  const std::string a = WriteJpeg(Pics(), "a.jpg");
  // The display name is saved to show that it is left alone by the sorter and given back after the
  // default-mode viewer.
  const QString before = QGuiApplication::applicationDisplayName();
  {
    std::unique_ptr<TFormViewer> sorter(NewViewer(kViewerModeSorter));
    sorter->show();
    sorter->OpenPath(a);
    ASSERT_TRUE(WaitShown(*sorter, a));
    EXPECT_EQ(QGuiApplication::applicationDisplayName(), before) << "257 leaves it alone";
  }
  {
    std::unique_ptr<TFormViewer> viewer(NewViewer(kViewerModeDefault));
    EXPECT_EQ(QGuiApplication::applicationDisplayName(), "Glimmerd");
    viewer->show();
    viewer->OpenPath(a);
    ASSERT_TRUE(WaitShown(*viewer, a));
    ASSERT_TRUE(viewer->windowTitle().startsWith(QString::fromStdString("Glimmerd: " + a)));
    EXPECT_EQ(QGuiApplication::applicationDisplayName(), viewer->windowTitle());
  }
  EXPECT_EQ(QGuiApplication::applicationDisplayName(), before) << "given back when the viewer goes";
}

// The low-colour notice and what a screen of 256 colours changes in the decodes.
class ViewerLowColourTest : public ViewerFormTest {
 protected:
  void TearDown() override {
    // The forced depth and palette flag are global, so they are put back for later tests.
    SetScreenDepthForTests(std::nullopt);
    SetPaletteDisplay(false);
    ViewerFormTest::TearDown();
  }
  // The value as the store file holds it, as a kill would leave it.
  static std::string OnDisk(const std::string& key, const std::string& name) {
    // Reloading drops anything held in memory, so the value seen is the one already written to the
    // file.
    SettingsStoreReload();
    return StoredValue(key, name);
  }
};

TEST_F(ViewerLowColourTest, TheNoticeShowsOnAFewColoursUntilItsBoxIsTicked) {
  struct Case {
    int depth;
    uint32_t mode;
    const char* stored;    // "nocolornotice" before
    bool shown;
    bool tick;
    const char* after;
  };
  // Each case gives the screen depth, mode, stored "nocolornotice" before, whether the notice
  // appears, whether its box is ticked, and the value expected on disk afterwards.
  const Case cases[] = {
      {8, kViewerModeSorter, "0", true, false, "0"},
      {8, kViewerModeSorter, "0", true, true, "1"},
      {4, kViewerModeSorter, "0", true, true, "1"},
      {8, kViewerModeSorter, "1", false, false, "1"},
      {16, kViewerModeSorter, "0", false, false, "0"},
      {24, kViewerModeSorter, "0", false, false, "0"},
      {8, kViewerModeDownloader, "0", false, false, "0"},  // flag 16: no category work, no notice
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "depth " << c.depth << ", mode " << c.mode << ", stored " << c.stored);
    SetScreenDepthForTests(c.depth);
    ASSERT_TRUE(StoreValue("colours", "nocolornotice", c.stored));
    if (c.shown) {
      prompter_.ExpectExec("Low Quality Color Mode", [&](QDialog& d) {
        EXPECT_TRUE(test::Child<QLabel>(d, "LabelNotice")->text().startsWith("This program is optimized for 16-bit"));
        test::Child<QCheckBox>(d, "CheckBoxNoColorNotice")->setChecked(c.tick);
        test::Child<QPushButton>(d, "ButtonOk")->click();
      });
    }
    std::unique_ptr<TFormViewer> viewer(NewViewer(c.mode, "colours"));
    EXPECT_TRUE(prompter_.AllAnswered());
    EXPECT_EQ(OnDisk("colours", "nocolornotice"), c.after) << "stored as soon as the notice closes";
    // Palette display is on exactly at 8 bits or fewer.
    EXPECT_EQ(IsPaletteDisplay() != 0, c.depth <= 8);
  }
}

TEST_F(ViewerLowColourTest, AlwaysFlatDecodesToTheCommonPaletteOnlyOnAFewColours) {
  // Stored as "1" so that no notice dialog interrupts these viewers.
  ASSERT_TRUE(StoreValue("flat", "nocolornotice", "1"));
  struct Case {
    int depth;
    int alwaysflat;
    uint32_t mode;
    bool common;
  };
  const Case cases[] = {
      {8, 1, kViewerModeSorter, true},
      {8, 0, kViewerModeSorter, false},  // no duplicates listed either
      {8, 1, kViewerModeDownloader, false},  // flag 4: never
      {24, 1, kViewerModeSorter, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "depth " << c.depth << ", alwaysflat " << c.alwaysflat << ", mode " << c.mode);
    SetScreenDepthForTests(c.depth);
    ASSERT_TRUE(StoreValue("flat", "alwaysflat", std::to_string(c.alwaysflat)));
    std::unique_ptr<TFormViewer> viewer(NewViewer(c.mode, "flat"));
    // The common palette is used only at depth 8 with alwaysflat 1 in the sorter mode.
    EXPECT_EQ((viewer->DecodeFlags() & kDecodeFixedPalette) != 0, c.common);
  }

  // The picture itself comes out in the common palette's 256 colours.
  SetScreenDepthForTests(8);
  const std::string a = WriteJpeg(Pics(), "a.jpg");
  std::unique_ptr<TFormViewer> viewer(NewViewer(kViewerModeSorter, "flat"));
  ASSERT_NE(viewer->DecodeFlags() & kDecodeFixedPalette, 0u);
  PictureRecord record;
  // Decoded at 64 x 48 with the viewer's flags; 0 means success, and the result is an 8-bit
  // picture whose colour table equals FixedPalette.
  ASSERT_EQ(LoadPictureFile(a, 64, 48, record, viewer->DecodeFlags(), kViewerScrambleKey), 0);
  EXPECT_EQ(record.header.bitCount, 8u);
  EXPECT_TRUE(std::equal(FixedPalette().begin(), FixedPalette().end(), record.colourTable.begin()));
}

}  // namespace
}  // namespace harlowen
