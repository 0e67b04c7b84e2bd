#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "articles/config.h"
#include "downloader/hide_on_taskbar.h"
#include "ui/app_icon.h"
#include "platform/settings_store.h"
#include "qtsupport/qt_test_support.h"
#include "qtsupport/scripted_prompter.h"
#include "support/stored_values.h"

namespace harlowen {
namespace {

// Stands in for the notification area: refuses the first `refusals` tries (always, when there
// is none) and keeps what it was shown with.
class FakeTray : public TrayIcon {
 public:
  bool Show(const QIcon& icon, const QString& tip) override {
    ++tries;
    if (!present || refusals > 0) {
      if (refusals > 0) --refusals;
      return false;
    }
    shown = !icon.isNull();
    this->tip = tip;
    if (shown && embeds) {
      // As Qt does for a tray that embeds icons (X11): a small top-level window of the program.
      embedded = std::make_unique<QWidget>(nullptr, Qt::Window | Qt::FramelessWindowHint);
      embedded->setObjectName("QSystemTrayIconSys");
      embedded->resize(22, 22);
      embedded->show();
    }
    return shown;
  }
  void Hide() override {
    shown = false;
    embedded.reset();
  }
  void SetOnClick(std::function<void()> onClick) override { click_ = std::move(onClick); }
  void SetOnLost(std::function<void()> onLost) override { lost_ = std::move(onLost); }
  void Click() {
    if (click_) click_();
  }
  // The notification area's program ends.
  void Lose() {
    if (lost_) lost_();
  }

  bool present = true;
  bool embeds = false;
  std::unique_ptr<QWidget> embedded;
  int refusals = 0;
  int tries = 0;
  bool shown = false;
  QString tip;

 private:
  std::function<void()> click_;
  std::function<void()> lost_;
};

// A top-level window that notes each time it is shown, in one shared log.
class LoggedWindow : public QWidget {
 public:
  LoggedWindow(std::string name, std::vector<std::string>& log) : name_(std::move(name)), log_(log) {
    setWindowTitle(QString::fromStdString(name_));
    resize(120, 80);
  }

 protected:
  void showEvent(QShowEvent* event) override {
    log_.push_back(name_);
    QWidget::showEvent(event);
  }

 private:
  std::string name_;
  std::vector<std::string>& log_;
};

QIcon SampleIcon() {
  QPixmap pixmap(16, 16);
  pixmap.fill(Qt::darkBlue);
  return QIcon(pixmap);
}

class HideOnTaskbarTest : public test::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    main_ = std::make_unique<LoggedWindow>("main", shown_);
    main_->show();
    MakeHider(SampleIcon());
  }
  void TearDown() override {
    hider_.reset();
    main_.reset();
    WindowTest::TearDown();
  }

  void MakeHider(QIcon icon) {
    auto tray = std::make_unique<FakeTray>();
    tray_ = tray.get();
    hider_ = std::make_unique<THideOnTaskbar>(std::move(tray), prompter_, main_.get(), std::move(icon));
    hider_->SetRetryDelays({std::chrono::milliseconds(0), std::chrono::milliseconds(0)});
  }
  static void Store(std::string_view name, std::string_view value) {
    ASSERT_TRUE(test::StoreValue(RegKeyName(), name, value));
  }
  static std::string Stored(std::string_view name) { return test::StoredValue(RegKeyName(), name); }
  static void Protect(std::string_view password) {
    Store("hidetask_usepassword", "1");
    Store("hidetask_password", password);
  }
  // Answers the password prompt with `typed`, or cancels it.
  void ExpectPrompt(std::optional<std::string> typed) {
    prompter_.ExpectExec("Restore Program", [typed](QDialog& d) {
      auto* edit = d.findChild<QLineEdit*>("EditPassword");
      ASSERT_NE(edit, nullptr);
      EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
      if (!typed) {
        d.findChild<QPushButton*>("ButtonCancel")->click();
        return;
      }
      edit->setText(QString::fromStdString(*typed));
      d.findChild<QPushButton*>("ButtonOk")->click();
    });
  }

  std::vector<std::string> shown_;
  std::unique_ptr<LoggedWindow> main_;
  test::ScriptedPrompter prompter_;
  FakeTray* tray_ = nullptr;
  std::unique_ptr<THideOnTaskbar> hider_;
};

