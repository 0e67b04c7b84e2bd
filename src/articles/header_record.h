#pragma once
// Header records: one article of a newsgroup as announced by the server's overview (XOVER)
// data, with everything the program learns or decides about it afterwards. Records belong to
// their group's THeaderStringManager, keyed by the article number, and live as long as it.
// Read and change them only while holding the group table's mutex (the picked list and the
// work hand-out state their own exceptions).
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "articles/intern.h"

namespace harlowen {

struct HeaderAnalysisIndex;

enum HeaderUserFlags : uint8_t {
  kHeaderUserReject = 1,    // rejected by the user
  kHeaderUserOverride = 2,  // download regardless of the filters
  kHeaderUserPicked = 4,    // on the picked list
};

enum HeaderStateFlags : uint8_t {
  kHeaderProcessed = 2,
  kHeaderDownloaded = 4,
  kHeaderMultiAbort = 8,
  kHeaderFailed = 16,
  kHeaderRejected = 32,     // by the filters, the duplicates or the user
  kHeaderSubjectWhite = 64,
  kHeaderFromWhite = 128,
};

enum HeaderFilterFlags : uint8_t {
  kFilterGroupWhite = 1,
  kFilterPassesWhite = 2,
  kFilterSubjectBlack = 4,
  kFilterFromBlack = 8,
  kFilterBelowMinLines = 16,
  kFilterAboveMaxLines = 32,
  kFilterBelowMinBytes = 64,
  kFilterAboveMaxBytes = 128,
};

// A fresh header has neither bit, so it is tested whatever the counters read.
enum HeaderTestedFlags : uint8_t {
  kHeaderFilterTested = 1,
  kHeaderDupTested = 2,
};

enum HeaderExtraFlags : uint8_t {
  kHeaderDupSubject = 1,
  kHeaderContinuation = 4,  // set by the message download
};

// The queued word of a header whose set waits for parts that may still come (open_sets.h).
inline constexpr uint8_t kQueuedWaiting = 2;

class HeaderLink;
struct HeaderRecord;

// A link to a header record as a 32-bit number instead of a pointer: records live in 1 MiB
// chunks of a process-wide pool (they never move), numbered from 1; 0 is null.
class HeaderLink {
 public:
  HeaderLink() = default;
  explicit HeaderLink(HeaderRecord* header) { *this = header; }
  HeaderLink& operator=(HeaderRecord* header);
  operator HeaderRecord*() const;  // NOLINT: reads as the pointer it stands for
  HeaderRecord* operator->() const { return *this; }
  uint32_t Id() const { return id_; }

