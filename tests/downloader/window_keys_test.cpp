// The downloader's windows from the keyboard and on the screen: Return presses the focused button
// or the window's default, Escape its cancel or close button, in windows as in dialogs; the
// question's Yes and No answer Alt+Y and Alt+N; a window placed beyond the screen opens on it.
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <functional>
#include <memory>

#include "articles/dupe_database.h"
#include "downloader/config_form.h"
#include "downloader/confirm_ssl_form.h"
#include "downloader/debug_form.h"
#include "downloader/dup_view_form.h"
#include "downloader/filter_form.h"
#include "downloader/filter_search_form.h"
#include "downloader/groups_test_support.h"
#include "downloader/headers_window.h"
#include "downloader/news_windows_support.h"
#include "downloader/newsgroups_form.h"
#include "downloader/reader_form.h"
#include "downloader/status_form.h"
#include "downloader/writer_form.h"
#include "downloader/xpat_form.h"
#include "qtsupport/recording_desktop_opener.h"
#include "qtsupport/scripted_prompter.h"
#include "platform/settings_store.h"
#include "ui/screen_keeper.h"

namespace harlowen {
namespace {

// Each window a test opens is recorded here as a QPointer, so TearDown deletes only the windows
// still alive and skips any that deleted themselves.
class WindowKeysTest : public test::NewsWindowTest {
 protected:
  void TearDown() override {
    // A window that destroyed itself leaves a null QPointer, and deleting a null pointer does
    // nothing, so nothing is deleted twice.
    for (QPointer<QWidget>& w : windows_) delete w.data();
    // Runs the events queued by those deletions before the base fixture tears down the services
    // the windows were built with.
    test::SpinEvents();
    NewsWindowTest::TearDown();
  }
  // Takes the window (a reader deletes itself when closed: it is watched, not owned).
  template <typename T>
  T* Keep(T* window) {
    // The QPointer clears itself when the widget is destroyed elsewhere, which is what lets
    // TearDown skip windows that closed themselves.
    windows_.emplace_back(window);
    return window;
  }
  // Shows `window` active, gives `focus` (a child's name, or the window) the focus and presses `key`.
  static void Press(QWidget* window, const char* focus, int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    window->show();
    window->activateWindow();
    // Key clicks act through the active window's focus, so the key is sent only once the window is
    // really active; the title names the window that failed.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window)) << window->windowTitle().toStdString();
    // A null `focus` sends the key to the window itself; otherwise findChild searches every
    // descendant for that object name.
    QWidget* target = focus == nullptr ? window : window->findChild<QWidget*>(focus);
    ASSERT_NE(target, nullptr) << focus;
    target->setFocus();
    // Case tables store keys as int, so they are cast back to Qt::Key here.
    QTest::keyClick(target, static_cast<Qt::Key>(key), mods);
    // Lets the key's effects, such as a close, a hide or a deferred delete, happen before the
    // caller checks the window.
    test::SpinEvents();
  }
  // Opens the configuration form as the start wizard and jumps to its Server page, so pressing
  // Next there is expected to lead to the Download page.
  TFormConfig* Config() {
    auto* config = Keep(new TFormConfig(prompter_, opener_));
    config->PrepareToShow(ConfigPage::StartWizard);
    config->SelectPage(ConfigPage::Server);
    return config;
  }

