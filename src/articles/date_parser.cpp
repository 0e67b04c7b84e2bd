/*
 * Turns free-form date text, such as the Date headers of articles, into seconds since 1970 UTC, or
 * -1 when the text cannot be read. Scanner cuts the text into tokens (numbers, known words, single
 * characters), skipping white space and parenthesised comments; Parser reads one token ahead and
 * fills its date, time, zone and relative fields item by item. Run then rejects a second date or
 * time, fills what the text left out from the local date and zone of "now", converts to seconds
 * and adds any relative seconds and months. "Now" comes from a ParsedateNow the caller passes or
 * else from the clock ParsedateSetClock installs.
 */
#include "articles/date_parser.h"

#include <time.h>

#include <array>
#include <atomic>
#include <climits>
#include <optional>

#include "articles/string_helpers.h"

namespace harlowen {

namespace {

// kChar carries the character in Token::ch; the number and word kinds carry their value in
// Token::value.
enum class Tok {
  kEnd,
  kError,  // also any character the grammar has no use for
  kChar,
  kWeekday,
  kDayZone,
  kMeridian,
  kMonth,
  kMonthUnit,
  kSecUnit,
  kSNumber,
  kUNumber,
  kZone,
};

struct Token {
  Tok type = Tok::kEnd;
  int64_t value = 0;
  char ch = 0;
};

// kDstMaybe leaves it to Convert to ask the local zone whether summer time holds at the result
// itself.
enum Meridian { kAm = 0, kPm = 1, k24 = 2 };
enum Dst { kDstOn = 0, kDstOff = 1, kDstMaybe = 2 };

struct Word {
  std::string_view name;
  Tok type;
  int value;
};

// Weekdays all carry 0: the parser takes a weekday only as a lead-in to "day month year" and never
// uses its value.
constexpr Word kMonthsAndDays[] = {
    {"january", Tok::kMonth, 1},    {"february", Tok::kMonth, 2},  {"march", Tok::kMonth, 3},
    {"april", Tok::kMonth, 4},      {"may", Tok::kMonth, 5},       {"june", Tok::kMonth, 6},
    {"july", Tok::kMonth, 7},       {"august", Tok::kMonth, 8},    {"september", Tok::kMonth, 9},
    {"october", Tok::kMonth, 10},   {"november", Tok::kMonth, 11}, {"december", Tok::kMonth, 12},
    {"sunday", Tok::kWeekday, 0},   {"monday", Tok::kWeekday, 0},  {"tuesday", Tok::kWeekday, 0},
    {"wednesday", Tok::kWeekday, 0}, {"thursday", Tok::kWeekday, 0}, {"friday", Tok::kWeekday, 0},
    {"saturday", Tok::kWeekday, 0},
};

// kMonthUnit values count months and kSecUnit values count seconds, so "2 weeks" adds 2 * 604800
// to the relative seconds.
constexpr Word kUnits[] = {
    {"year", Tok::kMonthUnit, 12},  {"month", Tok::kMonthUnit, 1}, {"week", Tok::kSecUnit, 604800},
    {"day", Tok::kSecUnit, 86400},  {"hour", Tok::kSecUnit, 3600}, {"minute", Tok::kSecUnit, 60},
    {"min", Tok::kSecUnit, 60},     {"second", Tok::kSecUnit, 1},  {"sec", Tok::kSecUnit, 1},
};

// Minutes west of UTC; daylight entries are kDayZone.
constexpr Word kZones[] = {
    {"gmt", Tok::kZone, 0},       {"ut", Tok::kZone, 0},         {"utc", Tok::kZone, 0},
    {"cut", Tok::kZone, 0},       {"z", Tok::kZone, 0},          {"wet", Tok::kZone, 0},
    {"bst", Tok::kDayZone, 0},    {"nst", Tok::kZone, 210},      {"ndt", Tok::kDayZone, 210},
    {"ast", Tok::kZone, 240},     {"adt", Tok::kDayZone, 240},   {"est", Tok::kZone, 300},
    {"edt", Tok::kDayZone, 300},  {"cst", Tok::kZone, 360},      {"cdt", Tok::kDayZone, 360},
    {"mst", Tok::kZone, 420},     {"mdt", Tok::kDayZone, 420},   {"pst", Tok::kZone, 480},
    {"pdt", Tok::kDayZone, 480},  {"yst", Tok::kZone, 540},      {"ydt", Tok::kDayZone, 540},
    {"akst", Tok::kZone, 540},    {"akdt", Tok::kDayZone, 540},  {"hst", Tok::kZone, 600},
    {"hast", Tok::kZone, 600},    {"hadt", Tok::kDayZone, 600},  {"ces", Tok::kDayZone, -60},
    {"cest", Tok::kDayZone, -60}, {"mez", Tok::kZone, -60},      {"mezt", Tok::kDayZone, -60},
    {"cet", Tok::kZone, -60},     {"met", Tok::kZone, -60},      {"eet", Tok::kZone, -120},
    {"msk", Tok::kZone, -180},    {"msd", Tok::kDayZone, -180},  {"wast", Tok::kZone, -480},
    {"wadt", Tok::kDayZone, -480}, {"hkt", Tok::kZone, -480},    {"cct", Tok::kZone, -480},
    {"jst", Tok::kZone, -540},    {"kst", Tok::kZone, -540},     {"kdt", Tok::kZone, -540},
    {"cast", Tok::kZone, -570},   {"cadt", Tok::kDayZone, -570}, {"east", Tok::kZone, -600},
    {"eadt", Tok::kDayZone, -600}, {"nzst", Tok::kZone, -720},   {"nzdt", Tok::kDayZone, -720},
};

bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool IsAlpha(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Words are short: comparing the length and the first letter first skips almost every entry.
template <size_t N>
const Word* FindExact(const Word (&table)[N], std::string_view word) {
  if (word.empty()) return nullptr;
  for (const Word& entry : table) {
    if (entry.name.size() == word.size() && entry.name[0] == word[0] && entry.name == word) return &entry;
  }
  return nullptr;
}

Token FromWord(const Word& entry) { return Token{entry.type, entry.value, 0}; }

// Order matters: month and day names first, then zones, then units, so a word in two tables takes
// the earlier one's meaning.
Token LookupWord(std::string_view word) {
  size_t n = word.size();
  // Three letters, or three and a dot, match any month or weekday by prefix, so "Dec", "dec." and
  // "Mon" all hit.
  if (n == 3 || (n == 4 && word[3] == '.')) {
    for (const Word& entry : kMonthsAndDays) {
      if (entry.name[0] == word[0] && entry.name[1] == word[1] && entry.name[2] == word[2]) return FromWord(entry);
    }
  } else if (const Word* entry = FindExact(kMonthsAndDays, word)) {
    return FromWord(*entry);
  }
  if (const Word* entry = FindExact(kZones, word)) return FromWord(*entry);
  if (const Word* entry = FindExact(kUnits, word)) return FromWord(*entry);
  // Plural units: "days" is looked up as "day".
  if (n > 0 && word[n - 1] == 's') {
    if (const Word* entry = FindExact(kUnits, word.substr(0, n - 1))) return FromWord(*entry);
  }
  // Never overflows: the scanner hands over at most 19 characters.
  char dotless[20];
  size_t m = 0;
  for (char c : word) {
    if (c != '.') dotless[m++] = c;
  }
  std::string_view bare(dotless, m);
  if (bare == "am") return Token{Tok::kMeridian, kAm, 0};
  if (bare == "pm") return Token{Tok::kMeridian, kPm, 0};
  // Dots are dropped only for a second zone lookup, so "e.s.t." finds "est"; "am"/"pm" match with
  // or without dots.
  if (m != n) {
    if (const Word* entry = FindExact(kZones, bare)) return FromWord(*entry);
  }
  // A word found nowhere counts as a zone at UTC.
  return Token{Tok::kZone, 0, 0};
}

// Tokens are produced on demand; Parser keeps exactly one of them as its lookahead.
class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

  Token Next() {
    for (;;) {
      while (!AtEnd() && IsSpaceAscii(Cur())) ++pos_;
      if (AtEnd()) return Token{Tok::kEnd, 0, 0};
      unsigned char c = Cur();
      // A sign only counts when a digit follows it; "+0100" becomes kSNumber 100 and "0100"
      // kUNumber 100, which is how zones and relative items are told from plain numbers.
      if (IsDigit(c) || c == '+' || c == '-') {
        int sign = 0;
        if (!IsDigit(c)) {
          ++pos_;
          if (AtEnd() || !IsDigit(Cur())) continue;  // a lone sign is skipped
          sign = c == '-' ? -1 : 1;
        }
        int64_t value = 0;
        while (!AtEnd() && IsDigit(Cur())) {
          value = value * 10 + (Cur() - '0');
          ++pos_;
          // No item takes a number beyond 32 bits; refusing here keeps the arithmetic exact.
          if (value > INT32_MAX) return Token{Tok::kError, 0, 0};
        }
        if (sign == 0) return Token{Tok::kUNumber, value, 0};
        return Token{Tok::kSNumber, sign * value, 0};
      }
      // Letters and dots form one word, lowercased; characters past the 19th are consumed but
      // dropped.
      if (IsAlpha(c)) {
        char word[20];
        size_t n = 0;
        while (!AtEnd() && (IsAlpha(Cur()) || Cur() == '.')) {
          unsigned char w = Cur();
          if (n < 19) word[n++] = static_cast<char>(w >= 'A' && w <= 'Z' ? w - 'A' + 'a' : w);
          ++pos_;
        }
        return LookupWord(std::string_view(word, n));
      }
      // Any other character becomes a kChar (":", "/", ","); a "(" starts a comment that is
      // skipped, or the whole parse fails if it is never closed.
      ++pos_;
      if (c != '(') return Token{Tok::kChar, 0, static_cast<char>(c)};
      if (!SkipComment()) return Token{Tok::kError, 0, 0};
    }
  }

 private:
  // An embedded NUL ends the text as the end of the view does.
  bool AtEnd() const { return pos_ >= text_.size() || text_[pos_] == '\0'; }
  unsigned char Cur() const { return static_cast<unsigned char>(text_[pos_]); }
  // A carriage return or any byte above 127 inside a comment makes the comment, and so the parse,
  // fail.
  static bool Stops(unsigned char c) { return c == '\r' || c >= 128; }

  // After "(": to the matching ")", nesting counted, "\" escaping the next character.
  bool SkipComment() {
    int depth = 1;
    while (depth > 0) {
      if (AtEnd() || Stops(Cur())) return false;
      unsigned char c = Cur();
      ++pos_;
      if (c == '\\') {
        if (AtEnd() || Stops(Cur())) return false;
        ++pos_;
      } else if (c == '(') {
        ++depth;
      } else if (c == ')') {
        --depth;
      }
    }
    return true;
  }

  std::string_view text_;
  size_t pos_ = 0;
};

struct LocalNow {
  int64_t year = 0;  // full year
  int64_t month = 0;
  int64_t day = 0;
  int64_t secondsOfDay = 0;
};

// localtime_r keeps the conversion free of the shared static buffer localtime uses.
bool LocalTime(int64_t t, struct tm& out) {
  time_t value = static_cast<time_t>(t);
  return localtime_r(&value, &out) != nullptr;
}

int64_t SystemClock() { return static_cast<int64_t>(::time(nullptr)); }
// Atomic so a test clock can be swapped in while other threads parse.
std::atomic<int64_t (*)()> gClock{SystemClock};

int64_t ParsedateClock() { return gClock.load()(); }

constexpr int kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// Each Parser serves one call: construct it, call Run once.
class Parser {
 public:
  Parser(std::string_view text, const ParsedateNow* now) : scanner_(text) {
    if (now != nullptr) {
      now_ = now->time;
      givenZone_ = now->zone;
    } else {
      now_ = ParsedateClock();
    }
    look_ = scanner_.Next();
  }

