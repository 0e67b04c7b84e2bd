#pragma once
// The keys a dialog answers, for windows that are not dialogs: Return or Enter presses the push
// button that has the focus, else the window's default button; Escape presses its cancel or
// close button. Only keys no control has taken reach the window: Return in a multi-line editor
// stays a new line, Escape in an open drop-down list only closes the list.
class QAbstractButton;
class QAction;
class QWidget;

namespace harlowen {

// Either button may be null; a hidden or disabled button is not pressed.
void DialogKeys(QWidget* window, QAbstractButton* defaultButton, QAbstractButton* cancelButton);
// Escape triggers `closeAction` (a menu's Close Window) where the window has no close button.
void DialogKeys(QWidget* window, QAbstractButton* defaultButton, QAction* closeAction);

}  // namespace harlowen
