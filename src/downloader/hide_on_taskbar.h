#pragma once
// Shrinking the whole program to an icon in the notification area, and bringing it back.
//
// The main window owns one THideOnTaskbar:
//
//   hide_ = std::make_unique<THideOnTaskbar>(std::make_unique<QtTrayIcon>(), prompter, this, windowIcon());
//   File > Shrink To Taskbar:   hide_->ShrinkToTaskbar();   // the options dialog, then maybe Hide()
//   Alt+F10 (application filter): hide_->BossKey();          // hides at once when the boss key is on
//
// Hide() hides every visible top-level window and shows the icon; a left click on the icon brings
// them back (after the password when protection is on); Restore() does so without asking. When the
// notification area goes away while hidden, the windows come back as after a click. The
// settings "hidetask_password", "hidetask_usepassword" and "hidetask_usebosskey" live under the
// program's key (RegKeyName()). The downloads go on while hidden. Window thread only.
#include <QIcon>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/prompter.h"

class QSystemTrayIcon;
class QWidget;

namespace harlowen {

class TFormRestore;

// The icon in the notification area.
class TrayIcon {
 public:
  virtual ~TrayIcon() = default;
  // Puts the icon there; false when the desktop has no notification area or it refused.
  virtual bool Show(const QIcon& icon, const QString& tip) = 0;
  virtual void Hide() = 0;
  // Called on a left click (activation) of the icon; other clicks are ignored.
  virtual void SetOnClick(std::function<void()> onClick) = 0;
  // Called when the notification area holding the shown icon goes away (its program ended). The
  // icon counts as shown still: a notification area that starts again shows it.
  virtual void SetOnLost(std::function<void()> onLost) = 0;
};

class QtTrayIcon : public TrayIcon {
 public:
  QtTrayIcon();
  ~QtTrayIcon() override;
  bool Show(const QIcon& icon, const QString& tip) override;
  void Hide() override;
  void SetOnClick(std::function<void()> onClick) override;
  void SetOnLost(std::function<void()> onLost) override;
  // The picture the notification area draws, at whatever size it asks (set by Show, even when
  // there is no notification area).
  QIcon Icon() const;

 private:
  void CheckNotificationArea();

  std::unique_ptr<QSystemTrayIcon> icon_;
  std::function<void()> onClick_;
  std::function<void()> onLost_;
  // Qt tells nobody when the notification area goes: it is looked for while the icon is shown.
  QTimer watch_;
  bool areaSeen_ = false;
};

// How a hidden window is put back where it was. A window manager that withdraws a window whose
// frame's corner is its place (one the program placed before it was first shown) leaves its
// client area at that corner: it then goes back by its frame's corner, as it was placed. Put back
// by its client area's corner instead, Qt's X11 window took the frame's offset twice and the
// window came back a title bar higher.
struct RestorePlacement {
  QPoint point;
  bool byFrame = false;  // QWindow::setFramePosition, else setPosition
  bool operator==(const RestorePlacement&) const = default;
};
// `client` and `frame`: the corners when it was hidden; `now`: its client area's corner now.
RestorePlacement PlaceToRestore(const QPoint& client, const QPoint& frame, const QPoint& now);

class THideOnTaskbar : public QObject {
  Q_OBJECT

 public:
  // `mainWindow` owns the dialogs and is brought to the front by a click while shown; `icon` is
  // the icon's picture (a null icon refuses to hide).
  THideOnTaskbar(std::unique_ptr<TrayIcon> tray, Prompter& prompter, QWidget* mainWindow, QIcon icon);
  ~THideOnTaskbar() override;

  void LoadSettings();
  // False (and the user told) when the settings store could not be written.
  bool SaveSettings();

  // The options dialog (TFormShrink); saves its choices and hides on "Shrink Now".
  void ShrinkToTaskbar();
  // Alt+F10: reads the settings and hides when the boss key is on. True when the key was
  // taken (the boss key is on); otherwise it is left to the window that has the focus.
  bool BossKey();
  // Reads the settings, shows the icon and hides every visible top-level window, an open question
  // of the Prompter's with them (it waits for its answer). Nothing happens while hidden or while a
  // box the Prompter does not run is open (a file chooser: hiding would end it unanswered).
  // When the icon cannot be shown at once it is tried again after the retry delays; when the
  // last try fails the user is told and nothing is hidden.
  void Hide();
  // Removes the icon and shows the windows Hide() hid, in the same order, each where it was;
  // those deleted meanwhile are skipped.
  void Restore();
  // A left click on the icon: restores, asking for the password (TFormRestore) when protected,
  // again after a wrong one until it is right or cancelled; brings the program to the front when
  // it is not hidden; raises the open password prompt.
  void RestoreClick();
  // The notification area went away while hidden: nothing could bring the windows back, so they
  // come back now, after the password when protected (asked again after a wrong one). Cancelled,
  // the program stays hidden until a click on its icon in a notification area started anew.
  void NotificationAreaGone();

  bool IsHidden() const { return hidden_; }
  bool IsIconShown() const { return iconShown_; }
  bool UsePassword() const { return usePassword_; }
  bool UseBossKey() const { return useBossKey_; }
  const std::string& Password() const { return password_; }
  // Waits before the second and third try to show the icon (100 and 250 ms).
  void SetRetryDelays(std::vector<std::chrono::milliseconds> delays) { retryDelays_ = std::move(delays); }

 private:
  enum class Unlock { kRestored, kWrong, kCancelled, kGone };
  // Restores, asking for the password first when protected; kGone when this object went meanwhile.
  Unlock AskAndRestore();
  // The same, asked again after each wrong password: never kWrong.
  Unlock AskUntilAnswered();
  void TryShowIcon();
  void HideWindows();

  std::unique_ptr<TrayIcon> tray_;
  Prompter& prompter_;
  QPointer<QWidget> mainWindow_;
  QIcon icon_;
  QString tip_ = QStringLiteral("Harlowen");
  bool hidden_ = false;
  bool restoreBusy_ = false;
  bool usePassword_ = false;
  bool useBossKey_ = false;
  bool iconShown_ = false;
  std::string password_;
  QPointer<TFormRestore> restorePrompt_;
  struct HiddenWindow {
    QPointer<QWidget> window;
    QPoint client;  // where its client area's corner was when it was hidden
    QPoint frame;  // and its frame's corner
  };
  std::vector<HiddenWindow> hiddenWindows_;
  std::vector<std::chrono::milliseconds> retryDelays_{std::chrono::milliseconds(100), std::chrono::milliseconds(250)};
  size_t attempt_ = 0;  // Tries made by the pending Hide().
  bool hidePending_ = false;
  QTimer retryTimer_;
};

}  // namespace harlowen