  // Every token must belong to some item; one that fits none fails the whole text.
  std::optional<int64_t> Run() {
    while (look_.type != Tok::kEnd) {
      if (!Item()) return std::nullopt;
    }
    if (timeCount_ > 1 || dateCount_ > 1) return std::nullopt;

    int64_t start;
    // With neither date nor time the base is now: the exact moment when a relative item was given
    // ("3 days"), else the local midnight that began today, as for empty text.
    if (dateCount_ > 0 || timeCount_ > 0) {
      if (!FillDefaults()) return std::nullopt;
      std::optional<int64_t> converted = Convert(month_, day_, year_, hour_, minutes_, seconds_, meridian_, dst_);
      if (!converted) return std::nullopt;
      start = *converted;
    } else {
      start = now_;
      if (!haveRel_) {
        struct tm local;
        if (!LocalTime(now_, local)) return std::nullopt;
        start -= (local.tm_hour * 60 + local.tm_min) * 60 + local.tm_sec;
      }
    }
    // Relative seconds are added before months, so "1 month 1 day" moves a day, then a month from
    // there.
    if (__builtin_add_overflow(start, relSeconds_, &start)) return std::nullopt;
    if (relMonths_ != 0) {
      std::optional<int64_t> moved = RelativeMonth(start);
      if (!moved || __builtin_add_overflow(start, *moved, &start)) return std::nullopt;
    }
    return start;
  }

