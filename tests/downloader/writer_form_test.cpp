// The post window against the scripted news server: what a post sends, how each answer is
// reported, the request wizard, the histories, and the text files it imports and saves.
#include "downloader/writer_form.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>

#include <atomic>
#include <fstream>

#include "downloader/news_windows_support.h"
#include "platform/atomic_file.h"
#include "qtsupport/scripted_prompter.h"
#include "support/eventually.h"
#include "support/fake_news_server.h"
#include "support/stored_values.h"
#include "ui/text_conversions.h"

namespace harlowen {
namespace {

using test::Child;
using test::FakeNewsServer;

// A fresh scripted news server per test; the window under test is owned by writer_ and rebuilt by
// Make.
class WriterFormTest : public test::NewsWindowTest {
 protected:
  void SetUp() override {
    NewsWindowTest::SetUp();
    // If the server cannot start, the test stops here instead of failing later on every post.
    ASSERT_TRUE(server_.Start());
  }
  void TearDown() override {
    // The window is destroyed first, before the server stops and before the base fixture tears
    // down the services it was built with.
    writer_.reset();
    server_.Stop();
    NewsWindowTest::TearDown();
  }
  TFormWriter& Make() {
    // Assigning destroys any earlier window first, so each Make gives a new window on the current
    // groups and histories.
    writer_ = std::make_unique<TFormWriter>(Services(), prompter_);
    writer_->show();
    return *writer_;
  }
  void Fill(const std::string& from, const std::string& subject, const std::string& body) {
    SetComboTextA(Child<QComboBox>(*writer_, "ComboBoxFrom"), from);
    SetComboTextA(Child<QComboBox>(*writer_, "ComboBoxSubject"), subject);
    Child<QPlainTextEdit>(*writer_, "RichEditMessage")->setPlainText(QString::fromStdString(body));
  }
  // Posting runs on a thread, so callers wait for the prompter's next question instead of checking
  // right after the click.
  void Post() { Child<QPushButton>(*writer_, "ButtonPost")->click(); }
  // Spins events until the prompter has recorded at least n questions; false means they never came
  // before SpinUntil gave up.
  bool AskedCount(size_t n) { return test::SpinUntil([&] { return prompter_.Asked().size() >= n; }); }

