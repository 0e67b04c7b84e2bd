/*
 * Turns XOVER lines into header records and keeps those records in a per-group hash table. A line
 * is split into tab fields, and its subject is cut around a "(p/t)" or "[p/t]" counter so that
 * head and tail can be interned apart from the numbers; SubjectText puts the original text back
 * together. Records come in runs from a process-wide pool of size-aligned chunks and go back to it
 * through their `chain` link when a table is destroyed. When a record already present changes, the
 * table's order is invalidated and the record is touched. Touching bumps change stamps that cached
 * verdicts are checked against, and a cursor epoch tells resuming walks to start again.
 */
#include "articles/header_record.h"

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>

#include "articles/date_parser.h"
#include "articles/intern.h"
#include "articles/string_helpers.h"

namespace harlowen {

namespace {

// Counts every HeaderTouch step across all tables. Relaxed ordering is used, so readers can
// compare values but get no ordering with other memory.
std::atomic<int64_t> headerChangeCounter{0};
// Starts at 1 and is bumped by HeaderResetCursors. A walk that resumes from a remembered position
// can compare its saved epoch against this value.
std::atomic<uint64_t> headerCursorEpoch{1};

bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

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
    // This tests value*10+d > max without overflowing. Example with max 32767 and d 8:
    // (32767-8)/10 = 3275, so a value of 3276 overflows. With d 7 the limit is 3276, so 32767
    // itself is accepted.
    if (value > (max - (text[i] - '0')) / 10) overflow = true;
    if (!overflow) value = value * 10 + (text[i] - '0');
  }
  // Set even when the read fails, so the caller can skip a run of digits that overflowed.
  if (pos != nullptr) *pos = i;
  if (i == digits || overflow) return std::nullopt;
  return negative ? -value : value;
}

// Bytes and lines: a count the line does not give sensibly is taken as unknown (0).
int64_t ReadCount(std::string_view field, int64_t max) {
  std::optional<int64_t> value = ReadNumber(field, max);
  // A negative value or an overflow both become 0, the same as a missing or non-numeric field.
  return value && *value >= 0 ? *value : 0;
}

void SetBit(uint8_t& flags, uint8_t bit, bool on) {
  flags = static_cast<uint8_t>(on ? flags | bit : flags & ~bit);
}

// The counter opened by the bracket at `at`: "m", any run of white space, "/" and "-", and "n".
bool ReadCounter(std::string_view subject, size_t at, PartMarker& marker) {
  // Both numbers must start with a digit and fit INT16_MAX. The separator run after m may be only
  // white space, but it cannot be empty, because ReadNumber has already consumed every digit.
  // Example: "Song [ 03 - 10 ]" gives part 3 and total 10; "(3x5)" fails at the 'x'. Text after n
  // is not examined.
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

  // The base name is the subject before the bracket, trimmed on both ends. Example: "Song (2/5)"
  // gives "Song".
  std::string_view base = subject.substr(0, at);
  while (!base.empty() && IsSpaceAscii(base.front())) base.remove_prefix(1);
  while (!base.empty() && IsSpaceAscii(base.back())) base.remove_suffix(1);
  marker.base = base;
  marker.part = static_cast<int16_t>(*m);
  marker.total = static_cast<int16_t>(*n);
  return true;
}

// One bracket kind of the part marker: the last bracket that opens a counter. Posters put a
// size, a year or a word after the counter ("(1/3) (90 KB)"), so a bracket that opens none
// passes to the one before it.
bool ParseMarker(std::string_view subject, char bracket, PartMarker& marker) {
  // Searches backwards from the end. In "a (1/3) (90 KB)" the last '(' reads 90 and then stops at
  // 'K', so the search moves back to "(1/3)". An `at` of 0 sets `end` to 0 and ends the loop.
  for (size_t end = subject.size(); end > 0;) {
    const size_t at = subject.rfind(bracket, end - 1);
    if (at == std::string_view::npos) return false;
    if (ReadCounter(subject, at, marker)) return true;
    end = at;
  }
  return false;
}

}  // namespace