 private:
  Token Take() {
    Token t = look_;
    look_ = scanner_.Next();
    return t;
  }
  bool Is(Tok type) const { return look_.type == type; }
  bool IsChar(char c) const { return look_.type == Tok::kChar && look_.ch == c; }

  // "Dec 6, 1999" and "Dec 6" start with a month; "Mon, 6 Dec 1999" with a weekday, which then
  // needs all three parts.
  bool Item() {
    switch (look_.type) {
      case Tok::kUNumber: return UnsignedItem();
      case Tok::kSNumber: {
        int64_t n = Take().value;
        return Relative(n);
      }
      case Tok::kMonth: {
        month_ = Take().value;
        if (!Is(Tok::kUNumber)) return false;
        day_ = Take().value;
        if (IsChar(',')) {
          Take();
          if (!Is(Tok::kUNumber)) return false;
          year_ = Take().value;
          haveYear_ = true;
        }
        ++dateCount_;
        return true;
      }
      case Tok::kWeekday: {
        // Only "weekday, day month year"; some posters' software leaves the comma out.
        Take();
        if (IsChar(',')) Take();
        if (!Is(Tok::kUNumber)) return false;
        day_ = Take().value;
        if (!Is(Tok::kMonth)) return false;
        month_ = Take().value;
        if (!Is(Tok::kUNumber)) return false;
        year_ = Take().value;
        haveYear_ = true;
        ++dateCount_;
        return true;
      }
      default: return false;
    }
  }

