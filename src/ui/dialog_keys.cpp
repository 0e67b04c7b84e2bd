/*
 * A filter object, a child of the window, watches the window's own key presses and turns
 * unmodified Return, Enter and Escape into clicks. Escape runs a callback, so cancel buttons and
 * close actions share the one filter.
 */
#include "ui/dialog_keys.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

#include <functional>
#include <utility>

namespace harlowen {
namespace {

bool Pressable(const QAbstractButton* button) {
  return button != nullptr && button->isEnabled() && button->isVisible();
}

class DialogKeyFilter : public QObject {
 public:
  DialogKeyFilter(QWidget* window, QAbstractButton* defaultButton, std::function<bool()> escape)
      : QObject(window), window_(window), defaultButton_(defaultButton), escape_(std::move(escape)) {
    setObjectName("DialogKeys");
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != window_ || event->type() != QEvent::KeyPress) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    // Keypad Enter carries the keypad modifier; dropping it lets that key count as unmodified,
    // while Shift or Control with Return is left alone.
    const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
    if (mods != Qt::NoModifier) return false;
    if (key->key() == Qt::Key_Escape) return escape_();
    if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) return false;
    QAbstractButton* button = qobject_cast<QPushButton*>(QApplication::focusWidget());
    // A focused push button in another window, or focus on anything else, falls back to the
    // default button.
    if (button == nullptr || button->window() != window_) button = defaultButton_;
    if (!Pressable(button)) return false;
    button->click();
    return true;
  }

 private:
  QWidget* window_;
  // QPointer reads as null once the button is deleted, so a button destroyed before the window is
  // never clicked.
  QPointer<QAbstractButton> defaultButton_;
  std::function<bool()> escape_;
};

void Install(QWidget* window, QAbstractButton* defaultButton, std::function<bool()> escape) {
  if (window == nullptr) return;
  // The window owns the filter and deletes it along with itself; each call adds one more filter.
  window->installEventFilter(new DialogKeyFilter(window, defaultButton, std::move(escape)));
}

}  // namespace

void DialogKeys(QWidget* window, QAbstractButton* defaultButton, QAbstractButton* cancelButton) {
  Install(window, defaultButton, [cancel = QPointer<QAbstractButton>(cancelButton)] {
    // Returning false leaves an unused Escape to the window's own handling.
    if (!Pressable(cancel)) return false;
    cancel->click();
    return true;
  });
}

void DialogKeys(QWidget* window, QAbstractButton* defaultButton, QAction* closeAction) {
  Install(window, defaultButton, [close = QPointer<QAction>(closeAction)] {
    if (close == nullptr || !close->isEnabled()) return false;
    close->trigger();
    return true;
  });
}

}  // namespace harlowen
