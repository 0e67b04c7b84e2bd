/*
 * Checks the JPEG comment editor TFormJpegComments on pictures built by MakeJpeg in a temporary
 * folder. Stored() reads the saved file back through a separate TJpegComments, so the tests check
 * what is on disk rather than what the form holds. FromScan compares the bytes from the
 * start-of-scan marker onward, which shows that the picture data was not touched. The prompter_
 * member is declared before form_ and so is built first, before form_ is constructed with it.
 */
#include "viewer/jpeg_comments_form.h"

#include <sys/stat.h>

#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "qtsupport/qt_test_support.h"
#include "qtsupport/scripted_prompter.h"
#include "support/jpeg_maker.h"
#include "support/temp_dir.h"

namespace harlowen {
namespace {

class JpegCommentsFormTest : public test::WindowTest {
 protected:
  std::string Make(std::vector<std::string> comments) {
    test::JpegOptions options;
    options.comments = std::move(comments);
    dir_.Write("p.jpg", test::MakeJpeg(options));
    return dir_.File("p.jpg");
  }
  // Cuts at the first FF DA marker, so only the scan header and the picture data that follows are
  // compared.
  static std::string FromScan(const std::string& jpeg) { return jpeg.substr(jpeg.find("\xff\xda")); }
  std::vector<std::string> Stored() {
    TJpegComments reader;
    // Load returns 1 when the file was read.
    EXPECT_EQ(reader.Load(dir_.File("p.jpg")), 1);
    std::vector<std::string> texts;
    for (const auto& c : reader.Comments()) texts.push_back(c.text);
    return texts;
  }
  QString Box() { return test::Child<QPlainTextEdit>(form_, "RichEditComment")->toPlainText(); }
  void Click(const char* name) { test::Child<QPushButton>(form_, name)->click(); }
  bool Enabled(const char* name) { return test::Child<QPushButton>(form_, name)->isEnabled(); }
  void Type(const QString& text) { test::Child<QPlainTextEdit>(form_, "RichEditComment")->setPlainText(text); }