  // Items that start with an unsigned number: a time, a date or a relative unit.
  bool UnsignedItem() {
    // A leading number may be "hh:mm[:ss]", "m/d[/y]", "y/m/d", "d Month [y]", "n unit" or a bare
    // hour or hhmm.
    int64_t u = Take().value;
    if (IsChar(':')) {
      Take();
      if (!Is(Tok::kUNumber)) return false;
      hour_ = u;
      minutes_ = Take().value;
      seconds_ = 0;
      if (IsChar(':')) {
        Take();
        if (!Is(Tok::kUNumber)) return false;
        seconds_ = Take().value;
      }
      meridian_ = k24;
      if (Is(Tok::kMeridian)) {
        meridian_ = static_cast<int>(Take().value);
      } else if (Is(Tok::kSNumber)) {
        // A signed number right after the time, as in "12:30 -0500", is the zone.
        if (!NumZone(Take().value, zone_)) return false;
        zoneSet_ = true;
        dst_ = kDstOff;
      }
      return TimeDone();
    }
    if (IsChar('/')) {
      Take();
      if (!Is(Tok::kUNumber)) return false;
      int64_t second = Take().value;
      if (IsChar('/')) {
        Take();
        if (!Is(Tok::kUNumber)) return false;
        int64_t third = Take().value;
        // A first number above 100 is read as a year: "1999/12/06" is y/m/d, "12/06/99" is m/d/y.
        if (u > 100) {
          year_ = u;
          month_ = second;
          day_ = third;
        } else {
          month_ = u;
          day_ = second;
          year_ = third;
        }
        haveYear_ = true;
      } else {
        month_ = u;
        day_ = second;
      }
      ++dateCount_;
      return true;
    }
    if (Is(Tok::kMonth)) {
      day_ = u;
      month_ = Take().value;
      // A number after "6 Dec" is always its year.
      if (Is(Tok::kUNumber)) {
        year_ = Take().value;
        haveYear_ = true;
      }
      ++dateCount_;
      return true;
    }
    if (Is(Tok::kSecUnit) || Is(Tok::kMonthUnit)) return Relative(u);
    // "9 pm" gives hour 9; "1430" gives 14:30.
    if (u < 100) {
      hour_ = u;
      minutes_ = 0;
    } else {
      hour_ = u / 100;
      minutes_ = u % 100;
    }
    seconds_ = 0;
    meridian_ = k24;
    if (Is(Tok::kMeridian)) meridian_ = static_cast<int>(Take().value);
    return TimeDone();
  }