namespace header_pool {
// Slot i holds the address of the chunk whose first word stores i. A record's chunk is found by
// masking its address, and that word then gives the chunk's index.
std::atomic<char*> chunks[kMaxChunks];
}  // namespace header_pool

namespace {

// Every table's records: handed out in runs from the newest chunk, and taken back (one by
// one, through `chain`) when a table goes. Never destroyed, like the records' readers.
struct RecordPool {
  std::mutex mutex;
  uint32_t chunkCount = 0;
  char* newest = nullptr;
  uint32_t newestUsed = header_pool::kPerChunk;
  HeaderRecord* freeHead = nullptr;
};

RecordPool& Pool() {
  // Built on first use. Function-local static initialisation is thread-safe.
  static RecordPool* pool = new RecordPool;
  return *pool;
}

// A chunk aligned to its size, so that a record's chunk is found from its address.
char* MapChunk() {
  using header_pool::kChunkBytes;
  // Maps twice the chunk size, so an aligned block of kChunkBytes always lies inside. The mask on
  // the next line works only if kChunkBytes is a power of two.
  void* mapped = mmap(nullptr, 2 * kChunkBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) throw std::bad_alloc();
  auto start = reinterpret_cast<uintptr_t>(mapped);
  uintptr_t aligned = (start + kChunkBytes - 1) & ~uintptr_t{kChunkBytes - 1};
  // The unaligned lead and whatever lies past aligned+kChunkBytes are unmapped, leaving exactly
  // one chunk mapped.
  if (aligned > start) munmap(mapped, aligned - start);
  uintptr_t end = start + 2 * kChunkBytes;
  if (end > aligned + kChunkBytes) munmap(reinterpret_cast<void*>(aligned + kChunkBytes), end - aligned - kChunkBytes);
  return reinterpret_cast<char*>(aligned);
}

// Up to `want` records in a row (at least one); they may hold old contents.
HeaderRecord* TakeRecords(uint32_t want, uint32_t& got) {
  using namespace header_pool;
  RecordPool& pool = Pool();
  std::lock_guard<std::mutex> hold(pool.mutex);
  // Records from the free list are handed out one at a time, because freed records are not
  // adjacent to each other.
  if (pool.freeHead != nullptr) {
    HeaderRecord* record = pool.freeHead;
    pool.freeHead = record->chain;
    got = 1;
    return record;
  }
  if (pool.newestUsed == kPerChunk) {
    // Once kMaxChunks chunks are in use, the pool cannot grow further and reports the failure as
    // std::bad_alloc.
    if (pool.chunkCount == kMaxChunks) throw std::bad_alloc();
    char* chunk = MapChunk();
    *reinterpret_cast<uint32_t*>(chunk) = pool.chunkCount;
    chunks[pool.chunkCount].store(chunk, std::memory_order_relaxed);
    ++pool.chunkCount;
    pool.newest = chunk;
    pool.newestUsed = 0;
  }
  // A run never crosses a chunk boundary, so it may be shorter than `want`. Records start
  // kChunkHead bytes into the chunk, after the index word.
  got = std::min(want, kPerChunk - pool.newestUsed);
  auto* first = reinterpret_cast<HeaderRecord*>(pool.newest + kChunkHead) + pool.newestUsed;
  pool.newestUsed += got;
  return first;
}

// Pushes each record onto the free list. The records are not destroyed; TakeRecords callers
// placement-new over them.
void GiveBack(HeaderRecord* const* records, size_t count) {
  RecordPool& pool = Pool();
  std::lock_guard<std::mutex> hold(pool.mutex);
  for (size_t i = 0; i < count; ++i) {
    records[i]->chain = pool.freeHead;
    pool.freeHead = records[i];
  }
}

}  // namespace

THeaderStringManager::THeaderStringManager(int hashBits, uint32_t)
    : buckets_(size_t{1} << std::clamp(hashBits, 1, 30)), hashBits_(std::clamp(hashBits, 1, 30)) {}