 private:
  uint32_t id_ = 0;
};

// Zero-filled when made, but for `number`, the table's key. All texts are in the intern arena
// (see InternedText): subject pieces and poster interned, the base name interned or kept in
// the analysis's store of the table's base names, which takes its blocks from the arena.
// The subject is read and set only through HeaderSubject/HeaderSetSubject: the parts of a set
// differ only in their part marker, so a subject with one is kept as the text before it, the
// marker's numbers and the text after it, and the parts share both texts.
struct HeaderRecord {
  HeaderLink chain;  // next record of the same bucket
  HeaderLink next;   // the table's iteration list
  InternedText subjectHead;  // the whole subject, or the text before its kept-apart marker
  InternedText from;
  InternedText baseName;  // subject before its part marker, trimmed, lower case; NullText without one
  HeaderLink runNext;    // next header by the same poster, null at the end of the run
  HeaderLink runFirst;   // first header of this poster's run
  HeaderLink setHead;    // first header of its multi-part set (itself for a single post)
  HeaderLink nextInSet;
  HeaderLink workChain;  // next header of the same piece of work handed to a download thread
  int64_t number;        // >= 1
  int64_t bytes;
  int64_t setLines;      // set head: lines of every part of the set
  int64_t setBytes;      // set head: bytes of every part of the set
  int32_t date;             // seconds since 1970 UTC; -1 when the text was not a date
  int32_t lines;
  int32_t groupId;
  uint32_t filterGeneration;  // the filter's change counter at the last test
  uint32_t dupGeneration;     // the same for the duplicate database
  int32_t repost;           // which upload of its poster's (base name, total) it is in: 0, 1, ...
  InternedText subjectTail;  // the text after the kept-apart marker
  int16_t total;            // n of the part marker (m/n); 0 without one
  int16_t part;             // m of the part marker
  int16_t highestPart;      // set head: highest part reached from 1 without a gap
  uint16_t subjectPart;     // the kept-apart marker's numbers
  uint16_t subjectTotal;
  uint8_t userFlags;        // HeaderUserFlags
  uint8_t queued;           // 1: handed to a download thread, or taken in an earlier run;
                            // kQueuedWaiting: a set waiting for parts still to come
  uint8_t stateFlags;       // HeaderStateFlags
  uint8_t filterFlags;      // HeaderFilterFlags
  uint8_t extraFlags;       // HeaderExtraFlags
  uint8_t changeStamp;      // raised by every change (wraps)
  uint8_t filesReceived;    // files started from the article
  uint8_t testedFlags;      // HeaderTestedFlags: the generations above hold a verdict
  uint8_t subjectForm;      // 0: the subject is one piece; else the marker's brackets and digit counts
};

// The longest subject kept in pieces; longer ones stay one piece.
inline constexpr size_t kSubjectPiecesMax = 1024;
// Room for composing any subject kept in pieces.
struct SubjectBuffer {
  char text[kSubjectPiecesMax];
};
// A header's subject pieces (all interned, so they never change nor go away), copied out for
// reading after the table's lock is let go. A text kept whole is `head` with form 0.
struct SubjectCopy {
  const char* head = nullptr;
  const char* tail = nullptr;
  uint16_t part = 0;
  uint16_t total = 0;
  uint8_t form = 0;
  bool operator==(const SubjectCopy&) const = default;
};
inline SubjectCopy HeaderSubjectCopy(const HeaderRecord* header) {
  if (header->subjectForm == 0) return {header->subjectHead};
  return {header->subjectHead, header->subjectTail, header->subjectPart, header->subjectTotal, header->subjectForm};
}
// For comparing two subjects: when both are kept in pieces with the same text before their
// markers, that text is dropped from both (the order of the rest is theirs).
inline void SkipSharedHead(SubjectCopy& a, SubjectCopy& b) {
  if (a.form != 0 && b.form != 0 && a.head == b.head) a.head = b.head = "";
}
// The text exactly as it was set, NUL-ended: a view of its interned text, or of `buffer`
// where it is kept in pieces. A view with a null data() when there is no subject.
std::string_view SubjectText(const SubjectCopy& subject, SubjectBuffer& buffer);
inline std::string_view HeaderSubject(const HeaderRecord* header, SubjectBuffer& buffer) {
  return SubjectText(HeaderSubjectCopy(header), buffer);
}
// The same as a string; empty without a subject.
std::string HeaderSubjectString(const HeaderRecord* header);
inline bool HeaderHasSubject(const HeaderRecord* header) { return header->subjectHead != nullptr; }
// Same subject text (pieces are interned, so equal texts are equal pieces).
bool HeaderSameSubject(const HeaderRecord* a, const HeaderRecord* b);
// strcmp order of the subjects, a missing one first.
int HeaderCompareSubjects(const HeaderRecord* a, const HeaderRecord* b);
// Sets the subject (taken up to its first NUL), interning its pieces; NullText for a null
// `subject`.
void HeaderSetSubject(HeaderRecord* header, const char* subject);
void HeaderSetSubject(HeaderRecord* header, std::string_view subject);

// A subject split at its last part marker written "(m/n)" or "[m/n]" with plain digits; a
// subject without one, or one that would not compose back exactly, is `head` alone (form 0).
struct SubjectPieces {
  std::string_view head;
  std::string_view tail;
  uint16_t part = 0;
  uint16_t total = 0;
  uint8_t form = 0;
};
SubjectPieces SplitSubject(std::string_view subject);

// The record pool's layout: a chunk starts with its number, then its records.
namespace header_pool {
inline constexpr size_t kChunkBytes = size_t{1} << 20;
inline constexpr size_t kChunkHead = 64;
inline constexpr uint32_t kPerChunk = static_cast<uint32_t>((kChunkBytes - kChunkHead) / sizeof(HeaderRecord));
inline constexpr uint32_t kMaxChunks = UINT32_MAX / kPerChunk;
// Chunk number -> its memory; set once, before any record of the chunk is handed out.
extern std::atomic<char*> chunks[kMaxChunks];
}  // namespace header_pool

inline HeaderLink& HeaderLink::operator=(HeaderRecord* header) {
  using namespace header_pool;
  if (header == nullptr) {
    id_ = 0;
    return *this;
  }
  auto address = reinterpret_cast<uintptr_t>(header);
  uintptr_t base = address & ~uintptr_t{kChunkBytes - 1};
  uint32_t chunk = *reinterpret_cast<const uint32_t*>(base);
  id_ = chunk * kPerChunk + static_cast<uint32_t>((address - base - kChunkHead) / sizeof(HeaderRecord)) + 1;
  return *this;
}

inline HeaderLink::operator HeaderRecord*() const {
  using namespace header_pool;
  if (id_ == 0) return nullptr;
  uint32_t at = id_ - 1;
  char* base = chunks[at / kPerChunk].load(std::memory_order_relaxed);
  return reinterpret_cast<HeaderRecord*>(base + kChunkHead + size_t{at % kPerChunk} * sizeof(HeaderRecord));
}

inline HeaderRecord* NextHeader(const HeaderRecord* header) { return header->next; }

// A group's table of header records, keyed by article number; records are never removed
// one by one and go back to the pool with the table. Any insertion clears the analysed flag,
// so the header analysis runs again before the next walk.
//
// Iteration: FirstHeader() answers the first record of the iteration list, which goes on
// through each record's `next`. Unsorted it is bucket order, newest first within a bucket;
// SetOrder() relinks it in any order; every insertion makes it stale again.
class THeaderStringManager {
 public:
  explicit THeaderStringManager(int hashBits = 10, uint32_t flags = 0);
  virtual ~THeaderStringManager();
  THeaderStringManager(const THeaderStringManager&) = delete;
  THeaderStringManager& operator=(const THeaderStringManager&) = delete;

