// The add-group view rebuilds from the newsgroup-name list while the group-list worker replaces
// that list again and again (run under ThreadSanitizer as well).
#include <QPixmap>
#include <QTimer>
#include <QTreeView>

#include <memory>
#include <string>

#include "downloader/add_group_form.h"
#include "downloader/grabber_form.h"
#include "downloader/groups_test_support.h"
#include "support/fake_nntp_server.h"

namespace harlowen {
namespace {

// The LIST reply carries this many group lines, so each transfer hands the worker a list of 100000
// names to replace the old one with.
constexpr int kNames = 100000;

class AddGroupThreads : public test::GroupsTest {};

TEST_F(AddGroupThreads, ViewRebuildsWhileTheListIsReplaced) {
  std::string list = "215 list follows\r\n";
  // Each line follows the NNTP LIST layout of name, high, low and posting flag; the lone ".\r\n"
  // after the loop ends the multi-line reply.
  for (int i = 0; i < kNames; ++i) list += "alt.group." + std::to_string(i) + " 10 1 y\r\n";
  list += ".\r\n";
  // The scripted server sends the greeting first, then answers "mode reader" and "LIST" with the
  // replies given.
  test::FakeNntpServer server(test::ScriptedNntp("200 ready\r\n", {{"mode reader", "200 ok\r\n"}, {"LIST", list}}));
  ASSERT_TRUE(server.Start());

  QtUiBridge bridge;
  test::ForwardingDebugLog log;
  WorkerServices services;
  services.bridge = &bridge;
  services.debugLog = &log;
  test::FakeConfigLink config;
  config.server = server.Address();
  config.user = "";
  TFormGrabber grabber(bridge, services, config);
  log.groupList = &grabber;
  {
    TFormAddGroup dialog(config, &grabber);
    // A 1 ms interval makes the dialog's timer fire on nearly every pass of the event loop while
    // the list is being swapped.
    dialog.Timer1()->setInterval(1);
    dialog.show();
    auto* view = dialog.findChild<QTreeView*>("ListViewGroups");
    constexpr int kTransfers = 3;
    const int32_t first = NewsRcDownloadCount();
    int32_t asked = first;
    // At most one request is outstanding: a new download starts only when none is pending and the
    // count has caught up with asked. With first = 0, the first pass asks and sets asked to 1;
    // nothing more is asked until the count reaches 1, and the loop ends at 3.
    while (NewsRcDownloadCount() < first + kTransfers) {
      if (!grabber.Worker().StartPending() && NewsRcDownloadCount() == asked) {
        grabber.StartDownload(&dialog);
        ++asked;
      }
      // The predicate is always false, so this only runs the event loop for 5 ms.
      test::SpinUntil([] { return false; }, std::chrono::milliseconds(5));
      EXPECT_FALSE(view->grab().isNull());
    }
    // After the last transfer, the model may still be rebuilding, so the test waits up to 30 s for
    // it to hold every name.
    test::SpinUntil([&] { return dialog.Model().Names().size() == static_cast<size_t>(kNames); },
                    std::chrono::seconds(30));
    EXPECT_EQ(static_cast<size_t>(kNames), dialog.Model().Names().size());
    EXPECT_FALSE(view->grab().isNull());
  }
  // The dialog's scope has closed by now, so the dialog is destroyed before the grabber shuts its
  // worker down.
  grabber.Shutdown();
}

}  // namespace
}  // namespace harlowen
