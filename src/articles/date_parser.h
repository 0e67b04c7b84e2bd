#pragma once
// parsedate: the free-form date text of an article (such as "Sun, 06 Dec 2026 14:45:39 GMT")
// as seconds since 1 January 1970 UTC. Re-entrant: every call keeps its state to itself.
//
// Accepted items, in any order: a time ("14:45", "14:45:39", "1445", with "am"/"pm" or a
// numeric zone "+0100"), a time followed by a zone word ("GMT", "EST", "GMT+0100"), one date
// ("12/6", "12/6/2026", "2026/12/6", "Dec 6", "Dec 6, 2026", "6 Dec", "6 Dec 2026",
// "Sun, 6 Dec 2026") and relative units ("2 weeks", "-3 days", "1 year"). Words in parentheses
// are comments. Years run from 1970 to 2038; two-digit years 70-99 are 1970-1999 and 0-30 are
// 2000-2030.
#include <cstdint>
#include <string_view>

namespace harlowen {

// The moment a text is read against: missing date parts come from it.
struct ParsedateNow {
  int64_t time = 0;  // seconds since 1970
  int32_t zone = 0;  // local standard-time zone, minutes west of UTC (summer time not included)
};

// Seconds since 1970 UTC, or -1 when the text is not a date or the time does not fit a signed
// 32-bit number (after 19 January 2038 03:14:07 UTC). A time of exactly -1 is answered as 0.
// Without `now` the current time and the local zone are used. The text ends at its first NUL.
int32_t parsedate(std::string_view text, const ParsedateNow* now = nullptr);
int32_t parsedate(const char* text, const ParsedateNow* now = nullptr);

// The clock parsedate reads when it is given no `now` (seconds since 1970). Tests set their
// own; null restores the system clock.
void ParsedateSetClock(int64_t (*clock)());

}  // namespace harlowen