// The tray asks for the size its panel has (22 pixels is common, 16 to 48 occur): the icon it
// is given is drawn at each, filling the box, whether painted into it or taken as a picture.
TEST_F(HideOnTaskbarTest, TheTrayIconIsDrawnAtEverySizeTheTrayAsks) {
  QtTrayIcon tray;
  tray.Show(ApplicationIcon(), "Harlowen");  // offscreen there is no tray; the icon is set all the same
  const QIcon icon = tray.Icon();
  ASSERT_FALSE(icon.isNull());
  auto opaque = [](const QImage& image) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) n += qAlpha(image.pixel(x, y)) > 200 ? 1 : 0;
    return n;
  };
  for (int side : {16, 20, 22, 24, 32, 40, 48, 64}) {
    SCOPED_TRACE(side);
    const QImage asked = icon.pixmap(QSize(side, side)).toImage();
    ASSERT_EQ(asked.size(), QSize(side, side));
    EXPECT_GT(opaque(asked), side * side * 2 / 3);
    QImage painted(side, side, QImage::Format_ARGB32_Premultiplied);
    painted.fill(Qt::transparent);
    QPainter p(&painted);
    icon.paint(&p, painted.rect());
    p.end();
    EXPECT_EQ(painted.convertToFormat(QImage::Format_ARGB32), asked.convertToFormat(QImage::Format_ARGB32));
  }
  // A box that is not square holds the square, centred.
  const QImage wide = icon.pixmap(QSize(32, 22)).toImage();
  ASSERT_EQ(wide.size(), QSize(32, 22));
  EXPECT_EQ(qAlpha(wide.pixel(0, 11)), 0);
  EXPECT_GT(qAlpha(wide.pixel(16, 11)), 200);
}

TEST_F(HideOnTaskbarTest, RestoreShowsTheHiddenWindowsInOrderSkippingDeletedAndNeverShownOnes) {
  auto a = std::make_unique<LoggedWindow>("a", shown_);
  auto b = std::make_unique<LoggedWindow>("b", shown_);
  auto never = std::make_unique<LoggedWindow>("never", shown_);
  auto d = std::make_unique<LoggedWindow>("d", shown_);
  auto closed = std::make_unique<LoggedWindow>("closed", shown_);
  for (QWidget* w : {a.get(), b.get(), d.get(), closed.get()}) w->show();
  closed->hide();

  hider_->Hide();
  EXPECT_TRUE(hider_->IsHidden());
  EXPECT_TRUE(tray_->shown);
  EXPECT_EQ(tray_->tip, "Harlowen");
  for (QWidget* w : {main_.get(), a.get(), b.get(), d.get()}) EXPECT_FALSE(w->isVisible());

  // Hiding again while hidden must not forget what the first time hid.
  Store("hidetask_usebosskey", "1");
  hider_->BossKey();
  hider_->Hide();
  EXPECT_EQ(tray_->tries, 1);

  b.reset();
  shown_.clear();
  tray_->Click();
  EXPECT_FALSE(hider_->IsHidden());
  EXPECT_FALSE(tray_->shown);
  EXPECT_EQ(shown_, (std::vector<std::string>{"main", "a", "d"}));
  EXPECT_FALSE(never->isVisible());
  EXPECT_FALSE(closed->isVisible());
}

// A tray that embeds the icon shows it in a window of the program's own: hiding every window
// must leave that one, or the tray holds an empty square.
TEST_F(HideOnTaskbarTest, TheTraysOwnWindowStaysShownWhileTheOthersHide) {
  tray_->embeds = true;
  hider_->Hide();
  ASSERT_TRUE(hider_->IsHidden());
  EXPECT_FALSE(main_->isVisible());
  ASSERT_NE(tray_->embedded, nullptr);
  EXPECT_TRUE(tray_->embedded->isVisible());
  shown_.clear();
  tray_->Click();
  EXPECT_EQ(shown_, (std::vector<std::string>{"main"}));
  EXPECT_EQ(tray_->embedded, nullptr);
}

