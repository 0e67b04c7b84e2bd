// The search window against the scripted news server: the patterns it sends, the states of its
// buttons and bar, rows kept across searches, Stop and Close in the middle of a search.
#include "downloader/xpat_form.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <atomic>
#include <memory>

#include "downloader/news_windows_support.h"
#include "support/eventually.h"
#include "support/fake_news_server.h"
#include "support/refused_port.h"

namespace harlowen {
namespace {

using test::Child;
using test::FakeConnection;
using test::FakeNewsServer;

// The group holds three articles; the first and third name boats in different letter cases, and
// the second does not. The window is held by a QPointer because closing destroys it.
class XPatFormTest : public test::NewsWindowTest {
 protected:
  void SetUp() override {
    NewsWindowTest::SetUp();
    ASSERT_TRUE(server_.Start());
    // The articles are expected back as numbers 1 to 3, in the order given here.
    server_.Add("alt.test.boats", {"Subject: Harbour boats 1\r\nFrom: Ann <ann@example.test>\r\n\r\nx\r\n",
                                   "Subject: a lighthouse\r\nFrom: Bob <bob@example.test>\r\n\r\nx\r\n",
                                   "Subject: BOATS at dawn\r\nFrom: Ann <ann@example.test>\r\n\r\nx\r\n"});
    AddGroup("alt.test.boats", server_.Address());
    window_ = new TFormXPat(Services());
    window_->show();
  }
  void TearDown() override {
    // Closed only if still alive; a test that closed it leaves window_ null.
    if (window_) window_->close();
    server_.Stop();
    NewsWindowTest::TearDown();
  }
  bool Visible(const char* name) { return Child<QWidget>(*window_, name)->isVisible(); }
  void Search(const std::string& text) {
    Child<QLineEdit>(*window_, "EditSearchString")->setText(QString::fromStdString(text));
    Child<QPushButton>(*window_, "ButtonSearch")->click();
  }
  // The Search button reappears when a search ends, so its visibility marks the idle state.
  bool Idle() { return test::SpinUntil([&] { return Visible("ButtonSearch"); }); }
  std::vector<std::string> Sent(const std::string& prefix) {
    std::vector<std::string> out;
    // rfind with start 0 matches only at the start, so this keeps the commands that begin with
    // prefix.
    for (const auto& c : server_.Commands())
      if (c.rfind(prefix, 0) == 0) out.push_back(c);
    return out;
  }