  // Scripted fakes passed to the windows under test; link_ is what the newsgroups form is given.
  test::ScriptedPrompter prompter_;
  test::RecordingDesktopOpener opener_;
  test::FakeConfigLink link_;
  std::vector<QPointer<QWidget>> windows_;
};

TEST_F(WindowKeysTest, ReturnAndEscapeInTheWindowsThatAreNotDialogs) {
  struct Case {
    const char* what;
    std::function<QWidget*()> open;
    const char* focus;
    int key;
    std::function<bool(QWidget*)> done;  // the window as the key left it (null once deleted)
  };
  // Accepts both outcomes of closing, because some windows hide when closed and others are
  // destroyed.
  auto hidden = [](QWidget* w) { return w == nullptr || !w->isVisible(); };
  const Case cases[] = {
      {"wizard: Return presses the focused Next", [&] { return Config(); }, "ButtonNext", Qt::Key_Return,
       [](QWidget* w) { return w->isVisible() && static_cast<TFormConfig*>(w)->CurrentPage() == ConfigPage::Download; }},
      {"wizard: Return in a field presses Finished", [&] { return Config(); }, "EditServerName", Qt::Key_Return, hidden},
      {"wizard: Enter on the keypad likewise", [&] { return Config(); }, "EditUserName", Qt::Key_Enter, hidden},
      {"wizard: Escape closes", [&] { return Config(); }, "EditServerName", Qt::Key_Escape, hidden},
      {"newsgroups: Escape closes", [&] { return Keep(new TFormNewsgroups(prompter_, link_, nullptr)); },
       "ListViewGroups", Qt::Key_Escape, hidden},
      {"newsgroups: Return presses the focused Close", [&] { return Keep(new TFormNewsgroups(prompter_, link_, nullptr)); },
       "ButtonClose", Qt::Key_Return, hidden},
      {"headers: Escape closes", [&] { return Keep(new TFormHeaders(prompter_, opener_, HeadersWindowLinks{})); },
       "ListViewHeaders", Qt::Key_Escape, hidden},
      {"status: Escape closes", [&] { return Keep(new TFormStatus(nullptr, prompter_, opener_)); }, nullptr,
       Qt::Key_Escape, hidden},
      {"debug: Escape closes", [&] { return Keep(new TFormDebug()); }, "ListBoxDebug1", Qt::Key_Escape, hidden},
      {"duplicates: Escape closes", [&] { return Keep(new TFormDupView(nullptr, prompter_, DupeDatabase())); },
       "ListViewDupTable", Qt::Key_Escape, hidden},
      {"filter: Escape closes", [&] { return Keep(new TFormFilter(nullptr, prompter_)); }, nullptr, Qt::Key_Escape,
       hidden},
      {"search: Escape closes it, ending its search", [&] { return Keep(new TFormXPat(Services())); },
       "EditSearchString", Qt::Key_Escape, [](QWidget* w) { return w == nullptr; }},
      {"reader: Escape closes", [&] { return Keep(new TFormIReader(Services(), prompter_)); }, "RichEditMessage",
       Qt::Key_Escape, hidden},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Held as a QPointer so that `done` gets null if the key destroyed the window; the search case
    // requires exactly that.
    QPointer<QWidget> window = c.open();
    Press(window, c.focus, c.key);
    EXPECT_TRUE(c.done(window.data()));
    // A window the key left open is hidden so it does not stay on screen while the next case's
    // window is activated; TearDown still deletes it.
    if (window) window->hide();
  }
}

TEST_F(WindowKeysTest, DialogsAnswerTheirDefaultCancelAndMnemonicKeys) {
  struct Case {
    const char* what;
    std::function<QDialog*()> open;
    int key;
    Qt::KeyboardModifiers mods;
    // Expected value of result(): the encrypted usenet dialog ends with 1 for Yes, 2 for No and 0
    // for Escape, while the others use Accepted and Rejected.
    int result;
  };
  const Case cases[] = {
      {"encrypted usenet: Alt+Y is Yes", [] { return new TFormConfirmSSL; }, Qt::Key_Y, Qt::AltModifier, 1},
      {"encrypted usenet: Alt+N is No", [] { return new TFormConfirmSSL; }, Qt::Key_N, Qt::AltModifier, 2},
      {"encrypted usenet: Return is its default No", [] { return new TFormConfirmSSL; }, Qt::Key_Return, {}, 2},
      {"encrypted usenet: Escape is not Yes", [] { return new TFormConfirmSSL; }, Qt::Key_Escape, {}, 0},
      {"search string: Return is Ok", [] { return new TFormFilterSearch(nullptr); }, Qt::Key_Return, {}, QDialog::Accepted},
      {"search string: Escape is Cancel", [] { return new TFormFilterSearch(nullptr); }, Qt::Key_Escape, {}, QDialog::Rejected},
      {"request wizard: Return is Ok", [] { return new TFormRequestWizard; }, Qt::Key_Return, {}, QDialog::Accepted},
      {"request wizard: Escape is Cancel", [] { return new TFormRequestWizard; }, Qt::Key_Escape, {}, QDialog::Rejected},
      {"post taken: Return closes the post window", [] { return new TFormPostSuccess; }, Qt::Key_Return, {}, QDialog::Accepted},
      {"post taken: Escape leaves it open", [] { return new TFormPostSuccess; }, Qt::Key_Escape, {}, QDialog::Rejected},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Kept so TearDown deletes the dialog, since it is still read after it has closed.
    QDialog* dialog = Keep(c.open());
    // -1 matches none of the expected results, so a key that never set a result cannot pass by
    // accident.
    dialog->setResult(-1);
    // With no focus given, the dialog itself gets the key, so its default button, Escape handling
    // and Alt mnemonics decide the outcome.
    Press(dialog, nullptr, c.key, c.mods);
    // A mnemonic presses its button as a click would show it: a moment later.
    EXPECT_TRUE(test::SpinUntil([&] { return !dialog->isVisible(); }, std::chrono::seconds(10)));
    // Checked only after the dialog has hidden, since the result is set as it closes.
    EXPECT_EQ(dialog->result(), c.result);
  }
}

// Whatever put a window beyond the screen (a stored place, or its opener), it opens on the screen.
TEST_F(WindowKeysTest, WindowsPlacedBeyondTheScreenOpenOnIt) {
  // KeepWindowsOnScreen is given a local owner, which is destroyed when this test returns.
  QObject keeperOwner;
  KeepWindowsOnScreen(&keeperOwner);
  // Every position below is taken relative to the available area, not fixed numbers, so the cases
  // hold on any screen size.
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  // Stores a place 100 pixels from the right and 50 from the bottom for both windows; with an area
  // from 0,0 to 1919,1039 that is left 1819 and top 989, so any window wider than 100 or taller
  // than 50 would run off the screen.
  for (const char* name : {"harlowen\\statuswindow", "harlowen\\headerwindow"}) {
    ProfileKey key;
    ProfileOpen(nullptr, name, key, true);
    ProfileWriteInt(key, "left", area.right() - 100);
    ProfileWriteInt(key, "top", area.bottom() - 50);
    ProfileClose(key);
  }
  struct Case {
    const char* what;
    std::function<QWidget*()> open;
  };
  const Case cases[] = {
      {"reader at 960,495 of a smaller screen",
       [&] {
         // 640 wide at 300 from the right edge: on an area ending at x 1919 it starts at 1619 and
         // would end at 2258, well past the edge.
         auto* reader = Keep(new TFormIReader(Services(), prompter_));
         reader->resize(640, 520);
         reader->move(area.right() - 300, area.bottom() - 80);
         return reader;
       }},
      {"status window stored near the bottom right", [&] { return Keep(new TFormStatus(nullptr, prompter_, opener_)); }},
      {"headers window stored near the bottom right",
       [&] { return Keep(new TFormHeaders(prompter_, opener_, HeadersWindowLinks{})); }},
      {"reader above and left of the screen",
       [&] {
         auto* reader = Keep(new TFormIReader(Services(), prompter_));
         // Places the reader 200 pixels left of and 300 pixels above the area's top left corner.
         reader->move(area.left() - 200, area.top() - 300);
         return reader;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QWidget* window = c.open();
    window->show();
    // Lets the placement happen before the window's position is read.
    test::SpinEvents();
    // frameGeometry includes the title bar and borders, and contains() asks for the whole
    // rectangle, so the decorations must fit inside the area too.
    EXPECT_TRUE(area.contains(window->frameGeometry())) << window->frameGeometry().x() << "," << window->frameGeometry().y()
                                                        << " " << window->width() << "x" << window->height();
    window->hide();
  }
}

}  // namespace
}  // namespace harlowen
