#pragma once
// The texts of the NNTP exchange that come from or go to the server, as pure functions: reply
// codes, the GROUP reply, the overview range, dot-stuffing and command checks.
#include <cstdint>
#include <string>
#include <string_view>

#include "news/post_msg.h"

namespace harlowen {

// "xpat <header> <low>-<high> <pattern>".
std::string XpatCommand(std::string_view headerName, int64_t low, int64_t high, std::string_view pattern);

// One line of an XPAT reply: the article number, a blank, the header's text. False for a line
// without a blank (it is no hit). `number` is the line's leading decimal number, 0 when it
// does not start with one or it passes 2^63 - 1; `text` is everything after the first blank.
bool ParseXpatHit(std::string_view line, int64_t* number, std::string_view* text);

// A command line without its CR LF may hold at most this many octets (RFC 3977).
inline constexpr size_t kMaxCommandLength = 510;

// The reply code: the decimal number a reply line starts with; 0 when it starts with anything
// else (or the number has more than nine digits).
int ParseReplyCode(std::string_view line);

// "211 count low high [group]": false unless the three numbers are there, decimal, and below
// 2^63.
bool ParseGroupReply(std::string_view line, int64_t* count, int64_t* low, int64_t* high);

struct XoverRangeInput {
  int64_t low = 0;          // Server's numbers from the GROUP reply.
  int64_t high = 0;
  int64_t pointer = 0;      // Last article taken.
  int64_t highestHeld = 0;  // Highest header already held (0: none).
  bool getAll = false;      // From the server's low (pick mode, "alwaysdownloadcomplete").
  bool limit = false;       // Only the last `maxHeaders` numbers.
  int64_t maxHeaders = 0;
};
struct XoverRange {
  int64_t first = 0;  // Nothing new when first > last or first is 0.
  int64_t last = 0;
  int64_t pointer = 0;  // The pointer, reset to low - 1 when the server's range moved past it.
};
XoverRange ComputeXoverRange(const XoverRangeInput& in);

// A line of a multi-line reply without its stuffing: ".." at the start loses one dot.
inline std::string_view UnstuffLine(std::string_view line) {
  return line.size() >= 2 && line[0] == '.' && line[1] == '.' ? line.substr(1) : line;
}

// Empty when `command` may be sent, else why not (too long, a line break or NUL inside).
std::string CommandProblem(std::string_view command);

// The article as sent after a 340 reply: the set headers (on one line each, CR and LF as
// blanks; non-ASCII text as MIME encoded-words), the body's charset when it holds non-ASCII
// bytes, an empty line, the body with every line that begins with "." stuffed with another,
// and the ending "." line. A body line holding line breaks becomes several lines. Every line
// ends in CR LF; the body's bytes are otherwise sent as they are.
std::string FormatArticle(const TPostMsg& post);

}  // namespace harlowen
