#include "articles/header_analysis.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <unordered_map>
#include <vector>

#include "articles/config.h"
#include "articles/dupe_database.h"
#include "articles/filter.h"
#include "articles/group_table.h"
#include "articles/intern.h"
#include "articles/mem_alloc.h"
#include "articles/string_helpers.h"

namespace harlowen {

namespace {

// Writes only a change, so a walk that finds the verdicts as they were leaves the headers' memory clean.
void SetBit(uint8_t& flags, uint8_t bit, bool on) {
  const auto value = static_cast<uint8_t>(on ? flags | bit : flags & ~bit);
  if (value != flags) flags = value;
}

// -1, 0 or 1 for a before, equal to, after b.
template <class T>
int Order(T a, T b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

int CompareText(const char* a, const char* b) {
  if (a == b) return 0;
  if (a == nullptr) return -1;
  if (b == nullptr) return 1;
  return std::strcmp(a, b);
}

// What the analysis needs of one header, gathered in one pass in article order (so an index
// order is the article-number order).
struct Item {
  HeaderRecord* header;
  const char* from;
  const char* subject;
  const char* base;
  int64_t bytes;
  int32_t date;
  int32_t lines;
  int16_t total;
  int16_t part;
};

// Total and part as one unsigned key that sorts as the signed pair does.
uint32_t TotalPart(const Item& item) {
  return (static_cast<uint32_t>(static_cast<uint16_t>(item.total) ^ 0x8000u) << 16) |
         (static_cast<uint16_t>(item.part) ^ 0x8000u);
}

bool ByNumber(const HeaderRecord* a, const HeaderRecord* b) { return a->number < b->number; }

// Every header of the table in article order. The table remembers the order the last analysis
// left and the headers that arrived since, so this is a merge; a table whose nodes went
// another way is walked whole.
std::vector<HeaderRecord*> ArticleOrder(THeaderStringManager* table) {
  std::vector<HeaderRecord*>& analysed = table->AnalysedOrder();
  std::vector<HeaderRecord*>& arrivals = table->Arrivals();
  std::vector<HeaderRecord*> all;
  if (static_cast<int64_t>(analysed.size() + arrivals.size()) == table->Count()) {
    if (!std::is_sorted(arrivals.begin(), arrivals.end(), ByNumber)) {
      std::sort(arrivals.begin(), arrivals.end(), ByNumber);
    }
    all.resize(analysed.size() + arrivals.size());
    std::merge(analysed.begin(), analysed.end(), arrivals.begin(), arrivals.end(), all.begin(), ByNumber);
  } else {
    all.reserve(static_cast<size_t>(table->Count()));
    for (HeaderRecord* h = table->FirstHeader(); h != nullptr; h = NextHeader(h)) all.push_back(h);
    std::sort(all.begin(), all.end(), ByNumber);
  }
  // The arrivals of a first fetch are as many as the headers: their room goes back.
  std::vector<HeaderRecord*>().swap(arrivals);
  return all;
}

constexpr uint32_t kNone = UINT32_MAX;

}  // namespace

// What the last full analysis found, kept up to date by the analysis of new headers: each
// poster's run in run order, and the posts of each (base name, total) by part, then article
// number (a post's place among those of its part is its repost number).
struct HeaderAnalysisIndex {
  struct Post {
    int16_t part;  // a copy, so the parts are told apart without loading the headers
    HeaderRecord* header;
  };
  struct BlockKey {
    const char* base;
    int16_t total;
    bool operator==(const BlockKey&) const = default;
  };
  struct BlockHash {
    size_t operator()(const BlockKey& k) const {
      return std::hash<const void*>()(k.base) ^ (static_cast<size_t>(static_cast<uint16_t>(k.total)) * 0x9E3779B97F4A7C15ull);
    }
  };
  std::unordered_map<const char*, std::vector<HeaderRecord*>> runs;
  std::unordered_map<BlockKey, std::vector<Post>, BlockHash> blocks;
  uint64_t layouts = 0;  // the table's list layout the index goes with
};

namespace {

// Run order within one poster.
bool RunLess(const HeaderRecord* a, const HeaderRecord* b) {
  if (a->date != b->date) return a->date < b->date;
  int c = CompareText(a->subject, b->subject);
  return c != 0 ? c < 0 : a->number < b->number;
}

// Places `added` (sorted by `less`) into `list` (sorted the same way); answers the new places
// of the added ones, ascending.
template <class T, class Less>
std::vector<size_t> MergeInto(std::vector<T>& list, const T* added, size_t count, Less less) {
  std::vector<size_t> places(count);
  size_t from = 0;
  for (size_t i = 0; i < count; ++i) {
    from = static_cast<size_t>(
        std::upper_bound(list.begin() + static_cast<std::ptrdiff_t>(from), list.end(), added[i], less) - list.begin());
    places[i] = from;  // the old entries before it
  }
  const size_t old = list.size();
  list.resize(old + count);
  // From the back, each old stretch moves up by the number of added ones before it.
  size_t end = old;
  for (size_t i = count; i-- > 0;) {
    const size_t start = places[i];
    std::move_backward(list.begin() + static_cast<std::ptrdiff_t>(start), list.begin() + static_cast<std::ptrdiff_t>(end),
                       list.begin() + static_cast<std::ptrdiff_t>(end + i + 1));
    list[start + i] = added[i];
    places[i] = start + i;
    end = start;
  }
  return places;
}

bool PostLess(const HeaderAnalysisIndex::Post& a, const HeaderAnalysisIndex::Post& b) {
  return a.part != b.part ? a.part < b.part : a.header->number < b.header->number;
}

// Set `repost` of one (base name, total), whose parts start at `parts` (with the end last):
// its members, their links and the head's sums.
void LinkSet(const std::vector<HeaderAnalysisIndex::Post>& posts, const std::vector<size_t>& parts, size_t repost) {
  HeaderRecord* head = nullptr;
  HeaderRecord* previous = nullptr;
  int16_t highest = 0;
  int64_t lines = 0;
  int64_t bytes = 0;
  for (size_t g = 0; g + 1 < parts.size(); ++g) {
    if (parts[g + 1] - parts[g] <= repost) continue;
    HeaderRecord* h = posts[parts[g] + repost].header;
    if (head == nullptr) {
      head = h;
    } else {
      previous->nextInSet = h;
    }
    h->setHead = head;
    h->highestPart = 0;
    h->setLines = 0;
    h->setBytes = 0;
    if (h->part == highest + 1) highest = h->part;
    lines += h->lines;
    bytes += h->bytes;
    previous = h;
  }
  if (head == nullptr) return;
  previous->nextInSet = nullptr;
  head->highestPart = highest;
  head->setLines = lines;
  head->setBytes = bytes;
}

// The analysis of the headers that arrived since the last one, changing only what they can
// change: the links around them in article order, the runs of their posters and the sets they
// join or whose repost numbers they move. False (nothing done) when the index does not hold.
bool AnalyseArrivals(THeaderStringManager* table) {
  HeaderAnalysisIndex* index = table->AnalysisIndex().get();
  std::vector<HeaderRecord*>& analysed = table->AnalysedOrder();
  std::vector<HeaderRecord*>& arrivals = table->Arrivals();
  if (index == nullptr || table->AnalysedHeaderChanged() || table->Layouts() != index->layouts ||
      analysed.empty() || static_cast<int64_t>(analysed.size() + arrivals.size()) != table->Count() ||
      arrivals.size() * 4 > analysed.size()) {
    return false;
  }
  std::sort(arrivals.begin(), arrivals.end(), ByNumber);
  for (HeaderRecord* h : arrivals) {
    if (h->subject == nullptr) h->subject = NullText;
    if (h->from == nullptr) h->from = NullText;
    HeaderParsePartMarker(h);
  }

  // Article order: each new header linked between its neighbours.
  std::vector<size_t> places = MergeInto(analysed, arrivals.data(), arrivals.size(), ByNumber);
  const size_t count = analysed.size();
  for (size_t q : places) {
    if (q > 0) analysed[q - 1]->next = analysed[q];
    analysed[q]->next = q + 1 < count ? analysed[q + 1] : nullptr;
  }

  std::vector<HeaderRecord*> added = arrivals;
  arrivals.clear();
  // Runs.
  std::sort(added.begin(), added.end(), [](const HeaderRecord* a, const HeaderRecord* b) {
    if (a->from != b->from) return std::less<const char*>()(a->from, b->from);
    return RunLess(a, b);
  });
  for (size_t k = 0; k < added.size();) {
    size_t end = k + 1;
    while (end < added.size() && added[end]->from == added[k]->from) ++end;
    std::vector<HeaderRecord*>& run = index->runs[added[k]->from];
    std::vector<size_t> at = MergeInto(run, added.data() + k, end - k, RunLess);
    for (size_t q : at) {
      if (q > 0) run[q - 1]->runNext = run[q];
      run[q]->runNext = q + 1 < run.size() ? run[q + 1] : nullptr;
      run[q]->runFirst = run.front();
    }
    if (at.front() == 0) {
      for (HeaderRecord* h : run) h->runFirst = run.front();
    }
    k = end;
  }

  // Reposts and sets.
  std::sort(added.begin(), added.end(), [](const HeaderRecord* a, const HeaderRecord* b) {
    if (a->baseName != b->baseName) return std::less<const char*>()(a->baseName, b->baseName);
    if (a->total != b->total) return a->total < b->total;
    return a->part != b->part ? a->part < b->part : a->number < b->number;
  });
  std::vector<std::pair<size_t, size_t>> spans;  // repost numbers whose sets changed
  std::vector<HeaderAnalysisIndex::Post> posts;
  std::vector<size_t> parts;
  for (size_t k = 0; k < added.size();) {
    const HeaderRecord* first = added[k];
    size_t end = k + 1;
    while (end < added.size() && added[end]->baseName == first->baseName && added[end]->total == first->total) ++end;
    posts.clear();
    for (size_t a = k; a < end; ++a) posts.push_back({added[a]->part, added[a]});
    std::vector<HeaderAnalysisIndex::Post>& block = index->blocks[{first->baseName, first->total}];
    const std::vector<size_t> places = MergeInto(block, posts.data(), posts.size(), PostLess);
    parts.clear();
    for (size_t i = 0; i < block.size(); ++i) {
      if (i == 0 || block[i].part != block[i - 1].part) parts.push_back(i);
    }
    parts.push_back(block.size());
    // The reposts from each part's first new post on move; so do their sets.
    spans.clear();
    size_t g = 0;
    size_t moved = parts.size();  // the part whose reposts moved last
    for (size_t q : places) {
      while (parts[g + 1] <= q) ++g;
      if (g == moved) continue;  // an earlier new post of this part moved these already
      moved = g;
      for (size_t i = q; i < parts[g + 1]; ++i) block[i].header->repost = static_cast<int32_t>(i - parts[g]);
      spans.emplace_back(q - parts[g], parts[g + 1] - parts[g]);
    }
    std::sort(spans.begin(), spans.end());
    size_t done = 0;
    for (auto [from, to] : spans) {
      for (size_t r = std::max(from, done); r < to; ++r) LinkSet(block, parts, r);
      done = std::max(done, to);
    }
    k = end;
  }

  table->AdoptLinks(analysed.front(), static_cast<int64_t>(count));
  index->layouts = table->Layouts();
  table->SetAnalysed(true);
  table->PendingCursor() = {};
  table->ProcessedCursor() = {};
  return true;
}

}  // namespace

bool HeaderCompare(const HeaderRecord* a, const HeaderRecord* b, int order) {
  int c = 0;
  switch (order) {
    case 0:
      c = CompareText(a->from, b->from);
      if (c == 0) c = Order(a->date, b->date);
      if (c == 0) c = CompareText(a->subject, b->subject);
      break;
    case 1:
      break;
    case 2:
      c = Order(a->part, b->part);
      break;
    case 3:
      c = Order(a->total, b->total);
      if (c == 0) c = Order(a->part, b->part);
      break;
    case 4:
      c = CompareText(a->baseName, b->baseName);
      if (c == 0) c = Order(a->total, b->total);
      if (c == 0) c = Order(a->part, b->part);
      break;
    case 5:
      c = Order(a->repost, b->repost);
      if (c == 0) c = CompareText(a->baseName, b->baseName);
      if (c == 0) c = Order(a->total, b->total);
      if (c == 0) c = Order(a->part, b->part);
      break;
    default:
      return false;
  }
  if (c == 0) c = Order(a->number, b->number);
  return c < 0;
}

// Texts are interned, so equal texts are one pointer: the runs, repost groups and sets need
// only group equal keys together, and the order between groups is free. Within a group the
// order is the one HeaderCompare gives, which makes every result independent of the table's
// previous order.
HeaderRecord* HeaderTableAnalyseNow(THeaderStringManager* table) {
  if (table == nullptr) return nullptr;
  GroupHold hold;
  std::vector<HeaderRecord*> order = ArticleOrder(table);
  if (order.size() >= kNone) MemFatal("header table too large to analyse", order.size());
  const auto count = static_cast<uint32_t>(order.size());
  std::vector<Item> items(count);
  for (uint32_t i = 0; i < count; ++i) {
    HeaderRecord* h = order[i];
    if (i + 4 < count) __builtin_prefetch(order[i + 4]);
    if (h->subject == nullptr) h->subject = NullText;
    if (h->from == nullptr) h->from = NullText;
    HeaderParsePartMarker(h);
    items[i] = Item{h, h->from, h->subject, h->baseName, h->bytes, h->date, h->lines, h->total, h->part};
  }

  auto index = std::make_shared<HeaderAnalysisIndex>();
  std::vector<uint32_t> runFirst(count), runNext(count, kNone), setHead(count), nextInSet(count, kNone);
  std::vector<int32_t> repost(count, 0);
  std::vector<int64_t> setLines(count, 0), setBytes(count, 0);
  std::vector<int16_t> highest(count, 0);

  // Poster runs: by from, then date, subject and number within one poster. Integer keys
  // first; the subjects are compared only inside the small groups of one poster and second.
  {
    struct Key {
      uintptr_t from;
      int64_t date;
      uint32_t index;
    };
    std::vector<Key> keys(count);
    for (uint32_t i = 0; i < count; ++i) keys[i] = {reinterpret_cast<uintptr_t>(items[i].from), items[i].date, i};
    std::sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
      if (a.from != b.from) return a.from < b.from;
      return a.date != b.date ? a.date < b.date : a.index < b.index;
    });
    for (uint32_t k = 0; k < count;) {
      uint32_t end = k + 1;
      while (end < count && keys[end].from == keys[k].from && keys[end].date == keys[k].date) ++end;
      if (end - k > 1) {
        std::sort(keys.begin() + k, keys.begin() + end, [&items](const Key& a, const Key& b) {
          int c = CompareText(items[a.index].subject, items[b.index].subject);
          return c != 0 ? c < 0 : a.index < b.index;
        });
      }
      k = end;
    }
    uint32_t first = 0;
    std::vector<HeaderRecord*>* run = nullptr;
    for (uint32_t k = 0; k < count; ++k) {
      if (k == 0 || keys[k].from != keys[k - 1].from) {
        first = k;
        run = &index->runs[items[keys[k].index].from];
        // Sized once: the runs hold every header, and growing by doubling leaves a third empty.
        uint32_t end = k + 1;
        while (end < count && keys[end].from == keys[k].from) ++end;
        run->reserve(end - k);
      } else {
        runNext[keys[k - 1].index] = keys[k].index;
      }
      runFirst[keys[k].index] = keys[first].index;
      run->push_back(order[keys[k].index]);
    }
  }

