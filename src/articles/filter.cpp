/*
 * Keeps the filter settings in one FilterState, created on first use through State(). Every
 * operation runs under its recursive mutex via Locked, so a caller holding FilterLock can still
 * call them. Setters store the new values and then bump changeCount with release order, which
 * FilterChangeCount reads with acquire order and no lock. The lists are handed out as pointers
 * into that state and passed back to FilterAdd, FilterDelete, FilterMatch and the like, which
 * ignore a null list.
 */
#include "articles/filter.h"

#include <atomic>
#include <mutex>

#include "articles/string_helpers.h"

namespace harlowen {

namespace {

// A limit applies only while `on` is set; its value is compared by Below or Above.
struct Limit {
  bool on = false;
  int64_t value = 0;
};

struct FilterState {
  std::recursive_mutex mutex;
  TReStringManager white;
  TReStringManager black;
  TReStringManager whiteFile;
  TReStringManager blackFile;
  // Atomic so that it can be read without the mutex; writers still bump it while they hold the
  // lock.
  std::atomic<uint32_t> changeCount{0};
  Limit minLines, maxLines, minBytes, maxBytes;
  bool blackOn = false;
  bool whiteOn = false;
  bool blackFileOn = false;
  bool whiteFileOn = false;
};

// Never destroyed, so threads still running at exit find it whole.
FilterState& State() {
  static FilterState* state = new FilterState;
  return *state;
}

using Hold = std::lock_guard<std::recursive_mutex>;

// The release order pairs with the acquire load in FilterChangeCount: a reader that sees the new
// count also sees the change stored before the bump.
void Bump(FilterState& s) { s.changeCount.fetch_add(1, std::memory_order_release); }

// With a minimum of 10, a count of 5 is below it, while counts of 0 and 10 are not. With a maximum
// of 100, only counts from 101 upward are above it, and a maximum of 0 never matches.
bool Below(const Limit& limit, int64_t count) { return limit.on && count >= 1 && count < limit.value; }
bool Above(const Limit& limit, int64_t count) { return limit.on && limit.value >= 1 && limit.value < count; }

// Holds the mutex for the whole call of `fn` and returns whatever `fn` returns; because the mutex
// is recursive, `fn` or a caller already under FilterLock may enter again.
template <class Fn>
auto Locked(Fn fn) {
  FilterState& s = State();
  Hold hold(s.mutex);
  return fn(s);
}

}  // namespace

// Only forces the state into existence; later calls find the same object.
void FilterInit() { State(); }

void FilterLock() { State().mutex.lock(); }

void FilterUnlock() { State().mutex.unlock(); }

TReStringManager* FilterWhiteList() { return &State().white; }
TReStringManager* FilterBlackList() { return &State().black; }
TReStringManager* FilterWhiteFileList() { return &State().whiteFile; }
TReStringManager* FilterBlackFileList() { return &State().blackFile; }

uint32_t FilterChangeCount() { return State().changeCount.load(std::memory_order_acquire); }

void FilterAdd(TReStringManager* list, std::string_view text) {
  if (list == nullptr) return;
  Locked([&](FilterState& s) {
    list->Add(text);
    Bump(s);
  });
}

void FilterDelete(TReStringManager* list, std::string_view text) {
  if (list == nullptr) return;
  Locked([&](FilterState& s) {
    list->Remove(text, true);
    Bump(s);
  });
}

void FilterClear(TReStringManager* list) {
  if (list == nullptr) return;
  Locked([&](FilterState& s) {
    list->RemoveAll();
    Bump(s);
  });
}

bool FilterContains(TReStringManager* list, std::string_view text) {
  if (list == nullptr) return false;
  return Locked([&](FilterState&) { return list->Contains(text); });
}

bool FilterMatch(TReStringManager* list, const char* text) {
  if (list == nullptr || text == nullptr) return false;
  return Locked([&](FilterState&) { return list->Match(text) != 0; });
}

bool FilterMatch(TReStringManager* list, std::string_view text) {
  if (list == nullptr) return false;
  return Locked([&](FilterState&) { return list->Match(text) != 0; });
}

// Changes no setting and only moves the counter, under the lock like every other bump.
void FilterTouch() {
  Locked([](FilterState& s) { Bump(s); });
}

void FilterSetLineLimits(bool minimumOn, int64_t minimum, bool maximumOn, int64_t maximum) {
  Locked([&](FilterState& s) {
    s.minLines = {minimumOn, minimum};
    s.maxLines = {maximumOn, maximum};
    Bump(s);
  });
}

void FilterSetByteLimits(bool minimumOn, int64_t minimum, bool maximumOn, int64_t maximum) {
  Locked([&](FilterState& s) {
    s.minBytes = {minimumOn, minimum};
    s.maxBytes = {maximumOn, maximum};
    Bump(s);
  });
}

void FilterSetFileEnables(bool blackFileOn, bool whiteFileOn) {
  Locked([&](FilterState& s) {
    s.blackFileOn = blackFileOn;
    s.whiteFileOn = whiteFileOn;
    Bump(s);
  });
}

void FilterSetStringEnables(bool blackOn, bool whiteOn) {
  Locked([&](FilterState& s) {
    s.blackOn = blackOn;
    s.whiteOn = whiteOn;
    Bump(s);
  });
}

bool FilterBlackEnabled() {
  return Locked([](FilterState& s) { return s.blackOn; });
}

bool FilterWhiteEnabled() {
  return Locked([](FilterState& s) { return s.whiteOn; });
}

bool FilterBelowMinLines(int64_t count) {
  return Locked([&](FilterState& s) { return Below(s.minLines, count); });
}

bool FilterAboveMaxLines(int64_t count) {
  return Locked([&](FilterState& s) { return Above(s.maxLines, count); });
}

bool FilterBelowMinBytes(int64_t count) {
  return Locked([&](FilterState& s) { return Below(s.minBytes, count); });
}

bool FilterAboveMaxBytes(int64_t count) {
  return Locked([&](FilterState& s) { return Above(s.maxBytes, count); });
}

// Takes no lock itself; FilterPassWhiteFile and FilterPassBlackFile call it from inside Locked,
// and any other caller must hold FilterLock while it walks the entries.
bool FilterFileListMatch(TReStringManager* list, std::string_view fileName) {
  if (list == nullptr) return false;
  for (StringNodeHeader* entry = list->GetFirst(); entry != nullptr; entry = entry->next) {
    if (MatchPatternList(fileName, entry->text)) return true;
  }
  return false;
}

bool FilterPassWhiteFile(std::string_view fileName) {
  return Locked([&](FilterState& s) {
    // An empty white list lets every name pass instead of blocking all of them.
    return !s.whiteFileOn || s.whiteFile.Count() == 0 || FilterFileListMatch(&s.whiteFile, fileName);
  });
}

bool FilterPassBlackFile(std::string_view fileName) {
  // Unlike the white test, the list is walked even when empty, and then nothing matches, so the
  // name passes.
  return Locked([&](FilterState& s) { return !s.blackFileOn || !FilterFileListMatch(&s.blackFile, fileName); });
}

}  // namespace harlowen
