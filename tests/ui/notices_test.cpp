/*
 * Tests the notice windows and the list that closes open forms. One group checks each notice's
 * caption and the pause notice's close timer, then that the pause notice hides itself when that
 * timer fires. Another checks that the refused-connection notice shows the server's reply centred
 * over its owner, hides the status window, and hides again on OK. The Reader windows log the order
 * in which they close, so the tests can check how TFormList::CloseAll walks its windows. They
 * cover windows added while another is closing, windows already deleted or closed, and a second
 * call that finds nothing left to close.
 */
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <chrono>
#include <string>
#include <vector>

#include "qtsupport/qt_test_support.h"
#include "ui/form_list.h"
#include "ui/notices.h"

namespace harlowen {
namespace {

using namespace std::chrono_literals;
using test::SpinUntil;

class NoticesTest : public test::WindowTest {};

TEST_F(NoticesTest, NoticesCarryTheirCaptions) {
  TFormPause pause;
  TFormGracefulStop grace;
  TFormConnRefused refused;
  EXPECT_EQ(pause.windowTitle(), "Pausing...");
  EXPECT_EQ(grace.windowTitle(), "Graceful Stop");
  EXPECT_EQ(refused.windowTitle(), "Connection Refused");
  // The pause notice starts with a 7000 ms close timer that construction does not start, while the
  // graceful-stop notice owns no timer at all.
  EXPECT_EQ(pause.TimerClose()->interval(), 7000);
  EXPECT_FALSE(pause.TimerClose()->isActive());
  EXPECT_EQ(grace.findChild<QTimer*>(), nullptr);
}

TEST_F(NoticesTest, PauseNoticeHidesWhenItsTimerFires) {
  TFormPause pause;
  pause.show();
  // The interval is shortened to 20 ms so the wait is brief; SpinUntil keeps handling events until
  // the notice is hidden or it gives up.
  pause.TimerClose()->setInterval(20);
  pause.TimerClose()->start();
  ASSERT_TRUE(SpinUntil([&] { return !pause.isVisible(); }));
  // Once the timer has hidden the notice, it must not still be running.
  EXPECT_FALSE(pause.TimerClose()->isActive());
}

TEST_F(NoticesTest, RefusedNoticeShowsTheReplyOverTheMainWindowAndHidesTheStatusWindow) {
  QWidget mainWindow;
  mainWindow.setGeometry(200, 150, 600, 400);
  mainWindow.show();
  QWidget status;
  status.show();
  TFormConnRefused refused(&mainWindow);
  refused.SetStatusWindow(&status);
  // The reply goes in through the RefusedConnectionNotice interface, not the form type, so that
  // path is what is checked.
  RefusedConnectionNotice& notice = refused;
  // Bytes that are not UTF-8 still show (as Latin-1), and the line end is not shown.
  notice.ShowRefused("502 Zu viele Verbindungen f\xfcr dich\r\n");
  EXPECT_TRUE(refused.isVisible());
  EXPECT_FALSE(status.isVisible());
  EXPECT_EQ(refused.findChild<QLineEdit*>("EditErrorMessage")->text(),
            QString::fromUtf8("502 Zu viele Verbindungen f\xc3\xbcr dich"));
  // Only the horizontal centre is compared, within 2 pixels, because the frame added around the
  // 600-wide window can shift the vertical position.
  const QRect m = mainWindow.frameGeometry();
  const QRect r = refused.frameGeometry();
  EXPECT_NEAR(r.center().x(), m.center().x(), 2);

  refused.findChild<QPushButton*>("ButtonOk")->click();
  EXPECT_FALSE(refused.isVisible());
}

// A window that records when it closes, and may use the list while closing.
class Reader : public QWidget {
 public:
  // closed_ is a reference, so the vector must outlive every Reader that writes to it.
  Reader(std::string name, std::vector<std::string>& closed) : name_(std::move(name)), closed_(closed) {}
  std::function<void()> onClose;

 protected:
  void closeEvent(QCloseEvent* e) override {
    // The name is logged before onClose runs, so a window that onClose adds is logged after this
    // one.
    closed_.push_back(name_);
    if (onClose) onClose();
    QWidget::closeEvent(e);
  }

 private:
  std::string name_;
  std::vector<std::string>& closed_;
};

TEST_F(NoticesTest, CloseAllClosesEachLiveWindowOnceEarliestFirst) {
  std::vector<std::string> closed;
  TFormList list;
  // a, b and c live on the heap and delete themselves on close, while d is on the stack and stays
  // alive for the second pass.
  auto* a = new Reader("a", closed);
  auto* b = new Reader("b", closed);
  auto* c = new Reader("c", closed);
  Reader d("d", closed);
  for (QWidget* w : {static_cast<QWidget*>(a), static_cast<QWidget*>(b), static_cast<QWidget*>(c)}) {
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->show();
    list.Add(w);
  }
  // Closing a window may use the list: here it opens another one, which is closed too.
  b->onClose = [&] {
    d.show();
    list.Add(&d);
  };
  auto* gone = new Reader("gone", closed);
  gone->show();
  list.Add(gone);
  // gone is deleted after being added, and CloseAll must skip it: "gone" never appears in the log.
  delete gone;

  list.CloseAll();
  // d is added while b is closing, yet it is still closed in the same pass, after c.
  EXPECT_EQ(closed, (std::vector<std::string>{"a", "b", "c", "d"}));
  test::SpinEvents();  // The readers delete themselves.
  // a, b and c have been deleted, so they drop out of the list; only d, which does not delete
  // itself, remains.
  EXPECT_EQ(list.Forms(), (std::vector<QWidget*>{&d}));

  d.show();  // Marked once: a second pass closes nothing, not even a window shown again.
  list.CloseAll();
  EXPECT_EQ(closed.size(), 4u);
}

TEST_F(NoticesTest, CloseAllSkipsAWindowTheUserAlreadyClosed) {
  std::vector<std::string> closed;
  TFormList list;
  Reader a("a", closed), b("b", closed);
  a.show();
  b.show();
  list.Add(&a);
  list.Add(&b);
  // a is closed by hand but is still in the list; clearing the log next leaves only what CloseAll
  // itself closes.
  a.close();
  closed.clear();
  list.CloseAll();
  EXPECT_EQ(closed, (std::vector<std::string>{"b"}));
}

}  // namespace
}  // namespace harlowen