  // Repost numbers: the n-th post of one (base name, total, part) in article order gets n.
  // Sets: one per (repost, base name, total), in part order; taken from the same sort by
  // splitting each (base name, total) block by repost number, which keeps the part order.
  {
    struct Key {
      uintptr_t base;
      uint32_t totalPart;
      uint32_t index;
    };
    std::vector<Key> keys(count);
    for (uint32_t i = 0; i < count; ++i) keys[i] = {reinterpret_cast<uintptr_t>(items[i].base), TotalPart(items[i]), i};
    std::sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
      if (a.base != b.base) return a.base < b.base;
      return a.totalPart != b.totalPart ? a.totalPart < b.totalPart : a.index < b.index;
    });
    size_t blocks = 0;
    for (uint32_t k = 0; k < count; ++k) {
      blocks += k == 0 || keys[k].base != keys[k - 1].base || (keys[k].totalPart >> 16) != (keys[k - 1].totalPart >> 16);
    }
    index->blocks.reserve(blocks);
    std::vector<uint32_t> byRepost;
    std::vector<uint32_t> bucketStart;
    for (uint32_t k = 0; k < count;) {
      uint32_t end = k;
      int32_t maxRepost = 0;
      for (; end < count && keys[end].base == keys[k].base && (keys[end].totalPart >> 16) == (keys[k].totalPart >> 16);
           ++end) {
        if (end > k && keys[end].totalPart == keys[end - 1].totalPart) {
          repost[keys[end].index] = repost[keys[end - 1].index] + 1;
          maxRepost = std::max(maxRepost, repost[keys[end].index]);
        }
      }
      // The block's posts by part, then article number.
      std::vector<HeaderAnalysisIndex::Post>& block =
          index->blocks[{items[keys[k].index].base, items[keys[k].index].total}];
      block.reserve(end - k);
      for (uint32_t j = k; j < end; ++j) block.push_back({items[keys[j].index].part, order[keys[j].index]});
      // Stable split of the block by repost number.
      byRepost.resize(end - k);
      bucketStart.assign(static_cast<size_t>(maxRepost) + 2, 0);
      for (uint32_t j = k; j < end; ++j) ++bucketStart[static_cast<size_t>(repost[keys[j].index]) + 1];
      for (size_t r = 1; r < bucketStart.size(); ++r) bucketStart[r] += bucketStart[r - 1];
      for (uint32_t j = k; j < end; ++j) {
        byRepost[bucketStart[static_cast<size_t>(repost[keys[j].index])]++] = keys[j].index;
      }
      for (uint32_t j = 0; j < byRepost.size(); ++j) {
        uint32_t index = byRepost[j];
        uint32_t head;
        if (j == 0 || repost[index] != repost[byRepost[j - 1]]) {
          head = index;
        } else {
          head = setHead[byRepost[j - 1]];
          nextInSet[byRepost[j - 1]] = index;
        }
        setHead[index] = head;
        if (items[index].part == highest[head] + 1) highest[head] = items[index].part;
        setLines[head] += items[index].lines;
        setBytes[head] += items[index].bytes;
      }
      k = end;
    }
  }

  for (uint32_t i = 0; i < count; ++i) {
    HeaderRecord* h = order[i];
    h->runFirst = order[runFirst[i]];
    h->runNext = runNext[i] == kNone ? nullptr : order[runNext[i]];
    h->repost = repost[i];
    h->setHead = order[setHead[i]];
    h->nextInSet = nextInSet[i] == kNone ? nullptr : order[nextInSet[i]];
    // Sums live in the head; a header that stopped being one keeps none.
    h->highestPart = highest[i];
    h->setLines = setLines[i];
    h->setBytes = setBytes[i];
  }
  table->SetOrder(order.data(), count);
  index->layouts = table->Layouts();
  table->AnalysisIndex() = std::move(index);
  table->AnalysedHeaderChanged() = false;
  table->SetAnalysed(true);
  table->PendingCursor() = {};
  table->ProcessedCursor() = {};
  table->AnalysedOrder() = std::move(order);
  return count > 0 ? table->AnalysedOrder().front() : nullptr;
}

