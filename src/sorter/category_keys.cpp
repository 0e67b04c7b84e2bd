// Hot keys and the texts the viewer's bank selector and category list show.
#include <algorithm>

#include "sorter/category_table.h"

namespace harlowen {

namespace {

struct KeyName {
  uint16_t code;
  std::string_view name;
};

// Named keys (Windows virtual-key numbers). The punctuation keys are named as on a US layout,
// whatever the user's layout: the stored code says which key it is, not which character.
constexpr KeyName kKeyNames[] = {
    {8, "BkSp"},     {9, "Tab"},      {13, "Enter"},   {27, "Esc"},     {32, "Space"},  {33, "PgUp"},
    {34, "PgDn"},    {35, "End"},     {36, "Home"},    {37, "Left"},    {38, "Up"},     {39, "Right"},
    {40, "Down"},    {45, "Ins"},     {46, "Del"},     {106, "Num *"},  {107, "Num +"}, {109, "Num -"},
    {110, "Num Del"}, {111, "Num /"}, {186, ";"},      {187, "="},      {188, ","},     {189, "-"},
    {190, "."},      {191, "/"},      {192, "`"},      {219, "["},      {220, "\\"},    {221, "]"},
    {222, "'"},
};

std::string KeyText(uint16_t code) {
  // Letter and digit keys have virtual-key numbers equal to their ASCII codes, so the code itself
  // is the text.
  if ((code >= '0' && code <= '9') || (code >= 'A' && code <= 'Z')) return std::string(1, static_cast<char>(code));
  // Code 99 gives "3".
  if (code >= 96 && code <= 105) return std::string(1, static_cast<char>('0' + code - 96));  // keypad digits
  // These are F1 to F24, so code 114 gives "F3".
  if (code >= 112 && code <= 135) return std::string("F").append(std::to_string(code - 111));
  for (const KeyName& k : kKeyNames) {
    if (k.code == code) return std::string(k.name);
  }
  // Codes with no name, key code 0 among them, give an empty text.
  return "";
}

bool KeyMatches(uint16_t stored, uint16_t keyCode, uint16_t modifiers) {
  // A stored 0 means no key and never matches. The modifiers must be exactly equal, so
  // Ctrl+Shift+A does not match Ctrl+A.
  return stored != 0 && (stored & kShortCutKeyMask) == keyCode && (stored & kShortCutModifiers) == modifiers;
}

}  // namespace

std::string ShortCutText(uint16_t shortcut) {
  std::string text;
  if (shortcut & kShortCutShift) text += "Shift+";
  if (shortcut & kShortCutCtrl) text += "Ctrl+";
  if (shortcut & kShortCutAlt) text += "Alt+";
  // Ctrl with 'A' (0x4000 | 65) gives "Ctrl+A"; the modifiers always come in the order Shift,
  // Ctrl, Alt.
  return text + KeyText(shortcut & kShortCutKeyMask);
}

std::vector<std::string> CatBankNames() {
  std::vector<std::string> banks;
  // The hold spans the whole loop, so the count and the records read come from one unchanged
  // table. The lock is recursive, so the calls inside may take it again.
  CatLockHold hold;
  for (int i = 0; i < CatCount(); ++i) {
    const CategoryRecord* r = CatLiveRecord(i);
    // Placeholders count here, so a bank with no categories is still listed. The linear search
    // keeps the first-seen order.
    if (r != nullptr && std::find(banks.begin(), banks.end(), r->bank) == banks.end()) banks.push_back(r->bank);
  }
  return banks;
}

std::vector<CategoryLabel> CatCategoryLabels(std::string_view bank) {
  std::vector<CategoryLabel> labels;
  CatLockHold hold;
  for (int i = 0; i < CatCount(); ++i) {
    const CategoryRecord* r = CatLiveRecord(i);
    if (r == nullptr || r->bank != bank || r->IsPlaceholder()) continue;
    std::string text = r->name;
    if (r->moveKey != 0 || r->copyKey != 0) {
      text += " (";
      if (r->moveKey != 0) text += ShortCutText(r->moveKey);
      // With only a copy key the text starts with the slash, as in "name (/F2)".
      if (r->copyKey != 0) text.append("/").append(ShortCutText(r->copyKey));
      text += ")";
    }
    labels.push_back({i, std::move(text)});
  }
  return labels;
}

int CatFindHotKeyByKey(std::string_view bank, uint16_t keyCode, uint16_t modifiers, bool* isCopy) {
  // Bits outside each mask are dropped before comparing.
  keyCode &= kShortCutKeyMask;
  modifiers &= kShortCutModifiers;
  CatLockHold hold;
  // The second pass visits every bank, the given one included again, so another bank's key is
  // found only when no category of this bank has it.
  for (bool anyBank : {false, true}) {
    for (int i = 0; i < CatCount(); ++i) {
      const CategoryRecord* r = CatLiveRecord(i);
      if (r == nullptr || (!anyBank && r->bank != bank)) continue;
      for (bool copy : {false, true}) {
        if (KeyMatches(copy ? r->copyKey : r->moveKey, keyCode, modifiers)) {
          if (isCopy != nullptr) *isCopy = copy;
          return i;
        }
      }
    }
  }
  return -1;
}

int CatFindHotKey(std::string_view bank, uint16_t shortcut, bool* isCopy) {
  return CatFindHotKeyByKey(bank, shortcut & kShortCutKeyMask, shortcut & kShortCutModifiers, isCopy);
}

}  // namespace harlowen