THeaderStringManager::~THeaderStringManager() {
  // Hands back every record given out from each run (`used`) plus the current run's untouched
  // spare records, so the pool gets all of them back.
  std::vector<HeaderRecord*> records;
  records.reserve(static_cast<size_t>(count_) + spareLeft_);
  for (const Run& run : runs_) {
    for (uint32_t i = 0; i < run.used; ++i) records.push_back(run.first + i);
  }
  for (uint32_t i = 0; i < spareLeft_; ++i) records.push_back(spare_ + i);
  GiveBack(records.data(), records.size());
}

size_t THeaderStringManager::Bucket(int64_t number) const {
  // Multiplicative hashing with the 64-bit golden-ratio constant. The top hashBits_ bits of the
  // product pick the bucket, which spreads consecutive article numbers across buckets.
  return static_cast<size_t>((static_cast<uint64_t>(number) * 0x9E3779B97F4A7C15ull) >> (64 - hashBits_));
}

HeaderRecord* THeaderStringManager::Find(int64_t number, size_t bucket) const {
  for (HeaderRecord* record = buckets_[bucket]; record != nullptr; record = record->chain) {
    if (record->number == number) return record;
  }
  return nullptr;
}

HeaderRecord* THeaderStringManager::Insert(int64_t number, size_t bucket) {
  if (spareLeft_ == 0) {
    // Runs grow with the table, so a small table holds few spare records.
    auto want = static_cast<uint32_t>(std::clamp<int64_t>(count_ / 8, 1, 256));
    spare_ = TakeRecords(want, spareLeft_);
    runs_.push_back({spare_, 0});
  }
  // `used` counts the records given out from the current run. The destructor relies on it to know
  // which records to return.
  ++runs_.back().used;
  // Value-initialised, so whatever the pool slot held before is cleared.
  HeaderRecord* record = new (spare_) HeaderRecord{};
  ++spare_;
  --spareLeft_;
  record->number = number;
  record->chain = buckets_[bucket];
  buckets_[bucket] = record;
  ++count_;
  // Any insertion voids the bucket-order list, the sort and the analysis.
  InvalidateOrder();
  return record;
}

// Doubles the buckets until there are at least `count`.
void THeaderStringManager::Reserve(int64_t count) {
  int bits = hashBits_;
  while (bits < 30 && (int64_t{1} << bits) < count) ++bits;
  if (bits == hashBits_) return;
  std::vector<HeaderLink>(size_t{1} << bits).swap(buckets_);
  hashBits_ = bits;
  // The records in memory order rather than along the old chains: no load waits for another.
  for (const Run& run : runs_) {
    for (HeaderRecord* record = run.first; record != run.first + run.used; ++record) {
      HeaderLink& bucket = buckets_[Bucket(record->number)];
      record->chain = bucket;
      bucket = record;
    }
  }
  // The chain order changed, so the bucket-order list from FirstHeader is out of date.
  listValid_ = false;
  sorted_ = false;
  first_ = nullptr;
}

HeaderRecord* THeaderStringManager::AddHeader(int64_t number, bool* created) {
  size_t bucket = Bucket(number);
  HeaderRecord* header = Find(number, bucket);
  if (created != nullptr) *created = header == nullptr;
  if (header != nullptr) return header;
  header = Insert(number, bucket);
  arrivals_.emplace_back(header);
  // The table grows once records outnumber buckets. Example: record 1025 in 1024 buckets calls
  // Reserve(2050), which gives 4096 buckets.
  if (count_ > static_cast<int64_t>(buckets_.size())) Reserve(count_ * 2);
  return header;
}

