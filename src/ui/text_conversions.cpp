/*
 * Converts between the program's byte strings and Qt text, and lets edits and combos give back
 * exactly the bytes they were given. Setters store the bytes and the shown text as dynamic
 * properties on the control. Getters return the stored bytes while the control still shows that
 * text, and otherwise its UTF-8. Size arguments count a terminator, so a size of n keeps at most
 * n-1 bytes, cut on a character boundary.
 */
#include "ui/text_conversions.h"

#include <QComboBox>
#include <QLineEdit>
#include <QVariant>

#include "articles/encoded_words.h"
#include "articles/string_helpers.h"
#include "platform/settings_store.h"

namespace harlowen {
namespace {

// Dynamic properties that remember what a control was given.
constexpr const char* kShownBytes = "harlowenBytes";
constexpr const char* kShownText = "harlowenText";

// A size of zero means no limit; any other size keeps one byte for the terminator, so 256 allows
// 255.
size_t Limit(size_t size) { return size == 0 ? std::string::npos : size - 1; }

// Bytes that are not valid UTF-8 are shown as Latin-1 and would not survive a round trip through
// the text, so the originals come back unless the user has edited what is shown.
std::string Remembered(const QObject* control, const QString& shown) {
  const QVariant text = control->property(kShownText);
  if (text.isValid() && text.toString() == shown) {
    const QByteArray bytes = control->property(kShownBytes).toByteArray();
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
  }
  return TextToBytes(shown);
}

void Remember(QObject* control, std::string_view bytes, const QString& shown) {
  control->setProperty(kShownBytes, QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
  control->setProperty(kShownText, shown);
}

}  // namespace

QString BytesToText(std::string_view bytes) {
  const auto size = static_cast<qsizetype>(bytes.size());
  return IsValidUtf8(bytes) ? QString::fromUtf8(bytes.data(), size) : QString::fromLatin1(bytes.data(), size);
}

QString HeaderToText(std::string_view bytes) {
  // Most subjects hold no encoded-word: no copy for them.
  if (bytes.find("=?") == std::string_view::npos) return BytesToText(bytes);
  return BytesToText(DecodeEncodedWords(bytes));
}

std::string TextToBytes(const QString& text) {
  const QByteArray utf8 = text.toUtf8();
  return std::string(utf8.constData(), static_cast<size_t>(utf8.size()));
}

std::string UnicodeToAnsiBufN(const QString& text, size_t size) {
  // Sizes 0 and 1 leave no room beyond the terminator, so nothing is returned; unlike Limit, zero
  // here does not mean unlimited.
  if (size <= 1) return {};
  return CutOnCharBoundary(TextToBytes(text), size - 1);
}

void AppendUnicodeToAnsiBuf(const QString& text, std::string& buffer, size_t size) {
  const size_t limit = Limit(size);
  // A buffer already at the limit is left as it is; otherwise only the room left is appended, so
  // size 10 with 6 bytes held appends at most 3.
  if (buffer.size() >= limit) return;
  buffer += CutOnCharBoundary(TextToBytes(text), limit - buffer.size());
}

// Counts UTF-8 bytes, the same length TextToBytes gives.
size_t UnicodeAnsiLength(const QString& text) { return static_cast<size_t>(text.toUtf8().size()); }

bool WriteUnicodeToFile(const QString& text, FILE* stream) {
  const QByteArray bytes = text.toUtf8();
  return std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream) ==
         static_cast<size_t>(bytes.size());
}

void ProfileWriteUnicodeString(ProfileKey& key, std::string_view valueName, const QString& text) {
  // A stored value keeps at most 4095 bytes.
  ProfileWriteString(key, valueName, UnicodeToAnsiBufN(text, 4096));
}

void SetEditTextA(QLineEdit* edit, std::string_view bytes) {
  const QString shown = BytesToText(bytes);
  Remember(edit, bytes, shown);
  edit->setText(shown);
}

void SetEditHeaderText(QLineEdit* edit, std::string_view bytes) {
  const QString shown = HeaderToText(bytes);
  Remember(edit, bytes, shown);
  edit->setText(shown);
}

std::string GetEditTextA(const QLineEdit* edit, size_t size) {
  return CutOnCharBoundary(Remembered(edit, edit->text()), Limit(size));
}

void SetComboTextA(QComboBox* combo, std::string_view bytes) {
  const QString shown = BytesToText(bytes);
  Remember(combo, bytes, shown);
  combo->setCurrentText(shown);
}

std::string GetComboTextA(const QComboBox* combo, size_t size) {
  const QString shown = combo->currentText();
  const QVariant text = combo->property(kShownText);
  std::string bytes;
  // Checked first, so the text this combo was given wins over a list entry with the same text.
  if (text.isValid() && text.toString() == shown) {
    bytes = Remembered(combo, shown);
  } else if (const int index = combo->findText(shown, Qt::MatchExactly | Qt::MatchCaseSensitive);
             index >= 0 && combo->itemData(index, Qt::UserRole).typeId() == QMetaType::QByteArray) {
    // An entry picked from the list goes back as the bytes it was added from.
    const QByteArray item = combo->itemData(index, Qt::UserRole).toByteArray();
    bytes.assign(item.constData(), static_cast<size_t>(item.size()));
  } else {
    bytes = TextToBytes(shown);
  }
  return CutOnCharBoundary(std::move(bytes), Limit(size));
}

void AddComboItemA(QComboBox* combo, std::string_view bytes) {
  // The bytes are kept as the item's user data, which GetComboTextA and ComboItemA give back.
  combo->addItem(BytesToText(bytes), QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

std::string ComboItemA(const QComboBox* combo, int index) {
  const QVariant data = combo->itemData(index, Qt::UserRole);
  if (data.typeId() == QMetaType::QByteArray) {
    const QByteArray item = data.toByteArray();
    return std::string(item.constData(), static_cast<size_t>(item.size()));
  }
  // An item added without byte data comes back as the UTF-8 of its text.
  return TextToBytes(combo->itemText(index));
}

void AppendEditTextA(const QLineEdit* edit, std::string& buffer, size_t size) {
  const size_t limit = Limit(size);
  if (buffer.size() >= limit) return;
  buffer += CutOnCharBoundary(Remembered(edit, edit->text()), limit - buffer.size());
}

}  // namespace harlowen
