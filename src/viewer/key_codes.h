#pragma once
// Key events in the 16-bit encoding the category hot keys are stored in: Windows key numbers
// in the low bits (letters, digits, F1-F24, the keypad) and the Shift, Ctrl and Alt bits.
#include <cstdint>

class QKeyEvent;

namespace harlowen {

struct KeyCode {
  uint16_t code = 0;       // 0: a key without a number here
  uint16_t modifiers = 0;  // kShortCutShift, kShortCutCtrl, kShortCutAlt
  uint16_t ShortCut() const { return code == 0 ? 0 : static_cast<uint16_t>(code | modifiers); }
};

// The key of a press. A digit typed with Shift arrives as its symbol: the key is then taken
// from the native scan code (XKB key codes, evdev positions + 8); without one it has no code.
// Meta held, or a lone modifier key, gives no code.
KeyCode KeyCodeOf(const QKeyEvent& event);

}  // namespace harlowen
