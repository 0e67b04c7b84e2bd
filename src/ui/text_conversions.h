#pragma once
// The program's texts are bytes. Windows show them as UTF-8 where the bytes are valid UTF-8,
// else as Latin-1, and remember which; what the user types goes back as UTF-8, while a text
// left unedited goes back as the very bytes it was shown from.
#include <QString>

#include <cstdio>
#include <string>
#include <string_view>

class QComboBox;
class QLineEdit;
class QPlainTextEdit;

namespace harlowen {

struct ProfileKey;

// UTF-8 where valid, else Latin-1.
QString BytesToText(std::string_view bytes);
// A subject or an author as a server passed it on, its encoded-words decoded: for showing
// only, never for what is stored, filtered or compared.
QString HeaderToText(std::string_view bytes);
// Typed text to the program's bytes (UTF-8).
std::string TextToBytes(const QString& text);
inline std::string UnicodeToAnsiBuf(const QString& text) { return TextToBytes(text); }

// Conversions bounded by a caller's buffer of `size` bytes: at most size - 1 bytes, cut on a
// character boundary. A size of 0 or 1 gives "".
std::string UnicodeToAnsiBufN(const QString& text, size_t size);
// Appends to `buffer`, keeping the whole within size - 1 bytes.
void AppendUnicodeToAnsiBuf(const QString& text, std::string& buffer, size_t size);
size_t UnicodeAnsiLength(const QString& text);
bool WriteUnicodeToFile(const QString& text, FILE* stream);
// Converted into a 4096-byte buffer and written.
void ProfileWriteUnicodeString(ProfileKey& key, std::string_view valueName, const QString& text);

// Edits and combo boxes that show bytes. Set... remembers the bytes; Get... answers them back
// while the shown text is unchanged, else the typed text as UTF-8. `size` bounds the answer as
// a buffer of that many bytes would (0: no bound).
void SetEditTextA(QLineEdit* edit, std::string_view bytes);
// A subject or an author: shown decoded (HeaderToText), answered back as the bytes.
void SetEditHeaderText(QLineEdit* edit, std::string_view bytes);
std::string GetEditTextA(const QLineEdit* edit, size_t size = 0);
void SetComboTextA(QComboBox* combo, std::string_view bytes);
std::string GetComboTextA(const QComboBox* combo, size_t size = 0);
// List entries that keep their bytes: GetComboTextA answers them for a picked entry.
void AddComboItemA(QComboBox* combo, std::string_view bytes);
std::string ComboItemA(const QComboBox* combo, int index);
// Appends the edit's bytes to `buffer` (bounded like AppendUnicodeToAnsiBuf).
void AppendEditTextA(const QLineEdit* edit, std::string& buffer, size_t size = 0);

}  // namespace harlowen
