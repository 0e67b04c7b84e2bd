#include "ui/text_conversions.h"

#include <QComboBox>
#include <QLineEdit>
#include <QVariant>

#include "platform/settings_store.h"

namespace harlowen {
namespace {

// Dynamic properties that remember what a control was given.
constexpr const char* kShownBytes = "harlowenBytes";
constexpr const char* kShownText = "harlowenText";

bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// `bytes` cut to at most `limit` bytes without splitting a UTF-8 sequence. Bytes that are not
// UTF-8 are Latin-1, one byte a character, so any byte is a boundary there.
std::string CutOnBoundary(std::string bytes, size_t limit) {
  if (bytes.size() <= limit) return bytes;
  size_t end = limit;
  if (IsValidUtf8(bytes)) {
    while (end > 0 && IsContinuation(static_cast<unsigned char>(bytes[end]))) --end;
  }
  bytes.resize(end);
  return bytes;
}

size_t Limit(size_t size) { return size == 0 ? std::string::npos : size - 1; }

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

bool IsValidUtf8(std::string_view bytes) {
  size_t i = 0;
  const size_t n = bytes.size();
  while (i < n) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t len;
    uint32_t cp;
    if ((c & 0xE0) == 0xC0) {
      len = 2;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (i + len > n) return false;
    for (size_t k = 1; k < len; ++k) {
      const auto cc = static_cast<unsigned char>(bytes[i + k]);
      if (!IsContinuation(cc)) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    static constexpr uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kSmallest[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += len;
  }
  return true;
}

QString BytesToText(std::string_view bytes) {
  const auto size = static_cast<qsizetype>(bytes.size());
  return IsValidUtf8(bytes) ? QString::fromUtf8(bytes.data(), size) : QString::fromLatin1(bytes.data(), size);
}

std::string TextToBytes(const QString& text) {
  const QByteArray utf8 = text.toUtf8();
  return std::string(utf8.constData(), static_cast<size_t>(utf8.size()));
}

std::string UnicodeToAnsiBufN(const QString& text, size_t size) {
  if (size <= 1) return {};
  return CutOnBoundary(TextToBytes(text), size - 1);
}

void AppendUnicodeToAnsiBuf(const QString& text, std::string& buffer, size_t size) {
  const size_t limit = Limit(size);
  if (buffer.size() >= limit) return;
  buffer += CutOnBoundary(TextToBytes(text), limit - buffer.size());
}

size_t UnicodeAnsiLength(const QString& text) { return static_cast<size_t>(text.toUtf8().size()); }

bool WriteUnicodeToFile(const QString& text, FILE* stream) {
  const QByteArray bytes = text.toUtf8();
  return std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream) ==
         static_cast<size_t>(bytes.size());
}

void ProfileWriteUnicodeString(ProfileKey& key, std::string_view valueName, const QString& text) {
  ProfileWriteString(key, valueName, UnicodeToAnsiBufN(text, 4096));
}

void SetEditTextA(QLineEdit* edit, std::string_view bytes) {
  const QString shown = BytesToText(bytes);
  Remember(edit, bytes, shown);
  edit->setText(shown);
}

std::string GetEditTextA(const QLineEdit* edit, size_t size) {
  return CutOnBoundary(Remembered(edit, edit->text()), Limit(size));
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
  return CutOnBoundary(std::move(bytes), Limit(size));
}

void AddComboItemA(QComboBox* combo, std::string_view bytes) {
  combo->addItem(BytesToText(bytes), QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

std::string ComboItemA(const QComboBox* combo, int index) {
  const QVariant data = combo->itemData(index, Qt::UserRole);
  if (data.typeId() == QMetaType::QByteArray) {
    const QByteArray item = data.toByteArray();
    return std::string(item.constData(), static_cast<size_t>(item.size()));
  }
  return TextToBytes(combo->itemText(index));
}

void AppendEditTextA(const QLineEdit* edit, std::string& buffer, size_t size) {
  const size_t limit = Limit(size);
  if (buffer.size() >= limit) return;
  buffer += CutOnBoundary(Remembered(edit, edit->text()), limit - buffer.size());
}

}  // namespace harlowen
