#include "downloader/hide_on_taskbar.h"

#include <QApplication>
#include <QGuiApplication>
#include <QSystemTrayIcon>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <utility>

#include "articles/config.h"
#include "downloader/restore_dialog.h"
#include "downloader/shrink_dialog.h"
#include "platform/settings_store.h"
#include "ui/text_conversions.h"
#include "ui/window_helpers.h"

namespace harlowen {

namespace {

// How often the notification area is looked for while the icon is shown: a cheap question to the
// window system.
constexpr int kAreaWatchMs = 500;

}  // namespace

QtTrayIcon::QtTrayIcon() : icon_(std::make_unique<QSystemTrayIcon>()) {
  QObject::connect(icon_.get(), &QSystemTrayIcon::activated, icon_.get(),
                   [this](QSystemTrayIcon::ActivationReason reason) {
                     if (reason == QSystemTrayIcon::Trigger && onClick_) onClick_();
                   });
  watch_.setInterval(kAreaWatchMs);
  QObject::connect(&watch_, &QTimer::timeout, icon_.get(), [this] { CheckNotificationArea(); });
}

QtTrayIcon::~QtTrayIcon() = default;

bool QtTrayIcon::Show(const QIcon& icon, const QString& tip) {
  icon_->setIcon(icon);
  icon_->setToolTip(tip);
  if (!QSystemTrayIcon::isSystemTrayAvailable()) return false;
  icon_->show();
  if (!icon_->isVisible()) return false;
  areaSeen_ = true;
  watch_.start();
  return true;
}

void QtTrayIcon::Hide() {
  watch_.stop();
  icon_->hide();
}

void QtTrayIcon::CheckNotificationArea() {
  const bool seen = QSystemTrayIcon::isSystemTrayAvailable();
  const bool lost = areaSeen_ && !seen;
  areaSeen_ = seen;
  if (lost && onLost_) onLost_();
}

void QtTrayIcon::SetOnLost(std::function<void()> onLost) { onLost_ = std::move(onLost); }

QIcon QtTrayIcon::Icon() const { return icon_->icon(); }

void QtTrayIcon::SetOnClick(std::function<void()> onClick) { onClick_ = std::move(onClick); }

THideOnTaskbar::THideOnTaskbar(std::unique_ptr<TrayIcon> tray, Prompter& prompter, QWidget* mainWindow, QIcon icon)
    : tray_(std::move(tray)), prompter_(prompter), mainWindow_(mainWindow), icon_(std::move(icon)) {
  tray_->SetOnClick([this] { RestoreClick(); });
  tray_->SetOnLost([this] { NotificationAreaGone(); });
  retryTimer_.setSingleShot(true);
  connect(&retryTimer_, &QTimer::timeout, this, &THideOnTaskbar::TryShowIcon);
}

THideOnTaskbar::~THideOnTaskbar() {
  tray_->SetOnClick(nullptr);
  tray_->SetOnLost(nullptr);
  if (iconShown_) tray_->Hide();
}

void THideOnTaskbar::LoadSettings() {
  ProfileKey key;
  ProfileOpen(nullptr, RegKeyName(), key, true);
  password_ = ProfileReadString(key, "hidetask_password", "", kHideTaskPasswordBuffer);
  usePassword_ = ProfileReadInt(key, "hidetask_usepassword", 0) != 0;
  useBossKey_ = ProfileReadInt(key, "hidetask_usebosskey", 0) != 0;
  ProfileClose(key);
}

bool THideOnTaskbar::SaveSettings() {
  ProfileKey key;
  ProfileOpen(nullptr, RegKeyName(), key, true);
  ProfileWriteString(key, "hidetask_password", password_);
  ProfileWriteInt(key, "hidetask_usepassword", usePassword_ ? 1 : 0);
  ProfileWriteInt(key, "hidetask_usebosskey", useBossKey_ ? 1 : 0);
  if (ProfileClose(key)) return true;
  const std::string error = SettingsStoreLastError();
  MessageBoxF(prompter_, mainWindow_, {MessageButtons::Ok, MessageIcon::Error}, "Error",
              "The settings could not be saved: %s", error.c_str());
  return false;
}

void THideOnTaskbar::ShrinkToTaskbar() {
  LoadSettings();
  // On the heap: the owner may go while the dialog runs.
  QPointer<TFormShrink> form = new TFormShrink(prompter_, mainWindow_);
  form->SetValues(password_, usePassword_, useBossKey_);
  CenterForm(mainWindow_, form);
  QPointer<THideOnTaskbar> self(this);
  const int result = prompter_.Exec(*form);
  if (!self || !form) {
    delete form;
    return;
  }
  const bool chosen = result == TFormShrink::kShrinkNow || result == TFormShrink::kSaveOnly;
  if (chosen) {
    password_ = form->Password();
    usePassword_ = form->UsePassword();
    useBossKey_ = form->UseBossKey();
  }
  delete form;
  if (!chosen) return;
  // When the choices could not be stored, shrinking would read the old password back.
  if (SaveSettings() && result == TFormShrink::kShrinkNow) Hide();
}

bool THideOnTaskbar::BossKey() {
  if (hidden_ || hidePending_) return useBossKey_;
  LoadSettings();
  if (!useBossKey_) return false;
  Hide();
  return true;
}

void THideOnTaskbar::Hide() {
  // Hiding again would forget the windows hidden the first time.
  if (hidden_ || hidePending_ || restoreBusy_) return;
  LoadSettings();
  if (icon_.isNull()) {
    prompter_.Message(mainWindow_, {MessageButtons::Ok, MessageIcon::Error}, "Error",
                      "Internal Error: Taskbar icon is NULL");
    return;
  }
  hidePending_ = true;
  attempt_ = 0;
  TryShowIcon();
}

namespace {

// A modal box the Prompter does not run (a file chooser, the print dialog) would end with its
// negative answer when it hides.
bool ABoxWouldEndHidden() {
  const QList<QWidget*> windows = QApplication::topLevelWidgets();
  return std::any_of(windows.begin(), windows.end(), [](const QWidget* widget) {
    return widget->isVisible() && widget->isModal() && !AnswersAfterHiding(*widget);
  });
}

}  // namespace

void THideOnTaskbar::TryShowIcon() {
  if (ABoxWouldEndHidden()) {
    hidePending_ = false;
    return;
  }
  if (tray_->Show(icon_, tip_)) {
    hidePending_ = false;
    iconShown_ = true;
    HideWindows();
    hidden_ = true;
    return;
  }
  if (attempt_ < retryDelays_.size()) {
    retryTimer_.start(retryDelays_[attempt_++]);
    return;
  }
  hidePending_ = false;
  // Without the icon nothing could bring the windows back.
  prompter_.Message(mainWindow_, {MessageButtons::Ok, MessageIcon::Error}, "Error",
                    "Harlowen cannot hide: this desktop has no notification area.");
}

namespace {

// Where the notification area embeds its icons (X11), Qt draws the icon in a top-level window of
// the program's own: hidden with the others, it left an empty square in the tray.
bool IsTrayIconWindow(const QWidget* widget) { return widget->objectName() == QLatin1String("QSystemTrayIconSys"); }

}  // namespace

void THideOnTaskbar::HideWindows() {
  // The application's window order: the order its windows were made in, main window first.
  const QWindowList order = QGuiApplication::topLevelWindows();
  std::vector<std::pair<qsizetype, QWidget*>> visible;
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (!widget->isVisible() || IsTrayIconWindow(widget)) continue;
    const QWindow* window = widget->windowHandle();
    visible.emplace_back(window != nullptr ? order.indexOf(window) : order.size(), widget);
  }
  std::stable_sort(visible.begin(), visible.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  hiddenWindows_.clear();
  for (const auto& [index, widget] : visible) {
    // Menus and tips close for good; bringing them back later would leave them stray.
    const Qt::WindowType type = widget->windowType();
    if (type != Qt::Popup && type != Qt::ToolTip) {
      hiddenWindows_.push_back({widget, widget->geometry().topLeft(), widget->frameGeometry().topLeft()});
    }
  }
  for (const auto& [index, widget] : visible) HideForAWhile(*widget);
}

RestorePlacement PlaceToRestore(const QPoint& client, const QPoint& frame, const QPoint& now) {
  if (now == frame && frame != client) return {frame, true};
  return {client, false};
}

void THideOnTaskbar::Restore() {
  retryTimer_.stop();
  hidePending_ = false;
  tray_->Hide();
  iconShown_ = false;
  const auto windows = std::exchange(hiddenWindows_, {});
  for (const HiddenWindow& hidden : windows) {
    QWidget* window = hidden.window;
    if (window == nullptr) continue;
    // A window the program never placed is placed anew by the window manager each time it is
    // shown; set on its QWindow (the widget's move() does nothing when the place is unchanged),
    // the place reaches the window manager as asked for.
    if (QWindow* handle = window->windowHandle()) {
      const RestorePlacement placement = PlaceToRestore(hidden.client, hidden.frame, window->geometry().topLeft());
      if (placement.byFrame) {
        handle->setFramePosition(placement.point);
      } else {
        handle->setPosition(placement.point);
      }
    } else {
      window->move(hidden.client);
    }
    // A dialog nothing moved is centred again over its owner by Qt as it shows: it would leave
    // the place it had (and a box the person had dragged aside jump back).
    const bool moved = window->testAttribute(Qt::WA_Moved);
    window->setAttribute(Qt::WA_Moved, true);
    ShowAgain(*window);
    window->setAttribute(Qt::WA_Moved, moved);
  }
  hidden_ = false;
}

void THideOnTaskbar::RestoreClick() {
  if (restoreBusy_) {
    if (restorePrompt_) {
      restorePrompt_->raise();
      restorePrompt_->activateWindow();
    }
    return;
  }
  restoreBusy_ = true;
  if (!hidden_ && mainWindow_ && mainWindow_->isVisible()) {
    mainWindow_->setWindowState(mainWindow_->windowState() & ~Qt::WindowMinimized);
    mainWindow_->raise();
    mainWindow_->activateWindow();
  } else if (AskUntilAnswered() == Unlock::kGone) {
    return;
  }
  restoreBusy_ = false;
}

void THideOnTaskbar::NotificationAreaGone() {
  // An open password prompt is the way back already.
  if (!hidden_ || restoreBusy_) return;
  restoreBusy_ = true;
  if (AskUntilAnswered() == Unlock::kGone) return;
  restoreBusy_ = false;
}

THideOnTaskbar::Unlock THideOnTaskbar::AskUntilAnswered() {
  Unlock answer = Unlock::kWrong;
  while (answer == Unlock::kWrong) answer = AskAndRestore();
  return answer;
}

THideOnTaskbar::Unlock THideOnTaskbar::AskAndRestore() {
  if (!usePassword_) {
    Restore();
    return Unlock::kRestored;
  }
  // Not owned by the hidden main window: a window manager may keep a hidden window's dialogs
  // out of sight as well.
  QPointer<TFormRestore> form = new TFormRestore(nullptr);
  CenterForm(mainWindow_, form);
  restorePrompt_ = form;
  QPointer<THideOnTaskbar> self(this);
  const int result = prompter_.Exec(*form);
  if (!self) {
    delete form;
    return Unlock::kGone;
  }
  restorePrompt_ = nullptr;
  const bool accepted = form && result == QDialog::Accepted;
  const std::string typed = accepted ? form->Password() : std::string();
  delete form;
  if (!accepted) return Unlock::kCancelled;
  // A stored password that is not UTF-8 is typed as the text it shows as.
  if (typed == password_ || typed == UnicodeToAnsiBufN(BytesToText(password_), kHideTaskPasswordBuffer)) {
    Restore();
    return Unlock::kRestored;
  }
  prompter_.Message(nullptr, {MessageButtons::Ok, MessageIcon::Error}, "Invalid Password", "Invalid Password");
  return self ? Unlock::kWrong : Unlock::kGone;
}

}  // namespace harlowen
