/*
 * Turns one key press into the stored hot key: keyPressEvent maps the event through KeyCodeOf and
 * keeps it only when ShortCutText can name it, and SetShortCut keeps the number and shows its
 * text.
 */
#include "viewer/hot_key_edit.h"

#include <QKeyEvent>

#include "sorter/category_table.h"
#include "ui/text_conversions.h"
#include "viewer/key_codes.h"

namespace harlowen {

THotKeyEdit::THotKeyEdit(QWidget* parent) : QLineEdit(parent) {
  setClearButtonEnabled(true);
  // Typed text never enters; the clear button's change empties the key.
  connect(this, &QLineEdit::textChanged, this, [this](const QString& text) {
    if (text.isEmpty()) shortCut_ = 0;
  });
}

void THotKeyEdit::SetShortCut(uint16_t shortCut) {
  shortCut_ = shortCut;
  setText(BytesToText(shortCut == 0 ? std::string() : ShortCutText(shortCut)));
}

void THotKeyEdit::keyPressEvent(QKeyEvent* event) {
  const KeyCode key = KeyCodeOf(*event);
  // A key with no name, such as a lone modifier, leaves the shortcut as it was; the event is
  // swallowed either way.
  if (key.code != 0 && !ShortCutText(key.ShortCut()).empty()) SetShortCut(key.ShortCut());
  event->accept();
}

}  // namespace harlowen
