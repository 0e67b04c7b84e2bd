#include "articles/picked_list.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "articles/group_table.h"
#include "articles/header_analysis.h"
#include "articles/header_store.h"
#include "articles/work_handout.h"
#include "platform/atomic_file.h"
#include "platform/line_reader.h"

namespace harlowen {

namespace {

struct PickLinks {
  HeaderRecord* prev = nullptr;
  HeaderRecord* next = nullptr;
};

struct PickState {
  std::mutex mutex;
  HeaderRecord sentinel{};
  HeaderRecord* tail = &sentinel;
  // The list's links, the sentinel's among them: kept here rather than in every header record,
  // as only the few picked headers have any.
  std::unordered_map<const HeaderRecord*, PickLinks> links;
  std::atomic<int64_t> count{0};
  // Raised by every insertion: the next-job cursor holds only while it stays.
  uint64_t version = 1;
  // Every picked header before `cursor` is queued (null: all are), while `cursorEpoch` equals
  // HeaderCursorEpoch() and `cursorVersion` equals `version`.
  HeaderRecord* cursor = nullptr;
  uint64_t cursorEpoch = 0;
  uint64_t cursorVersion = 0;
};

// Never destroyed, so threads still running at exit find it whole.
PickState& State() {
  static PickState* state = new PickState;
  return *state;
}

bool IsPicked(const HeaderRecord* header) { return (header->userFlags & kHeaderUserPicked) != 0; }

const HeaderRecord* SetHeadOf(const HeaderRecord* header) {
  return header->setHead != nullptr ? static_cast<const HeaderRecord*>(header->setHead) : header;
}

// Received already (with the rest of its set), or in a download thread's hands right now: a
// pick does not fetch it again; Override does.
bool AlreadyTaken(const HeaderRecord* header) {
  if (header->queued == 0 || (header->stateFlags & (kHeaderFailed | kHeaderMultiAbort)) != 0) return false;
  if ((header->stateFlags & kHeaderProcessed) == 0) return true;
  if ((header->stateFlags & kHeaderDownloaded) == 0) return false;
  return HeaderSetStatusCode(SetHeadOf(header)) != kStatusPartsDownloaded;
}

// A part alone gives no file: a set received only in part is fetched whole again.
void RequeueIfPartial(HeaderRecord* head) {
  if (HeaderSetStatusCode(head) != kStatusPartsDownloaded) return;
  for (HeaderRecord* part = head; part != nullptr; part = part->nextInSet) HeaderUnqueue(part);
}

void MakePending(HeaderRecord* header) {
  RequeueIfPartial(const_cast<HeaderRecord*>(SetHeadOf(header)));
  HeaderUnqueue(header);
}

PickLinks LinksOf(const PickState& s, const HeaderRecord* header) {
  auto it = s.links.find(header);
  return it != s.links.end() ? it->second : PickLinks{};
}

// Takes both locks unless the caller holds them.
class Hold {
 public:
  explicit Hold(int flags) : taken_((flags & kPickLocked) == 0) {
    if (taken_) PickLock();
  }
  ~Hold() {
    if (taken_) PickUnlock();
  }
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;

