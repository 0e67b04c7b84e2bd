#pragma once
// MIME for the articles the program posts: non-ASCII header text as encoded-words (RFC 2047)
// and the body's charset. Bytes are taken as UTF-8 where they are valid UTF-8, else as
// ISO-8859-1, as the windows show them. Pure-ASCII text is left exactly as it is.
#include <string>
#include <string_view>
#include <vector>

namespace harlowen {

// "UTF-8" for valid UTF-8, else "ISO-8859-1".
const char* CharsetOf(std::string_view bytes);

enum class HeaderKind {
  kText,     // unstructured text (Subject): the words from the first to the last non-ASCII one
  kAddress,  // From: only the name ("Name <addr>" or "addr (Name)") is encoded, never the address
  kRaw,      // Newsgroups: sent as it is
};

// "Name: value\r\n" with CR and LF in the value as blanks. A value holding non-ASCII text is
// written with encoded-words and folded so that no line passes 76 characters where it can.
std::string HeaderLine(std::string_view name, std::string_view value, HeaderKind kind);

// The MIME header lines for a body that holds non-ASCII bytes (charset and 8-bit transfer
// encoding); empty for a pure-ASCII body, which needs no declaration.
std::string BodyMimeLines(const std::vector<std::string>& lines);

}  // namespace harlowen