void THeaderStringManager::AddHeaders(const int64_t* numbers, size_t count, HeaderRecord** headers, bool* created) {
  // Reserving for the whole batch first means no rehash happens inside the loop, so the prefetched
  // bucket addresses stay valid.
  Reserve(count_ + static_cast<int64_t>(count));
  constexpr size_t kAhead = 8;
  // Bucket slots are prefetched eight numbers ahead and chain heads four ahead, so both loads are
  // usually in cache when Find needs them.
  for (size_t i = 0; i < count && i < kAhead; ++i) __builtin_prefetch(&buckets_[Bucket(numbers[i])]);
  for (size_t i = 0; i < count; ++i) {
    if (i + kAhead < count) __builtin_prefetch(&buckets_[Bucket(numbers[i + kAhead])]);
    if (i + kAhead / 2 < count) {
      if (HeaderRecord* head = buckets_[Bucket(numbers[i + kAhead / 2])]; head != nullptr) __builtin_prefetch(head);
    }
    size_t bucket = Bucket(numbers[i]);
    HeaderRecord* header = Find(numbers[i], bucket);
    // A number that appears twice in the batch is created once. Its later entries find that record
    // and get `created` false.
    if (created != nullptr) created[i] = header == nullptr;
    if (header == nullptr) {
      header = Insert(numbers[i], bucket);
      arrivals_.emplace_back(header);
    }
    headers[i] = header;
  }
}

HeaderRecord* THeaderStringManager::FirstHeader() {
  // Rebuilds the list in bucket order, linking records through `next`, and measures chain lengths
  // along the way.
  if (!listValid_) {
    HeaderLink* tail = &first_;
    int64_t longest = 0;
    int64_t depthSum = 0;
    for (HeaderLink head : buckets_) {
      int64_t k = 0;
      for (HeaderRecord* record = head; record != nullptr; record = record->chain) {
        *tail = record;
        tail = &record->next;
        ++k;
        depthSum += k;
      }
      longest = std::max(longest, k);
    }
    *tail = nullptr;
    longestChain_ = longest;
    // The sum of positions within chains divided by the count, in whole numbers. Example: chains
    // of 1 and 3 give (1+1+2+3)/4 = 1.
    meanDepth_ = count_ == 0 ? 0 : depthSum / count_;
    listValid_ = true;
    ++layouts_;
  }
  return first_;
}

bool THeaderStringManager::SetOrder(HeaderRecord* const* headers, int64_t count) {
  // Only the count is checked, so `headers` must already hold every record of this table exactly
  // once. On a mismatch the order is left unchanged.
  if (count != count_) return false;
  for (int64_t i = 0; i + 1 < count; ++i) headers[i]->next = headers[i + 1];
  if (count > 0) headers[count - 1]->next = nullptr;
  first_ = count > 0 ? headers[0] : nullptr;
  listValid_ = true;
  sorted_ = true;
  ++layouts_;
  return true;
}

bool THeaderStringManager::AdoptLinks(HeaderRecord* first, int64_t count) {
  // The caller must already have linked all records through `next`. Only the count is compared
  // here.
  if (count != count_) return false;
  first_ = first;
  listValid_ = true;
  sorted_ = true;
  ++layouts_;
  return true;
}

std::string THeaderStringManager::GetStats() {
  // Rebuilds the list if needed so that the chain figures are current. ES is the record size once
  // any run exists, BLA is the number of runs, and BA and BF are always 0.
  FirstHeader();
  char line[256];
  std::snprintf(line, sizeof line, "T=%lld DM=%lld DA=%lld BA=0 BF=0 ES=%lld BLA=%lld\n",
                static_cast<long long>(count_), static_cast<long long>(longestChain_),
                static_cast<long long>(meanDepth_), static_cast<long long>(runs_.empty() ? 0 : sizeof(HeaderRecord)),
                static_cast<long long>(runs_.size()));
  return line;
}

void THeaderStringManager::InvalidateOrder() {
  listValid_ = false;
  sorted_ = false;
  first_ = nullptr;
  // Also clears `analysed_` along with the list and sort marks.
  analysed_ = false;
}