  test::TempDir dir_;
  test::ScriptedPrompter prompter_;
  TFormJpegComments form_{nullptr, prompter_};
};

TEST_F(JpegCommentsFormTest, AFirstCommentIsAddedAndThePictureDataStaysByteIdentical) {
  const std::string path = Make({});
  const std::string before = dir_.Read("p.jpg");
  ASSERT_EQ(form_.LoadFile(path), 1);
  EXPECT_EQ(form_.windowTitle(), "Jpeg Comment Editor");
  // A picture without comments shows an empty box with Prev, Next and Undo off.
  EXPECT_EQ(Box(), "");
  EXPECT_FALSE(Enabled("ButtonPrev"));
  EXPECT_FALSE(Enabled("ButtonNext"));
  EXPECT_FALSE(Enabled("ButtonUndo"));
  Type("hello\nthere");
  // Any change to the text turns Undo on.
  EXPECT_TRUE(Enabled("ButtonUndo"));
  Click("ButtonOk");
  EXPECT_EQ(form_.result(), QDialog::Accepted);
  EXPECT_EQ(Stored(), std::vector<std::string>{"hello\nthere"});
  EXPECT_EQ(FromScan(dir_.Read("p.jpg")), FromScan(before));
}

TEST_F(JpegCommentsFormTest, NothingIsWrittenWithoutAChange) {
  const std::string path = Make({"one", "two"});
  const std::string before = dir_.Read("p.jpg");
  struct stat st1;
  ASSERT_EQ(stat(path.c_str(), &st1), 0);
  ASSERT_EQ(form_.LoadFile(path), 1);
  // Stepping forward and back without typing counts as no change.
  Click("ButtonNext");
  Click("ButtonPrev");
  Click("ButtonOk");
  struct stat st2;
  ASSERT_EQ(stat(path.c_str(), &st2), 0);
  // The same inode and times show that the file was neither rewritten nor replaced.
  EXPECT_EQ(st1.st_ino, st2.st_ino);
  EXPECT_EQ(st1.st_mtim.tv_nsec, st2.st_mtim.tv_nsec);
  EXPECT_EQ(st1.st_mtim.tv_sec, st2.st_mtim.tv_sec);

  TFormJpegComments other(nullptr, prompter_);
  ASSERT_EQ(other.LoadFile(path), 1);
  test::Child<QPushButton>(other, "ButtonNew")->click();
  // Two presses add two comments to the two loaded, making four, and the box shows the
  // placeholder.
  test::Child<QPushButton>(other, "ButtonNew")->click();
  EXPECT_EQ(test::Child<QPlainTextEdit>(other, "RichEditComment")->toPlainText(), "(new comment)");
  EXPECT_EQ(other.Comments().Comments().size(), 4u);
  test::Child<QPushButton>(other, "ButtonCancel")->click();
  EXPECT_EQ(other.result(), QDialog::Rejected);
  // Cancel leaves the file byte for byte as it was.
  EXPECT_EQ(dir_.Read("p.jpg"), before);
}

TEST_F(JpegCommentsFormTest, StepsDeletesUndoesAndKeepsLineEndsAndUneditedBytes) {
  const std::string latin1 = "caf\xe9";
  const std::string path = Make({latin1, "name: a\r\nsize: 1\r\n", "third"});
  ASSERT_EQ(form_.LoadFile(path), 1);
  // The Latin-1 byte E9 is shown as é.
  EXPECT_EQ(Box(), QString::fromUtf8("caf\xc3\xa9"));
  Click("ButtonNext");
  // CRLF line ends are shown as LF.
  EXPECT_EQ(Box(), "name: a\nsize: 1\n");
  Type("name: b\nsize: 1\n");
  Click("ButtonUndo");
  EXPECT_EQ(Box(), "name: a\nsize: 1\n");
  // Undo restores the loaded text and clears the edited state.
  EXPECT_FALSE(form_.Edited());
  Type("name: b\nsize: 2\n");
  Click("ButtonNext");  // stores the edit
  EXPECT_EQ(Box(), "third");
  EXPECT_FALSE(Enabled("ButtonNext"));
  Click("ButtonDelete");  // the last of three: the second becomes current
  EXPECT_EQ(Box(), "name: b\nsize: 2\n");
  EXPECT_FALSE(Enabled("ButtonNext"));
  EXPECT_TRUE(Enabled("ButtonPrev"));
  Click("ButtonOk");
  // The untouched first comment is saved back as its original byte, and the edited one gets its
  // CRLF line ends back.
  EXPECT_EQ(Stored(), (std::vector<std::string>{latin1, "name: b\r\nsize: 2\r\n"}));
}

TEST_F(JpegCommentsFormTest, AnOverlongCommentIsRefusedAndTheEditorStaysOnIt) {
  const std::string path = Make({"short"});
  const std::string before = dir_.Read("p.jpg");
  ASSERT_EQ(form_.LoadFile(path), 1);
  Type(QString(70000, 'x'));
  // 65533 is the 16-bit JPEG segment length, 65535, less the two bytes of the length field itself.
  prompter_.ExpectMessage("Error", "The comment is too long (70000 bytes); a comment holds at most 65533 bytes.",
                          MessageReply::Ok);
  Click("ButtonOk");
  EXPECT_EQ(form_.result(), 0);
  EXPECT_EQ(Box().size(), 70000);
  // The refused text stays in the box and still counts as edited, and the file is unchanged.
  EXPECT_TRUE(form_.Edited());
  EXPECT_EQ(dir_.Read("p.jpg"), before);
}

TEST_F(JpegCommentsFormTest, AFailedSaveIsShownAndTheDialogStaysOpen) {
  const std::string path = Make({"short"});
  ASSERT_EQ(form_.LoadFile(path), 1);
  Type("longer");
  // Removing the file makes the save fail.
  ASSERT_EQ(std::remove(path.c_str()), 0);  // gone before the save
  prompter_.ExpectMessage("Error", std::nullopt, MessageReply::Ok);
  Click("ButtonOk");
  EXPECT_EQ(form_.result(), 0);
  // Only the start of the error text is checked, as a substring.
  EXPECT_NE(prompter_.Asked().back().find("Unable to save the comments of " + path), std::string::npos)
      << prompter_.Asked().back();
}

TEST_F(JpegCommentsFormTest, ALinkedPictureIsSavedWhereItPointsWithItsHiddenCommentKept) {
  std::string jpeg = test::MakeJpeg({});
  // Two comment segments are inserted just after the start-of-image marker; the one whose text
  // begins with a zero byte is not shown, and Next is off.
  jpeg.insert(2, test::Segment(0xFE, std::string("\0private", 8)) + test::Segment(0xFE, "shown"));
  dir_.Write("target.jpg", jpeg);
  // An unusual mode, so the check below shows that the save keeps it.
  ASSERT_EQ(::chmod(dir_.File("target.jpg").c_str(), 0640), 0);
  ASSERT_EQ(::symlink("target.jpg", dir_.File("p.jpg").c_str()), 0);
  ASSERT_EQ(form_.LoadFile(dir_.File("p.jpg")), 1);
  EXPECT_EQ(Box(), "shown");
  EXPECT_FALSE(Enabled("ButtonNext"));
  Type("edited");
  Click("ButtonOk");
  EXPECT_EQ(form_.result(), QDialog::Accepted);
  struct stat st;
  // lstat shows that p.jpg is still a link after the save.
  ASSERT_EQ(::lstat(dir_.File("p.jpg").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(::stat(dir_.File("target.jpg").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(Stored(), std::vector<std::string>{"edited"});
  const std::string saved = dir_.Read("target.jpg");
  // The hidden segment is 12 bytes at offset 2: marker 2, length 2 and text 8, kept as it was.
  EXPECT_EQ(saved.substr(2, 12), test::Segment(0xFE, std::string("\0private", 8)));
  EXPECT_EQ(FromScan(saved), FromScan(jpeg));
}

TEST_F(JpegCommentsFormTest, AReadOnlyPictureIsRewrittenOnlyWhenTheUserSaysSo) {
  for (bool yes : {false, true}) {
    SCOPED_TRACE(yes ? "yes" : "no");
    const std::string path = Make({"before"});
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    const std::string original = dir_.Read("p.jpg");
    TFormJpegComments form(nullptr, prompter_);
    ASSERT_EQ(form.LoadFile(path), 1);
    test::Child<QPlainTextEdit>(form, "RichEditComment")->setPlainText("after");
    prompter_.ExpectMessage("Confirm", path + " is read-only. Save the comments into it anyway?",
                            yes ? MessageReply::Yes : MessageReply::No);
    test::Child<QPushButton>(form, "ButtonOk")->click();
    // No leaves the dialog open, and Yes saves and accepts.
    EXPECT_EQ(form.result(), yes ? QDialog::Accepted : 0);
    EXPECT_EQ(Stored(), std::vector<std::string>{yes ? "after" : "before"});
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // Either way the file keeps its read-only mode.
    EXPECT_EQ(st.st_mode & 07777, 0444u);
    if (!yes) {
      // The edit is still there to be saved or cancelled.
      EXPECT_EQ(test::Child<QPlainTextEdit>(form, "RichEditComment")->toPlainText(), "after");
      EXPECT_EQ(dir_.Read("p.jpg"), original);
      test::Child<QPushButton>(form, "ButtonCancel")->click();
      EXPECT_EQ(form.result(), QDialog::Rejected);
    }
    // The file is removed so that the next pass makes a new one.
    ASSERT_EQ(::unlink(path.c_str()), 0);
  }
}

// New shows its placeholder selected in the focused box: what is typed replaces it.
TEST_F(JpegCommentsFormTest, TypingAfterNewReplacesThePlaceholder) {
  ASSERT_EQ(form_.LoadFile(Make({"First comment"})), 1);
  Click("ButtonNew");
  auto* box = test::Child<QPlainTextEdit>(form_, "RichEditComment");
  // New selects the placeholder and gives the box focus, so the typed text replaces it.
  EXPECT_EQ(box->textCursor().selectedText(), "(new comment)");
  EXPECT_EQ(form_.focusWidget(), box);
  QTest::keyClicks(box, "Second comment");
  Click("ButtonOk");
  EXPECT_EQ(Stored(), (std::vector<std::string>{"First comment", "Second comment"}));
}

}  // namespace
}  // namespace harlowen
