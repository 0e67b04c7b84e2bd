// The reader window against the scripted news server: the article's bytes as shown and saved,
// Stop and Close in the middle of an article, and the reply it prepares.
#include "downloader/reader_form.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>

#include <atomic>
#include <fstream>
#include <memory>
#include <sstream>

#include "downloader/news_windows_support.h"
#include "downloader/writer_form.h"
#include "platform/atomic_file.h"
#include "qtsupport/scripted_prompter.h"
#include "support/eventually.h"
#include "support/fake_news_server.h"
#include "ui/text_conversions.h"

namespace harlowen {
namespace {

using test::Child;
using test::FakeConnection;
using test::FakeNewsServer;

// Fixture running the reader window against a fake news server with one group that points at it;
// the window is held through a QPointer because closing destroys it.
class ReaderFormTest : public test::NewsWindowTest {
 protected:
  void SetUp() override {
    NewsWindowTest::SetUp();
    ASSERT_TRUE(server_.Start());
    groupId_ = AddGroup("alt.test.reader", server_.Address());
  }
  void TearDown() override {
    // reader_ is null if the window has already closed and destroyed itself.
    if (reader_) reader_->close();
    server_.Stop();
    NewsWindowTest::TearDown();
  }
  // A reader opened on article `number` of the test group.
  TFormIReader* Open(int64_t number) {
    // Created without a parent: the window's lifetime ends with its close.
    reader_ = new TFormIReader(Services(), prompter_);
    reader_->Open(AddHeader(groupId_, number, "a subject"));
    reader_->show();
    return reader_;
  }
  bool LogShown() const { return Child<QListWidget>(*reader_, "ListBoxDebug")->isVisible(); }

