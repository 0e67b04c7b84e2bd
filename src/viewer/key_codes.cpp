/*
 * Maps a Qt key event onto the 16-bit hot-key number. Shift, Ctrl and Alt become flag bits. The
 * key itself becomes a number from KeypadCode or MainCode, and failing those from the digit-row
 * scan code. Keypad keys try the keypad numbers first, so keypad 5 gives 96 + 5 = 101 while the
 * main-row 5 gives '5'.
 */
#include "viewer/key_codes.h"

#include <QKeyEvent>

#include "sorter/category_table.h"

namespace harlowen {
namespace {

// evdev KEY_1 .. KEY_0 are 2 .. 11; XKB key codes add 8.
constexpr quint32 kXkbOffset = 8;

// Scan code 10 is evdev 2 and gives '1'; 19 is evdev 11 and gives '0'. Anything outside 10 to 19
// gives 0.
uint16_t DigitRowFromScanCode(quint32 scanCode) {
  if (scanCode < 2 + kXkbOffset || scanCode > 11 + kXkbOffset) return 0;
  const quint32 position = scanCode - kXkbOffset;  // 2 is "1", 11 is "0"
  return static_cast<uint16_t>(position == 11 ? '0' : '0' + (position - 1));
}

uint16_t KeypadCode(int key) {
  if (key >= Qt::Key_0 && key <= Qt::Key_9) return static_cast<uint16_t>(96 + (key - Qt::Key_0));
  switch (key) {
    case Qt::Key_Asterisk: return 106;
    case Qt::Key_Plus: return 107;
    case Qt::Key_Comma: return 108;
    case Qt::Key_Minus: return 109;
    case Qt::Key_Period: return 110;
    case Qt::Key_Slash: return 111;
    case Qt::Key_Enter: return 13;
    default: return 0;
  }
}

uint16_t MainCode(int key) {
  if (key >= Qt::Key_A && key <= Qt::Key_Z) return static_cast<uint16_t>('A' + (key - Qt::Key_A));
  if (key >= Qt::Key_0 && key <= Qt::Key_9) return static_cast<uint16_t>('0' + (key - Qt::Key_0));
  // F1 to F24 count up from 112, so F3 gives 112 + 2 = 114.
  if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return static_cast<uint16_t>(112 + (key - Qt::Key_F1));
  switch (key) {
    case Qt::Key_Backspace: return 8;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return 9;
    case Qt::Key_Return:
    case Qt::Key_Enter: return 13;
    case Qt::Key_Pause: return 19;
    case Qt::Key_Escape: return 27;
    case Qt::Key_Space: return 32;
    case Qt::Key_PageUp: return 33;
    case Qt::Key_PageDown: return 34;
    case Qt::Key_End: return 35;
    case Qt::Key_Home: return 36;
    case Qt::Key_Left: return 37;
    case Qt::Key_Up: return 38;
    case Qt::Key_Right: return 39;
    case Qt::Key_Down: return 40;
    case Qt::Key_Insert: return 45;
    case Qt::Key_Delete: return 46;
    default: return 0;
  }
}

}  // namespace

KeyCode KeyCodeOf(const QKeyEvent& event) {
  const Qt::KeyboardModifiers mods = event.modifiers();
  // Any key pressed with Meta held gives code 0, and so no shortcut.
  if (mods & Qt::MetaModifier) return {};
  const int key = event.key();
  KeyCode result;
  if (mods & Qt::ShiftModifier) result.modifiers |= kShortCutShift;
  if (mods & Qt::ControlModifier) result.modifiers |= kShortCutCtrl;
  if (mods & Qt::AltModifier) result.modifiers |= kShortCutAlt;
  if (mods & Qt::KeypadModifier) {
    result.code = KeypadCode(key);
    if (result.code == 0) result.code = MainCode(key);
  } else {
    result.code = MainCode(key);
    // Shift+1 arrives as Qt::Key_Exclam, which MainCode does not know, so the physical key
    // decides.
    if (result.code == 0) result.code = DigitRowFromScanCode(event.nativeScanCode());
  }
  return result;
}

}  // namespace harlowen
