#pragma once
// Encoded-words (RFC 2047) in a Subject or From as servers pass them on, decoded for showing
// only: what is stored, filtered and compared keeps the bytes as they came.
#include <string>
#include <string_view>

namespace harlowen {

// `text` with every well-formed encoded-word decoded (Q and B; UTF-8, US-ASCII, ISO-8859-1,
// ISO-8859-15 and windows-1252), the blanks between two adjacent decoded words dropped and
// control characters in decoded text made blanks. The answer is UTF-8 when a word was decoded
// (the text around the words taken as UTF-8 where the whole is valid UTF-8, else as
// ISO-8859-1); without one, `text` as it is. A malformed word, or one in another charset,
// stays as it came.
std::string DecodeEncodedWords(std::string_view text);

}  // namespace harlowen