// A window manager withdrawing a hidden window leaves its client area at its frame's corner when
// that corner was its place: it goes back by that corner, else by its client area's.
TEST(RestorePlacementTest, AWindowWithdrawnToItsFramesCornerGoesBackByItsFrame) {
  const QPoint client(291, 326), frame(290, 306);
  const struct {
    const char* what;
    QPoint now;
    RestorePlacement expected;
  } cases[] = {
      {"left where it was", client, {client, false}},
      {"withdrawn to its frame's corner", frame, {frame, true}},
      {"somewhere else", {10, 10}, {client, false}},
  };
  for (const auto& c : cases) EXPECT_EQ(PlaceToRestore(client, frame, c.now), c.expected) << c.what;
  EXPECT_EQ(PlaceToRestore(client, client, client), (RestorePlacement{client, false})) << "a window without a frame";
}

// Notes whether the window was exposed by the last expose event it had.
class ExposeWatch : public QObject {
 public:
  explicit ExposeWatch(QWindow& window) : window_(window) {
    exposed = window.isExposed();
    window.installEventFilter(this);
  }
  ~ExposeWatch() override { window_.removeEventFilter(this); }
  bool exposed = false;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == &window_ && event->type() == QEvent::Expose) exposed = window_.isExposed();
    return false;
  }

 private:
  QWindow& window_;
};

// Every box comes back where it was: Qt centres a dialog nothing moved over its owner each time
// it shows, which put one placed by Qt a title bar lower (X11) and one the person had dragged aside
// back in the middle.
TEST_F(HideOnTaskbarTest, ABoxComesBackWhereItWas) {
  main_->move(100, 80);
  main_->resize(600, 400);
  ASSERT_TRUE(test::SpinUntil([&] { return main_->geometry().topLeft() != QPoint(0, 0); }));
  for (const bool messageBox : {false, true}) {
    for (const bool dragged : {false, true}) {
      SCOPED_TRACE(std::string(messageBox ? "message box" : "dialog") + (dragged ? ", dragged aside" : ""));
      std::unique_ptr<QDialog> box;
      if (messageBox) {
        box = std::make_unique<QMessageBox>(QMessageBox::Question, "Confirm", "Delete it?",
                                            QMessageBox::Yes | QMessageBox::No, main_.get());
        box->setModal(false);  // placed as a modal one; a modal box not the Prompter's stops the hiding
      } else {
        box = std::make_unique<QDialog>(main_.get());
        box->resize(200, 120);
      }
      box->show();
      ASSERT_TRUE(test::SpinUntil([&] { return box->windowHandle() != nullptr && box->isVisible(); }));
      if (dragged) {
        // As a window manager moves it: the window's place changes, nothing the program asked.
        box->windowHandle()->setPosition(400, 300);
        ASSERT_TRUE(test::SpinUntil([&] { return box->geometry().topLeft() == QPoint(400, 300); }));
      }
      ExposeWatch watch(*box->windowHandle());
      ASSERT_TRUE(test::SpinUntil([&] { return watch.exposed; }));
      const QPoint place = box->geometry().topLeft();
      hider_->Hide();
      ASSERT_TRUE(hider_->IsHidden());
      watch.exposed = false;
      hider_->Restore();
      ASSERT_TRUE(box->isVisible());
      // The window system answers the show with the place it gave the box, then exposes it.
      ASSERT_TRUE(test::SpinUntil([&] { return watch.exposed; }));
      EXPECT_EQ(box->geometry().topLeft(), place);
    }
  }
}

TEST_F(HideOnTaskbarTest, ManyWindowsAllComeBack) {
  std::vector<std::unique_ptr<LoggedWindow>> windows;
  for (int i = 0; i < 300; ++i) {
    windows.push_back(std::make_unique<LoggedWindow>("w" + std::to_string(i), shown_));
    windows.back()->show();
  }
  hider_->Hide();
  hider_->Restore();
  for (const auto& w : windows) EXPECT_TRUE(w->isVisible()) << w->windowTitle().toStdString();
  EXPECT_TRUE(main_->isVisible());
}