  FakeNewsServer server_;
  int32_t groupId_ = -1;
  test::ScriptedPrompter prompter_;
  QPointer<TFormIReader> reader_;
};

// The article includes a line that starts with a dot, a blank line inside the body and UTF-8
// bytes, so the byte-for-byte checks cover each of these cases.
const char kArticle[] =
    "From: Ann <ann@example.test>\r\nNewsgroups: alt.test.reader\r\nSubject: Harbour pictures\r\n\r\n"
    "first line\r\n.dotted\r\n\r\ncaf\xc3\xa9 au lait\r\nlast line\r\n";

TEST_F(ReaderFormTest, ShowsSavesAndRepliesToTheArticleBytes) {
  server_.Add("alt.test.reader", kArticle);
  Open(1);
  ASSERT_TRUE(test::SpinUntil([&] { return !LogShown(); })) << "the end of the article hides the log";
  EXPECT_FALSE(Child<QLabel>(*reader_, "LabelDebug")->isVisible());
  // The header bytes stop before the blank line that separates the header from the body.
  EXPECT_EQ(reader_->HeaderBytes(),
            "From: Ann <ann@example.test>\r\nNewsgroups: alt.test.reader\r\nSubject: Harbour pictures\r\n");
  EXPECT_EQ(reader_->BodyBytes(), "first line\r\n.dotted\r\n\r\ncaf\xc3\xa9 au lait\r\nlast line\r\n");
  // The text view shows the body with CR LF turned into LF and the UTF-8 decoded.
  EXPECT_EQ(Child<QPlainTextEdit>(*reader_, "RichEditMessage")->toPlainText(),
            QString::fromUtf8("first line\n.dotted\n\ncaf\xc3\xa9 au lait\nlast line\n"));

  // Save As: the header text, a line end, the body; the default extension added.
  const std::string path = StartFolder() + "/saved";
  prompter_.ExpectSaveFile("Save As", path);
  Child<QPushButton>(*reader_, "ButtonSaveAs")->click();
  std::string saved;
  // The path has no extension, so ".txt" is appended.
  ASSERT_TRUE(ReadWholeFile(path + ".txt", saved));
  EXPECT_EQ(saved, reader_->HeaderBytes() + "\r\n" + reader_->BodyBytes());

  // A folder that is not there: reported, nothing written.
  prompter_.ExpectSaveFile("Save As", StartFolder() + "/missing/x.txt")
      .ExpectMessage("Unable to open file", "Unable to open file", MessageReply::Ok);
  // The menu entry leads to the same save path as the button and reports a file it cannot open.
  reader_->findChild<QAction*>("MenuSaveTextAs")->trigger();

  // Reply: the post window arrives filled in.
  prompter_.ExpectExec("Post Message", [](QDialog& d) {
    auto& writer = static_cast<TFormWriter&>(d);
    EXPECT_EQ(GetComboTextA(Child<QComboBox>(d, "ComboBoxSubject")), "Re: Harbour pictures");
    EXPECT_EQ(GetComboTextA(Child<QComboBox>(d, "ComboBoxNewsgroup")), "alt.test.reader");
    // Two empty lines first, then each body line prefixed with "> "; an empty body line becomes ">
    // ".
    EXPECT_EQ(writer.BodyLines(), (std::vector<std::string>{"", "", "> first line", "> .dotted", "> ",
                                                            "> caf\xc3\xa9 au lait", "> last line"}));
    d.reject();
  });
  Child<QPushButton>(*reader_, "ButtonReply")->click();
  EXPECT_TRUE(prompter_.AllAnswered());
}

TEST_F(ReaderFormTest, ReplySubjectAndQuotedBody) {
  for (const auto& [subject, reply] : std::vector<std::pair<std::string, std::string>>{
           {"Re: x", "Re: x"}, {"RE: x", "RE: x"}, {"re:x", "re:x"}, {"x", "Re: x"}, {"", "Re: "}}) {
    EXPECT_EQ(ReplySubject(subject), reply) << subject;
  }
  std::string body;
  for (int i = 0; i < 1500; ++i) body += "line " + std::to_string(i) + "\r\n";
  std::vector<std::string> quoted = ReplyBody(body);
  // 1500 lines are cut to the first 1000 quoted lines after the two empty ones.
  ASSERT_EQ(quoted.size(), 1002u) << "two empty lines and the first 1000";
  EXPECT_EQ(quoted[0], "");
  EXPECT_EQ(quoted[1], "");
  EXPECT_EQ(quoted[2], "> line 0");
  EXPECT_EQ(quoted[1001], "> line 999");

  quoted = ReplyBody(std::string(1100, 'x') + "\r\nshort\r\n");
  ASSERT_EQ(quoted.size(), 4u);
  // A 1100-character line is cut to its first 1023 characters.
  EXPECT_EQ(quoted[2], "> " + std::string(1023, 'x'));
  EXPECT_EQ(quoted[3], "> short");
  EXPECT_EQ(ReplyBody(""), (std::vector<std::string>{"", ""}));
}

TEST_F(ReaderFormTest, StopMidArticleKeepsTheLogAndWhatArrived) {
  server_.Add("alt.test.reader", kArticle);
  server_.onArticle = [&](FakeConnection& c, const std::string&, int64_t, int, const std::string&) {
    // Sends the status line and part of the header, then holds the connection open, so the article
    // stays in progress.
    c.Send("220 1 <1@fake> article\r\nFrom: Ann <ann@example.test>\r\nSubject: held\r\n");
    c.WaitForClose();
    return true;
  };
  Open(1);
  ASSERT_TRUE(test::SpinUntil([&] { return reader_->HeaderBytes().find("Subject: held") != std::string::npos; }));
  Child<QPushButton>(*reader_, "ButtonStop")->click();
  ASSERT_TRUE(test::SpinUntil([&] { return !reader_->Reading(); }));
  test::SpinEvents();
  // Stopping keeps the header received so far, gets no body, and leaves the log visible.
  EXPECT_TRUE(LogShown()) << "a stopped article keeps its log";
  EXPECT_EQ(reader_->HeaderBytes(), "From: Ann <ann@example.test>\r\nSubject: held\r\n");
  EXPECT_EQ(reader_->BodyBytes(), "");
}

TEST_F(ReaderFormTest, ClosedMidArticleGetsNothingMore) {
  // The server sends the header, then holds the article until the window has gone.
  // Shared with the server's thread, which may still be polling it after the test body has
  // returned (the worker quits without waiting for the rest).
  const auto closed = std::make_shared<std::atomic<bool>>(false);
  server_.Add("alt.test.reader", kArticle);
  server_.onArticle = [closed](FakeConnection& c, const std::string&, int64_t, int, const std::string& wire) {
    // The header is sent through its last line end; the blank line and the body are held back
    // until the window has closed.
    c.Send(wire.substr(0, wire.find("\r\n\r\n") + 2));
    test::Eventually([closed] { return closed->load(); });
    c.Send(wire.substr(wire.find("\r\n\r\n") + 2));
    return true;
  };
  Open(1);
  ASSERT_TRUE(test::SpinUntil([&] { return reader_->HeaderBytes().find("Subject:") != std::string::npos; }));
  reader_->close();
  test::SpinEvents();
  EXPECT_TRUE(reader_.isNull()) << "closing destroys the window";
  *closed = true;
  EXPECT_TRUE(exitList_.JoinAll(bridge_.get(), std::chrono::seconds(30)));
  test::SpinEvents();
}

TEST_F(ReaderFormTest, FontsAreCheckedOneAtATime) {
  // Article 5 was never added to the server.
  Open(5);  // not on the server: the log stays with the refusal in it
  auto* fixed = reader_->findChild<QAction*>("MenuFontCourier");
  auto* sans = reader_->findChild<QAction*>("MenuFontSans");
  auto* body = Child<QPlainTextEdit>(*reader_, "RichEditMessage");
  EXPECT_TRUE(fixed->isChecked());
  EXPECT_FALSE(sans->isChecked());
  // The fixed-width font is the default when the window opens.
  EXPECT_EQ(body->font().styleHint(), QFont::TypeWriter);
  sans->trigger();
  EXPECT_FALSE(fixed->isChecked());
  EXPECT_TRUE(sans->isChecked());
  EXPECT_EQ(body->font().family(), "MS Sans Serif");
  fixed->trigger();
  EXPECT_TRUE(fixed->isChecked());
  EXPECT_EQ(body->font().family(), "Courier New");
  ASSERT_TRUE(test::SpinUntil([&] { return Child<QListWidget>(*reader_, "ListBoxDebug")->count() > 0; }));
  EXPECT_TRUE(LogShown());
}

}  // namespace
}  // namespace harlowen
