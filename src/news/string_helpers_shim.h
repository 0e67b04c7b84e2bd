/*
 * Declares ASCII-only text helpers that ignore the locale, so bytes at or above 0x80 are never
 * spaces and never change case.
 */
#pragma once
// Temporary stand-in for articles/string_helpers.h until it is on main; same declarations.
#include <cstddef>
#include <string>
#include <string_view>

namespace harlowen {

// Counts the space and the characters from tab through carriage return.
inline bool IsSpaceAscii(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
inline char ToLowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

std::string_view TrimSpaces(std::string_view text);
std::string& AddBackslash(std::string& path);
bool NextToken(std::string& out, std::string_view text, size_t maximum, std::string_view delimiters,
               std::string_view* rest = nullptr);
std::string_view FileNamePart(std::string_view path);
std::string SanitizeFileName(std::string_view text);
bool FileHasExtension(std::string_view name, std::string_view extension);

}  // namespace harlowen
