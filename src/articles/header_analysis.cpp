#include "articles/header_analysis.h"

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <numeric>
#include <vector>

#include "articles/analysis_lists.h"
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
  const char* from;
  const char* base;
  int64_t bytes;
  int32_t date;
  int32_t lines;
  int16_t total;
  int16_t part;
};

bool ByNumber(const HeaderRecord* a, const HeaderRecord* b) { return a->number < b->number; }

// Vectors that grow with the table grow by an eighth: doubling would leave up to half unused.
template <class T>
void ReserveFor(std::vector<T>& list, size_t more) {
  if (list.size() + more > list.capacity()) list.reserve(list.size() + std::max(more, list.size() / 8));
}

// Every header of the table in article order. The table remembers the order the last analysis
// left and the headers that arrived since, so this is a merge; a table whose nodes went
// another way is walked whole.
std::vector<HeaderRecord*> ArticleOrder(THeaderStringManager* table) {
  std::vector<HeaderRecord*>& analysed = table->AnalysedOrder();
  std::vector<HeaderLink>& arrivals = table->Arrivals();
  std::vector<HeaderRecord*> all;
  // Room for an eighth more, so the next few batches of new headers move nothing.
  const auto count = static_cast<size_t>(table->Count());
  all.reserve(count + count / 8);
  if (static_cast<int64_t>(analysed.size() + arrivals.size()) == table->Count()) {
    if (!std::is_sorted(arrivals.begin(), arrivals.end(), ByNumber)) {
      std::sort(arrivals.begin(), arrivals.end(), ByNumber);
    }
    all.resize(analysed.size() + arrivals.size());
    std::merge(analysed.begin(), analysed.end(), arrivals.begin(), arrivals.end(), all.begin(), ByNumber);
  } else {
    for (HeaderRecord* h = table->FirstHeader(); h != nullptr; h = NextHeader(h)) all.push_back(h);
    std::sort(all.begin(), all.end(), ByNumber);
  }
  // The arrivals of a first fetch are as many as the headers, and the last order is replaced:
  // their room goes back.
  std::vector<HeaderLink>().swap(arrivals);
  std::vector<HeaderRecord*>().swap(analysed);
  return all;
}

constexpr uint32_t kNone = UINT32_MAX;
constexpr uint32_t kTrimAfter = 100000;  // headers

uint32_t PointerHash(const void* p, uint64_t salt = 0) {
  return static_cast<uint32_t>(((reinterpret_cast<uintptr_t>(p) + salt * 0x9E3779B97F4A7C15ull) *
                                0xD6E8FEB86659FD93ull) >> 32);
}
uint32_t PosterHash(const char* from) { return PointerHash(from); }
uint32_t BlockHash(const char* base, int16_t total, const char* from) {
  return PointerHash(base, static_cast<uint16_t>(total) + 1) ^ PointerHash(from);
}
uint32_t BlockHash(const HeaderRecord* h) { return BlockHash(h->baseName, h->total, h->from); }

}  // namespace

// What the last full analysis found, kept up to date by the analysis of new headers. Headers
// are named by their place in the table's analysed order (so id order is article order):
// each poster's run in run order, and the posts of each (base name, total) by part, then
// article number (a post's place among those of its part is its repost number). The base
// names live here too and go on to the next index, as the headers keep pointing at them.
struct HeaderAnalysisIndex {
  IdLists runs;
  IdLists blocks;
  BaseNameStore names;
  uint64_t layouts = 0;  // the table's list layout the index goes with
};

namespace {

// Fills in a missing subject and poster, and the base name, part and total from the part
// marker, the base name stored once in `names`. The parts of a file follow each other, so the
// last name found is tried first. A base name set elsewhere is taken into the store, so each
// text stays one pointer within the table.
class MarkerReader {
 public:
  explicit MarkerReader(BaseNameStore& names) : names_(names) {}

