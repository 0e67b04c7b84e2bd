// The newsgroup windows against the private INN2 server: the group list comes from the server,
// and edits made through the window survive it.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <algorithm>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "articles/config.h"
#include "downloader/add_group_form.h"
#include "downloader/grabber_form.h"
#include "downloader/groups_test_support.h"
#include "downloader/newsgroups_form.h"
#include "news/inn_suite.h"
#include "platform/settings_store.h"
#include "qtsupport/scripted_prompter.h"
#include "support/fake_nntp_server.h"
#include "support/refused_port.h"
#include "ui/markup_label.h"

namespace harlowen {
namespace {

using Names = std::vector<std::string>;

// The groups the suite's server is started with; kOwnGroups are what the server adds of its own,
// so a full listing holds both sets.
const Names kServerGroups = {"alt.pictures.one", "alt.pictures.two", "alt.binaries.pictures.misc"};
// INN2 carries these of its own.
const Names kOwnGroups = {"control", "control.cancel", "junk"};

// Builds what a refresh is expected to list: the server's groups plus its own, sorted so the
// result compares equal to the sorted model names and newsrc lines whatever order the server
// answered in; "alt.binaries.pictures.misc" comes first and "junk" last.
Names ServerList() {
  Names all = kServerGroups;
  all.insert(all.end(), kOwnGroups.begin(), kOwnGroups.end());
  std::sort(all.begin(), all.end());
  return all;
}

// The window world: the group-list dialog with its worker, whose log reaches it as the debug
// window would forward it.
class InnGroupsTest : public test::GroupsTest {
 protected:
  // The base fixture runs first so the group table and newsrc folder exist before the grabber is
  // built from bridge, services and the fake config; log.groupList is pointed at the grabber so
  // the group-list worker's lines land in its status list.
  void SetUp() override {
    test::GroupsTest::SetUp();
    services.bridge = &bridge;
    services.debugLog = &log;
    grabber = std::make_unique<TFormGrabber>(bridge, services, config);
    log.groupList = grabber.get();
  }
  // The grabber is shut down and destroyed before the base fixture clears the group table it works
  // on.
  void TearDown() override {
    grabber->Shutdown();
    grabber.reset();
    test::GroupsTest::TearDown();
  }
  // Binary mode gives back the file's bytes as written; when the file is missing the stream
  // inserts nothing and the result is empty.
  std::string ReadNewsrc() {
    std::ifstream in(StartFolder() + "/newsrc.lst", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::string Status() { return grabber->findChild<QLabel*>("LabelGroupsDownloaded")->text().toStdString(); }
  // The newest line of the grabber's status list, where the forwarded worker log ends up; empty
  // when the list has no lines yet.
  std::string LastLogLine() {
    QListWidget* list = grabber->findChild<QListWidget*>("ListBoxStatus");
    return list->count() > 0 ? list->item(list->count() - 1)->text().toStdString() : "";
  }
  // Runs the add-group dialog's timer until the download count moved and the view followed.
  void RefreshAndWait(TFormAddGroup& dialog) {
    // Read before the click, so the wait below only ends on a change made by this refresh.
    const int32_t before = NewsRcDownloadCount();
    QTest::mouseClick(dialog.findChild<QPushButton*>("ButtonRefresh"), Qt::LeftButton);
    // During a refresh the grabber is shown as a child of the dialog that started it.
    EXPECT_TRUE(grabber->isVisible());
    EXPECT_EQ(&dialog, grabber->parentWidget());
    // The download count moving marks the end of the transfer, successful or not.
    ASSERT_TRUE(test::SpinUntil([&] { return NewsRcDownloadCount() != before; }, std::chrono::seconds(60)));
    // The transfer's last texts were queued before the count moved.
    bridge.WaitDraining([&] { return bridge.Pending() == 0; }, std::chrono::seconds(10));
    // Emitting the timer's timeout runs its slot now instead of after its interval, so the dialog
    // reloads the list the transfer just wrote.
    QMetaObject::invokeMethod(dialog.Timer1(), "timeout");
  }

  // Carries the worker's texts to the window thread; Pending and WaitDraining let a test wait
  // until every queued text has been shown.
  QtUiBridge bridge;
  test::ForwardingDebugLog log;
  // Filled in SetUp with the bridge and the forwarding log before the grabber is constructed with
  // it.
  WorkerServices services;
  // The server, user and password the grabber connects with; tests change server before starting a
  // download.
  test::FakeConfigLink config;
  std::unique_ptr<TFormGrabber> grabber;
};

// A server that takes the connection and never says a word: closing the dialog or its Stop ends
// the wait at once, and the next Refresh asks again.
TEST_F(InnGroupsTest, ClosingOrStopEndsARefreshThatGetsNoAnswer) {
  // Accepts each connection and never sends a greeting, holding it until the client closes.
  test::FakeNntpServer silent([](test::FakeConnection& c) { c.WaitForClose(); });
  ASSERT_TRUE(silent.Start());
  config.server = silent.Address();
  // Each way of ending the wait is tried in turn, each on a new download against the same silent
  // server.
  const std::function<void()> ends[] = {
      [&] { grabber->close(); },
      [&] { QTest::mouseClick(grabber->findChild<QPushButton*>("ButtonStop"), Qt::LeftButton); },
      [&] { QTest::keyClick(grabber.get(), Qt::Key_Escape); },
  };
  // Each download opens one more connection, so round n waits until n connections have been
  // accepted in all.
  int round = 0;
  for (const auto& end : ends) {
    SCOPED_TRACE(round);
    const int32_t before = NewsRcDownloadCount();
    grabber->StartDownload(nullptr);
    // Waiting for the accept makes the ending below hit a download already waiting for the
    // greeting rather than one still connecting.
    ASSERT_TRUE(silent.WaitForAccepted(++round));
    end();
    // Far below the two minutes the greeting would be waited for.
    ASSERT_TRUE(test::SpinUntil([&] { return NewsRcDownloadCount() != before; }, std::chrono::seconds(20)));
    // The texts queued by the ending worker are drained so the status label holds its final text
    // before it is read.
    bridge.WaitDraining([&] { return bridge.Pending() == 0; }, std::chrono::seconds(10));
    test::SpinEvents();
    EXPECT_EQ(Status(), "Stopped");
    // No connection is left open on the server: the client side closed it.
    EXPECT_EQ(silent.Open(), 0);
    EXPECT_FALSE(grabber->isVisible());
  }
}

// A connection that failed leaves the dialog open with the reason; Stop, closing and Escape
// each end it then too, and the next Refresh shows it again.
TEST_F(InnGroupsTest, StopClosingOrEscapeEndTheDialogAfterAFailedConnection) {
  // A port that refuses connections, so each download fails at once with a connect error instead
  // of waiting.
  const test::RefusedPort refused;
  // A zero port means no refusing port could be set up.
  ASSERT_NE(refused.Port(), 0);
  const std::string address = refused.Address();
  config.server = address;
  const std::function<void()> ends[] = {
      [&] { QTest::mouseClick(grabber->findChild<QPushButton*>("ButtonStop"), Qt::LeftButton); },
      [&] { grabber->close(); },
      [&] { QTest::keyClick(grabber.get(), Qt::Key_Escape); },
  };
  // Here the round number indexes the ending directly, since no server counts connections.
  for (size_t round = 0; round < std::size(ends); ++round) {
    SCOPED_TRACE(round);
    const int32_t before = NewsRcDownloadCount();
    grabber->StartDownload(nullptr);
    ASSERT_TRUE(test::SpinUntil([&] { return NewsRcDownloadCount() != before; }, std::chrono::seconds(20)));
    bridge.WaitDraining([&] { return bridge.Pending() == 0; }, std::chrono::seconds(10));
    test::SpinEvents();
    // rfind at position 0 tests that the status starts with this text, leaving the system's reason
    // after the address open; the full status is printed on failure.
    EXPECT_EQ(Status().rfind("Failed to initialize connection... Cannot connect to " + address, 0), 0u) << Status();
    ASSERT_TRUE(grabber->isVisible()) << "the reason stays to be read";
    // Only now, with the failure shown, is the dialog ended the round's way.
    ends[round]();
    test::SpinEvents();
    EXPECT_FALSE(grabber->isVisible());
  }
}

// Makes the protected members of the INN2 suite reachable, so GroupsInnTest, which derives from
// InnGroupsTest instead, can start and reach the shared server through these static calls.
class InnServerHolder : public test::InnSuite {
 public:
  using test::InnSuite::inn;
  using test::InnSuite::Server;
  using test::InnSuite::SkipReason;
  using test::InnSuite::StartServer;
  // Gives the override TestBody needs; the class is only used through its static members.
  void TestBody() override {}
};

class GroupsInnTest : public InnGroupsTest {
 protected:
  // One server for the whole suite, carrying kServerGroups; each test's SetUp checks that it came
  // up.
  static void SetUpTestSuite() { InnServerHolder::StartServer(kServerGroups); }
  // Resetting the held server releases it after the suite's last test.
  static void TearDownTestSuite() { InnServerHolder::Server().reset(); }
  void SetUp() override {
    // Skips before the base SetUp runs, so no grabber exists; TearDown relies on that.
    if (!InnServerHolder::SkipReason().empty()) GTEST_SKIP() << InnServerHolder::SkipReason();
    ASSERT_TRUE(InnServerHolder::Server()) << "INN2 did not start";
    InnGroupsTest::SetUp();
    // Every test of this suite talks to the local INN2 server without credentials.
    config.server = InnServerHolder::Server()->Address();
    config.user = "";
    config.password = "";
  }
  void TearDown() override {
    // After a skip the grabber was never built, and the base teardown, which shuts it down, is
    // passed over.
    if (grabber) InnGroupsTest::TearDown();
  }
};

TEST_F(GroupsInnTest, EditsThroughTheWindowSurviveIt) {
  test::ScriptedPrompter prompter;
  auto form = std::make_unique<TFormNewsgroups>(prompter, config, grabber.get());
  // With the update timer stopped, the list view changes only when the test acts.
  form->TimerUpdate()->stop();
  form->show();
  auto* view = form->findChild<TListViewNoDragImage*>("ListViewGroups");
  // Selects whole rows by index after clearing any earlier selection, as a user's clicks would.
  auto select = [&](std::vector<int> rows) {
    view->clearSelection();
    for (int r : rows) {
      view->selectionModel()->select(form->Manager().index(r, 0),
                                     QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
  };
  auto click = [&](const char* name) { QTest::mouseClick(form->findChild<QPushButton*>(name), Qt::LeftButton); };

  // Subscribe to every group the server lists, picked from the downloaded list.
  prompter.ExpectExec("Add Newsgroup", [&](QDialog& d) {
    // The prompter hands over the dialog it was asked to run; under this title it is the add-group
    // dialog.
    auto& dialog = static_cast<TFormAddGroup&>(d);
    dialog.show();
    RefreshAndWait(dialog);
    ASSERT_EQ(ServerList(), dialog.Model().Names());
    auto* list = dialog.findChild<QTreeView*>("ListViewGroups");
    list->setFocus();
    // Ctrl+A in the focused tree selects every listed group, so all six are added.
    QTest::keyClick(list, Qt::Key_A, Qt::ControlModifier);
    QTest::mouseClick(dialog.findChild<QPushButton*>("ButtonAdd"), Qt::LeftButton);
    dialog.findChild<QPushButton*>("ButtonOk")->click();
  });
  // The click runs the expected Add Newsgroup exchange above.
  click("ButtonAddGroup");
  EXPECT_EQ(ServerList(), test::GroupsTest::GroupNames());
  // Once the add-group dialog is gone, the grabber no longer has it as parent.
  EXPECT_EQ(nullptr, grabber->parentWidget());

  // Reorder with the buttons and a drop, disable one, delete one, set a pointer.
  select({5});
  // Row 5, the last group, moves up one place.
  click("ButtonPromote");
  select({0});
  // The drop carries the manager's own mime data for row 0 and is sent straight to the viewport at
  // row 3's centre, with no drag-enter first.
  std::unique_ptr<QMimeData> data(form->Manager().mimeData({form->Manager().index(0, 0)}));
  QPoint at = view->visualRect(form->Manager().index(3, 0)).center();
  QDropEvent drop(at, Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(view->viewport(), &drop);
  select({1});
  click("ButtonDisable");
  select({2});
  // The delete asks for confirmation; Yes lets it go ahead.
  prompter.ExpectMessage("Confirm", std::nullopt, MessageReply::Yes);
  click("ButtonDeleteGroup");
  select({0});
  // The pointer dialog gets "12"; as the Cur column shows pointer plus one, the stored pointer
  // becomes 11.
  prompter.ExpectExec("Edit Newsgroup Pointer", [](QDialog& d) {
    auto* edit = d.findChild<QLineEdit*>("EditPointer");
    edit->clear();
    QTest::keyClicks(edit, "12");
    d.findChild<QPushButton*>("ButtonOk")->click();
  });
  click("ButtonPointers");
  EXPECT_TRUE(prompter.AllAnswered());

  // Defaulted == lets two snapshots of the table compare as vectors.
  struct Row {
    std::string name;
    int32_t enable;
    int64_t pointer;
    std::string host;
    bool operator==(const Row&) const = default;
  };
  // Copies name, enable flag, pointer and host of every group under GroupHold, so the snapshot is
  // consistent.
  auto table = [] {
    std::vector<Row> rows;
    GroupHold hold;
    for (int i = 0; i < GroupCount(); ++i) {
      const GroupRecord* r = GroupAtIndex(i);
      rows.push_back({r->name, r->enable, r->pointer, r->host});
    }
    return rows;
  };
  const std::vector<Row> before = table();
  // Six subscribed groups, one deleted.
  ASSERT_EQ(5u, before.size());
  // The "12" typed into the pointer dialog is stored as 11.
  EXPECT_EQ(11, before[0].pointer);
  EXPECT_EQ(0, before[1].enable);

  // The window is destroyed and the in-memory table emptied; the settings are reloaded and the
  // groups read back from the key, so equality means each edit reached storage.
  form.reset();
  ClearGroups();
  SettingsStoreReload();
  GroupLoad(RegKeyName());
  EXPECT_EQ(before, table());
}

TEST_F(GroupsInnTest, RefreshListsTheServersGroupsAndKeepsThemWhenTheServerIsGone) {
  TFormAddGroup dialog(config, grabber.get());
  dialog.show();
  // Before any download the timer finds no newsrc list and shows the panel saying so.
  QMetaObject::invokeMethod(dialog.Timer1(), "timeout");
  EXPECT_TRUE(dialog.findChild<QWidget*>("PanelNoNewsRc")->isVisible());

  RefreshAndWait(dialog);
  EXPECT_EQ(ServerList(), dialog.Model().Names());
  EXPECT_FALSE(dialog.findChild<QWidget*>("PanelNoNewsRc")->isVisible());
  // After a successful refresh the grabber hides itself.
  EXPECT_FALSE(grabber->isVisible());
  EXPECT_EQ("Successful completion", LastLogLine());
  EXPECT_EQ("Successful completion", Status());
  Names written;
  // newsrc.lst holds one group per line; sorted, the lines must match the expected listing.
  std::istringstream lines(ReadNewsrc());
  for (std::string line; std::getline(lines, line);) written.push_back(line);
  std::sort(written.begin(), written.end());
  EXPECT_EQ(ServerList(), written);
  // The successful refresh updates the configuration settings once.
  EXPECT_EQ(1, config.updates);

  // The server gone: a port that refuses (one merely let go may be taken meanwhile).
  const test::RefusedPort gone;
  ASSERT_NE(0, gone.Port());
  config.server = gone.Address();
  // The second refresh fails on the refusing port.
  RefreshAndWait(dialog);
  // Why, and where.
  EXPECT_EQ("Failed to initialize connection... Cannot connect to " + config.server + ": Connection refused", Status());
  // On failure the grabber stays visible with the reason.
  EXPECT_TRUE(grabber->isVisible());
  // A failed refresh keeps the list the first refresh loaded.
  EXPECT_EQ(ServerList(), dialog.Model().Names());
}

}  // namespace
}  // namespace harlowen