  // A time may be followed by a zone, which then belongs to it.
  bool TimeDone() {
    ++timeCount_;
    // A named zone is standard time (kDstOff); a daylight name (kDayZone) takes an hour off in
    // Convert.
    if (Is(Tok::kZone)) {
      int64_t zone = Take().value;
      if (Is(Tok::kSNumber)) {
        // Only "GMT+0100" and unknown words with an offset, never "EST+0100".
        if (zone != 0) return false;
        if (!NumZone(Take().value, zone)) return false;
      }
      zone_ = zone;
      dst_ = kDstOff;
      zoneSet_ = true;
    } else if (Is(Tok::kDayZone)) {
      zone_ = Take().value;
      dst_ = kDstOn;
      zoneSet_ = true;
    } else if (Is(Tok::kSNumber)) {
      if (!NumZone(Take().value, zone_)) return false;
      dst_ = kDstOff;
      zoneSet_ = true;
    }
    return true;
  }

  // n is at most INT32_MAX and unit values at most 604800, so the products fit 64 bits; only the
  // sums need checks.
  bool Relative(int64_t n) {
    if (Is(Tok::kSecUnit)) {
      if (__builtin_add_overflow(relSeconds_, n * Take().value, &relSeconds_)) return false;
    } else if (Is(Tok::kMonthUnit)) {
      if (__builtin_add_overflow(relMonths_, n * Take().value, &relMonths_)) return false;
    } else {
      return false;
    }
    haveRel_ = true;
    return true;
  }

  // hhmm with a sign: "+" is east of UTC (a negative zone), "-" west.
  static bool NumZone(int64_t value, int64_t& zone) {
    // "+0130": magnitude 130, minutes 90, zone -90 (east); "-0500" gives 300; "-0075" fails on 75
    // minutes.
    int64_t magnitude = value < 0 ? -value : value;
    if (magnitude > 9999 || magnitude % 100 >= 60) return false;
    int64_t minutes = magnitude / 100 * 60 + magnitude % 100;
    zone = value < 0 ? minutes : -minutes;
    return true;
  }

  // Fills the date from the local date of now and the zone from the local zone, where the
  // text gave none.
  bool FillDefaults() {
    // "6 Dec" has a date but no year, so the year still comes from now.
    bool needDate = dateCount_ == 0 || !haveYear_;
    if (needDate) {
      struct tm local;
      if (!LocalTime(now_, local)) return false;
      if (!haveYear_) year_ = int64_t{local.tm_year} + 1900;
      if (dateCount_ == 0) {
        month_ = local.tm_mon + 1;
        day_ = local.tm_mday;
      }
    }
    return EnsureZone();
  }

  bool EnsureZone() {
    if (zoneSet_) return true;
    if (givenZone_) {
      zone_ = *givenZone_;
    } else {
      // The standard-time zone: whether summer time applies is found out for the result
      // itself, so an offset that already holds the summer hour would count it twice.
      struct tm local;
      if (!LocalTime(now_, local)) return false;
      // tm_gmtoff is seconds east: at UTC+1 in summer it is 7200 with tm_isdst set, giving 3600
      // seconds and a zone of -60 minutes.
      zone_ = -(local.tm_gmtoff - (local.tm_isdst > 0 ? 3600 : 0)) / 60;
    }
    zoneSet_ = true;
    return true;
  }