HeaderRecord* HeaderTableAnalyse(THeaderStringManager* table) {
  if (table == nullptr) return nullptr;
  GroupHold hold;
  if (!table->Analysed() && !AnalyseArrivals(table)) return HeaderTableAnalyseNow(table);
  return table->FirstHeader();
}

namespace {

// A walk in article order that resumes at `cursor` while the cursor is current; the caller
// holds the group lock and stores where it stopped.
struct Walk {
  HeaderRecord* first;   // the first header in article order
  bool current;          // the cursor still holds
  HeaderRecord* resume;  // where the last walk stopped (null: at the end)
  uint64_t epoch;
};

Walk StartWalk(THeaderStringManager* table, const THeaderStringManager::Cursor& cursor) {
  HeaderRecord* first = HeaderTableAnalyse(table);
  uint64_t epoch = HeaderCursorEpoch();
  bool current = cursor.epoch == epoch;
  return {first, current, current ? cursor.header : nullptr, epoch};
}

}  // namespace

HeaderRecord* HeaderNextPending(THeaderStringManager* table) {
  if (table == nullptr) return nullptr;
  GroupHold hold;
  THeaderStringManager::Cursor& cursor = table->PendingCursor();
  Walk walk = StartWalk(table, cursor);
  HeaderRecord* h = walk.current ? walk.resume : walk.first;
  while (h != nullptr && h->queued != 0) h = NextHeader(h);
  cursor = {h, walk.epoch};
  if (h != nullptr) {
    HeaderUpdateDupFlag(h);
    HeaderUpdateFilterFlags(h);
    HeaderUpdateRejectFlag(h);
  }
  return h;
}