  FakeNewsServer server_;
  QPointer<TFormXPat> window_;
};

// Each letter becomes a bracket of its lower and upper case unless case-sensitive, other bytes
// including UTF-8 ones stay as they are, and the text is wrapped in stars.
TEST(XPatPattern, LettersBecomeBothCasesOtherBytesStay) {
  const std::vector<std::tuple<std::string, bool, std::string>> cases = {
      {"ab1", false, "*[aA][bB]1*"},
      {"ab1", true, "*ab1*"},
      {"", false, "**"},
      {"", true, "**"},
      {"Z z", false, "*[zZ] [zZ]*"},
      {"caf\xe9", false, "*[cC][aA][fF]\xe9*"},
      {"\xc3\xa9t\xc3\xa9", false, "*\xc3\xa9[tT]\xc3\xa9*"},
  };
  for (const auto& [text, caseSensitive, pattern] : cases) {
    EXPECT_EQ(TFormXPat::SearchPattern(text, caseSensitive), pattern) << text << " " << caseSensitive;
  }
}

TEST_F(XPatFormTest, SearchStatesAndRowsAcrossSearches) {
  EXPECT_EQ(window_->windowTitle(), "NNTP Search Tool");
  // The search field starts out holding its own object name as text.
  EXPECT_EQ(Child<QLineEdit>(*window_, "EditSearchString")->text(), "EditSearchString");
  EXPECT_EQ(Child<QComboBox>(*window_, "ComboBoxHeader")->currentText(), "Subject");
  EXPECT_TRUE(Visible("ButtonSearch"));

  Search("boats");
  EXPECT_FALSE(Visible("ButtonSearch"));
  EXPECT_TRUE(Visible("ButtonStop"));
  EXPECT_TRUE(Visible("ProgressBarRunning"));
  ASSERT_TRUE(Idle());
  EXPECT_FALSE(Visible("ButtonStop"));
  EXPECT_FALSE(Visible("ProgressBarRunning"));
  // One command for the group's whole range 1-3, with the letters of "boats" made case-blind.
  EXPECT_EQ(Sent("xpat"), std::vector<std::string>{"xpat Subject 1-3 *[bB][oO][aA][tT][sS]*"});
  TXPatResultsModel* rows = window_->Results();
  // Articles 1 and 3 match; "a lighthouse" does not.
  ASSERT_EQ(rows->rowCount(), 2);
  EXPECT_EQ(rows->headerData(2, Qt::Horizontal, Qt::DisplayRole).toString(), "Header");
  EXPECT_EQ(rows->index(0, 0).data().toString(), "alt.test.boats");
  EXPECT_EQ(rows->index(0, 1).data().toString(), "1");
  EXPECT_EQ(rows->index(0, 2).data().toString(), "Harbour boats 1");
  // Row 1 is article 3, "BOATS at dawn".
  EXPECT_EQ(rows->index(1, 1).data().toString(), "3");

  // A second search, case-sensitive in From: its hits follow the first ones.
  Child<QComboBox>(*window_, "ComboBoxHeader")->setCurrentText("From");
  Child<QCheckBox>(*window_, "CheckBoxCaseSensitive")->setChecked(true);
  Search("Bob");
  ASSERT_TRUE(Idle());
  // Case-sensitive, so the text is sent as it is.
  EXPECT_EQ(Sent("xpat").back(), "xpat From 1-3 *Bob*");
  // Rows from the earlier search stay and the new hit is appended after them.
  ASSERT_EQ(rows->rowCount(), 3);
  EXPECT_EQ(rows->index(2, 2).data().toString(), "Bob <bob@example.test>");
}

TEST_F(XPatFormTest, AFailedSearchSaysWhyOnItsStatusLine) {
  auto status = [&] { return Child<QLabel>(*window_, "LabelStatus")->text().toStdString(); };
  auto settles = [&](const std::string& text) {
    // A search has settled when the window is idle and the status line shows `text`.
    return Idle() && test::SpinUntil([&] { return status() == text; });
  };
  Search("boats");
  ASSERT_TRUE(Idle());
  TXPatResultsModel* rows = window_->Results();
  ASSERT_EQ(rows->rowCount(), 2);

  // The group's server cannot be reached: said until the next search, the rows named as older.
  const test::RefusedPort refusing;
  // A zero port would mean none was obtained, and the address below would be meaningless.
  ASSERT_NE(0, refusing.Port());
  const std::string why = "Cannot connect to " + refusing.Address() + ": Connection refused";
  ClearGroups();
  AddGroup("alt.test.gone", refusing.Address());
  Search("boats");
  EXPECT_TRUE(settles("Search failed: " + why + " (the rows listed are from earlier searches)")) << status();
  // The earlier rows stay listed after the failure.
  EXPECT_EQ(rows->rowCount(), 2);

  // One group of two fails; the other's hits come.
  ASSERT_GE(AddGroup("alt.test.boats", server_.Address()), 0);
  Search("dawn");
  // Only article 3 matches "dawn", so one row is added, making 3.
  EXPECT_TRUE(settles("Search failed in 1 of 2 groups: " + why)) << status();
  EXPECT_EQ(rows->rowCount(), 3);

  ClearGroups();
  AddGroup("alt.test.boats", server_.Address());
  Search("lighthouse");
  // A search with no failure sets the status back to "(idle)"; article 2 adds the fourth row.
  EXPECT_TRUE(settles("(idle)")) << status();
  EXPECT_EQ(rows->rowCount(), 4);
}

TEST_F(XPatFormTest, StopEndsASearchTheServerHolds) {
  server_.onXpat = [&](FakeConnection& c, const std::string&) {
    // Sends one hit and then holds the connection open until the client closes it, so the search
    // never ends on its own.
    c.Send("221 matches follow\r\n1 Harbour boats 1\r\n");
    c.WaitForClose();
    return true;
  };
  Search("boats");
  // Waiting for the first row makes Stop interrupt a search that is really under way.
  ASSERT_TRUE(test::SpinUntil([&] { return window_->Results()->rowCount() == 1; }));
  Child<QPushButton>(*window_, "ButtonStop")->click();
  ASSERT_TRUE(Idle());
  EXPECT_FALSE(Visible("ProgressBarRunning"));
}

TEST_F(XPatFormTest, TheRunningBarStepsAndWraps) {
  auto* bar = Child<QProgressBar>(*window_, "ProgressBarRunning");
  EXPECT_EQ(window_->TimerRunning()->interval(), 100);
  EXPECT_TRUE(window_->TimerRunning()->isActive());
  // Stopped so the test drives each tick itself.
  window_->TimerRunning()->stop();
  bar->setValue(5);
  // Emits the timer's timeout directly, as one tick would: 5 becomes 6.
  QMetaObject::invokeMethod(window_->TimerRunning(), "timeout");
  EXPECT_EQ(bar->value(), 6);
  bar->setValue(bar->maximum() - 1);
  QMetaObject::invokeMethod(window_->TimerRunning(), "timeout");
  // From maximum - 1 a tick wraps to 0 instead of reaching the maximum.
  EXPECT_EQ(bar->value(), 0);
}

TEST_F(XPatFormTest, ClosedMidSearchGetsNoCall) {
  // Shared with the server's thread, which may still be polling it after the test body has
  // returned (the worker quits without waiting for the rest).
  const auto closed = std::make_shared<std::atomic<bool>>(false);
  server_.onXpat = [closed](FakeConnection& c, const std::string&) {
    c.Send("221 matches follow\r\n");
    test::Eventually([closed] { return closed->load(); });
    // The hits are sent only after the window has closed.
    c.Send("1 Harbour boats 1\r\n3 BOATS at dawn\r\n.\r\n");
    return true;
  };
  Search("boats");
  // Waits until the xpat command has reached the server, so the close lands mid-search.
  ASSERT_TRUE(test::SpinUntil([&] { return !Sent("xpat").empty(); }));
  window_->close();
  test::SpinEvents();
  EXPECT_TRUE(window_.isNull()) << "closing destroys the window";
  *closed = true;
  // Lets the held reply go, then waits up to 30 seconds for every worker thread to finish.
  EXPECT_TRUE(exitList_.JoinAll(bridge_.get(), std::chrono::seconds(30)));
  test::SpinEvents();
}

}  // namespace
}  // namespace harlowen
