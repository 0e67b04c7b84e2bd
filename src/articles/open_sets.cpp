#include "articles/open_sets.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdint>
#include <ctime>
#include <deque>
#include <map>
#include <string>
#include <mutex>
#include <unordered_set>
#include <vector>

#include "articles/cross_posts.h"
#include "articles/header_analysis.h"

namespace harlowen {

namespace {

// The overview of the group was read through `through` by `time`, first.
struct SeenMark {
  int64_t through;
  int64_t time;
};

// A set judged while incomplete: its key (SetKey) and the parts it had, lowest to highest.
struct JudgedSet {
  uint32_t key;
  int lowest;
  int highest;
};

struct OpenSets {
  // Headers made to wait since the group's last transfer ended.
  std::unordered_set<HeaderRecord*> waiting;
  // Ascending in both fields.
  std::vector<SeenMark> seen;
  // Sets judged while incomplete, oldest first.
  std::deque<JudgedSet> judged;
};

// Group id -> what is kept of its open sets.
std::map<int32_t, OpenSets>& State() {
  static auto* state = new std::map<int32_t, OpenSets>;
  return *state;
}

// Some group has a waiting header: asked without the lock by every hand-out in the other orders.
std::atomic<bool> anyWaiting{false};
std::atomic<uint64_t> storedVersion{0};

std::mutex clockMutex;
// Asked without the mutex by every hand-out.
std::atomic<bool> testClockSet{false};
std::function<int64_t()>& TestClock() {
  static auto* clock = new std::function<int64_t()>;
  return *clock;
}

void NoteAnyWaiting() {
  bool any = false;
  for (const auto& [id, sets] : State()) any = any || !sets.waiting.empty();
  anyWaiting.store(any);
}

// The poster, the subject without its part marker and the number of parts: what the parts of
// one set share, whichever of them are in the table.
uint32_t SetKey(const HeaderRecord* head) {
  uint32_t hash = 2166136261u;
  auto mix = [&hash](std::string_view text) {
    for (unsigned char c : text) hash = (hash ^ c) * 16777619u;
    hash = (hash ^ 0xffu) * 16777619u;
  };
  const char* from = head->from;
  const char* base = head->baseName;
  mix(from != nullptr ? from : "");
  mix(base != nullptr ? base : "");
  const uint16_t total = static_cast<uint16_t>(head->total);
  mix(std::string_view(reinterpret_cast<const char*>(&total), sizeof total));
  return hash;
}

// The set of `head` is the rest of a set judged already: its parts are that set's missing ones.
// (A post made again has parts the judged one had: it is a post of its own, which may still be
// coming in.)
bool RestOfJudged(const OpenSets& sets, uint32_t key, int lowest, int highest) {
  return std::any_of(sets.judged.begin(), sets.judged.end(), [&](const JudgedSet& judged) {
    return judged.key == key && (lowest > judged.highest || highest < judged.lowest);
  });
}

void RememberJudged(OpenSets& sets, uint32_t key, int lowest, int highest) {
  for (JudgedSet& judged : sets.judged) {
    if (judged.key != key) continue;
    if (lowest < judged.lowest || highest > judged.highest) storedVersion.fetch_add(1);
    judged.lowest = std::min(judged.lowest, lowest);
    judged.highest = std::max(judged.highest, highest);
    return;
  }
  sets.judged.push_back({key, lowest, highest});
  while (sets.judged.size() > kOpenSetJudgedMax) sets.judged.pop_front();
  storedVersion.fetch_add(1);
}

// When this program first saw article `number`; `now` when not yet noted.
int64_t FirstSeen(const OpenSets& sets, int64_t number, int64_t now) {
  for (const SeenMark& mark : sets.seen) {
    if (mark.through >= number) return std::min(mark.time, now);
  }
  return now;
}

void NoteSeen(OpenSets& sets, const GroupRecord& record, int64_t through, int64_t now) {
  std::vector<SeenMark>& seen = sets.seen;
  const size_t before = seen.size();
  const SeenMark last = before > 0 ? seen.back() : SeenMark{0, 0};
  // A mark that passes no article after the pointer answers for none: every one is done with.
  std::erase_if(seen, [&](const SeenMark& mark) { return mark.through <= record.pointer; });
  if (through > last.through && through > record.pointer) {
    if (!seen.empty() && now >= seen.back().time && now - seen.back().time < kOpenSetMarkSeconds) {
      seen.back().through = through;
    } else {
      seen.push_back({through, std::max(now, seen.empty() ? now : seen.back().time)});
    }
  }
  // Of the marks old enough to judge every set they cover, the newest covers as much.
  while (seen.size() > 1 && now - seen[1].time >= kOpenSetAgeSeconds) seen.erase(seen.begin());
  // Another mark's articles count as seen later: they wait longer, never less.
  while (seen.size() > kOpenSetMarksMax) seen.erase(seen.begin());
  if (seen.size() != before || (!seen.empty() && (seen.back().through != last.through))) storedVersion.fetch_add(1);
}

// A waiting header of the table is pending again (only its table's walk goes back to it).
void Release(HeaderRecord* header) {
  GroupRecord* record = GroupFindById(header->groupId);
  HeaderStopWaiting(record != nullptr ? record->headers : nullptr, header);
}

bool AllFetchedElsewhere(const HeaderRecord* head) {
  for (const HeaderRecord* h = head; h != nullptr; h = h->nextInSet) {
    int32_t in = -1;
    std::string name;
    if (!CrossPostFetchedElsewhere(h->groupId, h->number, &in, &name)) return false;
  }
  return true;
}

}  // namespace

int64_t OpenSetClock() {
  if (testClockSet.load()) {
    std::lock_guard hold(clockMutex);
    if (TestClock()) return TestClock()();
  }
  return std::time(nullptr);
}

void SetOpenSetClockForTests(std::function<int64_t()> clock) {
  std::lock_guard hold(clockMutex);
  TestClock() = std::move(clock);
  testClockSet.store(static_cast<bool>(TestClock()));
}

void GroupNoteOverviewEnd(int32_t id, bool complete, int64_t last) {
  GroupHold hold;
  GroupRecord* record = GroupFindById(id);
  if (record == nullptr) return;
  // The lines come in article order: a cut transfer brought everything up to its last line.
  const int64_t through = complete ? last : std::min(last, record->highestSeen);
  record->overviewThrough = std::max(record->overviewThrough, through);
  record->overviewCut = !complete;
  NoteSeen(State()[id], *record, record->overviewThrough, OpenSetClock());
  GroupStopWaiting(id);
}

bool SetMayStillGrow(const GroupRecord& record, const HeaderRecord* head, int64_t now) {
  if (!HeaderIsIncomplete(head)) return false;
  OpenSets& sets = State()[record.id];
  const uint32_t key = SetKey(head);
  int64_t newest = 0;
  bool handedOut = false;
  int lowest = head->part;
  int highest = head->part;
  for (const HeaderRecord* h = head; h != nullptr; h = h->nextInSet) {
    newest = std::max(newest, h->number);
    handedOut = handedOut || h->queued == 1;
    lowest = std::min<int>(lowest, h->part);
    highest = std::max<int>(highest, h->part);
  }
  // Every part a copy of an article received through another group: its post is in.
  if (AllFetchedElsewhere(head)) return false;
  // Parts posted again (begun past part 1): what they lack is in the post they repeat, not still
  // to come. A later upload under the same name begins at part 1 and may still be coming in.
  if (head->repost > 0 && lowest > 1) return false;
  // Parts of it went out already (or in an earlier run): the rest can complete no file.
  if (handedOut || RestOfJudged(sets, key, lowest, highest)) {
    RememberJudged(sets, key, lowest, highest);
    return false;
  }
  const bool passed = record.overviewThrough - newest >= kOpenSetPassedBy;
  // Its other parts may lie past the cut, whatever its age: the next transfer tells.
  const bool grows =
      !passed && (record.overviewCut || now - FirstSeen(sets, newest, now) < kOpenSetAgeSeconds);
  if (!grows) RememberJudged(sets, key, lowest, highest);
  return grows;
}

void SetWait(HeaderRecord* head) {
  GroupHold hold;
  for (HeaderRecord* h = head; h != nullptr; h = h->nextInSet) {
    if (h->queued != 0) continue;
    HeaderSetQueued(h, kQueuedWaiting);
    State()[h->groupId].waiting.insert(h);
    anyWaiting.store(true);
  }
}

void SetStopWaiting(HeaderRecord* head) {
  GroupHold hold;
  for (HeaderRecord* h = head; h != nullptr; h = h->nextInSet) {
    if (!HeaderIsWaiting(h)) continue;
    Release(h);
    auto found = State().find(h->groupId);
    if (found != State().end()) found->second.waiting.erase(h);
  }
}

void GroupStopWaiting(int32_t id) {
  GroupHold hold;
  auto found = State().find(id);
  if (found == State().end() || found->second.waiting.empty()) return;
  for (HeaderRecord* h : found->second.waiting) {
    if (HeaderIsWaiting(h)) Release(h);
  }
  found->second.waiting.clear();
  NoteAnyWaiting();
}

void GroupsStopWaiting() {
  if (!anyWaiting.load()) return;
  GroupHold hold;
  for (auto& [id, sets] : State()) GroupStopWaiting(id);
}

void GroupForgetOpenSets(int32_t id) {
  GroupHold hold;
  GroupStopWaiting(id);
  if (State().erase(id) != 0) storedVersion.fetch_add(1);
}

void GroupForgetSeen(int32_t id) {
  GroupHold hold;
  auto found = State().find(id);
  if (found == State().end() || found->second.seen.empty()) return;
  found->second.seen.clear();
  storedVersion.fetch_add(1);
}

OpenSetsStored GroupOpenSetsStored(int32_t id) {
  GroupHold hold;
  OpenSetsStored stored;
  auto found = State().find(id);
  if (found == State().end()) return stored;
  for (const SeenMark& mark : found->second.seen) {
    if (!stored.seen.empty()) stored.seen += ',';
    stored.seen += std::to_string(mark.through) + '@' + std::to_string(mark.time);
  }
  char hex[16];
  for (const JudgedSet& judged : found->second.judged) {
    if (!stored.judged.empty()) stored.judged += ',';
    auto end = std::to_chars(hex, hex + sizeof hex, judged.key, 16).ptr;
    stored.judged.append(hex, end);
    stored.judged += ':' + std::to_string(judged.lowest) + '-' + std::to_string(judged.highest);
  }
  return stored;
}

namespace {

// Calls `take` with each piece of `text` between commas; false when one is refused.
template <typename Take>
bool ForEachPiece(std::string_view text, Take take) {
  while (!text.empty()) {
    const size_t comma = text.find(',');
    if (!take(text.substr(0, comma))) return false;
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return true;
}

template <typename T>
bool ReadNumber(std::string_view text, T& value, int base = 10) {
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

}  // namespace

void GroupLoadOpenSets(int32_t id, std::string_view seenText, std::string_view judgedText) {
  GroupHold hold;
  OpenSets& sets = State()[id];
  std::vector<SeenMark> seen;
  const bool seenRead = ForEachPiece(seenText, [&](std::string_view piece) {
    const size_t at = piece.find('@');
    SeenMark mark{};
    if (at == std::string_view::npos || !ReadNumber(piece.substr(0, at), mark.through) ||
        !ReadNumber(piece.substr(at + 1), mark.time))
      return false;
    if (!seen.empty() && (mark.through <= seen.back().through || mark.time < seen.back().time)) return false;
    seen.push_back(mark);
    return seen.size() <= kOpenSetMarksMax;
  });
  sets.seen = seenRead ? std::move(seen) : std::vector<SeenMark>{};
  std::deque<JudgedSet> judged;
  const bool judgedRead = ForEachPiece(judgedText, [&](std::string_view piece) {
    const size_t colon = piece.find(':');
    const size_t dash = piece.find('-', colon);
    JudgedSet set{};
    if (colon == std::string_view::npos || dash == std::string_view::npos ||
        !ReadNumber(piece.substr(0, colon), set.key, 16) ||
        !ReadNumber(piece.substr(colon + 1, dash - colon - 1), set.lowest) ||
        !ReadNumber(piece.substr(dash + 1), set.highest) || set.lowest < 0 || set.lowest > set.highest ||
        set.highest > INT16_MAX)
      return false;
    judged.push_back(set);
    return judged.size() <= kOpenSetJudgedMax;
  });
  sets.judged = judgedRead ? std::move(judged) : std::deque<JudgedSet>{};
  storedVersion.fetch_add(1);
}

uint64_t OpenSetsStoredVersion() { return storedVersion.load(); }

size_t OpenSetsWaitingEntries() {
  GroupHold hold;
  size_t entries = 0;
  for (const auto& [id, sets] : State()) entries += sets.waiting.size();
  return entries;
}

}  // namespace harlowen
