#include "articles/date_parser.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <ctime>
#include <string>

namespace harlowen {
namespace {

// Seconds since 1970 of a UTC civil time.
int64_t Utc(int64_t y, int64_t m, int64_t d, int64_t hh = 0, int64_t mm = 0, int64_t ss = 0) {
  y -= m <= 2;
  int64_t era = (y >= 0 ? y : y - 399) / 400;
  int64_t yoe = y - era * 400;
  int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  int64_t days = era * 146097 + doe - 719468;
  return days * 86400 + hh * 3600 + mm * 60 + ss;
}

class DateParser : public testing::Test {
 protected:
  void SetUp() override { PinZone("UTC"); }
  void TearDown() override { PinZone("UTC"); }
  static void PinZone(const char* zone) {
    setenv("TZ", zone, 1);
    tzset();
  }
};

struct Case {
  const char* text;
  int64_t expected;
};

TEST_F(DateParser, TableOfTexts) {
  const int64_t x = Utc(2026, 12, 6, 14, 45, 39);
  const ParsedateNow now{Utc(2026, 12, 6, 10, 0, 0), 0};
  const int64_t today = Utc(2026, 12, 6);
  const Case cases[] = {
      // Zones
      {"Sun, 06 Dec 2026 14:45:39 GMT", x},
      {"6 Dec 2026 14:45:39 -0000", x},
      {"6 Dec 2026 14:45:39 +0100", x - 3600},
      {"6 Dec 2026 14:45:39 -0530", x + 5 * 3600 + 1800},
      {"Sunday, 6 December 2026 14:45:39 GMT", x},
      // The weekday without its comma, as some posting software writes it
      {"Sun 06 Dec 2026 14:45:39 GMT", x},
      {"Sun 6 Dec 2026 14:45:39 +0100", x - 3600},
      {"Sunday 6 December 2026 14:45:39 -0000", x},
      {"Sun Dec 2026", -1},
      {"Sun 6 Dec", -1},
      {"Sun,, 6 Dec 2026", -1},
      {"Sun, 06 Dec 2026 14:45:39 EST", x + 5 * 3600},
      {"Sun, 06 Dec 2026 14:45:39 edt", x + 4 * 3600},
      {"Sun, 06 Dec 2026 14:45:39 CEST", x - 2 * 3600},
      {"Sun, 06 Dec 2026 14:45:39 NZST", x - 12 * 3600},
      {"Sun, 06 Dec 2026 14:45:39 Z", x},
      {"Sun, 06 Dec 2026 14:45:39 XYZ", x},  // a word found nowhere counts as UTC
      {"Sun, 06 Dec 2026 14:45:39 GMT+0100", x - 3600},
      {"Sun, 06 Dec 2026 14:45:39 EST+0100", -1},
      {"Sun, 06 Dec 2026 14:45:39 +0160", -1},
      {"Sun, 06 Dec 2026 14:45:39 +10000", -1},
      {"Sun, 06 Dec 2026 14:45:39 GMT (Coordinated (Universal) Time)", x},
      {"6 Dec 2026 (a \\) b) 14:45:39 GMT", x},
      {"Sun, 06 Dec 2026 14:45:39 GMT (open", -1},
      {"Sun, 06 Dec 2026 14:45:39 GMT (caf\xe9)", -1},
      // Times alone take today's date
      {"14:45:39 EST", Utc(2026, 12, 6, 19, 45, 39)},
      {"12:00 pm", Utc(2026, 12, 6, 12)},
      {"12:00 am", today},
      {"12 pm", Utc(2026, 12, 6, 12)},
      {"2:30 p.m.", Utc(2026, 12, 6, 14, 30)},
      {"1445", Utc(2026, 12, 6, 14, 45)},
      {"13:00 pm", -1},
      {"0:30 am", -1},
      {"25:00", -1},
      {"10:60", -1},
      {"10:59:61", Utc(2026, 12, 6, 11, 0, 1)},
      // Dates
      {"1/2/99", Utc(1999, 1, 2)},
      {"1999/1/2", Utc(1999, 1, 2)},
      {"12/6", today},
      {"Dec 6, 2026", today},
      {"6 Dec", today},
      {"6 jun. 2026", Utc(2026, 6, 6)},
      {"Dec 6 2026", Utc(2026, 12, 6, 20, 26)},  // "2026" is a time here
      {"6 Dec 26", today},
      {"6 Dec 70", Utc(1970, 12, 6)},
      {"6 Dec 35", Utc(2035, 12, 6)},
      {"6 Dec 130", Utc(2030, 12, 6)},
      {"6 Dec 131", -1},
      {"29 Feb 2000", Utc(2000, 2, 29)},
      {"29 Feb 2036", Utc(2036, 2, 29)},
      {"29 Feb 2038", -1},
      {"29 Feb 2001", -1},
      {"31 Apr 2001", -1},
      {"1 Jan 1969", -1},
      {"1 Jan 2039", -1},
      // Refused forms
      {"Sun Dec 6 14:45:39 2026", -1},
      {"1 Jan 2000 2 Feb 2001", -1},
      {"14:00 15:00", -1},
      {"garbage!", -1},
      {"Sept 6 2026", -1},
      // The limits of the 32-bit result
      {"19 Jan 2038 03:14:07 GMT", INT32_MAX},
      {"19 Jan 2038 03:14:08 GMT", -1},
      {"1 Jan 1970 00:00:59 +0001", 0},  // exactly -1 is answered as 0
      {"1 Jan 1970 00:00:00 +0100", -3600},
      // No date and no time: today's midnight, unless there is a relative part
      {"", today},
      {"2 weeks", now.time + 1209600},
      {"-3 days", now.time - 3 * 86400},
      {"6 Dec 2026 2 hours", today + 7200},
      {"6 Dec 2026 1 month", Utc(2027, 1, 6)},
      {"6 Dec 2026 -1 year", Utc(2025, 12, 6)},
      {"31 Jan 2000 1 month", -1},  // 31 February does not exist
      {"1 Jan 2032 1 month", Utc(2032, 2, 1)},
      // Relative units that overflow
      {"2147483647 years", -1},
      {"2147483647 weeks", -1},
      {"99999999999 seconds", -1},
      {"6 Dec 2026 -2147483647 months", -1},
  };
  for (const Case& c : cases) EXPECT_EQ(parsedate(c.text, &now), c.expected) << '"' << c.text << '"';
}

TEST_F(DateParser, RelativeSumsAreChecked) {
  std::string text;
  for (int i = 0; i < 10000; ++i) text += "2147483647 weeks ";
  EXPECT_EQ(parsedate(text.c_str()), -1);
}

TEST_F(DateParser, TextEndsAtNulAndNullIsRefused) {
  const ParsedateNow now{Utc(2026, 12, 6, 10), 0};
  EXPECT_EQ(parsedate(std::string_view("6 Dec 2026\0 14:00", 17), &now), Utc(2026, 12, 6));
  EXPECT_EQ(parsedate(static_cast<const char*>(nullptr)), -1);
}

TEST_F(DateParser, WithoutNowUsesTheClock) {
  int64_t before = ::time(nullptr);
  int32_t later = parsedate("2 weeks");
  int64_t after = ::time(nullptr);
  EXPECT_GE(later, before + 1209600);
  EXPECT_LE(later, after + 1209600);
  int32_t midnight = parsedate("");
  EXPECT_EQ(midnight % 86400, 0);
  EXPECT_LE(midnight, after);
  EXPECT_GT(midnight, after - 86400);
}

// Without a zone in the text the zone of now applies and daylight saving time is found out.
TEST_F(DateParser, LocalZoneWithDaylightSavingTime) {
  PinZone("EST5EDT,M3.2.0,M11.1.0");
  const ParsedateNow winter{Utc(2026, 1, 15, 12), 300};
  EXPECT_EQ(parsedate("6 Jul 2026 12:00", &winter), Utc(2026, 7, 6, 16));
  EXPECT_EQ(parsedate("6 Jan 2026 12:00", &winter), Utc(2026, 1, 6, 17));
  EXPECT_EQ(parsedate("6 Jul 2026 12:00 EDT"), Utc(2026, 7, 6, 16));
  EXPECT_EQ(parsedate("6 Jul 2026 12:00 EST"), Utc(2026, 7, 6, 17));
  // One month on keeps the local clock time across the change to summer time.
  EXPECT_EQ(parsedate("1 Mar 2026 12:00 1 month", &winter), Utc(2026, 4, 1, 16));
}

// Without a given now the zone comes from the clock; in summer its offset holds the summer hour,
// which must not be taken off a second time.
int64_t gClockNow = 0;

TEST_F(DateParser, LocalZoneFromTheClockInBothSeasons) {
  struct ZoneCase {
    const char* tz;
    int64_t winterHour;  // UTC hour of 12:00 local on 6 Jan
    int64_t summerHour;  // and on 6 Jul
  };
  const ZoneCase zones[] = {
      {"EST5EDT,M3.2.0,M11.1.0", 17, 16},
      {"CET-1CEST,M3.5.0,M10.5.0/3", 11, 10},
      {"AEST-10AEDT,M10.1.0,M4.1.0/3", 1, 2},  // summer in January
      {"UTC", 12, 12},
  };
  ParsedateSetClock([] { return gClockNow; });
  for (const ZoneCase& z : zones) {
    PinZone(z.tz);
    for (int64_t clock : {Utc(2026, 1, 15, 12), Utc(2026, 7, 15, 12)}) {
      gClockNow = clock;
      const std::string where = std::string(z.tz) + (clock == Utc(2026, 1, 15, 12) ? " in January" : " in July");
      EXPECT_EQ(parsedate("6 Jan 2026 12:00"), Utc(2026, 1, 6, z.winterHour)) << where;
      EXPECT_EQ(parsedate("6 Jul 2026 12:00"), Utc(2026, 7, 6, z.summerHour)) << where;
      // The date of today from the clock, in the same zone.
      EXPECT_EQ(parsedate("12:00"), Utc(2026, clock == Utc(2026, 1, 15, 12) ? 1 : 7, 15, 12) +
                                        (clock == Utc(2026, 1, 15, 12) ? z.winterHour - 12 : z.summerHour - 12) * 3600)
          << where;
      // An explicit zone is not touched by the season.
      EXPECT_EQ(parsedate("6 Jul 2026 12:00 GMT"), Utc(2026, 7, 6, 12)) << where;
    }
  }
  ParsedateSetClock(nullptr);
}

}  // namespace
}  // namespace harlowen