TEST_F(HideOnTaskbarTest, PasswordDecidesTheRestore) {
  struct Case {
    const char* name;
    bool usePassword;
    std::string stored;
    std::optional<std::string> typed;  // Nothing: Cancel.
    bool restored;
    bool invalid;
  } cases[] = {
      {"right", true, "Secret", "Secret", true, false},
      {"case differs", true, "Secret", "secret", false, true},
      {"empty stored, empty typed", true, "", "", true, false},
      {"empty stored, something typed", true, "", "x", false, true},
      {"cancelled", true, "Secret", std::nullopt, false, false},
      {"protection off", false, "Secret", std::nullopt, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Store("hidetask_usepassword", c.usePassword ? "1" : "0");
    Store("hidetask_password", c.stored);
    hider_->Hide();
    ASSERT_TRUE(hider_->IsHidden());
    if (c.usePassword) ExpectPrompt(c.typed);
    if (c.invalid) {
      prompter_.ExpectMessage("Invalid Password", "Invalid Password", MessageReply::Ok);
      ExpectPrompt(std::nullopt);  // asked again
    }
    tray_->Click();
    EXPECT_TRUE(prompter_.AllAnswered());
    EXPECT_EQ(hider_->IsHidden(), !c.restored);
    EXPECT_EQ(tray_->shown, !c.restored);
    EXPECT_EQ(main_->isVisible(), c.restored);
    if (!c.restored) hider_->Restore();
  }
}

// A wrong password after a click asks again, until the right one or Cancel; cancelled, the icon
// stays and the next click asks afresh.
TEST_F(HideOnTaskbarTest, AWrongPasswordAfterAClickAsksAgainUntilRightOrCancelled) {
  const struct {
    const char* name;
    std::vector<std::optional<std::string>> typed;  // Each prompt's answer; nothing: Cancel.
    bool restored;
  } cases[] = {
      {"wrong, then right", {"wrong", "Secret"}, true},
      {"wrong twice, then right", {"secret", "", "Secret"}, true},
      {"wrong, then cancelled", {"wrong", std::nullopt}, false},
  };
  Protect("Secret");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    hider_->Hide();
    ASSERT_TRUE(hider_->IsHidden());
    for (const auto& typed : c.typed) {
      ExpectPrompt(typed);
      if (typed && *typed != "Secret") prompter_.ExpectMessage("Invalid Password", "Invalid Password", MessageReply::Ok);
    }
    tray_->Click();
    EXPECT_TRUE(prompter_.AllAnswered());
    EXPECT_EQ(hider_->IsHidden(), !c.restored);
    EXPECT_EQ(tray_->shown, !c.restored);
    EXPECT_EQ(main_->isVisible(), c.restored);
    if (!c.restored) {
      ExpectPrompt("Secret");
      tray_->Click();
      EXPECT_FALSE(hider_->IsHidden());
      EXPECT_TRUE(main_->isVisible());
    }
  }
}

// Without a notification area nothing would bring the windows back: they come back at once, or
// after the right password. Cancelled, they wait for a click on the icon in a notification area
// started anew.
TEST_F(HideOnTaskbarTest, TheWindowsComeBackWhenTheNotificationAreaGoesAway) {
  struct Case {
    const char* name;
    std::optional<std::string> password;          // Nothing: protection off.
    std::vector<std::optional<std::string>> typed;  // Each prompt's answer; nothing: Cancel.
    bool restored;
  } cases[] = {
      {"no password", std::nullopt, {}, true},
      {"right password", "Secret", {"Secret"}, true},
      {"a wrong one asks again", "Secret", {"secret", "Secret"}, true},
      {"cancelled", "Secret", {std::nullopt}, false},
      {"wrong, then cancelled", "Secret", {"x", std::nullopt}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.password) {
      Protect(*c.password);
    } else {
      Store("hidetask_usepassword", "0");
    }
    auto other = std::make_unique<LoggedWindow>("other", shown_);
    other->show();
    hider_->Hide();
    ASSERT_TRUE(hider_->IsHidden());
    for (const auto& typed : c.typed) {
      ExpectPrompt(typed);
      if (typed && *typed != *c.password) {
        prompter_.ExpectMessage("Invalid Password", "Invalid Password", MessageReply::Ok);
      }
    }
    shown_.clear();
    tray_->Lose();
    EXPECT_TRUE(prompter_.AllAnswered());
    EXPECT_EQ(hider_->IsHidden(), !c.restored);
    EXPECT_EQ(main_->isVisible(), c.restored);
    EXPECT_EQ(other->isVisible(), c.restored);
    const std::vector<std::string> comeBack = c.restored ? std::vector<std::string>{"main", "other"} : std::vector<std::string>();
    EXPECT_EQ(shown_, comeBack);
    if (!c.restored) {
      // A notification area that starts again holds the icon, and its click asks as ever.
      ExpectPrompt(c.password);
      tray_->Click();
      EXPECT_FALSE(hider_->IsHidden());
      EXPECT_TRUE(other->isVisible());
    }
    EXPECT_FALSE(tray_->shown);
  }
  // Gone while the program is shown: nothing to do.
  tray_->Lose();
  EXPECT_TRUE(main_->isVisible());
  EXPECT_TRUE(prompter_.AllAnswered());
}