bool NextTabField(std::string_view& field, std::string_view& cursor) {
  // Returns false with an empty field once nothing is left. Because of this, an empty last field
  // after a trailing tab cannot be told apart from a missing one.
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
  // Text after an embedded NUL is ignored.
  if (size_t nul = line.find('\0'); nul != std::string_view::npos) line = line.substr(0, nul);

  size_t pos = 0;
  std::optional<int64_t> number = ReadNumber(line, INT64_MAX, &pos);
  if (!number || *number < 1) return false;
  // The rest of the number's word, blanks, exactly one TAB, and the subject's leading blanks.
  while (pos < line.size() && !IsSpaceAscii(line[pos])) ++pos;
  while (pos < line.size() && IsSpaceAscii(line[pos]) && line[pos] != '\t') ++pos;
  if (pos < line.size() && line[pos] == '\t') ++pos;
  while (pos < line.size() && IsSpaceAscii(line[pos]) && line[pos] != '\t') ++pos;
  // A line with nothing after its number is refused.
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
      // The memo keeps the last date text and its parsed value, so a run of identical date fields
      // is parsed only once.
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
  // The offset of the first field after lines, or the line length when there is none.
  fields.restPos = line.size() - cursor.size();
  return true;
}

namespace {

// Layout of the form byte: bit 0 means split, bit 1 means square brackets, bits 2-4 hold the
// part's digit count and bits 5-7 the total's. kMaxDigits of 7 fits in three bits.
constexpr uint8_t kFormSplit = 1;
constexpr uint8_t kFormSquare = 2;
constexpr int kMaxDigits = 7;

// Reads the digits ending just before `end` (at most kMaxDigits, value <= 65535); answers
// their count, 0 when there are none or they do not fit.
size_t DigitsBefore(std::string_view text, size_t end, uint16_t& value) {
  size_t start = end;
  while (start > 0 && IsDigit(text[start - 1]) && end - start <= kMaxDigits) --start;
  size_t count = end - start;
  if (count == 0 || count > kMaxDigits) return 0;
  uint32_t v = 0;
  for (size_t i = start; i < end; ++i) v = v * 10 + static_cast<uint32_t>(text[i] - '0');
  if (v > UINT16_MAX) return 0;
  value = static_cast<uint16_t>(v);
  return count;
}

// Writes `value` with leading zeros to `width` digits.
char* PutDigits(char* out, uint16_t value, int width) {
  // Fills from the right. Example: value 7 with width 3 writes "007", giving back the leading
  // zeros the subject had.
  for (int i = width - 1; i >= 0; --i) {
    out[i] = static_cast<char>('0' + value % 10);
    value = static_cast<uint16_t>(value / 10);
  }
  return out + width;
}

}  // namespace

SubjectPieces SplitSubject(std::string_view subject) {
  const void* nul = std::memchr(subject.data(), 0, subject.size());
  if (nul != nullptr) subject = subject.substr(0, static_cast<size_t>(static_cast<const char*>(nul) - subject.data()));
  SubjectPieces pieces;
  pieces.head = subject;
  // A subject of kSubjectPiecesMax characters or more stays unsplit (form 0), with `head` holding
  // the whole text.
  if (subject.size() >= kSubjectPiecesMax) return pieces;
  // Takes the last closing bracket that ends an exact "(p/t)" or "[p/t]" with no blanks inside.
  // Brackets of mismatched kinds are skipped.
  for (size_t close = subject.size(); close-- > 0;) {
    char c = subject[close];
    if (c != ')' && c != ']') continue;
    uint16_t total = 0;
    uint16_t part = 0;
    size_t totalDigits = DigitsBefore(subject, close, total);
    if (totalDigits == 0) continue;
    size_t slash = close - totalDigits;
    if (slash == 0 || subject[slash - 1] != '/') continue;
    size_t partDigits = DigitsBefore(subject, slash - 1, part);
    if (partDigits == 0) continue;
    size_t open = slash - 1 - partDigits;
    if (open == 0 || subject[open - 1] != (c == ')' ? '(' : '[')) continue;
    pieces.head = subject.substr(0, open - 1);
    pieces.tail = subject.substr(close + 1);
    pieces.part = part;
    pieces.total = total;
    // Example: "Pics (03/12) end" gives head "Pics ", tail " end", part 3, total 12, and form 1 +
    // (2<<2) + (2<<5) = 73.
    pieces.form = static_cast<uint8_t>(kFormSplit | (c == ']' ? kFormSquare : 0) | partDigits << 2 | totalDigits << 5);
    return pieces;
  }
  return pieces;
}