HeaderRecord* HeaderLastProcessed(THeaderStringManager* table) {
  if (table == nullptr) return nullptr;
  GroupHold hold;
  THeaderStringManager::Cursor& cursor = table->ProcessedCursor();
  Walk walk = StartWalk(table, cursor);
  HeaderRecord* last = walk.resume;
  if (last == nullptr) {
    if (walk.first == nullptr || (walk.first->stateFlags & kHeaderProcessed) == 0) return nullptr;
    last = walk.first;
  }
  for (HeaderRecord* next = NextHeader(last); next != nullptr && (next->stateFlags & kHeaderProcessed) != 0;
       next = NextHeader(next)) {
    last = next;
  }
  cursor = {last, walk.epoch};
  return last;
}

void HeaderUpdateDupFlag(HeaderRecord* header) {
  if (header == nullptr) return;
  uint32_t generation = DupeChangeCount();
  if ((header->testedFlags & kHeaderDupTested) != 0 && header->dupGeneration == generation) return;
  header->dupGeneration = generation;
  header->testedFlags |= kHeaderDupTested;
  bool duplicate = DupeCheckSubjectEnabled() && DupeFindBySubject(header).has_value();
  if (duplicate != ((header->extraFlags & kHeaderDupSubject) != 0)) {
    HeaderTouch(header);
    SetBit(header->extraFlags, kHeaderDupSubject, duplicate);
  }
}

