#pragma once
// Every window of the program opens on the screen: a stored or default position that would put
// part of a window (its title bar above all) beyond the screen's available area is corrected as
// the window is shown, whoever placed it (a stored setting, CenterForm or the window manager).
#include <QMargins>
#include <QRect>
#include <QSize>

class QObject;

namespace harlowen {

// Where a window whose frame is `frame` goes to lie within `area`: moved as little as it takes.
// A frame larger than the area keeps its top-left corner (title bar and left edge) in it.
QRect KeepOnScreenRect(const QRect& frame, const QRect& area);
// The window's client size that fits its frame into `area`, never below `minimum`.
QSize FitOnScreenSize(const QSize& client, const QSize& minimum, const QMargins& frame, const QRect& area);

// Installs, on the application, the check that moves (and if it is larger than the screen,
// shrinks) every top-level window so that its frame lies within the available area of the
// screen it is on: when it is shown, and again when the window manager has framed and mapped it
// (its frame is known only then; before, another framed window's frame stands in for its own).
// A window the program placed (a stored place, CenterForm, a dialog centring itself) is checked
// where it was put: places the window system reports while it maps it are not acted on; once it
// is mapped, a change the program makes checks it where it is (the person may have moved it).
// Maximised, full-screen and minimised windows, pop-ups, windows the window manager does not
// manage (the notification area's icon) and windows embedded in another are left alone. Lives as
// long as `owner`; installing again does nothing.
void KeepWindowsOnScreen(QObject* owner);

}  // namespace harlowen
