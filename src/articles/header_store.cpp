/*
 * Turns a header record into one tab-separated selected-list line, and rebuilds a header from such
 * a line. Writing packs the user marks and state bits into a decimal flag word and writes the date
 * as asctime text without its newline. Reading splits the line into overview fields and reparses
 * that date layout itself. It then looks up the group by name while a GroupHold is alive, adds the
 * header to that group's table and applies the flag word, except where a download thread holds the
 * header.
 */
#include "articles/header_store.h"

#include <charconv>
#include <climits>
#include <ctime>

#include "articles/group_table.h"
#include "articles/string_helpers.h"

namespace harlowen {

namespace {

// The cast is needed because `~bit` and `|` promote to int.
void SetBit(uint8_t& flags, uint8_t bit, bool on) {
  flags = static_cast<uint8_t>(on ? flags | bit : flags & ~bit);
}

// The next word of blanks-separated `text`, or empty at the end.
std::string_view NextWord(std::string_view& text) {
  size_t start = 0;
  while (start < text.size() && text[start] == ' ') ++start;
  size_t end = start;
  while (end < text.size() && text[end] != ' ') ++end;
  std::string_view word = text.substr(start, end - start);
  // Only the word and the blanks before it are consumed, so the next call starts at the blanks
  // after it: "  Mon Sep" yields "Mon" and leaves " Sep".
  text.remove_prefix(end);
  return word;
}

// A number of `minDigits` to `maxDigits` digits that is the whole of `text`, within the range.
bool WholeNumber(std::string_view text, size_t minDigits, size_t maxDigits, int low, int high, int& value) {
  // The length is checked before parsing, so a day of "005" fails the 1-to-2-digit limit even
  // though its value is in range.
  if (text.size() < minDigits || text.size() > maxDigits) return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The parse must reach the end of the text, so "12a" fails; a leading '+' also fails because
  // from_chars does not accept it.
  return ec == std::errc() && end == text.data() + text.size() && value >= low && value <= high;
}

// An exact, case-sensitive match; -1 when `word` is not in `names`.
int IndexOf(std::string_view word, const char* const* names, int count) {
  for (int i = 0; i < count; ++i) {
    if (word == names[i]) return i;
  }
  return -1;
}

// Texts read from overview lines hold no TAB or LF; no other text may break the line either.
void AppendText(std::string& out, const char* text) {
  if (text == nullptr) return;
  // Tabs and line feeds become blanks so they cannot split a field or end the line early.
  for (; *text != '\0'; ++text) out.push_back(*text == '\t' || *text == '\n' ? ' ' : *text);
}

template <class T>
void AppendNumber(std::string& out, T value) {
  // 24 characters hold any 64-bit integer in decimal, sign included.
  char digits[24];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
  (void)ec;
  out.append(digits, end);
}

// The flag word: decimal, 0 to 255, blanks around it allowed.
std::optional<int> ParseFlagWord(std::string_view field) {
  field = TrimSpaces(field);
  int value = 0;
  // Between one and three digits: "0255" is rejected although 255 is allowed.
  if (!WholeNumber(field, 1, 3, 0, 255, value)) return std::nullopt;
  return value;
}

}  // namespace

int HeaderPackFileFlags(const HeaderRecord* header) {
  int flags = 0;
  if ((header->userFlags & kHeaderUserPicked) != 0) flags |= kFilePicked;
  if ((header->userFlags & kHeaderUserOverride) != 0) flags |= kFileOverride;
  if ((header->userFlags & kHeaderUserReject) != 0) flags |= kFileUserReject;
  if ((header->stateFlags & kHeaderFailed) != 0) flags |= kFileFailed;
  if ((header->stateFlags & kHeaderMultiAbort) != 0) flags |= kFileMultiAbort;
  if ((header->stateFlags & kHeaderDownloaded) != 0) flags |= kFileDownloaded;
  if ((header->stateFlags & kHeaderProcessed) != 0) flags |= kFileProcessed;
  // Only the low bit of `queued` counts as queued.
  if ((header->queued & 1) != 0) flags |= kFileQueued;
  return flags;
}

void HeaderUnpackFileFlags(HeaderRecord* header, int flags) {
  HeaderSetOverride(header, (flags & kFileOverride) != 0);
  HeaderSetUserReject(header, (flags & kFileUserReject) != 0);
  // The failed bit is set directly in stateFlags rather than through a setter.
  SetBit(header->stateFlags, kHeaderFailed, (flags & kFileFailed) != 0);
  HeaderSetAbort(header, (flags & kFileMultiAbort) != 0);
  HeaderSetDownloaded(header, (flags & kFileDownloaded) != 0);
  HeaderSetProcessed(header, (flags & kFileProcessed) != 0);
  // No thread holds it any more: queued without processed would never be fetched.
  bool queued = (flags & kFileQueued) != 0 && (flags & kFileProcessed) != 0;
  HeaderSetQueued(header, queued ? 1 : 0);
}

std::string HeaderStoreDateText(int32_t date) {
  std::string text = DateText(static_cast<time_t>(date));
  // Everything from the first newline on is dropped, so the date stays one field.
  if (size_t newline = text.find('\n'); newline != std::string::npos) text.resize(newline);
  return text;
}

std::optional<int32_t> HeaderStoreParseDate(std::string_view text) {
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::string_view weekday = NextWord(text);
  std::string_view month = NextWord(text);
  std::string_view day = NextWord(text);
  std::string_view time = NextWord(text);
  std::string_view year = NextWord(text);
  // A sixth word fails the parse. The weekday only has to be one of the seven names; it is not
  // compared with the date.
  if (!NextWord(text).empty() || IndexOf(weekday, kDays, 7) < 0) return std::nullopt;
  struct tm tm {};
  tm.tm_mon = IndexOf(month, kMonths, 12);
  int yearValue = 0;
  // The time must be exactly "HH:MM:SS". A second of 60 is accepted, and the year must be 1900 to
  // 2038.
  if (tm.tm_mon < 0 || time.size() != 8 || time[2] != ':' || time[5] != ':' ||
      !WholeNumber(day, 1, 2, 1, 31, tm.tm_mday) || !WholeNumber(time.substr(0, 2), 2, 2, 0, 23, tm.tm_hour) ||
      !WholeNumber(time.substr(3, 2), 2, 2, 0, 59, tm.tm_min) ||
      !WholeNumber(time.substr(6, 2), 2, 2, 0, 60, tm.tm_sec) || !WholeNumber(year, 4, 4, 1900, 2038, yearValue)) {
    return std::nullopt;
  }
  tm.tm_year = yearValue - 1900;
  // -1 leaves it to mktime to decide whether daylight saving applies at that local time.
  tm.tm_isdst = -1;
  int day0 = tm.tm_mday;
  int month0 = tm.tm_mon;
  // mktime rewrites tm in place, so the day and month are saved first for the comparison below.
  time_t seconds = mktime(&tm);
  // Feb 30 and the like come back normalised: no such date.
  if (tm.tm_mday != day0 || tm.tm_mon != month0) return std::nullopt;
  // A time_t outside 32 bits cannot be stored in the header's date.
  if (seconds < INT32_MIN || seconds > INT32_MAX) return std::nullopt;
  return static_cast<int32_t>(seconds);
}

bool HeaderStoreWrite(std::string& out, const HeaderRecord* header) {
  if (header == nullptr) return false;
  GroupHold hold;
  const GroupRecord* group = GroupFindById(header->groupId);
  // The group is checked before anything is appended, so a failed write leaves `out` unchanged.
  if (group == nullptr) return false;
  AppendText(out, group->name);
  out.push_back('\t');
  AppendNumber(out, header->number);
  out.push_back('\t');
  SubjectBuffer subject;
  AppendText(out, HeaderSubject(header, subject).data());
  out.push_back('\t');
  AppendText(out, header->from);
  out.push_back('\t');
  out.append(HeaderStoreDateText(header->date));
  // The message-id and references fields are written as fixed placeholders.
  out.append("\tNULL-msgid\tNULL-references\t");
  AppendNumber(out, header->bytes);
  out.push_back('\t');
  AppendNumber(out, header->lines);
  out.push_back('\t');
  AppendNumber(out, HeaderPackFileFlags(header));
  out.push_back('\n');
  return true;
}

HeaderRecord* HeaderStoreRead(std::string_view& input) {
  size_t newline = input.find('\n');
  std::string_view line = input.substr(0, newline);
  // Consumes the line and its LF; with no LF, the rest of the input is taken as the last line.
  input.remove_prefix(newline == std::string_view::npos ? input.size() : newline + 1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  // Measured after the CR is removed, so a CR LF ending does not count toward the limit.
  if (line.size() > kHeaderStoreLineMax) return nullptr;
  return HeaderStoreParseLine(line);
}

HeaderRecord* HeaderStoreParseLine(std::string_view line) {
  size_t tab = line.find('\t');
  if (tab == std::string_view::npos) return nullptr;
  std::string_view name = line.substr(0, tab);
  std::string_view rest = line.substr(tab + 1);
  XoverFields fields;
  if (!HeaderSplitXoverLine(rest, fields)) return nullptr;
  // The flag word is the next tab field after the overview fields that HeaderSplitXoverLine
  // consumed.
  std::string_view flagCursor = rest.substr(fields.restPos);
  std::string_view flagField;
  if (!NextTabField(flagField, flagCursor)) return nullptr;
  std::optional<int> flags = ParseFlagWord(flagField);
  if (!flags) return nullptr;
  // The date as it was written; parsedate does not read that layout.
  if (fields.dateText) {
    // When the date does not parse, fields.date keeps whatever HeaderSplitXoverLine set.
    if (std::optional<int32_t> date = HeaderStoreParseDate(*fields.dateText)) fields.date = date;
  }

  GroupHold hold;
  GroupRecord* group = GroupFindByName(name);
  if (group == nullptr) return nullptr;
  HeaderRecord* header = HeaderAddXoverFields(group->headers, fields);
  if (header == nullptr) return nullptr;
  // Links the new or reused header to the group it was added to.
  GroupSetHeaderGroupId(group, header);
  // A header with a download thread right now keeps its state, or it would be handed out twice.
  bool inFlight = header->queued != 0 && (header->stateFlags & kHeaderProcessed) == 0;
  // Only the two user marks are taken from the file; the failed, abort, downloaded, processed and
  // queued state stays as it is.
  if (inFlight) {
    HeaderSetOverride(header, (*flags & kFileOverride) != 0);
    HeaderSetUserReject(header, (*flags & kFileUserReject) != 0);
  } else {
    HeaderUnpackFileFlags(header, *flags);
  }
  HeaderTouch(header);
  return header;
}

}  // namespace harlowen