  void Read(HeaderRecord* h) {
    if (!HeaderHasSubject(h)) h->subjectHead = NullText;
    if (h->from == nullptr) h->from = NullText;
    if (h->baseName != nullptr && h->baseName != NullText) {
      if (h->baseName != last_ && !names_.Holds(h->baseName)) {
        h->baseName = names_.Intern(static_cast<const char*>(h->baseName));
      }
      last_ = h->baseName;
      written_ = false;
      return;
    }
    h->baseName = NullText;
    h->part = 0;
    h->total = 0;
    h->repost = 0;
    PartMarker marker;
    if (!HeaderFindPartMarker(HeaderSubject(h, subject_), marker)) return;
    // The parts of a file follow each other, so the last base as written is compared first.
    if (!written_ || marker.base != lastWritten_) {
      lower_.assign(marker.base);
      StrLower(lower_);
      if (last_ == nullptr || std::strncmp(last_, lower_.data(), lower_.size()) != 0 || last_[lower_.size()] != '\0') {
        last_ = names_.Intern(lower_);
      }
      lastWritten_.assign(marker.base);
      written_ = true;
    }
    h->baseName = last_;
    h->part = marker.part;
    h->total = marker.total;
  }

 private:
  BaseNameStore& names_;
  const char* last_ = nullptr;
  std::string lastWritten_;  // the base as the subject of last_ wrote it, while written_
  bool written_ = false;
  std::string lower_;
  SubjectBuffer subject_;
};

// Items told apart by a key: `members` gets the items of each distinct key one after another,
// each key's in item order, from members[starts[g]] to members[starts[g + 1]].
template <class Key, class KeyOf, class Hash>
void GroupItems(uint32_t count, KeyOf keyOf, Hash hash, std::vector<uint32_t>& members,
                std::vector<uint32_t>& starts) {
  std::vector<Key> keys;                   // of each group
  std::vector<uint32_t> slots(1024, 0);    // group + 1; 0 is free
  std::vector<uint32_t> groupOf(count);
  auto slotOf = [&](const Key& key) {
    const size_t mask = slots.size() - 1;
    size_t s = hash(key) & mask;
    while (slots[s] != 0 && !(keys[slots[s] - 1] == key)) s = (s + 1) & mask;
    return s;
  };
  for (uint32_t i = 0; i < count; ++i) {
    const Key key = keyOf(i);
    size_t s = slotOf(key);
    if (slots[s] == 0) {
      if ((keys.size() + 1) * 2 > slots.size()) {
        slots.assign(slots.size() * 2, 0);
        for (uint32_t g = 0; g < keys.size(); ++g) slots[slotOf(keys[g])] = g + 1;
        s = slotOf(key);
      }
      keys.push_back(key);
      slots[s] = static_cast<uint32_t>(keys.size());
    }
    groupOf[i] = slots[s] - 1;
  }
  starts.assign(keys.size() + 1, 0);
  for (uint32_t i = 0; i < count; ++i) ++starts[groupOf[i] + 1];
  for (size_t g = 1; g < starts.size(); ++g) starts[g] += starts[g - 1];
  members.resize(count);
  std::vector<uint32_t> fill(starts.begin(), starts.end() - 1);
  for (uint32_t i = 0; i < count; ++i) members[fill[groupOf[i]]++] = i;
}

// The posts that may make one file: one poster's, under one base name and total. Another
// poster's part of the same name is never this poster's file.
struct BlockKey {
  const char* base;
  int16_t total;
  const char* from;
  bool operator==(const BlockKey&) const = default;
};

// Above this many posts a block's reposts are numbered by place alone.
constexpr uint32_t kUploadsRuleLimit = 512;

// Work room of BlockReposts, kept from block to block.
struct RepostScratch {
  std::vector<int32_t> repost;   // the answer: for ids[j]
  std::vector<uint32_t> partOf;  // the index of ids[j]'s part among the block's parts
  std::vector<uint32_t> byArticle;
  std::vector<uint8_t> has;  // sets x parts
  std::vector<uint8_t> opensUpload;  // per set: begun by the block's first part
};

// The repost numbers of one block, `ids` in part order, then article order (ids are in article
// order): `repost[j]` for ids[j]; a set is the posts of one repost number. Where every part was
// posted equally often and the sets so made came in part order, a post's number is its place
// among the posts of its part (whole uploads, one after the other or interleaved). Otherwise
// some upload stopped short or was filled later, and places would join one upload's later
// parts to another's earlier ones: the posts are taken in article order, each joining the
// latest set still lacking its part (a fill joins the upload it completes), or starting a set
// when none lacks it. A set begun by a later part holds parts posted again (a posting tool's
// retry, a repost of a damaged part): it takes no further parts, so the upload the retry
// interrupted still gets its next ones.
template <class PartOf>
void BlockReposts(const uint32_t* ids, uint32_t size, PartOf partOf, RepostScratch& scratch) {
  std::vector<int32_t>& repost = scratch.repost;
  std::vector<uint32_t>& partIndex = scratch.partOf;
  repost.assign(size, 0);
  if (size <= 1) return;
  partIndex.resize(size);
  uint32_t parts = 0;
  for (uint32_t j = 0; j < size; ++j) {
    if (j > 0 && partOf(ids[j]) == partOf(ids[j - 1])) {
      repost[j] = repost[j - 1] + 1;
    } else {
      ++parts;
    }
    partIndex[j] = parts - 1;
  }
  if (parts <= 1 || size > kUploadsRuleLimit) return;
  // Every part as often as the first (the last post of each part has the same number), and
  // each set so made posted in part order.
  bool balanced = true;
  const int32_t last = repost[size - 1];
  for (uint32_t j = 0; j + 1 < size && balanced; ++j) {
    if (partIndex[j + 1] != partIndex[j]) balanced = repost[j] == last;
  }
  if (balanced) {
    std::vector<uint32_t>& latest = scratch.byArticle;  // the last post of each set so far
    latest.assign(static_cast<size_t>(last) + 1, 0);
    bool ascending = true;
    for (uint32_t j = 0; j < size && ascending; ++j) {
      uint32_t& previous = latest[static_cast<size_t>(repost[j])];
      ascending = partIndex[j] == 0 || previous < ids[j];
      previous = ids[j];
    }
    if (ascending) return;
  }
  std::vector<uint32_t>& byArticle = scratch.byArticle;
  byArticle.resize(size);
  std::iota(byArticle.begin(), byArticle.end(), 0u);
  std::sort(byArticle.begin(), byArticle.end(), [ids](uint32_t a, uint32_t b) { return ids[a] < ids[b]; });
  std::vector<uint8_t>& has = scratch.has;
  has.clear();
  std::vector<uint8_t>& opensUpload = scratch.opensUpload;
  opensUpload.clear();
  uint32_t sets = 0;
  for (uint32_t j : byArticle) {
    const uint32_t g = partIndex[j];
    uint32_t s = sets;
    while (s > 0 && (has[(s - 1) * parts + g] != 0 || (s > 1 && opensUpload[s - 1] == 0))) --s;
    if (s == 0) {
      has.resize(static_cast<size_t>(sets + 1) * parts, 0);
      opensUpload.push_back(g == 0 ? 1 : 0);
      s = sets++;
    } else {
      --s;
    }
    has[static_cast<size_t>(s) * parts + g] = 1;
    repost[j] = static_cast<int32_t>(s);
  }
}

// Run order within one poster.
bool RunLess(const HeaderRecord* a, const HeaderRecord* b) {
  if (a->date != b->date) return a->date < b->date;
  int c = HeaderCompareSubjects(a, b);
  return c != 0 ? c < 0 : a->number < b->number;
}

// Places `added` (sorted by `less`) among the `old` entries of `data` (sorted the same way,
// with room for the added after them); `places` holds the number of old entries before each
// added one and receives its new place.
template <class T, class U>
void MergePlaced(T* data, size_t old, const U* added, size_t count, std::vector<size_t>& places) {
  // From the back, each old stretch moves up by the number of added ones before it.
  size_t end = old;
  for (size_t i = count; i-- > 0;) {
    const size_t start = places[i];
    std::move_backward(data + start, data + end, data + end + i + 1);
    data[start + i] = added[i];
    places[i] = start + i;
    end = start;
  }
}

// The number of entries of `data` (sorted by `less`) before each of `added` (sorted the same way).
template <class T, class U, class Less>
std::vector<size_t> PlacesAmong(const T* data, size_t size, const U* added, size_t count, Less less) {
  std::vector<size_t> places(count);
  size_t from = 0;
  for (size_t i = 0; i < count; ++i) {
    from = static_cast<size_t>(std::upper_bound(data + from, data + size, added[i], less) - data);
    places[i] = from;
  }
  return places;
}

// Places `added` into list `list` of `lists`; answers the new places of the added ones, ascending.
template <class Less>
std::vector<size_t> MergeIds(IdLists& lists, uint32_t list, const uint32_t* added, size_t count, Less less) {
  const uint32_t old = lists.Size(list);
  std::vector<size_t> places = PlacesAmong(lists.Data(list), old, added, count, less);
  MergePlaced(lists.Grow(list, count), old, added, count, places);
  return places;
}

// Puts `added` (sorted by `less`) into the list that `matches` finds under `hash`, or into a
// new one; answers the list in `list` and the places of the added ones in it, ascending.
template <class Matches, class HashOf, class Less>
std::vector<size_t> AddToList(IdLists& lists, uint32_t hash, Matches matches, HashOf hashOf, const uint32_t* added,
                              size_t count, Less less, uint32_t& list) {
  list = lists.Find(hash, matches);
  if (list != IdLists::kNoList) return MergeIds(lists, list, added, count, less);
  std::copy(added, added + count, lists.NewList(count, list));
  lists.Enter(list, hash, hashOf);
  std::vector<size_t> at(count);
  std::iota(at.begin(), at.end(), size_t{0});
  return at;
}

// Links the members of one set, added in part order, and gives its head the sums.
class SetLinker {
 public:
  void Add(HeaderRecord* h) {
    if (head_ == nullptr) {
      head_ = h;
    } else {
      previous_->nextInSet = h;
    }
    h->setHead = head_;
    // Sums live in the head; a header that stopped being one keeps none.
    h->highestPart = 0;
    h->setLines = 0;
    h->setBytes = 0;
    if (h->part == highest_ + 1) highest_ = h->part;
    lines_ += h->lines;
    bytes_ += h->bytes;
    previous_ = h;
  }
  // Ends the set; the next Add begins another.
  void Close() {
    if (head_ == nullptr) return;
    previous_->nextInSet = nullptr;
    head_->highestPart = highest_;
    head_->setLines = lines_;
    head_->setBytes = bytes_;
    *this = SetLinker{};
  }