std::string_view SubjectText(const SubjectCopy& subject, SubjectBuffer& buffer) {
  // A missing head gives an empty view. An unsplit subject is returned without copying.
  if (subject.head == nullptr) return {};
  const uint8_t form = subject.form;
  if (form == 0) return subject.head;
  size_t headSize = std::strlen(subject.head);
  size_t tailSize = std::strlen(subject.tail);
  const int partDigits = (form >> 2) & 7;
  const int totalDigits = (form >> 5) & 7;
  // Set only by SplitSubject, whose texts fit; anything else is a broken record.
  if (headSize + tailSize + static_cast<size_t>(partDigits + totalDigits) + 3 >= kSubjectPiecesMax) std::abort();
  const bool square = (form & kFormSquare) != 0;
  char* out = buffer.text;
  std::memcpy(out, subject.head, headSize);
  out += headSize;
  *out++ = square ? '[' : '(';
  out = PutDigits(out, subject.part, partDigits);
  *out++ = '/';
  out = PutDigits(out, subject.total, totalDigits);
  *out++ = square ? ']' : ')';
  std::memcpy(out, subject.tail, tailSize);
  out += tailSize;
  *out = '\0';
  return {buffer.text, static_cast<size_t>(out - buffer.text)};
}

std::string HeaderSubjectString(const HeaderRecord* header) {
  SubjectBuffer buffer;
  // Copied out because the view points into a buffer that lives only in this function.
  return std::string(HeaderSubject(header, buffer));
}

bool HeaderSameSubject(const HeaderRecord* a, const HeaderRecord* b) {
  return HeaderSubjectCopy(a) == HeaderSubjectCopy(b);
}