// A question open when the boss key is pressed hides with the windows and comes back with them,
// still modal, and its answer is the one given after the restore.
TEST_F(HideOnTaskbarTest, TheBossKeyHidesAnOpenQuestionAndItComesBackToBeAnswered) {
  Store("hidetask_usebosskey", "1");
  for (const bool protect : {false, true}) {
    SCOPED_TRACE(protect ? "password" : "no password");
    Store("hidetask_usepassword", protect ? "1" : "0");
    Store("hidetask_password", "Secret");
    QtPrompter boxes;
    QPointer<QMessageBox> box;
    bool restoredChecked = false;
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [&, timer] {
      box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box == nullptr) return;
      timer->deleteLater();
      timer->stop();
      EXPECT_TRUE(hider_->BossKey());
      EXPECT_TRUE(hider_->IsHidden());
      EXPECT_FALSE(box->isVisible());
      EXPECT_FALSE(main_->isVisible());
      // Later, from whatever loop runs then: the box's own, while it still waits.
      QTimer::singleShot(10, [&] {
        if (protect) ExpectPrompt("Secret");
        tray_->Click();
        restoredChecked = true;
        ASSERT_FALSE(box.isNull()) << "the question ended while hidden";
        EXPECT_TRUE(main_->isVisible());
        EXPECT_TRUE(box->isVisible());
        EXPECT_EQ(QApplication::activeModalWidget(), box.data());
        box->button(QMessageBox::Yes)->click();
      });
    });
    timer->start(5);
    EXPECT_EQ(boxes.Message(main_.get(), {MessageButtons::YesNo, MessageIcon::Question}, "Confirm!", "Move it?"),
              MessageReply::Yes);
    ASSERT_TRUE(test::SpinUntil([&] { return restoredChecked; }));
    EXPECT_TRUE(prompter_.AllAnswered());
    EXPECT_FALSE(hider_->IsHidden());
  }
}

TEST_F(HideOnTaskbarTest, AClickDuringThePromptRaisesItAndOpensNoOther) {
  Protect("Secret");
  hider_->Hide();
  QWidget other;
  prompter_.ExpectExec("Restore Program", [&](QDialog& d) {
    d.show();
    other.show();
    other.activateWindow();
    ASSERT_TRUE(test::SpinUntil([&] { return QApplication::activeWindow() == &other; }));
    tray_->Click();  // A second prompt would be an unexpected question.
    EXPECT_TRUE(test::SpinUntil([&] { return QApplication::activeWindow() == &d; }));
    EXPECT_TRUE(hider_->IsHidden());
    d.findChild<QLineEdit*>("EditPassword")->setText("Secret");
    d.findChild<QPushButton*>("ButtonOk")->click();
  });
  tray_->Click();
  EXPECT_FALSE(hider_->IsHidden());
  EXPECT_TRUE(main_->isVisible());
}

TEST_F(HideOnTaskbarTest, AClickWhileShownBringsTheMainWindowBack) {
  main_->showMinimized();
  tray_->Click();
  EXPECT_FALSE(main_->windowState() & Qt::WindowMinimized);
  EXPECT_TRUE(main_->isVisible());
  EXPECT_FALSE(hider_->IsHidden());
}