void HeaderUpdateFilterFlags(HeaderRecord* header) {
  if (header == nullptr) return;
  if ((header->testedFlags & kHeaderFilterTested) != 0 && header->filterGeneration == FilterChangeCount()) return;
  // Looked up before the filter lock: the group table's lock is never taken inside it.
  const char* groupName = HeaderGroupName(header);
  bool pickMode = ConfigSnapshot()->pickMode;
  FilterLock();
  uint32_t generation = FilterChangeCount();
  if ((header->testedFlags & kHeaderFilterTested) == 0 || header->filterGeneration != generation) {
    header->filterGeneration = generation;
    header->testedFlags |= kHeaderFilterTested;
    HeaderTouch(header);
    uint8_t& filter = header->filterFlags;
    uint8_t& state = header->stateFlags;
    TReStringManager* black = FilterBlackList();
    bool blackOn = FilterBlackEnabled();
    SetBit(filter, kFilterSubjectBlack, blackOn && FilterMatch(black, static_cast<const char*>(header->subject)));
    SetBit(filter, kFilterFromBlack, blackOn && FilterMatch(black, static_cast<const char*>(header->from)));

    TReStringManager* white = FilterWhiteList();
    if (!FilterWhiteEnabled() || pickMode || white->Count() == 0) {
      SetBit(filter, kFilterPassesWhite, true);
      SetBit(filter, kFilterGroupWhite, false);
      SetBit(state, kHeaderSubjectWhite, false);
      SetBit(state, kHeaderFromWhite, false);
    } else {
      bool group = FilterMatch(white, groupName);
      bool subject = FilterMatch(white, static_cast<const char*>(header->subject));
      bool from = FilterMatch(white, static_cast<const char*>(header->from));
      SetBit(filter, kFilterGroupWhite, group);
      SetBit(state, kHeaderSubjectWhite, subject);
      SetBit(state, kHeaderFromWhite, from);
      SetBit(filter, kFilterPassesWhite, group || subject || from);
    }
    int64_t lines = std::max<int64_t>(header->lines, header->setLines);
    SetBit(filter, kFilterBelowMinLines, FilterBelowMinLines(lines));
    SetBit(filter, kFilterAboveMaxLines, FilterAboveMaxLines(lines));
    int64_t bytes = std::max(header->bytes, header->setBytes);
    SetBit(filter, kFilterBelowMinBytes, FilterBelowMinBytes(bytes));
    SetBit(filter, kFilterAboveMaxBytes, FilterAboveMaxBytes(bytes));
  }
  FilterUnlock();
}

