/*
 * Parses NNTP reply lines and builds the texts sent back to the server. ReadNumber reads the
 * numbers of the GROUP reply and ParseXpatHit reads each hit's number; both refuse or zero any
 * value past INT64_MAX rather than wrap. ComputeXoverRange turns the server's low and high, the
 * stored pointer and the local limits into the span of overview numbers to fetch. FormatArticle
 * writes the set headers, a charset line for a non-ASCII body, a blank line, the dot-stuffed body
 * through AppendBodyLine and the closing "." line. The functions share no state.
 */
#include "news/nntp_text.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "news/post_mime.h"

namespace harlowen {
namespace {

// Unsigned decimal at `pos` (after blanks); false when there is none or it passes INT64_MAX.
bool ReadNumber(std::string_view s, size_t* pos, int64_t* out) {
  size_t i = *pos;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  size_t start = i;
  int64_t value = 0;
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
    int digit = s[i] - '0';
    // value * 10 + digit stays within kMax exactly when value <= (kMax - digit) / 10, so the test
    // runs before the multiply that would overflow.
    if (value > (kMax - digit) / 10) return false;
    value = value * 10 + digit;
    ++i;
  }
  if (i == start) return false;
  // A digit run must end at a blank or at the end of the line, so "211x" is refused instead of
  // being read as 211.
  if (i < s.size() && s[i] != ' ' && s[i] != '\t') return false;
  *pos = i;
  *out = value;
  return true;
}

void AppendBodyLine(std::string& out, std::string_view line) {
  if (!line.empty() && line[0] == '.') out += '.';
  out += line;
  out += "\r\n";
}

}  // namespace

int ParseReplyCode(std::string_view line) {
  int value = 0;
  size_t i = 0;
  while (i < line.size() && line[i] >= '0' && line[i] <= '9') {
    // Nine digits at most, so the value always fits in an int; a tenth digit gives 0.
    if (i == 9) return 0;
    value = value * 10 + (line[i] - '0');
    ++i;
  }
  return value;
}

bool ParseGroupReply(std::string_view line, int64_t* count, int64_t* low, int64_t* high) {
  size_t pos = 0;
  int64_t code = 0;
  int64_t values[3];
  if (!ReadNumber(line, &pos, &code) || code != 211) return false;
  for (int64_t& v : values) {
    if (!ReadNumber(line, &pos, &v)) return false;
  }
  *count = values[0];
  *low = values[1];
  *high = values[2];
  return true;
}

XoverRange ComputeXoverRange(const XoverRangeInput& in) {
  XoverRange r;
  int64_t pointer = in.pointer;
  // The server renumbered or expired past the pointer: start again at its low end. (Written
  // so that nothing overflows at the ends of the 64-bit range.)
  if (in.low > pointer || (pointer > in.high && pointer - in.high > 1)) pointer = in.low - 1;
  r.pointer = pointer;
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  // Without the kMax test, pointer + 1 would overflow.
  r.first = in.getAll ? in.low : (pointer == kMax ? kMax : pointer + 1);
  r.last = in.high;
  // For example, last 1000 with maxHeaders 200 raises first to 800; a negative maxHeaders counts
  // as 0.
  if (in.limit) r.first = std::max(r.first, r.last - std::max<int64_t>(in.maxHeaders, 0));
  // The kMax test keeps highestHeld + 1 from overflowing.
  if (in.highestHeld < kMax) r.first = std::max(r.first, in.highestHeld + 1);
  return r;
}

std::string XpatCommand(std::string_view headerName, int64_t low, int64_t high, std::string_view pattern) {
  std::string command = "xpat ";
  command.append(headerName).append(" ");
  command += std::to_string(low) + "-" + std::to_string(high) + " ";
  command.append(pattern);
  return command;
}

bool ParseXpatHit(std::string_view line, int64_t* number, std::string_view* text) {
  size_t blank = line.find(' ');
  if (blank == std::string_view::npos) return false;
  *text = line.substr(blank + 1);
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  int64_t value = 0;
  // Only digits before the first blank count; an overflow sets the number to 0 but the hit is
  // still returned.
  for (size_t i = 0; i < blank && line[i] >= '0' && line[i] <= '9'; ++i) {
    int digit = line[i] - '0';
    if (value > (kMax - digit) / 10) {
      value = 0;
      break;
    }
    value = value * 10 + digit;
  }
  *number = value;
  return true;
}

std::string CommandProblem(std::string_view command) {
  if (command.size() > kMaxCommandLength) {
    return "command of " + std::to_string(command.size()) + " octets is longer than " +
           std::to_string(kMaxCommandLength);
  }
  for (char c : command) {
    if (c == '\r' || c == '\n' || c == '\0') return "command holds a line break or NUL";
  }
  return {};
}

std::string FormatArticle(const TPostMsg& post) {
  std::string out;
  auto header = [&](const char* name, const std::string& value, HeaderKind kind) {
    if (!value.empty()) out += HeaderLine(name, value, kind);
  };
  header("From", post.from, HeaderKind::kAddress);
  header("Subject", post.subject, HeaderKind::kText);
  header("Newsgroups", post.newsgroups, HeaderKind::kRaw);
  out += BodyMimeLines(post.lines);
  out += "\r\n";
  for (const std::string& line : post.lines) {
    std::string_view rest = line;
    for (;;) {
      // Each stored line is split at LF and loses its CRs, so a line with embedded breaks goes out
      // as several CR LF lines.
      size_t lf = rest.find('\n');
      std::string_view piece = rest.substr(0, lf);
      std::string clean;
      clean.reserve(piece.size());
      for (char c : piece) {
        if (c != '\r') clean += c;
      }
      AppendBodyLine(out, clean);
      if (lf == std::string_view::npos) break;
      rest.remove_prefix(lf + 1);
    }
  }
  out += ".\r\n";
  return out;
}

}  // namespace harlowen
