#include "articles/header_record.h"

#include <atomic>
#include <charconv>
#include <climits>
#include <memory>
#include <optional>
#include <string>

#include "articles/date_parser.h"
#include "articles/intern.h"
#include "articles/string_helpers.h"

namespace harlowen {

namespace {

std::atomic<int64_t> headerChangeCounter{0};
std::atomic<uint64_t> headerCursorEpoch{1};

bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool IsAlpha(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A decimal number from the start of `text` (leading white space and a sign allowed, reading
// stops at the first non-digit). Null without digits or beyond `max`; `pos` gets the offset
// after the digits.
std::optional<int64_t> ReadNumber(std::string_view text, int64_t max, size_t* pos = nullptr) {
  size_t i = 0;
  while (i < text.size() && IsSpaceAscii(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  size_t digits = i;
  int64_t value = 0;
  bool overflow = false;
  for (; i < text.size() && IsDigit(text[i]); ++i) {
    if (value > (max - (text[i] - '0')) / 10) overflow = true;
    if (!overflow) value = value * 10 + (text[i] - '0');
  }
  if (pos != nullptr) *pos = i;
  if (i == digits || overflow) return std::nullopt;
  return negative ? -value : value;
}

// Bytes and lines: a count the line does not give sensibly is taken as unknown (0).
int64_t ReadCount(std::string_view field, int64_t max) {
  std::optional<int64_t> value = ReadNumber(field, max);
  return value && *value >= 0 ? *value : 0;
}

void SetBit(uint8_t& flags, uint8_t bit, bool on) {
  flags = static_cast<uint8_t>(on ? flags | bit : flags & ~bit);
}

// One bracket kind of the part marker: the last bracket not followed by a letter, then
// "m", any run of white space, "/" and "-", and "n".
bool ParseMarker(std::string_view subject, char bracket, PartMarker& marker) {
  size_t end = subject.size();
  size_t at;
  for (;;) {
    if (end == 0) return false;
    at = subject.rfind(bracket, end - 1);
    if (at == std::string_view::npos) return false;
    if (at + 1 >= subject.size() || !IsAlpha(subject[at + 1])) break;
    end = at;
  }
  size_t i = at + 1;
  while (i < subject.size() && IsSpaceAscii(subject[i])) ++i;
  if (i >= subject.size() || !IsDigit(subject[i])) return false;
  size_t used = 0;
  std::optional<int64_t> m = ReadNumber(subject.substr(i), INT16_MAX, &used);
  if (!m) return false;
  i += used;
  while (i < subject.size() && (IsSpaceAscii(subject[i]) || subject[i] == '/' || subject[i] == '-')) ++i;
  if (i >= subject.size() || !IsDigit(subject[i])) return false;
  std::optional<int64_t> n = ReadNumber(subject.substr(i), INT16_MAX);
  if (!n) return false;

  std::string_view base = subject.substr(0, at);
  while (!base.empty() && IsSpaceAscii(base.front())) base.remove_prefix(1);
  while (!base.empty() && IsSpaceAscii(base.back())) base.remove_suffix(1);
  marker.base = base;
  marker.part = static_cast<int16_t>(*m);
  marker.total = static_cast<int16_t>(*n);
  return true;
}

}  // namespace

// Keys are made on the fly from the article number, so the table always keeps a copy.
THeaderStringManager::THeaderStringManager(int hashBits, uint32_t flags)
    : TSmallStringManager(sizeof(HeaderRecord), hashBits, flags & ~uint32_t{kStringNoCopy}, nullptr) {
  SetHooks(&TextArena::CopyHook, &TextArena::FreeHook, &keys_);
}

// The keys live in keys_, which goes before the base table empties itself.
THeaderStringManager::~THeaderStringManager() { Clear(); }

HeaderRecord* THeaderStringManager::AddHeader(std::string_view key) {
  int64_t before = Count();
  auto* header = static_cast<HeaderRecord*>(Add(key));
  if (header != nullptr && Count() != before) arrivals_.push_back(header);
  return header;
}

void THeaderStringManager::AddHeaders(const std::string_view* keys, size_t count, HeaderRecord** headers) {
  std::vector<SmallStringNodeHeader*> nodes(count);
  std::unique_ptr<bool[]> created(new bool[count]);
  AddTexts(keys, count, nodes.data(), created.get());
  for (size_t i = 0; i < count; ++i) {
    headers[i] = static_cast<HeaderRecord*>(nodes[i]);
    if (created[i]) arrivals_.push_back(headers[i]);
  }
}

void THeaderStringManager::InvalidateOrder() {
  TSmallStringManager::InvalidateOrder();
  analysed_ = false;
}

bool NextTabField(std::string_view& field, std::string_view& cursor) {
  if (cursor.empty()) {
    field = cursor;
    return false;
  }
  size_t tab = cursor.find('\t');
  if (tab == std::string_view::npos) {
    field = cursor;
    cursor.remove_prefix(cursor.size());
  } else {
    field = cursor.substr(0, tab);
    cursor.remove_prefix(tab + 1);
  }
  return true;
}

bool HeaderSplitXoverLine(std::string_view line, XoverFields& fields, XoverDateMemo* memo) {
  fields = XoverFields{};
  if (size_t nul = line.find('\0'); nul != std::string_view::npos) line = line.substr(0, nul);

  size_t pos = 0;
  std::optional<int64_t> number = ReadNumber(line, INT64_MAX, &pos);
  if (!number || *number < 1) return false;
  // The rest of the number's word, blanks, exactly one TAB, and the subject's leading blanks.
  while (pos < line.size() && !IsSpaceAscii(line[pos])) ++pos;
  while (pos < line.size() && IsSpaceAscii(line[pos]) && line[pos] != '\t') ++pos;
  if (pos < line.size() && line[pos] == '\t') ++pos;
  while (pos < line.size() && IsSpaceAscii(line[pos]) && line[pos] != '\t') ++pos;
  if (pos >= line.size()) return false;

  fields.number = *number;
  std::string_view cursor = line.substr(pos);
  std::string_view field;
  if (NextTabField(field, cursor)) fields.subject = field;
  if (NextTabField(field, cursor)) fields.from = field;
  if (NextTabField(field, cursor)) {
    fields.dateText = field;
    if (memo == nullptr) {
      fields.date = parsedate(field);
    } else {
      if (!memo->valid || memo->date != field) {
        memo->date.assign(field);
        memo->value = parsedate(field);
        memo->valid = true;
      }
      fields.date = memo->value;
    }
  }
  NextTabField(field, cursor);  // message-id
  NextTabField(field, cursor);  // references
  if (NextTabField(field, cursor)) fields.bytes = ReadCount(field, INT64_MAX);
  if (NextTabField(field, cursor)) fields.lines = static_cast<int32_t>(ReadCount(field, INT32_MAX));
  fields.restPos = line.size() - cursor.size();
  return true;
}

namespace {

// Overwrites a found or new header's fields with those present (texts already interned).
void ApplyXoverFields(THeaderStringManager* table, HeaderRecord* header, const XoverFields& fields,
                      const char* subject, const char* from) {
  bool existed = header->number != 0;
  header->number = fields.number;
  bool changed = false;
  if (subject != nullptr && subject != header->subject) {
    if (existed) {
      // Another subject, so the old part marker no longer applies.
      header->baseName = nullptr;
      header->part = 0;
      header->total = 0;
      header->repost = 0;
      changed = true;
    }
    header->subject = subject;
  }
  if (from != nullptr && from != header->from) {
    header->from = from;
    changed = true;
  }
  if (fields.date && *fields.date != header->date) {
    header->date = *fields.date;
    changed = true;
  }
  if (fields.bytes && *fields.bytes != header->bytes) {
    header->bytes = *fields.bytes;
    changed = true;
  }
  if (fields.lines && *fields.lines != header->lines) {
    header->lines = *fields.lines;
    changed = true;
  }
  // A header that changed after the analysis makes the analysis stale, and what shows it too.
  if (existed && changed) {
    table->InvalidateOrder();
    table->AnalysedHeaderChanged() = true;
    HeaderTouch(header);
  }
}

// The decimal text of an article number: the header table's key.
std::string_view NumberKey(int64_t number, char (&key)[24]) {
  auto [keyEnd, ec] = std::to_chars(key, key + sizeof key, number);
  (void)ec;
  return std::string_view(key, static_cast<size_t>(keyEnd - key));
}

}  // namespace

HeaderRecord* HeaderAddXoverFields(THeaderStringManager* table, const XoverFields& fields) {
  if (table == nullptr || fields.number < 1) return nullptr;
  const char* subject = fields.subject ? InternString(*fields.subject) : nullptr;
  const char* from = fields.from ? InternString(*fields.from) : nullptr;
  char key[24];
  HeaderRecord* header = table->AddHeader(NumberKey(fields.number, key));
  ApplyXoverFields(table, header, fields, subject, from);
  return header;
}

void HeaderAddXoverBatch(THeaderStringManager* table, const XoverFields* fields, size_t count, HeaderRecord** headers) {
  for (size_t i = 0; i < count; ++i) headers[i] = nullptr;
  if (table == nullptr) return;
  std::vector<size_t> taken;  // the lines not refused
  std::vector<std::string_view> texts;
  std::vector<char> keyText(count * 24);
  std::vector<std::string_view> keys;
  for (size_t i = 0; i < count; ++i) {
    if (fields[i].number < 1) continue;
    taken.push_back(i);
    if (fields[i].subject) texts.push_back(*fields[i].subject);
    if (fields[i].from) texts.push_back(*fields[i].from);
    keys.push_back(NumberKey(fields[i].number, *reinterpret_cast<char(*)[24]>(&keyText[i * 24])));
  }
  std::vector<const char*> interned(texts.size());
  InternStrings(texts.data(), texts.size(), interned.data());
  std::vector<HeaderRecord*> found(keys.size());
  table->AddHeaders(keys.data(), keys.size(), found.data());
  size_t text = 0;
  for (size_t k = 0; k < taken.size(); ++k) {
    const XoverFields& f = fields[taken[k]];
    const char* subject = f.subject ? interned[text++] : nullptr;
    const char* from = f.from ? interned[text++] : nullptr;
    ApplyXoverFields(table, found[k], f, subject, from);
    headers[taken[k]] = found[k];
  }
}

HeaderRecord* HeaderAddXoverLine(THeaderStringManager* table, std::string_view line, size_t* restPos) {
  if (table == nullptr) return nullptr;
  XoverFields fields;
  if (!HeaderSplitXoverLine(line, fields)) return nullptr;
  HeaderRecord* header = HeaderAddXoverFields(table, fields);
  if (restPos != nullptr) *restPos = fields.restPos;
  return header;
}

bool HeaderFindPartMarker(std::string_view subject, PartMarker& marker) {
  if (subject.size() >= 4096) return false;
  return ParseMarker(subject, '(', marker) || ParseMarker(subject, '[', marker);
}

void HeaderParsePartMarker(HeaderRecord* header) {
  if (header->baseName != nullptr && header->baseName != NullText) return;
  header->baseName = NullText;
  header->part = 0;
  header->total = 0;
  header->repost = 0;
  PartMarker marker;
  if (header->subject == nullptr || !HeaderFindPartMarker(header->subject, marker)) return;
  thread_local std::string lower;
  lower.assign(marker.base);
  StrLower(lower);
  header->baseName = InternString(std::string_view(lower));
  header->part = marker.part;
  header->total = marker.total;
}

void HeaderTouch(HeaderRecord* header) {
  ++header->changeStamp;
  headerChangeCounter.fetch_add(1, std::memory_order_relaxed);
  HeaderRecord* head = header->setHead;
  if (head != nullptr && head != header) {
    ++head->changeStamp;
    headerChangeCounter.fetch_add(1, std::memory_order_relaxed);
  }
}

void HeaderSetOverride(HeaderRecord* header, bool on) {
  HeaderTouch(header);
  SetBit(header->userFlags, kHeaderUserOverride, on);
}

void HeaderSetUserReject(HeaderRecord* header, bool on) {
  HeaderTouch(header);
  SetBit(header->userFlags, kHeaderUserReject, on);
}

void HeaderSetQueued(HeaderRecord* header, int value) {
  HeaderTouch(header);
  if (value == 0 && header->queued != 0) HeaderResetCursors();
  header->queued = static_cast<uint8_t>(value);
}

void HeaderSetAbort(HeaderRecord* header, bool on) {
  HeaderTouch(header);
  SetBit(header->stateFlags, kHeaderMultiAbort, on);
}

void HeaderSetProcessed(HeaderRecord* header, bool on) {
  HeaderTouch(header);
  if (!on && (header->stateFlags & kHeaderProcessed) != 0) HeaderResetCursors();
  SetBit(header->stateFlags, kHeaderProcessed, on);
}

void HeaderSetDownloaded(HeaderRecord* header, bool on) {
  HeaderTouch(header);
  SetBit(header->stateFlags, kHeaderDownloaded, on);
}

void HeaderUnqueue(HeaderRecord* header) {
  HeaderTouch(header);
  HeaderResetCursors();
  header->queued = 0;
  header->stateFlags &= static_cast<uint8_t>(~(kHeaderProcessed | kHeaderDownloaded | kHeaderMultiAbort | kHeaderFailed));
}

int64_t HeaderChangeCounter() { return headerChangeCounter.load(std::memory_order_relaxed); }

uint64_t HeaderCursorEpoch() { return headerCursorEpoch.load(std::memory_order_relaxed); }

void HeaderResetCursors() { headerCursorEpoch.fetch_add(1, std::memory_order_relaxed); }

void HeaderInit() {}

}  // namespace harlowen