  FakeNewsServer server_;
  test::ScriptedPrompter prompter_;
  std::unique_ptr<TFormWriter> writer_;
};

TEST_F(WriterFormTest, PostSendsTheFieldsBodyAndSignatureWithoutAnEmptySubject) {
  AddGroup("alt.test.first", server_.Address());
  AddGroup("Alt.Test.Second", server_.Address());
  TFormWriter& w = Make();
  auto* groups = Child<QComboBox>(w, "ComboBoxNewsgroup");
  ASSERT_EQ(groups->count(), 2);
  // With two groups the first one added is the current one until another is chosen.
  EXPECT_EQ(groups->currentText(), "alt.test.first");
  w.SelectNewsgroup(GroupIdAtIndex(1));
  // The group name keeps its mixed case.
  EXPECT_EQ(groups->currentText(), "Alt.Test.Second");

  // Empty subject, and body lines "." and "..x" that begin with a dot, to see them stuffed on the
  // wire.
  Fill("Ann <ann@example.test>", "", "first\n.\n..x");
  // Scripts the success dialog: it must show the server's reply line and is answered with Leave.
  prompter_.ExpectExec("Post Successful!", [](QDialog& d) {
    EXPECT_EQ(Child<QLineEdit>(d, "EditServerResponse")->text(), "240 article posted ok");
    Child<QPushButton>(d, "ButtonLeave")->click();
  });
  Post();
  ASSERT_TRUE(AskedCount(1));
  ASSERT_EQ(server_.Posts().size(), 1u);
  // Headers, a blank separator, then the body dot-stuffed: "." becomes ".." and "..x" becomes
  // "...x"; the signature lines follow.
  std::vector<std::string> expected = {"From: Ann <ann@example.test>", "Newsgroups: Alt.Test.Second", "", "first",
                                       "..", "...x"};
  for (const auto& line : TFormWriter::PostSignature()) expected.push_back(line);
  EXPECT_EQ(server_.Posts()[0], expected) << "no Subject line for an empty subject; the body dot-stuffed";
  EXPECT_TRUE(w.isVisible()) << "Leave keeps the window";
  // The body shown afterwards is the text as typed, without the stuffing.
  EXPECT_EQ(w.BodyLines(), (std::vector<std::string>{"first", ".", "..x"}));
  EXPECT_GT(Child<QListWidget>(w, "ListBoxStatus")->count(), 0) << "the thread's log";
}

TEST_F(WriterFormTest, EachAnswerIsReported) {
  struct Case {
    const char* name;
    bool haveGroup;
    std::string reply;
    std::string message;  // empty: the success dialog
    bool close;
  };
  // Close and Leave on success, a 441 refusal quoted in the error, and a window with no group,
  // which fails without reaching the server.
  const std::vector<Case> cases = {
      {"taken, close", true, "240 article posted ok", "", true},
      {"taken, leave", true, "240 article posted ok", "", false},
      {"refused", true, "441 no Subject header", "Message send failure. Server Response: '441 no Subject header'", false},
      {"no group", false, "", "Message send failure. Server Response: 'No newsgroup is set up, so there is no server to post to'",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Groups are cleared each pass so the "no group" case really has none.
    ClearGroups();
    if (c.haveGroup) AddGroup("alt.test", server_.Address());
    // Every post in this case is answered with the case's reply line.
    server_.onPost = [&](const std::vector<std::string>&) { return c.reply; };
    TFormWriter& w = Make();
    Fill("Ann <ann@example.test>", "pictures", "kept");
    if (c.message.empty()) {
      prompter_.ExpectExec("Post Successful!", [&](QDialog& d) {
        EXPECT_EQ(Child<QLineEdit>(d, "EditServerResponse")->text().toStdString(), c.reply);
        Child<QPushButton>(d, c.close ? "ButtonClose" : "ButtonLeave")->click();
      });
    } else {
      prompter_.ExpectMessage("Error", c.message, MessageReply::Ok);
    }
    // The prompter keeps questions across cases, so this pass waits for one more than it had
    // before posting.
    const size_t asked = prompter_.Asked().size();
    Post();
    ASSERT_TRUE(AskedCount(asked + 1));
    EXPECT_EQ(w.isVisible(), !c.close);
    // Only Close accepts the window; Leave and both failures leave it Rejected.
    EXPECT_EQ(w.result(), c.close ? QDialog::Accepted : QDialog::Rejected);
    EXPECT_EQ(w.BodyLines(), std::vector<std::string>{"kept"});
    // Destroyed each pass, so the next case's Make sees the groups set for that case.
    writer_.reset();
  }
}

// The connection log keeps its last lines in view as they come.
TEST_F(WriterFormTest, TheConnectionLogFollowsItsLastLines) {
  AddGroup("alt.test", server_.Address());
  TFormWriter& w = Make();
  auto* log = Child<QListWidget>(w, "ListBoxStatus");
  // One post answered with Leave, then a spin so the log lines added after the dialog are drawn
  // before the view is measured.
  auto postOnce = [&] {
    Fill("Ann <ann@example.test>", "pictures", "kept");
    prompter_.ExpectExec("Post Successful!", [](QDialog& d) { Child<QPushButton>(d, "ButtonLeave")->click(); });
    const size_t asked = prompter_.Asked().size();
    Post();
    ASSERT_TRUE(AskedCount(asked + 1));
    test::SpinEvents();
  };
  // True when the last item's rectangle lies wholly inside the list's visible area.
  auto lastLineShown = [&] {
    const QRect last = log->visualItemRect(log->item(log->count() - 1));
    return log->viewport()->rect().contains(last);
  };
  // Each post begins a log of its own.
  for (int i = 0; i < 2; ++i) {
    postOnce();
    // Checks the list really overflows; without that, the last line would be in view anyway.
    ASSERT_GT(log->verticalScrollBar()->maximum(), 0) << "more lines than the list shows";
    EXPECT_TRUE(lastLineShown());
  }
}

TEST_F(WriterFormTest, TwoPostsInARowEachShowTheirOwnReply) {
  AddGroup("alt.test", server_.Address());
  std::atomic<bool> releaseFirst{false};
  // The post whose body holds "one" is held on the server's thread until released, so the second
  // post is answered first.
  server_.onPost = [&](const std::vector<std::string>& lines) {
    const bool first = std::find(lines.begin(), lines.end(), "one") != lines.end();
    if (first) test::Eventually([&] { return releaseFirst.load(); });
    return std::string(first ? "441 first refused" : "441 second refused");
  };
  Make();
  Fill("Ann <ann@example.test>", "s", "one");
  // Expectations are answered in order, so the second refusal is scripted before the first.
  prompter_.ExpectMessage("Error", "Message send failure. Server Response: '441 second refused'", MessageReply::Ok)
      .ExpectMessage("Error", "Message send failure. Server Response: '441 first refused'", MessageReply::Ok);
  Post();
  // Waits until the server holds the first post, so the second is sent while the first is still in
  // progress.
  ASSERT_TRUE(test::SpinUntil([&] { return server_.Posts().size() == 1; }));
  Fill("Ann <ann@example.test>", "s", "two");
  Post();
  ASSERT_TRUE(AskedCount(1));
  releaseFirst = true;
  // Each error carries its own reply, not the other post's.
  ASSERT_TRUE(AskedCount(2));
}

TEST_F(WriterFormTest, RequestWizardFillsSubjectAndBody) {
  TFormWriter& w = Make();
  // Old subject and body, both replaced by the wizard.
  Fill("", "old", "replaced");
  prompter_.ExpectExec("Request Wizard", [](QDialog& d) {
    Child<QLineEdit>(d, "EditRequest")->setText("ferry pictures");
    Child<QPushButton>(d, "ButtonOk")->click();
  });
  Child<QPushButton>(w, "ButtonRequestWizard")->click();
  EXPECT_EQ(GetComboTextA(Child<QComboBox>(w, "ComboBoxSubject")), "REQ: ferry pictures");
  // The body has a trailing space after the quoted request, then an empty line.
  EXPECT_EQ(w.BodyLines(), (std::vector<std::string>{"Please post \"ferry pictures\". ", "", "Thank You!"}));

  prompter_.ExpectExec("Request Wizard", [](QDialog& d) {
    Child<QLineEdit>(d, "EditRequest")->setText("ignored");
    // Cancel leaves the subject and body as the last accepted request made them.
    Child<QPushButton>(d, "ButtonCancel")->click();
  });
  Child<QPushButton>(w, "ButtonRequestWizard")->click();
  EXPECT_EQ(GetComboTextA(Child<QComboBox>(w, "ComboBoxSubject")), "REQ: ferry pictures");

  EXPECT_EQ(ReplaceFirstToken("no token here", "$SUBJ$", "x"), "no token here");
  // Only the first occurrence of the token is replaced; a missing token leaves the text unchanged.
  EXPECT_EQ(ReplaceFirstToken("$SUBJ$ and $SUBJ$", "$SUBJ$", "x"), "x and $SUBJ$");
}

TEST_F(WriterFormTest, HistoriesKeepTenAndFontsSwapTheRuler) {
  // Twelve stored From entries, more than the history keeps, written before the window reads them.
  test::StoreValue("harlowen\\writer_from_combo", "count", "12");
  for (int i = 0; i < 12; ++i) test::StoreValue("harlowen\\writer_from_combo", "item" + std::to_string(i), "from" + std::to_string(i));
  TFormWriter& w = Make();
  EXPECT_EQ(GetComboTextA(Child<QComboBox>(w, "ComboBoxFrom")), "from0") << "the first entry is chosen";
  EXPECT_EQ(GetComboTextA(Child<QComboBox>(w, "ComboBoxSubject")), "");
  auto* ruler = Child<QLabel>(w, "LabelRuler");
  EXPECT_TRUE(ruler->isVisible());
  // Choosing the Sans font hides the ruler, and the two font actions check each other off.
  w.findChild<QAction*>("MenuFontSans")->trigger();
  EXPECT_FALSE(ruler->isVisible());
  EXPECT_TRUE(w.findChild<QAction*>("MenuFontSans")->isChecked());
  EXPECT_FALSE(w.findChild<QAction*>("MenuFontCourier")->isChecked());
  w.findChild<QAction*>("MenuFontCourier")->trigger();
  EXPECT_TRUE(ruler->isVisible());
  // The ruler shares the message's font, so its characters have the same widths as the text.
  EXPECT_EQ(ruler->font(), Child<QPlainTextEdit>(w, "RichEditMessage")->font());

  Fill("typed", "a subject", "");
  // Cancel saves the histories: the typed entry comes first and the list is cut to ten, so from0
  // to from8 follow it and from9 to from11 are dropped.
  Child<QPushButton>(w, "ButtonCancel")->click();
  EXPECT_EQ(test::StoredValue("harlowen\\writer_from_combo", "count"), "10");
  EXPECT_EQ(test::StoredValue("harlowen\\writer_from_combo", "item0"), "typed");
  EXPECT_EQ(test::StoredValue("harlowen\\writer_from_combo", "item9"), "from8");
  EXPECT_EQ(test::StoredValue("harlowen\\write_subj_combo", "item0"), "a subject");
}

TEST_F(WriterFormTest, ImportAndSaveText) {
  TFormWriter& w = Make();
  Fill("", "", "already here");
  const std::string in = StartFolder() + "/in.txt";
  // CRLF line ends, a 2000 character line, an empty line, and a last line with no line end.
  std::ofstream(in, std::ios::binary) << "a\r\n" << std::string(2000, 'x') << "\r\n\r\nlast";
  prompter_.ExpectOpenFile("Import Text", in);
  w.findChild<QAction*>("MenuImportText")->trigger();
  // Imported lines are appended after the body already there; the long line is kept whole and the
  // unended last line adds no empty line.
  EXPECT_EQ(w.BodyLines(), (std::vector<std::string>{"already here", "a", std::string(2000, 'x'), "", "last"}));

  const std::string out = StartFolder() + "/message.txt";
  prompter_.ExpectSaveFile("Save Text As", out);
  w.findChild<QAction*>("MenuSaveTextAs")->trigger();
  std::string saved;
  ASSERT_TRUE(ReadWholeFile(out, saved));
  // Saved with LF line ends and a final newline after the last line.
  EXPECT_EQ(saved, "already here\na\n" + std::string(2000, 'x') + "\n\nlast\n");

  // A missing file to import and a save into a folder that does not exist both report the same
  // error.
  prompter_.ExpectOpenFile("Import Text", StartFolder() + "/none.txt")
      .ExpectMessage("Error", "Failed to open file", MessageReply::Ok)
      .ExpectSaveFile("Save Text As", StartFolder() + "/missing/message.txt")
      .ExpectMessage("Error", "Failed to open file", MessageReply::Ok);
  w.findChild<QAction*>("MenuImportText")->trigger();
  w.findChild<QAction*>("MenuSaveTextAs")->trigger();
  // All four scripted prompts were used, so neither failure went unreported.
  EXPECT_TRUE(prompter_.AllAnswered());
}

TEST_F(WriterFormTest, ClosedMidPostGetsNoCallAndThePostGoesOn) {
  AddGroup("alt.test", server_.Address());
  std::atomic<bool> closed{false};
  // The server holds the post until the window has been closed.
  server_.onPost = [&](const std::vector<std::string>&) {
    test::Eventually([&] { return closed.load(); });
    return std::string("240 article posted ok");
  };
  Make();
  Fill("Ann <ann@example.test>", "s", "body");
  Post();
  ASSERT_TRUE(test::SpinUntil([&] { return server_.Posts().size() == 1; }));
  // Cancel and destroy the window while its post is still waiting on the server.
  Child<QPushButton>(*writer_, "ButtonCancel")->click();
  writer_.reset();
  // exitList_ still counts the post's thread after the window is gone.
  EXPECT_EQ(exitList_.Count(), 1u) << "the post still going";
  closed = true;
  // The thread ends by itself once its answer has come.
  ASSERT_TRUE(test::SpinUntil([&] { return exitList_.Reap() == 0; }));
  test::SpinEvents();
  // The answer that came after the close reached no prompt.
  EXPECT_TRUE(prompter_.Asked().empty()) << "no answer reaches a closed window";
}

}  // namespace
}  // namespace harlowen
