// The reader, post and search windows against the private INN2 server: an article read through
// the reader (opened on its own or from the headers window) is the server's article byte for byte; a post made in the post window reads back
// with its dots, its long line and the signature, and a search finds it once. Posts picked in
// the headers window arrive once and, after a restart, show as received.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QTimer>

#include <string>
#include <vector>

#include "articles/dupe_database.h"
#include "articles/filter.h"
#include "articles/picked_list.h"
#include "downloader/headers_window.h"
#include "downloader/news_windows_support.h"
#include "downloader/reader_form.h"
#include "downloader/writer_form.h"
#include "downloader/xpat_form.h"
#include "news/download_session.h"
#include "news/free_list.h"
#include "news/inn_suite.h"
#include "support/engine_state.h"
#include "support/filter_state.h"
#include "support/picked_groups.h"
#include "qtsupport/recording_desktop_opener.h"
#include "qtsupport/scripted_prompter.h"
#include "ui/text_conversions.h"

namespace harlowen {
namespace {

using test::Child;

// Using-declarations make Server, SkipReason and StartServer reachable as public statics of
// InnHolder, which the fixture calls without an instance. TestBody gets an empty body, so no test
// runs through this class.
class InnHolder : public test::InnSuite {
 public:
  using test::InnSuite::Server;
  using test::InnSuite::SkipReason;
  using test::InnSuite::StartServer;
  void TestBody() override {}
};

// The article as the server sends it, read on a connection of our own: the header lines and
// the body, each line ended by CR LF and unstuffed.
bool RawArticle(int port, const std::string& group, int64_t number, std::string* head, std::string* body) {
  // The socket is created before the address is filled in, but it is only checked together with
  // connect below.
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return false;
  // All three commands go out in one send. The reply holds the greeting, the group reply, the 220
  // article reply with the article, and the quit reply, in that order.
  const std::string commands = "group " + group + "\r\narticle " + std::to_string(number) + "\r\nquit\r\n";
  // MSG_NOSIGNAL makes a closed peer an error return rather than a SIGPIPE that would end the test
  // process. A short send counts as failure.
  if (send(fd, commands.data(), commands.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(commands.size())) return false;
  std::string all;
  char buffer[65536];
  // Reads until the server closes the connection, which it does after quit, so the whole exchange
  // is in `all` before parsing starts.
  for (ssize_t n; (n = recv(fd, buffer, sizeof buffer, 0)) > 0;) all.append(buffer, static_cast<size_t>(n));
  close(fd);
  // The leading CR LF anchors the match to the start of a status line, so "220 " inside the
  // greeting or group reply text cannot match.
  const size_t start = all.find("\r\n220 ");
  if (start == std::string::npos) return false;
  // Steps past the rest of the 220 status line, so `at` points at the first header line.
  size_t at = all.find("\r\n", start + 2) + 2;
  bool inHead = true;
  for (;;) {
    const size_t end = all.find("\r\n", at);
    if (end == std::string::npos) return false;
    std::string line = all.substr(at, end - at);
    at = end + 2;
    // The lone "." terminator is tested before unstuffing, so a stuffed ".." body line is never
    // mistaken for the end. Running out of data first returns false.
    if (line == ".") return true;
    // Dot-unstuffing: ".." becomes "." and "...x" becomes "..x", giving back the lines as they
    // were posted.
    if (!line.empty() && line[0] == '.') line.erase(0, 1);
    // Only the first empty line splits head from body and is dropped. Later empty lines, like the
    // third line of ReadBody, stay in the body.
    if (inHead && line.empty()) {
      inHead = false;
      continue;
    }
    (inHead ? *head : *body) += line + "\r\n";
  }
}

// Builds text in the same form RawArticle gives a body, each line followed by CR LF. An empty
// vector gives an empty string.
std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\r\n";
  return text;
}

class NewsWindowsInnTest : public test::NewsWindowTest {
 protected:
  // A function-local static, so the post made in SetUpTestSuite and the comparison in the test use
  // the same lines. They cover a lone dot and a leading-dot line that need stuffing, an empty
  // line, a tab, a 900-character line and non-ASCII UTF-8 bytes.
  static const std::vector<std::string>& ReadBody() {
    static const std::vector<std::string> body = {".", "..x", "", "\ttabbed", std::string(900, 'r'), "caf\xc3\xa9", "end"};
    return body;
  }
  // Runs once before all tests. test.read gets one article (number 1) and test.pick three (1 to
  // 3). A failed post is recorded but does not stop the suite, and with no server the posts are
  // skipped and SetUp decides.
  static void SetUpTestSuite() {
    InnHolder::StartServer({"test.read", "test.posted", "test.pick", "test.words"});
    if (InnHolder::Server() &&
        !InnHolder::Server()->Post("test.read", "Harbour pictures", "Reader <reader@example.test>", ReadBody()))
      ADD_FAILURE() << InnHolder::Server()->Error();
    for (const char* subject : {"Pick one", "Pick two", "Pick three"}) {
      if (InnHolder::Server() &&
          !InnHolder::Server()->Post("test.pick", subject, "Picker <picker@example.test>", {"a post", subject}))
        ADD_FAILURE() << InnHolder::Server()->Error();
    }
  }
  // Drops the server after the last test of the suite.
  static void TearDownTestSuite() { InnHolder::Server().reset(); }
  void SetUp() override {
    // A non-empty skip reason skips each test before the base SetUp is reached.
    if (!InnHolder::SkipReason().empty()) GTEST_SKIP() << InnHolder::SkipReason();
    ASSERT_TRUE(InnHolder::Server()) << "INN2 did not start";
    // The base SetUp runs only once a server is known to exist.
    NewsWindowTest::SetUp();
    // Group ids are kept for the windows. test.pick and test.words are added only by the tests
    // that use them.
    readId_ = AddGroup("test.read", inn().Address());
    postedId_ = AddGroup("test.posted", inn().Address());
  }
  void TearDown() override {
    // Without a server the base SetUp never ran, so the base TearDown is not run either.
    if (!InnHolder::Server()) return;
    NewsWindowTest::TearDown();
  }
  // Dereferences without a check, so it is valid only after SetUp's ASSERT_TRUE passed.
  test::InnServer& inn() { return *InnHolder::Server(); }