void HeaderUpdateRejectFlag(HeaderRecord* header) {
  if (header == nullptr) return;
  constexpr uint8_t kFailing = kFilterSubjectBlack | kFilterFromBlack | kFilterBelowMinLines | kFilterAboveMaxLines |
                               kFilterBelowMinBytes | kFilterAboveMaxBytes;
  bool rejected = (header->userFlags & kHeaderUserOverride) == 0 &&
                  ((header->filterFlags & kFailing) != 0 || (header->extraFlags & kHeaderDupSubject) != 0 ||
                   (header->userFlags & kHeaderUserReject) != 0 || (header->filterFlags & kFilterPassesWhite) == 0);
  SetBit(header->stateFlags, kHeaderRejected, rejected);
}

const char* HeaderGroupName(const HeaderRecord* header) {
  if (header == nullptr) return nullptr;
  GroupHold hold;
  GroupRecord* group = GroupFindById(header->groupId);
  return group != nullptr ? group->name : nullptr;
}

bool HeaderIsIncomplete(const HeaderRecord* header) {
  return header != nullptr && header->highestPart < header->total;
}

bool HeaderStatusName(int code, std::string& name) {
  static const char* const kNames[] = {nullptr,       "OverRide",    "UserReject",  "BlackSubj",  "BlackFrom",
                                       "NoWhite",     "DupSubj",     "< Min Line",  "> Max Line", "< Min Byte",
                                       "> Max Byte",  "Multi-Abort", "Downloaded",  "Processed",  "Queued",
                                       "Pending",     "Failed",      "D/L Parts"};
  int index = code >> 2;
  if (code < 0 || index >= static_cast<int>(std::size(kNames)) || kNames[index] == nullptr) return false;
  name = kNames[index];
  return true;
}