  std::optional<int64_t> Convert(int64_t month, int64_t day, int64_t year, int64_t hour, int64_t minutes,
                                 int64_t seconds, int meridian, int dst) {
    // Two-digit years: 95 becomes 1995 and 5 becomes 1905, then 2005; any year outside 1970-2038
    // after this fails.
    if (year < 0) year = -year;
    if (year < 131) year += 1900;
    if (year < 1970) year += 100;
    if (year < 1970 || year > 2038 || month < 1 || month > 12) return std::nullopt;
    bool leap = year % 4 == 0;  // exact for 1970-2038
    int64_t monthLength = kMonthDays[month - 1] + (month == 2 && leap ? 1 : 0);
    if (day < 1 || day > monthLength) return std::nullopt;
    // Days since 1970-01-01: for 1970, January, day 1 this is 1 + 719050 - 719051 + 0 = 0; the
    // later loop adds the earlier months.
    int64_t days = day + 365 * year - 719051 + (year - 1969) / 4;
    for (int64_t m = 1; m < month; ++m) days += kMonthDays[m - 1] + (m == 2 && leap ? 1 : 0);
    if (minutes < 0 || minutes > 59 || seconds < 0 || seconds > 61) return std::nullopt;
    if (meridian == k24) {
      if (hour < 0 || hour > 23) return std::nullopt;
    } else {
      if (hour < 1 || hour > 12) return std::nullopt;
      // 12-hour clock: 12 am is hour 0, 12 pm hour 12, 1 pm hour 13.
      if (hour == 12) hour = 0;
      if (meridian == kPm) hour += 12;
    }
    // The zone is minutes west, so it is added: 10:00 EST (300) gives 15:00 UTC.
    int64_t result = days * 86400 + zone_ * 60 + (hour * 60 + minutes) * 60 + seconds;
    if (dst == kDstOn) {
      result -= 3600;
    } else if (dst == kDstMaybe) {
      struct tm local;
      if (!LocalTime(result, local)) return std::nullopt;
      if (local.tm_isdst > 0) result -= 3600;
    }
    return result;
  }

  // The same local clock time `relMonths_` months on, as a difference to `start`, corrected
  // when daylight saving time differs between the two.
  std::optional<int64_t> RelativeMonth(int64_t start) {
    struct tm local;
    // EnsureZone is needed here too: a text with only relative items never went through
    // FillDefaults, and Convert reads zone_.
    if (!LocalTime(start, local) || !EnsureZone()) return std::nullopt;
    int64_t months;
    if (__builtin_add_overflow(int64_t{12} * (local.tm_year + 1900) + local.tm_mon, relMonths_, &months)) {
      return std::nullopt;
    }
    // Month arithmetic on local fields: 31 January plus one month asks Convert for 31 February,
    // which fails the parse.
    if (months < 0) return std::nullopt;
    std::optional<int64_t> future =
        Convert(months % 12 + 1, local.tm_mday, months / 12, local.tm_hour, local.tm_min, local.tm_sec, k24, kDstMaybe);
    if (!future) return std::nullopt;
    struct tm futureLocal;
    if (!LocalTime(*future, futureLocal)) return std::nullopt;
    // Comparing local hours catches a summer-time change between start and result; the +1 shift
    // keeps the comparison consistent around midnight, and the hour difference is added back so
    // the local clock time stays the same.
    int64_t startHour = (local.tm_hour + 1) % 24;
    int64_t futureHour = (futureLocal.tm_hour + 1) % 24;
    return (*future - start) + (startHour - futureHour) * 3600;
  }

  Scanner scanner_;
  Token look_;
  int64_t now_ = 0;
  // Set only from a caller's ParsedateNow; otherwise the local zone of now is used.
  std::optional<int32_t> givenZone_;

  int64_t year_ = 0;
  int64_t month_ = 0;
  int64_t day_ = 0;
  bool haveYear_ = false;
  int64_t hour_ = 0;
  int64_t minutes_ = 0;
  int64_t seconds_ = 0;
  int meridian_ = k24;
  int64_t zone_ = 0;
  bool zoneSet_ = false;
  // Stays kDstMaybe unless a zone is named or a numeric offset given.
  int dst_ = kDstMaybe;
  int64_t relSeconds_ = 0;
  int64_t relMonths_ = 0;
  int dateCount_ = 0;
  int timeCount_ = 0;
  bool haveRel_ = false;
};

}  // namespace

// Null restores the system clock.
void ParsedateSetClock(int64_t (*clock)()) { gClock = clock != nullptr ? clock : SystemClock; }

int32_t parsedate(std::string_view text, const ParsedateNow* now) {
  std::optional<int64_t> result = Parser(text, now).Run();
  if (!result || *result < INT32_MIN || *result > INT32_MAX) return -1;
  // -1 is kept for failure, so a result of exactly -1 is reported as 0.
  if (*result == -1) return 0;
  return static_cast<int32_t>(*result);
}

int32_t parsedate(const char* text, const ParsedateNow* now) {
  if (text == nullptr) return -1;
  return parsedate(std::string_view(text), now);
}

}  // namespace harlowen