int HeaderCompareSubjects(const HeaderRecord* a, const HeaderRecord* b) {
  if (HeaderSameSubject(a, b)) return 0;
  if (a->subjectHead == nullptr) return -1;
  if (b->subjectHead == nullptr) return 1;
  // Here strcmp's own value is returned, so only its sign carries meaning. The other paths return
  // -1, 0 or 1.
  if (a->subjectForm == 0 && b->subjectForm == 0) return std::strcmp(a->subjectHead, b->subjectHead);
  SubjectCopy x = HeaderSubjectCopy(a);
  SubjectCopy y = HeaderSubjectCopy(b);
  // Texts are rebuilt only after the heads both subjects share are skipped.
  SkipSharedHead(x, y);
  SubjectBuffer left;
  SubjectBuffer right;
  int c = SubjectText(x, left).compare(SubjectText(y, right));
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

namespace {

void AssignSubject(HeaderRecord* header, const SubjectPieces& pieces, const char* head, const char* tail) {
  header->subjectHead = head;
  header->subjectForm = pieces.form;
  // An unsplit subject keeps no tail pointer.
  header->subjectTail = pieces.form == 0 ? nullptr : tail;
  header->subjectPart = pieces.part;
  header->subjectTotal = pieces.total;
}

}  // namespace

void HeaderSetSubject(HeaderRecord* header, std::string_view subject) {
  SubjectPieces pieces = SplitSubject(subject);
  std::string_view texts[2] = {pieces.head, pieces.tail};
  const char* interned[2] = {nullptr, nullptr};
  // One call interns either the head alone or the head and the tail.
  InternStrings(texts, pieces.form == 0 ? 1 : 2, interned);
  AssignSubject(header, pieces, interned[0], interned[1]);
}

void HeaderSetSubject(HeaderRecord* header, const char* subject) {
  // A null subject is stored as NullText.
  HeaderSetSubject(header, std::string_view(subject == nullptr ? NullText : subject));
}

namespace {

// A subject split and its pieces interned, for ApplyXoverFields.
struct InternedSubject {
  SubjectPieces pieces;
  const char* head = nullptr;
  const char* tail = nullptr;
};

// Overwrites a found or new header's fields with those present (texts already interned; a
// null `subject` when the line has none).
void ApplyXoverFields(THeaderStringManager* table, HeaderRecord* header, bool existed, const XoverFields& fields,
                      const InternedSubject* subject, const char* from) {
  bool changed = false;
  // An unchanged subject is detected by comparing the interned pointers and numbers. When nothing
  // differs, the subject step is skipped.
  if (subject != nullptr && header->subjectHead == subject->head && header->subjectForm == subject->pieces.form &&
      (subject->pieces.form == 0 || (header->subjectTail == subject->tail && header->subjectPart == subject->pieces.part &&
                                     header->subjectTotal == subject->pieces.total))) {
    subject = nullptr;
  }
  if (subject != nullptr) {
    if (existed) {
      // Another subject, so the old part marker no longer applies.
      header->baseName = nullptr;
      header->part = 0;
      header->total = 0;
      header->repost = 0;
      changed = true;
    }
    AssignSubject(header, subject->pieces, subject->head, subject->tail);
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

}  // namespace

HeaderRecord* HeaderAddXoverFields(THeaderStringManager* table, const XoverFields& fields) {
  if (table == nullptr || fields.number < 1) return nullptr;
  InternedSubject subject;
  // Texts are interned before the table record is looked up or created.
  if (fields.subject) {
    subject.pieces = SplitSubject(*fields.subject);
    subject.head = InternString(subject.pieces.head);
    if (subject.pieces.form != 0) subject.tail = InternString(subject.pieces.tail);
  }
  const char* from = fields.from ? InternString(*fields.from) : nullptr;
  bool created = false;
  HeaderRecord* header = table->AddHeader(fields.number, &created);
  ApplyXoverFields(table, header, !created, fields, fields.subject ? &subject : nullptr, from);
  return header;
}

void HeaderAddXoverBatch(THeaderStringManager* table, const XoverFields* fields, size_t count, HeaderRecord** headers) {
  // A refused line (number below 1) keeps a null entry.
  for (size_t i = 0; i < count; ++i) headers[i] = nullptr;
  if (table == nullptr) return;
  std::vector<size_t> taken;  // the lines not refused
  std::vector<std::string_view> texts;
  std::vector<InternedSubject> subjects;
  // Texts are collected per line in the order head, tail when split, then from. The loop below
  // consumes `interned` in exactly that order.
  std::vector<int64_t> numbers;
  for (size_t i = 0; i < count; ++i) {
    if (fields[i].number < 1) continue;
    taken.push_back(i);
    if (fields[i].subject) {
      subjects.push_back({SplitSubject(*fields[i].subject)});
      texts.push_back(subjects.back().pieces.head);
      if (subjects.back().pieces.form != 0) texts.push_back(subjects.back().pieces.tail);
    }
    if (fields[i].from) texts.push_back(*fields[i].from);
    numbers.push_back(fields[i].number);
  }
  std::vector<const char*> interned(texts.size());
  InternStrings(texts.data(), texts.size(), interned.data());
  std::vector<HeaderRecord*> found(numbers.size());
  // Held as a plain array because std::vector<bool> has no bool array to pass to AddHeaders.
  std::unique_ptr<bool[]> created(new bool[numbers.size()]);
  table->AddHeaders(numbers.data(), numbers.size(), found.data(), created.get());
  size_t text = 0;
  size_t subjectAt = 0;
  for (size_t k = 0; k < taken.size(); ++k) {
    const XoverFields& f = fields[taken[k]];
    InternedSubject* subject = nullptr;
    if (f.subject) {
      subject = &subjects[subjectAt++];
      subject->head = interned[text++];
      if (subject->pieces.form != 0) subject->tail = interned[text++];
    }
    const char* from = f.from ? interned[text++] : nullptr;
    ApplyXoverFields(table, found[k], !created[k], f, subject, from);
    headers[taken[k]] = found[k];
  }
}

// `restPos` is written only when the line is accepted.
HeaderRecord* HeaderAddXoverLine(THeaderStringManager* table, std::string_view line, size_t* restPos) {
  if (table == nullptr) return nullptr;
  XoverFields fields;
  if (!HeaderSplitXoverLine(line, fields)) return nullptr;
  HeaderRecord* header = HeaderAddXoverFields(table, fields);
  if (restPos != nullptr) *restPos = fields.restPos;
  return header;
}

bool HeaderFindPartMarker(std::string_view subject, PartMarker& marker) {
  // Subjects of 4096 bytes or more are not searched. A round-bracket counter anywhere in the
  // subject wins over any square one.
  if (subject.size() >= 4096) return false;
  return ParseMarker(subject, '(', marker) || ParseMarker(subject, '[', marker);
}

void HeaderParsePartMarker(HeaderRecord* header) {
  // Skips only a header that already has a real base name. One marked NullText (no marker found)
  // or null is parsed again.
  if (header->baseName != nullptr && header->baseName != NullText) return;
  header->baseName = NullText;
  header->part = 0;
  header->total = 0;
  header->repost = 0;
  PartMarker marker;
  SubjectBuffer buffer;
  if (!HeaderHasSubject(header) || !HeaderFindPartMarker(HeaderSubject(header, buffer), marker)) return;
  // The base name is lower-cased before interning, so names that differ only in case share one
  // base name.
  thread_local std::string lower;
  lower.assign(marker.base);
  StrLower(lower);
  header->baseName = InternString(std::string_view(lower));
  header->part = marker.part;
  header->total = marker.total;
}

void HeaderTouch(HeaderRecord* header) {
  // Bumps the record's own stamp and the global counter. A set member also bumps its head, so the
  // head's cached set status is seen as changed.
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
  // Going from queued back to 0 makes the header pending again, so resuming walks must restart;
  // otherwise they could skip it behind their position. The value is truncated to 8 bits.
  if (value == 0 && header->queued != 0) HeaderResetCursors();
  header->queued = static_cast<uint8_t>(value);
}

void HeaderSetAbort(HeaderRecord* header, bool on) {
  HeaderTouch(header);
  SetBit(header->stateFlags, kHeaderMultiAbort, on);
}

void HeaderSetProcessed(HeaderRecord* header, bool on) {
  HeaderTouch(header);
  // Clearing processed can shorten the leading run of processed headers that HeaderLastProcessed
  // resumes along.
  if (!on && (header->stateFlags & kHeaderProcessed) != 0) HeaderResetCursors();
  SetBit(header->stateFlags, kHeaderProcessed, on);
}

void HeaderSetDownloaded(HeaderRecord* header, bool on) {
  HeaderTouch(header);
  SetBit(header->stateFlags, kHeaderDownloaded, on);
}

void HeaderUnqueue(HeaderRecord* header) {
  HeaderTouch(header);
  // Always restarts the walks, because the header becomes pending and unprocessed whatever it was
  // before.
  HeaderResetCursors();
  header->queued = 0;
  header->stateFlags &= static_cast<uint8_t>(~(kHeaderProcessed | kHeaderDownloaded | kHeaderMultiAbort | kHeaderFailed));
  // Fetched again, it counts its own files.
  header->filesReceived = 0;
}

int64_t HeaderChangeCounter() { return headerChangeCounter.load(std::memory_order_relaxed); }

uint64_t HeaderCursorEpoch() { return headerCursorEpoch.load(std::memory_order_relaxed); }

void HeaderResetCursors() { headerCursorEpoch.fetch_add(1, std::memory_order_relaxed); }

// Needs no setup: the pool and the counters are initialised on their own.
void HeaderInit() {}

}  // namespace harlowen