 private:
  HeaderRecord* head_ = nullptr;
  HeaderRecord* previous_ = nullptr;
  int16_t highest_ = 0;
  int64_t lines_ = 0;
  int64_t bytes_ = 0;
};

// Set `repost` of one block `posts`, whose parts start at `parts` (with the end last), its
// reposts numbered by place.
template <class Header>
void LinkSet(const uint32_t* posts, const std::vector<size_t>& parts, size_t repost, Header header) {
  SetLinker set;
  for (size_t g = 0; g + 1 < parts.size(); ++g) {
    if (parts[g + 1] - parts[g] > repost) set.Add(header(posts[parts[g] + repost]));
  }
  set.Close();
}

// Every set of one block, `posts` in part order with their repost numbers `repost`.
template <class Header>
void LinkBlock(const uint32_t* posts, uint32_t size, const std::vector<int32_t>& repost, Header header) {
  std::vector<uint32_t> order(size);
  std::iota(order.begin(), order.end(), 0u);
  std::stable_sort(order.begin(), order.end(), [&repost](uint32_t a, uint32_t b) { return repost[a] < repost[b]; });
  SetLinker set;
  for (uint32_t j = 0; j < size; ++j) {
    if (j > 0 && repost[order[j]] != repost[order[j - 1]]) set.Close();
    HeaderRecord* h = header(posts[order[j]]);
    h->repost = repost[order[j]];
    set.Add(h);
  }
  set.Close();
}

// Moves the ids of the index up past the new headers placed among the `old` ones (`places`:
// their new places, ascending). New headers mostly come in a few runs of numbers (older
// articles fetched), so the shift is a step function of few steps, added without a table.
void Renumber(HeaderAnalysisIndex& index, const std::vector<size_t>& places, size_t old) {
  std::vector<uint32_t> from;  // the first old id of each step
  std::vector<uint32_t> by;    // how far ids from there on move: the new headers before them
  for (size_t j = 0; j < places.size(); ++j) {
    const auto first = static_cast<uint32_t>(places[j] - j);  // old ids before this new header
    if (first >= old) break;
    if (!from.empty() && from.back() == first) {
      ++by.back();
    } else {
      from.push_back(first);
      by.push_back(static_cast<uint32_t>(j + 1));
    }
  }
  constexpr size_t kFewSteps = 8;
  if (from.size() <= kFewSteps) {
    // Highest step first: ids it moves stay above every lower step.
    for (size_t s = from.size(); s-- > 0;) {
      const uint32_t count = by[s] - (s > 0 ? by[s - 1] : 0);
      index.runs.MoveUp(from[s], count);
      index.blocks.MoveUp(from[s], count);
    }
    return;
  }
  std::vector<uint32_t> moved(old);
  size_t s = 0;
  uint32_t shift = 0;
  for (size_t p = 0; p < old; ++p) {
    while (s < from.size() && from[s] <= p) shift = by[s++];
    moved[p] = static_cast<uint32_t>(p) + shift;
  }
  auto renumber = [&moved](uint32_t id) { return moved[id]; };
  index.runs.Renumber(renumber);
  index.blocks.Renumber(renumber);
}

// The analysis of the headers that arrived since the last one, changing only what they can
// change: the links around them in article order, the runs of their posters and the sets they
// join or whose repost numbers they move. False (nothing done) when the index does not hold.
bool AnalyseArrivals(THeaderStringManager* table) {
  HeaderAnalysisIndex* index = table->AnalysisIndex().get();
  std::vector<HeaderRecord*>& analysed = table->AnalysedOrder();
  std::vector<HeaderLink>& arrivals = table->Arrivals();
  if (index == nullptr || table->AnalysedHeaderChanged() || table->Layouts() != index->layouts ||
      analysed.empty() || static_cast<int64_t>(analysed.size() + arrivals.size()) != table->Count() ||
      arrivals.size() * 4 > analysed.size() || analysed.size() + arrivals.size() >= kNone) {
    return false;
  }
  std::sort(arrivals.begin(), arrivals.end(), ByNumber);
  MarkerReader reader(index->names);
  for (HeaderRecord* h : arrivals) reader.Read(h);

  // Article order: each new header linked between its neighbours. Ids are places in that
  // order, so those after a new header move up.
  const size_t old = analysed.size();
  std::vector<size_t> places = PlacesAmong(analysed.data(), old, arrivals.data(), arrivals.size(), ByNumber);
  ReserveFor(analysed, arrivals.size());
  analysed.resize(old + arrivals.size());
  MergePlaced(analysed.data(), old, arrivals.data(), arrivals.size(), places);
  const size_t count = analysed.size();
  for (size_t q : places) {
    if (q > 0) analysed[q - 1]->next = analysed[q];
    analysed[q]->next = q + 1 < count ? analysed[q + 1] : nullptr;
  }
  if (!places.empty() && places.front() < old) Renumber(*index, places, old);
  std::vector<HeaderLink>().swap(arrivals);
  auto header = [&analysed](uint32_t id) { return analysed[id]; };

  std::vector<uint32_t> added(places.begin(), places.end());
  // Runs.
  std::sort(added.begin(), added.end(), [&](uint32_t a, uint32_t b) {
    const HeaderRecord* x = header(a);
    const HeaderRecord* y = header(b);
    if (x->from != y->from) return std::less<const char*>()(x->from, y->from);
    return RunLess(x, y);
  });
  IdLists& runs = index->runs;
  auto runHash = [&](uint32_t list) { return PosterHash(header(runs.Data(list)[0])->from); };
  for (size_t k = 0; k < added.size();) {
    const char* from = header(added[k])->from;
    size_t end = k + 1;
    while (end < added.size() && header(added[end])->from == from) ++end;
    uint32_t list;
    const std::vector<size_t> at = AddToList(
        runs, PosterHash(from), [&](uint32_t l) { return header(runs.Data(l)[0])->from == from; }, runHash,
        added.data() + k, end - k, [&](uint32_t a, uint32_t b) { return RunLess(header(a), header(b)); }, list);
    const uint32_t* run = runs.Data(list);
    const uint32_t size = runs.Size(list);
    HeaderRecord* first = header(run[0]);
    for (size_t q : at) {
      if (q > 0) header(run[q - 1])->runNext = header(run[q]);
      header(run[q])->runNext = q + 1 < size ? header(run[q + 1]) : nullptr;
      header(run[q])->runFirst = first;
    }
    if (at.front() == 0) {
      for (uint32_t i = 0; i < size; ++i) header(run[i])->runFirst = first;
    }
    k = end;
  }

  // Reposts and sets.
  std::sort(added.begin(), added.end(), [&](uint32_t a, uint32_t b) {
    const HeaderRecord* x = header(a);
    const HeaderRecord* y = header(b);
    if (x->baseName != y->baseName) return std::less<const char*>()(x->baseName, y->baseName);
    if (x->total != y->total) return x->total < y->total;
    if (x->from != y->from) return std::less<const char*>()(x->from, y->from);
    return x->part != y->part ? x->part < y->part : a < b;
  });
  IdLists& blocks = index->blocks;
  auto blockHash = [&](uint32_t list) { return BlockHash(header(blocks.Data(list)[0])); };
  auto sameKey = [](const HeaderRecord* a, const HeaderRecord* b) {
    return a->baseName == b->baseName && a->total == b->total && a->from == b->from;
  };
  RepostScratch scratch;
  auto postLess = [&](uint32_t a, uint32_t b) {
    const int16_t x = header(a)->part;
    const int16_t y = header(b)->part;
    return x != y ? x < y : a < b;
  };
  std::vector<std::pair<size_t, size_t>> spans;  // repost numbers whose sets changed
  std::vector<size_t> parts;
  for (size_t k = 0; k < added.size();) {
    const HeaderRecord* first = header(added[k]);
    size_t end = k + 1;
    while (end < added.size() && sameKey(header(added[end]), first)) ++end;
    auto sameBlock = [&](uint32_t l) { return sameKey(header(blocks.Data(l)[0]), first); };
    uint32_t list;
    const std::vector<size_t> at =
        AddToList(blocks, BlockHash(first), sameBlock, blockHash, added.data() + k, end - k, postLess, list);
    const uint32_t* block = blocks.Data(list);
    const uint32_t size = blocks.Size(list);
    // Where each part starts, found by halving: a block of many posts to one part (posts
    // without a marker, reposts) is not read whole.
    parts.clear();
    for (uint32_t i = 0; i < size;) {
      parts.push_back(i);
      const int16_t part = header(block[i])->part;
      i = static_cast<uint32_t>(std::upper_bound(block + i, block + size, part, [&](int16_t value, uint32_t id) {
                                  return value < header(id)->part;
                                }) - block);
    }
    parts.push_back(size);
    if (parts.size() > 2) {
      // Several parts: the reposts of the whole block may move (BlockReposts), and the
      // block is one poster's posts of one name, so it is numbered and linked anew.
      BlockReposts(block, size, [&](uint32_t id) { return header(id)->part; }, scratch);
      LinkBlock(block, size, scratch.repost, header);
      k = end;
      continue;
    }
    // The reposts from each part's first new post on move; so do their sets.
    spans.clear();
    size_t g = 0;
    size_t moved = parts.size();  // the part whose reposts moved last
    for (size_t q : at) {
      while (parts[g + 1] <= q) ++g;
      if (g == moved) continue;  // an earlier new post of this part moved these already
      moved = g;
      for (size_t i = q; i < parts[g + 1]; ++i) header(block[i])->repost = static_cast<int32_t>(i - parts[g]);
      spans.emplace_back(q - parts[g], parts[g + 1] - parts[g]);
    }
    std::sort(spans.begin(), spans.end());
    size_t done = 0;
    for (auto [from, to] : spans) {
      for (size_t r = std::max(from, done); r < to; ++r) LinkSet(block, parts, r, header);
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
      if (c == 0) c = HeaderCompareSubjects(a, b);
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

namespace {

// The analysis of the whole table; answers the number of headers. Texts are interned (base
// names within the table), so equal texts are one pointer: the runs, repost groups and sets
// need only group equal keys together, and the order between groups is free. Within a group
// the order is the one HeaderCompare gives, which makes every result independent of the
// table's previous order.
size_t AnalyseWhole(THeaderStringManager* table) {
  auto index = std::make_shared<HeaderAnalysisIndex>();
  if (table->AnalysisIndex() != nullptr) index->names = std::move(table->AnalysisIndex()->names);
  std::vector<HeaderRecord*> order = ArticleOrder(table);
  if (order.size() >= kNone) MemFatal("header table too large to analyse", order.size());
  const auto count = static_cast<uint32_t>(order.size());
  std::vector<Item> items(count);
  {
    MarkerReader reader(index->names);
    for (uint32_t i = 0; i < count; ++i) {
      HeaderRecord* h = order[i];
      if (i + 4 < count) __builtin_prefetch(order[i + 4]);
      reader.Read(h);
      items[i] = Item{h->from, h->baseName, h->bytes, h->date, h->lines, h->total, h->part};
    }
  }
  auto header = [&order](uint32_t id) { return order[id]; };

  std::vector<uint32_t> runFirst(count), runNext(count, kNone), setHead(count), nextInSet(count, kNone);
  std::vector<int32_t> repost(count, 0);
  std::vector<int64_t> setLines(count, 0), setBytes(count, 0);
  std::vector<int16_t> highest(count, 0);

  // Poster runs: by from, then date, subject and number within one poster. The posters are
  // told apart by hashing (only equal ones need to come together); each poster's posts are
  // then sorted on their own, by date first and by subject only among those of one date.
  std::vector<uint32_t> members;
  std::vector<uint32_t> starts;
  GroupItems<const char*>(
      count, [&items](uint32_t i) { return items[i].from; }, PosterHash, members, starts);
  {
    IdLists& runs = index->runs;
    runs.Reserve(starts.size() - 1, count);
    auto runHash = [&](uint32_t list) { return PosterHash(header(runs.Data(list)[0])->from); };
    struct Key {
      int32_t date;
      uint32_t index;
    };
    std::vector<Key> keys;
    for (size_t g = 0; g + 1 < starts.size(); ++g) {
      keys.clear();
      for (uint32_t j = starts[g]; j < starts[g + 1]; ++j) keys.push_back({items[members[j]].date, members[j]});
      auto byDate = [](const Key& a, const Key& b) { return a.date != b.date ? a.date < b.date : a.index < b.index; };
      if (!std::is_sorted(keys.begin(), keys.end(), byDate)) std::sort(keys.begin(), keys.end(), byDate);
      // The parts of one post share poster and date and mostly come in subject order already.
      auto bySubject = [&header](const Key& a, const Key& b) {
        int c = HeaderCompareSubjects(header(a.index), header(b.index));
        return c != 0 ? c < 0 : a.index < b.index;
      };
      for (size_t k = 0; k < keys.size();) {
        size_t end = k + 1;
        while (end < keys.size() && keys[end].date == keys[k].date) ++end;
        if (end - k > 1 && !std::is_sorted(keys.begin() + k, keys.begin() + end, bySubject)) {
          std::sort(keys.begin() + k, keys.begin() + end, bySubject);
        }
        k = end;
      }
      uint32_t list;
      uint32_t* ids = runs.NewList(keys.size(), list);
      for (size_t j = 0; j < keys.size(); ++j) {
        ids[j] = keys[j].index;
        runFirst[keys[j].index] = keys[0].index;
        if (j > 0) runNext[keys[j - 1].index] = keys[j].index;
      }
      runs.Enter(list, PosterHash(items[keys[0].index].from), runHash);
    }
  }

  // Repost numbers: the n-th post of one (base name, total, part) in article order gets n.
  // Sets: one per (repost, base name, total), in part order; taken from each (base name,
  // total) block by parts, split by repost number, which keeps the part order.
  GroupItems<BlockKey>(
      count, [&items](uint32_t i) { return BlockKey{items[i].base, items[i].total, items[i].from}; },
      [](const BlockKey& key) { return BlockHash(key.base, key.total, key.from); }, members, starts);
  {
    IdLists& blocks = index->blocks;
    blocks.Reserve(starts.size() - 1, count);
    auto blockHash = [&](uint32_t list) { return BlockHash(header(blocks.Data(list)[0])); };
    std::vector<uint32_t> byRepost;
    RepostScratch scratch;
    std::vector<uint32_t> bucketStart;
    auto byPart = [&items](uint32_t a, uint32_t b) { return items[a].part < items[b].part; };
    for (size_t g = 0; g + 1 < starts.size(); ++g) {
      // The block's posts by part, then article number.
      const uint32_t size = starts[g + 1] - starts[g];
      uint32_t list;
      uint32_t* ids = blocks.NewList(size, list);
      std::copy(members.begin() + starts[g], members.begin() + starts[g + 1], ids);
      if (!std::is_sorted(ids, ids + size, byPart)) std::stable_sort(ids, ids + size, byPart);
      blocks.Enter(list, BlockHash(items[ids[0]].base, items[ids[0]].total, items[ids[0]].from), blockHash);
      BlockReposts(ids, size, [&items](uint32_t i) { return items[i].part; }, scratch);
      int32_t maxRepost = 0;
      for (uint32_t j = 0; j < size; ++j) {
        repost[ids[j]] = scratch.repost[j];
        maxRepost = std::max(maxRepost, scratch.repost[j]);
      }
      // Stable split of the block by repost number.
      byRepost.resize(size);
      bucketStart.assign(static_cast<size_t>(maxRepost) + 2, 0);
      for (uint32_t j = 0; j < size; ++j) ++bucketStart[static_cast<size_t>(repost[ids[j]]) + 1];
      for (size_t r = 1; r < bucketStart.size(); ++r) bucketStart[r] += bucketStart[r - 1];
      for (uint32_t j = 0; j < size; ++j) byRepost[bucketStart[static_cast<size_t>(repost[ids[j]])]++] = ids[j];
      for (uint32_t j = 0; j < size; ++j) {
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
    }
  }
  std::vector<uint32_t>().swap(members);
  std::vector<Item>().swap(items);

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
  return count;
}

}  // namespace

HeaderRecord* HeaderTableAnalyseNow(THeaderStringManager* table) {
  if (table == nullptr) return nullptr;
  GroupHold hold;
  // The work arrays of a large table (about a hundred bytes a header) are freed by now, but
  // the allocator keeps pages freed below its top: they go back to the system.
  if (AnalyseWhole(table) >= kTrimAfter) malloc_trim(0);
  return table->AnalysedOrder().empty() ? nullptr : table->AnalysedOrder().front();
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

void HeaderStopWaiting(THeaderStringManager* table, HeaderRecord* header) {
  if (header == nullptr) return;
  GroupHold hold;
  HeaderTouch(header);
  // Written here, not through HeaderSetQueued: that starts every table's walks again.
  header->queued = 0;
  if (table == nullptr || (header->userFlags & kHeaderUserPicked) != 0) {
    HeaderResetCursors();
    return;
  }
  // Every header before the cursor is queued; one before it in article order is so no longer.
  // A cursor already stale, or a table changed since its analysis, walks from the start anyway.
  THeaderStringManager::Cursor& cursor = table->PendingCursor();
  if (cursor.epoch == HeaderCursorEpoch() && table->Analysed() &&
      (cursor.header == nullptr || header->number < cursor.header->number))
    cursor.header = header;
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
    SubjectBuffer buffer;
    const std::string_view subjectText = HeaderSubject(header, buffer);
    SetBit(filter, kFilterSubjectBlack, blackOn && HeaderHasSubject(header) && FilterMatch(black, subjectText));
    SetBit(filter, kFilterFromBlack, blackOn && FilterMatch(black, static_cast<const char*>(header->from)));

    TReStringManager* white = FilterWhiteList();
    if (!FilterWhiteEnabled() || pickMode || white->Count() == 0) {
      SetBit(filter, kFilterPassesWhite, true);
      SetBit(filter, kFilterGroupWhite, false);
      SetBit(state, kHeaderSubjectWhite, false);
      SetBit(state, kHeaderFromWhite, false);
    } else {
      bool group = FilterMatch(white, groupName);
      bool subject = HeaderHasSubject(header) && FilterMatch(white, subjectText);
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
  // A set waiting for parts still to come is not with a download thread.
  if (header->queued != 0 && header->queued != kQueuedWaiting) return kStatusQueued;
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

void HeaderSetNoteReceived(HeaderRecord* head) {
  constexpr uint8_t kEnded = kHeaderFailed | kHeaderMultiAbort;
  if (head == nullptr || head->setHead != head || head->nextInSet == nullptr) return;
  bool received = false;
  for (const HeaderRecord* part = head; part != nullptr; part = part->nextInSet) {
    if ((part->stateFlags & kEnded) != 0) return;
    received = received || (part->stateFlags & kHeaderDownloaded) != 0;
  }
  if (!received) return;
  for (HeaderRecord* part = head; part != nullptr; part = part->nextInSet) {
    // Not a part a thread still holds.
    if (part->queued == 0 || (part->stateFlags & (kHeaderProcessed | kHeaderDownloaded)) != kHeaderProcessed) continue;
    HeaderSetDownloaded(part, true);
  }
}

void HeaderRefreshForList(HeaderRecord* header) {
  HeaderUpdateFilterFlags(header);
  HeaderUpdateDupFlag(header);
  HeaderUpdateRejectFlag(header);
  HeaderRecord* head = header->setHead != nullptr ? static_cast<HeaderRecord*>(header->setHead) : header;
  // Taken in an earlier run: the file of its set may be known.
  if (header == head || (header->stateFlags & (kHeaderProcessed | kHeaderDownloaded)) == kHeaderProcessed)
    HeaderSetNoteReceived(head);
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
  SubjectBuffer buffer;
  if (HeaderHasSubject(header) && ContainsNoCase(HeaderSubject(header, buffer), lower) != std::string_view::npos) return true;
  return header->from != nullptr && ContainsNoCase(static_cast<const char*>(header->from), lower) != std::string_view::npos;
}

}  // namespace harlowen