  // Find-or-add; a new header (zero but for its number) is also noted as arrived since the
  // last analysis. With `created`, it says whether the header is new.
  HeaderRecord* AddHeader(int64_t number, bool* created = nullptr);
  // AddHeader for each number in turn, faster on large tables.
  void AddHeaders(const int64_t* numbers, size_t count, HeaderRecord** headers, bool* created = nullptr);
  HeaderRecord* FirstHeader();

  int64_t Count() const { return count_; }
  // Makes `headers` the iteration list, in that order: every header of the table, each once;
  // false (nothing changed) when the count differs.
  bool SetOrder(HeaderRecord* const* headers, int64_t count);
  // Makes the list the records' links now form from `first` the iteration list: for a caller
  // that relinked a few records of the layout it made last. False when the count differs.
  bool AdoptLinks(HeaderRecord* first, int64_t count);
  // Counts the times the iteration list was laid out (FirstHeader after a change, SetOrder,
  // AdoptLinks): while it stays, every record's link is as the last layout left it.
  uint64_t Layouts() const { return layouts_; }
  bool IsSorted() const { return sorted_; }
  // "T=%d DM=%d DA=%d BA=0 BF=0 ES=%d BLA=%d\n": records, longest chain, mean search depth,
  // record size (0 before the first record) and runs of records taken from the pool.
  std::string GetStats();

  virtual void InvalidateOrder();
  bool Analysed() const { return analysed_; }
  void SetAnalysed(bool analysed) { analysed_ = analysed; }

  // Where a walk in article order may resume (header analysis): valid while `epoch` equals
  // HeaderCursorEpoch() and the table stays analysed. A null header with a valid epoch means
  // the walk reached the end.
  struct Cursor {
    HeaderRecord* header = nullptr;
    uint64_t epoch = 0;
  };
  Cursor& PendingCursor() { return pending_; }
  Cursor& ProcessedCursor() { return processed_; }

  // For the analysis: the headers in article order as it last left them, and those added
  // since, in arrival order (as links: a first fetch adds as many as there are headers).
  // Together they are every header unless nodes were removed.
  std::vector<HeaderRecord*>& AnalysedOrder() { return analysedOrder_; }
  std::vector<HeaderLink>& Arrivals() { return arrivals_; }
  // The analysis's index of the table, kept so that new headers are analysed without the rest;
  // it holds only while no header it analysed changed since (the flag below). It also keeps
  // the texts the headers' base names point to: replace it only through the analysis.
  std::shared_ptr<HeaderAnalysisIndex>& AnalysisIndex() { return analysisIndex_; }
  bool& AnalysedHeaderChanged() { return analysedHeaderChanged_; }

 private:
  size_t Bucket(int64_t number) const;
  HeaderRecord* Find(int64_t number, size_t bucket) const;
  HeaderRecord* Insert(int64_t number, size_t bucket);
  void Reserve(int64_t count);

