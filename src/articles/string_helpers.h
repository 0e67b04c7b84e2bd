#pragma once
// Small text and path helpers shared by the downloader, the decoder, the filters, the duplicate
// database, the header store and the viewer. White space and case are ASCII ("C" locale) only.
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include "platform/ascii.h"

namespace harlowen {


// First character that is not white space (the terminating NUL when none).
const char* SkipSpaces(const char* text);
char* SkipSpaces(char* text);
// First white-space character (or the NUL).
const char* SkipToSpace(const char* text);
// Removes trailing white space in place; answers the first character that is not white space.
char* TrimSpaces(char* text);
std::string_view TrimSpaces(std::string_view text);
// Skips white space, one word and the white space after it.
const char* SkipWord(const char* text);

// Adds the folder separator unless the path is empty or already ends in one.
std::string& AddBackslash(std::string& path);
// The local time as asctime writes it (with its newline), or "bogus date\n" when the time
// cannot be converted or lies outside the years 1900 to 2038.
std::string DateText(time_t t);

// Whole-text match: "*" any run (also none), "?" exactly one character; case-sensitive.
bool WildcardMatch(std::string_view text, std::string_view pattern);
// The file-name matcher of the filter lists: case-insensitive WildcardMatch, "*" and "*.*"
// match everything, a second try with "." appended, and names or patterns over 1024
// characters always match.
bool MatchPatternList(std::string_view name, std::string_view pattern);

// Splits one token off `text`: leading delimiters skipped; a token starting with '"' or '\''
// runs to the same quote; at most `maximum` characters go to `out`. `rest` is where the next
// token starts. Answers whether `out` is not empty.
bool NextToken(std::string& out, std::string_view text, size_t maximum, std::string_view delimiters,
               std::string_view* rest = nullptr);

// Part after the last "/" or "\" (the whole path when it has neither).
std::string_view FileNamePart(std::string_view path);
// Everything before the file-name part, separator included; empty without a folder part.
std::string_view DirectoryPart(std::string_view path);

// A file name taken from a text such as a subject or an encoded file's name. The part before
// the first '.' restarts after every character that is not allowed; the part from the '.' runs
// up to the first one that is not allowed. Characters not allowed: "/", "\", control
// characters. Texts without '.' (unless `requireDot` is false, for names that an encoder
// wrote), and results that are empty, blanks alone, ".", ".." or begin with '.' give "".
// Longer results are shortened to 128 characters by FitFileName, so a long name keeps its
// extension.
std::string SanitizeFileName(std::string_view text, bool requireDot = true);
// `name` with what a stricter file system (FAT, NTFS, a strict UTF-8 one) refuses replaced by
// '_': the characters \ / : * ? " < > |, control characters, and every byte past ASCII unless
// the name is well-formed UTF-8; at most `limit` bytes (FitFileName).
std::string PlainFileName(std::string_view name, size_t limit);
// A name of at most `limit` bytes: a longer one loses the end of the part before its extension
// (from the last '.'), or its own end when the extension leaves no room for a character before
// it. A UTF-8 character is never cut in two. Empty only for an empty name or a zero limit.
std::string FitFileName(std::string_view name, size_t limit);

// Well-formed UTF-8: no overlong forms, surrogates or code points past U+10FFFF.
bool IsValidUtf8(std::string_view bytes);
// Appends code point `cp` (below 0x110000) as UTF-8.
void AppendUtf8(std::string& out, uint32_t cp);
// `text` cut to at most `limit` bytes: on a character boundary when it is valid UTF-8, else by
// bytes (Latin-1, one byte a character).
std::string CutOnCharBoundary(std::string text, size_t limit);

void StrLower(std::string& text);
std::string StrLowerCopy(std::string_view text);
// A file name in lower case: by Unicode's rules when it is valid UTF-8 ("Größe Ü" becomes
// "größe ü"), else only its ASCII letters, the other bytes left as they are.
void StrLowerName(std::string& text);
// Position of `word` (expected in lower case) in `text` compared without case, or npos.
size_t ContainsNoCase(std::string_view text, std::string_view word);

// Text of `digits` with "," between groups of three from the right.
std::string InsertThousandsSeparators(std::string_view digits);
// "%d" below 1000; thousands groups with "," above; negative values get no separators.
std::string FormatThousands(int64_t value);

// JoinPath (platform/file_utils.h), named for documentation paths.
std::string MakeDocPath(std::string_view folder, std::string_view name);

// 1 when the part from the last '.' equals `extension` (with its dot) without case.
bool FileHasExtension(std::string_view name, std::string_view extension);
// The file-name part, cut at its first '.', is one of the DOS device names ("con", "nul", ...).
bool IsReservedDeviceName(std::string_view path);

}  // namespace harlowen