int HeaderStatusCode(const HeaderRecord* header) {
  uint8_t user = header->userFlags;
  uint8_t filter = header->filterFlags;
  uint8_t state = header->stateFlags;
  if ((user & kHeaderUserOverride) != 0 && header->queued == 0) return kStatusOverride;
  if ((user & kHeaderUserReject) != 0) return kStatusUserReject;
  if ((filter & kFilterSubjectBlack) != 0) return kStatusBlackSubject;
  if ((filter & kFilterFromBlack) != 0) return kStatusBlackFrom;
  if ((filter & kFilterPassesWhite) == 0) return kStatusNoWhite;
  if ((header->extraFlags & kHeaderDupSubject) != 0 && (state & kHeaderDownloaded) == 0) return kStatusDupSubject;
  if ((filter & kFilterBelowMinLines) != 0) return kStatusBelowMinLines;
  if ((filter & kFilterAboveMaxLines) != 0) return kStatusAboveMaxLines;
  if ((filter & kFilterBelowMinBytes) != 0) return kStatusBelowMinBytes;
  if ((filter & kFilterAboveMaxBytes) != 0) return kStatusAboveMaxBytes;
  if ((state & kHeaderMultiAbort) != 0) return kStatusMultiAbort;
  if ((state & kHeaderFailed) != 0) return kStatusFailed;
  if ((state & kHeaderDownloaded) != 0) return kStatusDownloaded;
  if ((state & kHeaderProcessed) != 0) return kStatusProcessed;
  if (header->queued != 0) return kStatusQueued;
  return kStatusPending;
}