  std::vector<HeaderLink> buckets_;
  int hashBits_;
  int64_t count_ = 0;
  HeaderLink first_;
  bool listValid_ = false;
  bool sorted_ = false;
  uint64_t layouts_ = 0;
  int64_t longestChain_ = 0;
  int64_t meanDepth_ = 0;
  // Records taken from the pool in runs (each run's records in use), and the rest of the
  // last run: walking them is walking memory in order.
  struct Run {
    HeaderRecord* first;
    uint32_t used;
  };
  std::vector<Run> runs_;
  HeaderRecord* spare_ = nullptr;
  uint32_t spareLeft_ = 0;
  bool analysed_ = false;
  Cursor pending_;
  Cursor processed_;
  std::vector<HeaderRecord*> analysedOrder_;
  std::vector<HeaderLink> arrivals_;
  std::shared_ptr<HeaderAnalysisIndex> analysisIndex_;
  bool analysedHeaderChanged_ = false;
};

// The fields of one overview line as HeaderAddXoverLine reads them; a field the line lacks is
// empty. `restPos` is the offset after the lines field.
struct XoverFields {
  int64_t number = 0;
  std::optional<std::string_view> subject;
  std::optional<std::string_view> from;
  std::optional<std::string_view> dateText;
  std::optional<int32_t> date;  // parsedate of dateText
  std::optional<int64_t> bytes;
  std::optional<int32_t> lines;
  size_t restPos = 0;
};
// The last date text parsed and its value: the parts of one post share their date, so a run
// of lines taken together parses it once.
struct XoverDateMemo {
  std::string date;
  int32_t value = 0;
  bool valid = false;
};
// False when the line is refused: no number of at least 1, or nothing after it.
bool HeaderSplitXoverLine(std::string_view line, XoverFields& fields, XoverDateMemo* memo = nullptr);
// Finds or adds the header of `fields.number` and overwrites its fields with those present.
HeaderRecord* HeaderAddXoverFields(THeaderStringManager* table, const XoverFields& fields);
// The same for many lines' fields in turn (headers[i] for fields[i], null when refused), with
// the look-ups of the whole batch overlapping.
void HeaderAddXoverBatch(THeaderStringManager* table, const XoverFields* fields, size_t count, HeaderRecord** headers);

// Parses one overview line: number, subject, from, date, message-id, references, bytes,
// lines, separated by single TABs; anything after the lines field is ignored. Answers the
// header (new, or the one already holding that number, its fields overwritten by those the
// line has) or null when the line is refused: no number of at least 1, or nothing after it.
// `restPos`, when given and the number was accepted, receives the offset after the lines field.
HeaderRecord* HeaderAddXoverLine(THeaderStringManager* table, std::string_view line, size_t* restPos = nullptr);

// Sets base name, part and total (repost 0) from the subject's part marker "(m/n)" or
// "[m/n]"; nothing when a base name other than NullText is already set.
void HeaderParsePartMarker(HeaderRecord* header);
// The subject's part marker: `base` is the text before it, trimmed (not yet lower case).
// False without one, or for a subject of 4096 characters or more.
struct PartMarker {
  std::string_view base;
  int16_t part = 0;
  int16_t total = 0;
};
bool HeaderFindPartMarker(std::string_view subject, PartMarker& marker);

// Raises the change stamp, the global header change counter and the set head's stamp.
void HeaderTouch(HeaderRecord* header);
void HeaderSetOverride(HeaderRecord* header, bool on);
void HeaderSetUserReject(HeaderRecord* header, bool on);
// Queued 0 and processed cleared here (and in HeaderUnqueue) move HeaderCursorEpoch, so walks
// that skip queued or processed headers start again. Change those two fields only through
// these setters (marking a header queued or processed directly is fine), or for a header that
// waited, HeaderStopWaiting (header_analysis.h).
void HeaderSetQueued(HeaderRecord* header, int value);
void HeaderSetAbort(HeaderRecord* header, bool on);
void HeaderSetProcessed(HeaderRecord* header, bool on);
void HeaderSetDownloaded(HeaderRecord* header, bool on);
// Queued 0; processed, downloaded, abort and failed cleared.
void HeaderUnqueue(HeaderRecord* header);

// The global header change counter.
int64_t HeaderChangeCounter();

// Starts at 1; raised whenever a header becomes pending or unprocessed again.
uint64_t HeaderCursorEpoch();
void HeaderResetCursors();

// Splits the next TAB-separated field off `cursor`: `field` runs to the next TAB or the end,
// and the TAB is consumed. False (nothing moved) when `cursor` was empty.
bool NextTabField(std::string_view& field, std::string_view& cursor);

// Start-up entry of the unit; nothing to do.
void HeaderInit();

}  // namespace harlowen