  // Reads article `number` of the group in a reader window until the whole article is there.
  bool ReadInWindow(int32_t groupId, int64_t number, std::string* head, std::string* body) {
    // Up to 20 tries, each with a fresh reader window. A visible debug list is taken as an
    // incomplete article, which prompts another try. After 20 incomplete reads, or if reading
    // never ends, the result is false.
    for (int attempt = 0; attempt < 20; ++attempt) {
      // QPointer turns null if the window is deleted, instead of dangling.
      QPointer<TFormIReader> reader = new TFormIReader(Services(), prompter_);
      // The subject given to AddHeader is never compared; the article bytes come from the server.
      reader->Open(AddHeader(groupId, number, "any"));
      reader->show();
      if (!test::SpinUntil([&] { return !reader->Reading(); })) return false;
      // Lets queued events settle, such as the debug list being shown, before its visibility is
      // read.
      test::SpinEvents();
      const bool whole = !Child<QListWidget>(*reader, "ListBoxDebug")->isVisible();
      *head = reader->HeaderBytes();
      *body = reader->BodyBytes();
      // The close is processed by spinning events before the next try or the return.
      reader->close();
      test::SpinEvents();
      if (whole) return true;
    }
    return false;
  }

  // These stay -1 until SetUp stores the ids AddGroup returns.
  int32_t readId_ = -1;
  int32_t postedId_ = -1;
  // Dialogs the windows open go through this prompter and are answered by the scripts registered
  // with ExpectExec.
  test::ScriptedPrompter prompter_;
};

// The reader's bytes are compared both with a raw read of the server and with the posted lines.
// This shows that stuffing on the way in and unstuffing on the way out cancel for each line.
TEST_F(NewsWindowsInnTest, TheReaderShowsTheArticleExactly) {
  std::string head, body;
  ASSERT_TRUE(ReadInWindow(readId_, 1, &head, &body));
  std::string serverHead, serverBody;
  ASSERT_TRUE(RawArticle(inn().Port(), "test.read", 1, &serverHead, &serverBody));
  EXPECT_EQ(head, serverHead);
  EXPECT_EQ(body, serverBody);
  EXPECT_EQ(body, Joined(ReadBody()));
  // The leading CR LF requires a whole header line, not a match inside another header.
  EXPECT_NE(head.find("\r\nSubject: Harbour pictures\r\n"), std::string::npos) << head;
}

TEST_F(NewsWindowsInnTest, ReadFromTheHeadersWindowGivesTheArticleExactly) {
  QPointer<TFormIReader> reader;
  HeadersWindowLinks links;
  // The headers window opens readers through this callback. Capturing the reader here lets the
  // test inspect it.
  links.openers.read = [&](const HeaderRecord* header) {
    reader = new TFormIReader(Services(), prompter_);
    reader->Open(header);
    reader->show();
  };
  test::RecordingDesktopOpener opener;
  // The header record must exist before ShowGroup and RebuildAvailable, so the model has the
  // single row asserted below.
  AddHeader(readId_, 1, "Harbour pictures");
  TFormHeaders headers(prompter_, opener, links);
  headers.ShowGroup(readId_);
  headers.RebuildAvailable();
  auto* view = Child<QTableView>(headers, "ListViewHeaders");
  ASSERT_EQ(headers.AvailableModel().rowCount(), 1);
  view->selectRow(0);
  Child<QPushButton>(headers, "ButtonRead")->click();
  // Checked right after the click, so this needs the opener to be called inside click().
  ASSERT_FALSE(reader.isNull());
  ASSERT_TRUE(test::SpinUntil([&] { return !reader->Reading(); }));
  test::SpinEvents();
  EXPECT_FALSE(Child<QListWidget>(*reader, "ListBoxDebug")->isVisible()) << "the whole article arrived";
  std::string serverHead, serverBody;
  ASSERT_TRUE(RawArticle(inn().Port(), "test.read", 1, &serverHead, &serverBody));
  EXPECT_EQ(reader->HeaderBytes(), serverHead);
  EXPECT_EQ(reader->BodyBytes(), serverBody);
  reader->close();
}

TEST_F(NewsWindowsInnTest, APostReadsBackWholeAndASearchFindsItOnce) {
  {
    TFormWriter writer(Services(), prompter_);
    writer.SelectNewsgroup(postedId_);
    writer.show();
    SetComboTextA(Child<QComboBox>(writer, "ComboBoxFrom"), "Poster <poster@example.test>");
    SetComboTextA(Child<QComboBox>(writer, "ComboBoxSubject"), "windowpost42 from the post window");
    // A lone dot, a leading-dot line and a 900-character line all have to survive posting.
    writer.SetBodyLines({".", "..x", std::string(900, 'p')});
    // The answer is registered before the click. A server response starting "240 " is the NNTP
    // code for an article that was posted.
    prompter_.ExpectExec("Post Successful!", [](QDialog& d) {
      EXPECT_EQ(Child<QLineEdit>(d, "EditServerResponse")->text().left(4), "240 ");
      Child<QPushButton>(d, "ButtonClose")->click();
    });
    Child<QPushButton>(writer, "ButtonPost")->click();
    ASSERT_TRUE(test::SpinUntil([&] { return !prompter_.Asked().empty(); }));
    EXPECT_FALSE(writer.isVisible());
  }

  std::string head, body;
  // Nothing else posts to test.posted, so this post is article 1.
  ASSERT_TRUE(ReadInWindow(postedId_, 1, &head, &body));
  std::vector<std::string> lines = {".", "..x", std::string(900, 'p')};
  // The writer appends PostSignature after the body, so the expected text is built the same way.
  for (const auto& line : TFormWriter::PostSignature()) lines.push_back(line);
  EXPECT_EQ(body, Joined(lines));
  EXPECT_NE(head.find("From: Poster <poster@example.test>\r\n"), std::string::npos) << head;

  QPointer<TFormXPat> search = new TFormXPat(Services());
  search->show();
  // The upper-case search string against a lower-case subject means the match must ignore case.
  // Exactly one row is expected: group, number and subject.
  Child<QLineEdit>(*search, "EditSearchString")->setText("WINDOWPOST42");
  Child<QPushButton>(*search, "ButtonSearch")->click();
  // The search counts as finished once the Search button is visible again.
  ASSERT_TRUE(test::SpinUntil([&] { return Child<QPushButton>(*search, "ButtonSearch")->isVisible(); }));
  TXPatResultsModel* rows = search->Results();
  ASSERT_EQ(rows->rowCount(), 1);
  EXPECT_EQ(rows->index(0, 0).data().toString(), "test.posted");
  EXPECT_EQ(rows->index(0, 1).data().toString(), "1");
  EXPECT_EQ(rows->index(0, 2).data().toString(), "windowpost42 from the post window");
  search->close();
}

// A post with a subject and a name in German goes out as encoded-words, as other posters' do;
// the reader shows its header lines decoded (keeping the bytes), Reply quotes the decoded
// subject, the reply goes out encoded again, and the search lists both decoded.
TEST_F(NewsWindowsInnTest, ANonAsciiPostAndItsReplyReadDecodedAndGoOutEncoded) {
  const int32_t wordsId = AddGroup("test.words", inn().Address());
  // The literal is split after "\x9f" because the following "e" is a hex digit and would otherwise
  // extend the escape to "\x9fe".
  const std::string subject = "Gr\xc3\xbc\xc3\x9f" "e aus K\xc3\xb6ln";
  // An RFC 2047 Q encoded-word, with the spaces written as underscores.
  const std::string encoded = "=?UTF-8?Q?Gr=C3=BC=C3=9Fe_aus_K=C3=B6ln?=";
  auto post = [&](const std::string& text) {
    TFormWriter writer(Services(), prompter_);
    writer.SelectNewsgroup(wordsId);
    writer.show();
    SetComboTextA(Child<QComboBox>(writer, "ComboBoxFrom"), "J\xc3\xb6rg M\xc3\xbcller <jm@example.test>");
    SetComboTextA(Child<QComboBox>(writer, "ComboBoxSubject"), text);
    writer.SetBodyLines({"Hallo"});
    // The prompter keeps earlier dialogs, so each post waits for its count to grow past this value
    // rather than for any dialog at all.
    const size_t asked = prompter_.Asked().size();
    prompter_.ExpectExec("Post Successful!", [](QDialog& d) { Child<QPushButton>(d, "ButtonClose")->click(); });
    Child<QPushButton>(writer, "ButtonPost")->click();
    ASSERT_TRUE(test::SpinUntil([&] { return prompter_.Asked().size() > asked; }));
  };
  post(subject);
  std::string head, body;
  // Reads the stored article directly, so the check does not depend on the reader's decoding.
  ASSERT_TRUE(RawArticle(inn().Port(), "test.words", 1, &head, &body));
  EXPECT_NE(head.find("\r\nSubject: " + encoded + "\r\n"), std::string::npos) << head;
  EXPECT_NE(head.find("From: =?UTF-8?Q?J=C3=B6rg_M=C3=BCller?= <jm@example.test>\r\n"), std::string::npos) << head;

  QPointer<TFormIReader> reader = new TFormIReader(Services(), prompter_);
  // The header record holds the encoded subject, as it would arrive from a header pass.
  reader->Open(AddHeader(wordsId, 1, encoded));
  reader->show();
  ASSERT_TRUE(test::SpinUntil([&] { return !reader->Reading(); }));
  test::SpinEvents();
  // The shown text has "\n" line ends, while HeaderBytes keeps CR LF and the encoded-words.
  const QString shown = Child<QPlainTextEdit>(*reader, "RichEditHeaders")->toPlainText();
  EXPECT_TRUE(shown.contains(QString::fromUtf8("\nSubject: " + subject + "\n"))) << shown.toStdString();
  EXPECT_TRUE(shown.contains(QString::fromUtf8("\nFrom: J\xc3\xb6rg M\xc3\xbcller <jm@example.test>\n")))
      << shown.toStdString();
  EXPECT_EQ(reader->HeaderBytes(), head) << "Save As keeps the article's bytes";

  std::string replySubject;
  // Reply opens the "Post Message" dialog. The script reads its subject and then cancels, so
  // nothing is posted here.
  prompter_.ExpectExec("Post Message", [&](QDialog& d) {
    auto* box = Child<QComboBox>(d, "ComboBoxSubject");
    EXPECT_EQ(box->currentText(), QString::fromUtf8("Re: " + subject));
    // GetComboTextA must give back the same UTF-8 bytes, as the comparison after the click
    // requires.
    replySubject = GetComboTextA(box);
    Child<QPushButton>(d, "ButtonCancel")->click();
  });
  Child<QPushButton>(*reader, "ButtonReply")->click();
  EXPECT_EQ(replySubject, "Re: " + subject);
  reader->close();
  test::SpinEvents();

  // The reply goes through the same lambda and becomes article 2.
  post(replySubject);
  head.clear();
  body.clear();
  ASSERT_TRUE(RawArticle(inn().Port(), "test.words", 2, &head, &body));
  EXPECT_NE(head.find("\r\nSubject: Re: " + encoded + "\r\n"), std::string::npos) << head;

  QPointer<TFormXPat> search = new TFormXPat(Services());
  search->show();
  // "aus" occurs in both subjects. Rows from other groups are filtered out, and the order expected
  // is article 1, then article 2.
  Child<QLineEdit>(*search, "EditSearchString")->setText("aus");
  Child<QPushButton>(*search, "ButtonSearch")->click();
  ASSERT_TRUE(test::SpinUntil([&] { return Child<QPushButton>(*search, "ButtonSearch")->isVisible(); }));
  QStringList found;
  TXPatResultsModel* rows = search->Results();
  for (int r = 0; r < rows->rowCount(); ++r) {
    if (rows->index(r, 0).data().toString() == "test.words") found << rows->index(r, 2).data().toString();
  }
  EXPECT_EQ(found, (QStringList{QString::fromUtf8(subject), QString::fromUtf8("Re: " + subject)}));
  search->close();
}

// Pick and choose against the server, the workers and the headers window together: the posts
// picked arrive once; after a restart (the places saved, the group table loaded again, dup.lst
// kept) they show as "Downloaded", the others "Unpicked", and picking one again fetches nothing.
TEST_F(NewsWindowsInnTest, PickedPostsArriveOnceAndShowAsReceivedAfterARestart) {
  FilterInit();
  DupeInit();
  test::ResetFilterEngine();
  CreateDecoderFreeList();
  DupeSetOptions(DupeOptions{.enabled = true});
  // The snapshot is copied, changed and published as a whole.
  ConfigRecord config = *ConfigSnapshot();
  config.pickMode = true;
  config.disableViewers = true;
  config.downloadFolder = StartFolder() + "/";
  ConfigPublish(config);
  test::ClearPickedList();
  // The destructor runs on every exit, including a failed ASSERT, so later tests start with no
  // picks and an empty dupe database.
  struct Cleanup {
    ~Cleanup() {
      test::ClearPickedList();
      test::EmptyDupeDatabase();
    }
  } cleanup;

  ASSERT_GE(AddGroup("test.pick", inn().Address()), 0);
  auto session = std::make_unique<TDownloadSession>(Services().workers);
  // Looked up by name on each call rather than kept from AddGroup, so it reads the table as it
  // stands after the reload below.
  auto pickId = [] {
    // The group record is only read while the hold exists.
    GroupHold hold;
    GroupRecord* record = GroupFindByName("test.pick");
    return record != nullptr ? record->id : -1;
  };
  auto headers = [&] {
    GroupHold hold;
    GroupRecord* record = GroupFindById(pickId());
    return record != nullptr ? GroupHeaderCount(record) : 0;
  };
  auto received = [&] {
    int n = 0;
    // Each received log adds one; the bool converts to 0 or 1.
    for (const auto& log : status_.MessageLogs()) n += log.code == kLogReceived;
    return n;
  };
  session->Start();
  // The header pass must bring in all three posts before anything can be picked.
  ASSERT_TRUE(test::SpinUntil([&] { return headers() == 3; }));

  test::RecordingDesktopOpener opener;
  HeadersWindowLinks links;
  auto window = std::make_unique<TFormHeaders>(prompter_, opener, links);
  // The timer is stopped so the window only rebuilds when open or statusOf asks it to.
  window->TimerUpdate()->stop();
  window->show();
  auto open = [&] {
    window->ShowGroup(pickId());
    window->RebuildAvailable();
    window->RebuildPicked();
  };
  // A linear search by article number; -1 means the article is not in the available list.
  auto rowOf = [&](int64_t number) {
    const THeaderListModel& m = window->AvailableModel();
    for (int64_t r = 0; r < m.Rows(); ++r) {
      if (m.Row(r).number == number) return static_cast<int>(r);
    }
    return -1;
  };
  // The previous selection is cleared, so only the given articles are picked.
  auto pick = [&](const std::vector<int64_t>& numbers) {
    auto* view = Child<QTableView>(*window, "ListViewHeaders");
    view->clearSelection();
    for (int64_t n : numbers) {
      view->selectionModel()->select(window->AvailableModel().index(rowOf(n), 0),
                                     QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    Child<QPushButton>(*window, "ButtonSelect")->click();
  };
  auto statusOf = [&](int64_t number) {
    // Rebuilds first, so the status read reflects the latest state.
    window->RebuildAvailable();
    const int row = rowOf(number);
    return row < 0 ? std::string("(not shown)") : window->AvailableModel().Cell(row, THeaderListModel::kStatus);
  };

  open();
  pick({1, 3});
  // Two received logs: articles 1 and 3.
  ASSERT_TRUE(test::SpinUntil([&] { return received() == 2; }));
  // Article 2 was not picked: the place stays before it, with 3 finished above it.
  EXPECT_TRUE(test::SpinUntil([&] { return GroupStoredPlaces()[pickId()] == GroupPlace{1, "3"}; }))
      << GroupStoredPlaces()[pickId()].pointer << " " << GroupStoredPlaces()[pickId()].done;
  // The session is stopped and destroyed, the window is detached from the group and the picked
  // list is emptied. After that, only what the run stored can carry over the restart.
  session->Stop();
  session.reset();
  window->ShowGroup(-1);
  test::ClearPickedList();

  // The restart: what the run left stored, a group table read again, a fresh header pass.
  ASSERT_TRUE(GroupSave("harlowen"));
  // ClearGroups empties the table in memory, and GroupLoad reads back what GroupSave wrote.
  ClearGroups();
  GroupLoad("harlowen");
  session = std::make_unique<TDownloadSession>(Services().workers);
  session->Start();
  ASSERT_TRUE(test::SpinUntil([&] { return headers() == 3; }));
  open();
  // Articles 1 and 3 were fetched before the restart; article 2 never was.
  EXPECT_EQ(statusOf(1), "Downloaded");
  EXPECT_EQ(statusOf(2), "Unpicked");
  EXPECT_EQ(statusOf(3), "Downloaded");
  // Every worker looks for work again after the pick, and finds none.
  auto polls = [&] {
    std::vector<int64_t> n;
    // Workers are numbered from 1 to kMessageWorkers inclusive, so worker w is stored at index w -
    // 1.
    for (int w = 1; w <= TDownloadSession::kMessageWorkers; ++w) n.push_back(session->messageWorker(w).emptyPolls.load());
    return n;
  };
  const std::vector<int64_t> before = polls();
  pick({3});
  // At least two more empty polls per worker shows each one looked again after the pick. The
  // unchanged received count then shows that nothing was fetched.
  ASSERT_TRUE(test::SpinUntil([&] {
    const std::vector<int64_t> now = polls();
    for (size_t w = 0; w < now.size(); ++w) {
      if (now[w] < before[w] + 2) return false;
    }
    return true;
  }));
  EXPECT_EQ(received(), 2);
  // Article 3 is the only pick, so it is row 0 of the picked model.
  EXPECT_EQ(window->PickedModel().Cell(0, THeaderListModel::kStatus), "Downloaded");
  // The window is destroyed before the session stops.
  window.reset();
  session->Stop();
}

}  // namespace
}  // namespace harlowen