TEST_F(HideOnTaskbarTest, HidesOnlyOnceTheIconIsShown) {
  struct Case {
    const char* name;
    bool present;
    int refusals;
    bool hidden;
    int tries;
  } cases[] = {
      {"at once", true, 0, true, 1},
      {"on the last try", true, 2, true, 3},
      {"never", true, 3, false, 3},
      {"no notification area", false, 0, false, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MakeHider(SampleIcon());
    tray_->present = c.present;
    tray_->refusals = c.refusals;
    if (!c.hidden) {
      prompter_.ExpectMessage("Error", "Harlowen cannot hide: this desktop has no notification area.",
                              MessageReply::Ok);
    }
    hider_->Hide();
    ASSERT_TRUE(test::SpinUntil([&] { return hider_->IsHidden() || (prompter_.AllAnswered() && tray_->tries == 3); }));
    EXPECT_EQ(hider_->IsHidden(), c.hidden);
    EXPECT_EQ(hider_->IsIconShown(), c.hidden);
    EXPECT_EQ(main_->isVisible(), !c.hidden);
    EXPECT_EQ(tray_->tries, c.tries);
    hider_->Restore();
  }
}

TEST_F(HideOnTaskbarTest, RefusesWithoutAnIconOrWhileAQuestionIsOpen) {
  MakeHider(QIcon());
  prompter_.ExpectMessage("Error", "Internal Error: Taskbar icon is NULL", MessageReply::Ok);
  hider_->Hide();
  EXPECT_EQ(tray_->tries, 0);
  EXPECT_TRUE(main_->isVisible());

  MakeHider(SampleIcon());
  QDialog question(main_.get());
  question.setModal(true);
  question.show();
  hider_->Hide();
  EXPECT_FALSE(hider_->IsHidden());
  EXPECT_TRUE(question.isVisible());
  EXPECT_TRUE(main_->isVisible());
}

TEST_F(HideOnTaskbarTest, TheQtIconOnADesktopWithoutANotificationAreaRefuses) {
  hider_ = std::make_unique<THideOnTaskbar>(std::make_unique<QtTrayIcon>(), prompter_, main_.get(), SampleIcon());
  hider_->SetRetryDelays({std::chrono::milliseconds(0), std::chrono::milliseconds(0)});
  prompter_.ExpectMessage("Error", "Harlowen cannot hide: this desktop has no notification area.", MessageReply::Ok);
  hider_->Hide();
  ASSERT_TRUE(test::SpinUntil([&] { return prompter_.AllAnswered(); }));
  EXPECT_FALSE(hider_->IsHidden());
  EXPECT_TRUE(main_->isVisible());
}

TEST_F(HideOnTaskbarTest, BossKeyHidesOnlyWhenSwitchedOn) {
  for (const auto& [setting, hides] : {std::pair{"0", false}, std::pair{"1", true}}) {
    Store("hidetask_usebosskey", setting);
    EXPECT_EQ(hider_->BossKey(), hides) << setting;
    EXPECT_EQ(hider_->IsHidden(), hides) << setting;
    EXPECT_EQ(main_->isVisible(), !hides) << setting;
  }
}

// Drives the options dialog: fills the fields when given, then clicks the buttons in order.
struct ShrinkCase {
  const char* name;
  std::optional<std::string> first, second;
  bool usePassword, bossKey;
  std::vector<const char*> buttons;
  int mismatches;  // "Please enter the same text ..." answers expected.
  bool saved;
  bool hidden;
};

TEST_F(HideOnTaskbarTest, TheOptionsDialogSavesAndShrinksOnlyWithMatchingPasswords) {
  const ShrinkCase cases[] = {
      {"shrink now", "new", "new", true, true, {"ButtonShrinkNow"}, 0, true, true},
      {"ok saves only", "new", "new", true, false, {"ButtonOk"}, 0, true, false},
      {"cancel", "new", "new", true, true, {"ButtonCancel"}, 0, false, false},
      {"shrink now, fields differ", "new", "nwe", true, false, {"ButtonShrinkNow", "ButtonCancel"}, 1, false, false},
      {"ok, fields differ", "new", "nwe", true, false, {"ButtonOk", "ButtonShrinkNow", "ButtonCancel"}, 2, false,
       false},
      {"password off, empty fields", "", "", false, false, {"ButtonShrinkNow"}, 0, true, true},
  };
  for (const ShrinkCase& c : cases) {
    SCOPED_TRACE(c.name);
    Protect("old");
    Store("hidetask_usebosskey", "0");
    prompter_.ExpectExec("Shrink Program to Notification Area", [this, &c](QDialog& d) {
      auto* first = d.findChild<QLineEdit*>("EditPassword1");
      auto* second = d.findChild<QLineEdit*>("EditPassword2");
      auto* usePassword = d.findChild<QCheckBox*>("CheckBoxUsePassword");
      auto* bossKey = d.findChild<QCheckBox*>("CheckBoxBossKey");
      ASSERT_TRUE(first && second && usePassword && bossKey);
      EXPECT_EQ(first->text(), "old");
      EXPECT_EQ(second->text(), "old");
      EXPECT_TRUE(usePassword->isChecked());
      EXPECT_FALSE(bossKey->isChecked());
      EXPECT_EQ(first->echoMode(), QLineEdit::Password);
      EXPECT_EQ(second->echoMode(), QLineEdit::Password);
      first->setText(QString::fromStdString(*c.first));
      second->setText(QString::fromStdString(*c.second));
      usePassword->setChecked(c.usePassword);
      bossKey->setChecked(c.bossKey);
      for (int i = 0; i < c.mismatches; ++i) {
        prompter_.ExpectMessage("Error", "Please enter the same text for both password fields", MessageReply::Ok);
      }
      for (const char* button : c.buttons) d.findChild<QPushButton*>(button)->click();
    });
    hider_->ShrinkToTaskbar();
    EXPECT_TRUE(prompter_.AllAnswered());
    EXPECT_EQ(Stored("hidetask_password"), c.saved ? *c.first : "old");
    EXPECT_EQ(Stored("hidetask_usepassword"), c.saved ? (c.usePassword ? "1" : "0") : "1");
    EXPECT_EQ(Stored("hidetask_usebosskey"), c.saved && c.bossKey ? "1" : "0");
    EXPECT_EQ(hider_->IsHidden(), c.hidden);
    EXPECT_EQ(main_->isVisible(), !c.hidden);
    hider_->Restore();
  }
}

TEST_F(HideOnTaskbarTest, PasswordBytesSurviveTheDialogAndCanBeTypedBack) {
  // Stored as Latin-1 (not UTF-8): kept as they are, and typing what the field showed restores.
  const std::string latin1 = "p\xe4ss";
  Protect(latin1);
  prompter_.ExpectExec("Shrink Program to Notification Area",
                       [](QDialog& d) { d.findChild<QPushButton*>("ButtonShrinkNow")->click(); });
  hider_->ShrinkToTaskbar();
  EXPECT_EQ(Stored("hidetask_password"), latin1);
  ASSERT_TRUE(hider_->IsHidden());
  ExpectPrompt("päss");
  tray_->Click();
  EXPECT_FALSE(hider_->IsHidden());

  // A typed password goes in as UTF-8 and is asked for the same way.
  prompter_.ExpectExec("Shrink Program to Notification Area", [](QDialog& d) {
    for (const char* name : {"EditPassword1", "EditPassword2"}) d.findChild<QLineEdit*>(name)->setText("nëu");
    d.findChild<QPushButton*>("ButtonShrinkNow")->click();
  });
  hider_->ShrinkToTaskbar();
  EXPECT_EQ(Stored("hidetask_password"), "n\xc3\xabu");
  ExpectPrompt("nëu");
  tray_->Click();
  EXPECT_FALSE(hider_->IsHidden());
}

TEST_F(HideOnTaskbarTest, ChoicesThatCannotBeStoredAreReportedAndNothingHides) {
  BlockSettingsStore();
  SettingsStoreReload();
  prompter_.ExpectExec("Shrink Program to Notification Area", [](QDialog& d) {
    for (const char* name : {"EditPassword1", "EditPassword2"}) d.findChild<QLineEdit*>(name)->setText("new");
    d.findChild<QCheckBox*>("CheckBoxUsePassword")->setChecked(true);
    d.findChild<QPushButton*>("ButtonShrinkNow")->click();
  });
  prompter_.ExpectMessage("Error", std::nullopt, MessageReply::Ok);
  hider_->ShrinkToTaskbar();
  EXPECT_TRUE(prompter_.AllAnswered());
  EXPECT_FALSE(hider_->IsHidden());
  EXPECT_TRUE(main_->isVisible());
}

}  // namespace
}  // namespace harlowen