int HeaderStatusText(const HeaderRecord* header, std::string& text) {
  int code = HeaderStatusCode(header);
  HeaderStatusName(code, text);
  return code & 3;
}

void HeaderSetCombineState(const HeaderRecord* first, HeaderRecord* scratch) {
  bool downloaded = true;
  bool abort = false;
  for (const HeaderRecord* part = first; part != nullptr; part = part->nextInSet) {
    downloaded = downloaded && (part->stateFlags & kHeaderDownloaded) != 0;
    abort = abort || (part->stateFlags & kHeaderMultiAbort) != 0;
  }
  SetBit(scratch->stateFlags, kHeaderDownloaded, downloaded);
  SetBit(scratch->stateFlags, kHeaderMultiAbort, abort);
}

int HeaderSetStatusCode(const HeaderRecord* head) {
  int code = HeaderStatusCode(head);
  if (code != kStatusDownloaded) return code;
  HeaderRecord scratch{};
  HeaderSetCombineState(head, &scratch);
  if ((scratch.stateFlags & kHeaderMultiAbort) != 0) return kStatusMultiAbort;
  if ((scratch.stateFlags & kHeaderDownloaded) == 0) return kStatusPartsDownloaded;
  return kStatusDownloaded;
}

int HeaderSetStatusText(const HeaderRecord* head, std::string& text) {
  int code = HeaderSetStatusCode(head);
  HeaderStatusName(code, text);
  return code & 3;
}

void HeaderPartText(const HeaderRecord* header, bool forSet, std::string& text) {
  text.clear();
  if (header->part == 0 && header->total == 0) return;
  if (!forSet) {
    text = std::to_string(header->part) + "/" + std::to_string(header->total);
  } else if (HeaderIsIncomplete(header)) {
    text = "incomplete";
  } else {
    text = std::to_string(header->total);
  }
}

double HeaderAgeDays(const HeaderRecord* header, int64_t now) {
  return static_cast<double>(now - header->date) / 86400.0;
}

bool HeaderMatchesText(const HeaderRecord* header, std::string_view text) {
  if (header == nullptr) return false;
  std::string lower = StrLowerCopy(text.substr(0, 1027));
  if (header->subject != nullptr && ContainsNoCase(static_cast<const char*>(header->subject), lower) != std::string_view::npos) return true;
  return header->from != nullptr && ContainsNoCase(static_cast<const char*>(header->from), lower) != std::string_view::npos;
}

}  // namespace harlowen