 private:
  bool taken_;
};

}  // namespace

void PickInit() { State(); }

void PickLock() {
  GroupLock();
  State().mutex.lock();
}

void PickUnlock() {
  State().mutex.unlock();
  GroupUnlock();
}

HeaderRecord* PickSentinel() { return &State().sentinel; }

HeaderRecord* PickTail() { return State().tail; }

void PickRemove(HeaderRecord* header, int flags) {
  if (header == nullptr) return;
  PickState& s = State();
  Hold hold(flags);
  if (!IsPicked(header)) return;
  PickLinks links = LinksOf(s, header);
  s.links.erase(header);
  if (s.cursor == header) s.cursor = links.next;
  if (s.tail == header) s.tail = links.prev;
  s.links[links.prev].next = links.next;
  if (links.next != nullptr) s.links[links.next].prev = links.prev;
  HeaderTouch(header);
  header->userFlags &= static_cast<uint8_t>(~kHeaderUserPicked);
  s.count.fetch_sub(1, std::memory_order_relaxed);
}

bool PickInsertAfter(HeaderRecord* after, HeaderRecord* header, int flags) {
  PickState& s = State();
  if (after == nullptr || header == nullptr || header == after || header == &s.sentinel) return false;
  Hold hold(flags);
  if (after != &s.sentinel && !IsPicked(after)) return false;
  if (IsPicked(header)) flags |= kPickKeepState;
  PickRemove(header, flags | kPickLocked);
  // References into the map stay valid while it grows.
  PickLinks& before = s.links[after];
  s.links[header] = {after, before.next};
  if (before.next != nullptr) {
    s.links[before.next].prev = header;
  } else {
    s.tail = header;
  }
  before.next = header;
  if ((flags & kPickKeepState) == 0) {
    // Its set's file may be known from an earlier run.
    HeaderSetNoteReceived(header->setHead);
    if (!AlreadyTaken(header)) MakePending(header);
    HeaderSetUserReject(header, false);
    HeaderSetOverride(header, false);
  }
  HeaderTouch(header);
  header->userFlags |= kHeaderUserPicked;
  s.count.fetch_add(1, std::memory_order_relaxed);
  ++s.version;
  return true;
}

void PickInsertRunAfter(HeaderRecord* after, const std::vector<HeaderRecord*>& headers, int flags) {
  Hold hold(flags);
  for (HeaderRecord* header : headers) {
    if (after == nullptr) break;
    PickInsertAfter(after, header, flags | kPickLocked);
    if ((header->userFlags & kHeaderUserPicked) != 0) after = header;
  }
}

HeaderRecord* PickNextJob() {
  PickState& s = State();
  Hold hold(0);
  uint64_t epoch = HeaderCursorEpoch();
  bool current = s.cursorEpoch == epoch && s.cursorVersion == s.version;
  HeaderRecord* found = current ? s.cursor : LinksOf(s, &s.sentinel).next;
  while (found != nullptr && found->queued != 0) found = LinksOf(s, found).next;
  s.cursor = found;
  s.cursorEpoch = epoch;
  s.cursorVersion = s.version;
  if (found == nullptr) return nullptr;
  // The whole set from its head: parts before the one found would otherwise stay behind.
  return HeaderQueueChain(found->setHead, &HeaderRecord::nextInSet, found);
}

HeaderRecord* PickFirst() { return LinksOf(State(), &State().sentinel).next; }

HeaderRecord* PickNext(void*, HeaderRecord* header) {
  return header != nullptr ? LinksOf(State(), header).next : nullptr;
}

HeaderRecord* PickPrev(HeaderRecord* header) { return header != nullptr ? LinksOf(State(), header).prev : nullptr; }

int64_t PickCount() { return State().count.load(std::memory_order_relaxed); }

void PickStatistics(PickTotals& totals) {
  GroupHold hold;
  totals.fill(0.0);
  for (HeaderRecord* h = PickFirst(); h != nullptr; h = PickNext(nullptr, h)) {
    auto bytes = static_cast<double>(h->bytes);
    totals[kPickTotalAll] += bytes;
    if ((h->stateFlags & kHeaderMultiAbort) != 0) {
      totals[kPickTotalAborted] += bytes;
    } else if ((h->stateFlags & kHeaderFailed) != 0) {
      totals[kPickTotalFailed] += bytes;
    } else if ((h->stateFlags & kHeaderDownloaded) != 0) {
      totals[kPickTotalDownloaded] += bytes;
    } else {
      totals[kPickTotalRemaining] += bytes;
    }
    if ((h->stateFlags & kHeaderProcessed) != 0) totals[kPickTotalProcessed] += bytes;
  }
}

bool PickSave(const std::string& path) {
  std::string text;
  {
    GroupHold hold;
    for (HeaderRecord* h = PickFirst(); h != nullptr; h = PickNext(nullptr, h)) HeaderStoreWrite(text, h);
  }
  return WriteFileAtomic(path, text);
}

int64_t PickLoad(const std::string& path) {
  // Read whole before anything is picked, so a file that fails half way loads nothing; a line
  // longer than any header's is passed over without being held.
  std::vector<std::string> lines;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  BoundedLineReader reader(fd, kHeaderStoreLineMax + 1);  // and a CR
  BoundedLineReader::Result result;
  while ((result = reader.Next()) == BoundedLineReader::Result::kLine ||
         result == BoundedLineReader::Result::kTooLong) {
    if (result == BoundedLineReader::Result::kLine) lines.emplace_back(reader.Line());
  }
  ::close(fd);
  if (result == BoundedLineReader::Result::kError) return -1;
  int64_t loaded = 0;
  PickLock();
  HeaderRecord* after = PickSentinel();
  for (const std::string& text : lines) {
    std::string_view input = text;
    HeaderRecord* header = HeaderStoreRead(input);
    if (header == nullptr) continue;
    ++loaded;
    HeaderUpdateFilterFlags(header);
    PickInsertAfter(after, header, kPickLocked | kPickKeepState);
    after = header;
  }
  for (int index = 0; GroupRecord* record = GroupAtIndex(index); ++index) HeaderTableAnalyse(record->headers);
  PickRequeuePartial();
  PickUnlock();
  return loaded;
}

void PickRequeuePartial() {
  GroupHold hold;
  for (HeaderRecord* h = PickFirst(); h != nullptr; h = PickNext(nullptr, h)) {
    if (h->setHead == h) RequeueIfPartial(h);
  }
}

}  // namespace harlowen
