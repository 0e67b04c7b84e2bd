/*
 * Builds the rows of a header list, either a group's available headers or the picked ones, under
 * the group lock: it filters them by the view options, search text and age, sorts them by one
 * column and passes them to the view. Rebuild walks the headers into next_, and skips everything
 * when the inputs recorded after the last build still match. While the shown list is an ascending
 * sort by the same column, only displaced rows are merged into the kept order. Otherwise a full
 * keyed sort runs. Apply then swaps the rows in, signalling changed cells or a layout change that
 * keeps selections on their headers.
 */
#include "downloader/header_list_model.h"

#include <QApplication>
#include <QMimeData>
#include <QStyle>

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "articles/dupe_database.h"
#include "articles/filter.h"
#include "articles/group_table.h"
#include "articles/header_analysis.h"
#include "articles/header_record.h"
#include "articles/picked_list.h"
#include "articles/string_helpers.h"
#include "platform/ascii.h"
#include "ui/text_conversions.h"

namespace harlowen {

namespace {

QIcon Icon(const char* theme, QStyle::StandardPixmap fallback) {
  // The theme's icon when the theme has one, otherwise the style's standard pixmap.
  return QIcon::fromTheme(theme, QApplication::style()->standardIcon(fallback));
}

// Status codes in the order of their names without case, so a sort by status compares numbers.
const std::array<uint16_t, 128>& StatusRanks() {
  // Built once: codes are sorted by lowercased name, stably, and equal names share a rank, e.g.
  // names "b", "a", "" give ranks 2, 1, 0. All codes without a name get the empty name and so
  // share the first rank.
  static const std::array<uint16_t, 128> ranks = [] {
    std::vector<std::pair<std::string, int>> names;
    for (int code = 0; code < 128; ++code) {
      std::string name;
      if (!HeaderStatusName(code, name)) name.clear();
      names.emplace_back(StrLowerCopy(name), code);
    }
    std::stable_sort(names.begin(), names.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::array<uint16_t, 128> r{};
    uint16_t rank = 0;
    for (size_t i = 0; i < names.size(); ++i) {
      if (i > 0 && names[i].first != names[i - 1].first) ++rank;
      r[static_cast<size_t>(names[i].second)] = rank;
    }
    return r;
  }();
  return ranks;
}

// Eight bytes without case from `text` (which may end before), as a number that orders like
// the texts; `text` moves past them.
uint64_t TextPrefix(const char*& text) {
  uint64_t key = 0;
  int i = 0;
  // Bytes are packed big-endian, so comparing numbers compares the texts, e.g. "ab" is 0x6162
  // shifted left 48 bits; a shorter text keeps zero low bytes and sorts before a longer one with
  // the same start. Once the terminator is reached, `text` stays there and later calls give 0.
  for (; i < 8 && text[i] != '\0'; ++i) key = (key << 8) | static_cast<unsigned char>(ToLowerAscii(text[i]));
  text += i;
  // An empty text returns 0 directly, because shifting a 64-bit value by 64 is undefined in C++.
  return i == 0 ? 0 : key << (8 * (8 - i));
}

// Flipping the sign bit maps signed order onto unsigned order: -1 becomes 0x7FFFFFFFFFFFFFFF and 0
// becomes 0x8000000000000000.
uint64_t SignedKey(int64_t value) { return static_cast<uint64_t>(value) ^ (uint64_t{1} << 63); }

std::string StatusText(int8_t code) {
  if (code == THeaderListModel::kUnpickedStatus) return "Unpicked";
  std::string name;
  HeaderStatusName(code, name);
  return name;
}

std::string PartText(const HeaderRow& row) {
  // A row with no part numbers gets an empty cell. The multi-line view shows "3/10", while the
  // single-line view shows the set's total or "incomplete".
  if (row.part == 0 && row.total == 0) return {};
  if (!row.singleLine) return std::to_string(row.part) + "/" + std::to_string(row.total);
  return row.incomplete ? "incomplete" : std::to_string(row.total);
}

// Adds `head` to an open-addressing set of pointers (a power of two of slots, null for free);
// false when it was there.
bool InsertHead(std::vector<const HeaderRecord*>& table, size_t& used, const HeaderRecord* head) {
  // Before the table would pass half full it is doubled, to at least 1024 slots, and every entry
  // is reinserted. That keeps it a power of two and at most half used, so the probe below always
  // meets a free slot. An empty table grows to 1024 on its first insert.
  if ((used + 1) * 2 > table.size()) {
    std::vector<const HeaderRecord*> old(std::max<size_t>(table.size() * 2, 1024), nullptr);
    old.swap(table);
    used = 0;
    for (const HeaderRecord* h : old) {
      if (h != nullptr) InsertHead(table, used, h);
    }
  }
  const size_t mask = table.size() - 1;
  // Linear probing from a multiplicative hash of the address; the mask wraps every index, so the
  // start need not be below the size.
  for (size_t i = (reinterpret_cast<uintptr_t>(head) * 0x9E3779B97F4A7C15ull) >> 32;; ++i) {
    const HeaderRecord*& slot = table[i & mask];
    if (slot == head) return false;
    if (slot == nullptr) {
      slot = head;
      ++used;
      return true;
    }
  }
}

// Resizes with room to grow, so a list that gains rows rebuild after rebuild is not copied
// to a larger buffer each time.
template <class T>
void SizeTo(std::vector<T>& v, size_t n) {
  // Spare room of an eighth is reserved only when the capacity runs out, e.g. n = 800 with
  // capacity 500 reserves 900.
  if (v.capacity() < n) v.reserve(n + n / 8);
  v.resize(n);
}

}  // namespace

THeaderListModel::THeaderListModel(HeaderListKind kind, QObject* parent) : QAbstractTableModel(parent), kind_(kind) {
  // icons_ is indexed by a row's statusClass, the code's low two bits, in data().
  icons_[0] = Icon("dialog-cancel", QStyle::SP_DialogCancelButton);
  icons_[1] = Icon("appointment-soon", QStyle::SP_FileDialogDetailedView);
  icons_[2] = Icon("dialog-ok-apply", QStyle::SP_DialogApplyButton);
}

// Checks run cheapest first and only on the header itself; HeaderRefreshForList runs just before
// the rejection checks, since refreshing can change the verdict flags those read. A surviving
// header appends one row to next_.
void THeaderListModel::AddRow(HeaderRecord* h, const HeaderViewOptions& o) {
  const HeaderRecord* head = h->setHead != nullptr ? h->setHead : h;
  // In single-line mode only a set's head makes a row.
  if (o.singleLine && head != h) return;
  if (o.singleLine && o.hideIncomplete && HeaderIsIncomplete(h)) return;
  const bool picked = (h->userFlags & kHeaderUserPicked) != 0;
  if (kind_ == HeaderListKind::Selected && !picked) return;
  if (ageDays_ > 0 && HeaderAgeDays(h, o.now) > ageDays_) return;
  if (!searchText_.empty() && !HeaderMatchesText(h, searchText_)) return;
  if (o.pickMode && kind_ == HeaderListKind::Available && picked) return;
  HeaderRefreshForList(h);
  if (o.hideUserRejected && (h->userFlags & kHeaderUserReject) != 0) return;
  if (o.hideAllRejected && (h->stateFlags & kHeaderRejected) != 0) return;

  HeaderRow& row = next_.emplace_back();
  row.header = h;
  row.head = const_cast<HeaderRecord*>(head);
  row.subject = HeaderSubjectCopy(h);
  row.from = h->from;
  row.number = h->number;
  // In single-line mode a row stands for its whole set, so it shows the set's byte and line
  // totals.
  row.bytes = o.singleLine ? h->setBytes : h->bytes;
  row.lines = o.singleLine ? h->setLines : h->lines;
  row.part = h->part;
  row.total = h->total;
  int code = o.singleLine ? HeaderSetStatusCode(h) : HeaderStatusCode(h);
  // The low two bits of the code are its class, which picks the icon and is tested against
  // kStatusClassRejected.
  int statusClass = code & 3;
  // What was received (whole or in part) or is being fetched keeps its own status.
  const bool taken = code == kStatusDownloaded || code == kStatusQueued || code == kStatusPartsDownloaded;
  // In pick mode the Available list shows every row that is neither rejected nor already taken as
  // Unpicked, in the pending class.
  if (o.pickMode && kind_ == HeaderListKind::Available && statusClass != kStatusClassRejected && !taken) {
    code = kUnpickedStatus;
    statusClass = kStatusClassPending;
  }
  row.status = static_cast<int8_t>(code);
  row.statusClass = static_cast<uint8_t>(statusClass);
  row.incomplete = HeaderIsIncomplete(h);
  row.singleLine = o.singleLine;
  // Members other than the set's head are indented in the Number column.
  row.indent = head != h;
  row.stamp = h->changeStamp;
  row.headStamp = head->changeStamp;
}

// Everything a rebuild depends on. When it equals shownInputs_, Rebuild returns early. `now`
// counts only when an age limit is set, so time passing alone does not force a rebuild.
THeaderListModel::Inputs THeaderListModel::CurrentInputs(int32_t groupId, int64_t count,
                                                          const HeaderViewOptions& o) const {
  Inputs in;
  in.groupId = groupId;
  in.count = count;
  in.headerChanges = HeaderChangeCounter();
  in.filterChanges = FilterChangeCount();
  in.dupeChanges = DupeChangeCount();
  in.singleLine = o.singleLine;
  in.hideIncomplete = o.hideIncomplete;
  in.hideUserRejected = o.hideUserRejected;
  in.hideAllRejected = o.hideAllRejected;
  in.pickMode = o.pickMode;
  in.sortColumn = sortColumn_;
  in.sortDirection = sortDirection_;
  in.ageDays = ageDays_;
  in.now = ageDays_ > 0 ? o.now : 0;
  in.searchText = searchText_;
  return in;
}

// With no order_ (the Number sort), next_ is compared with rows_ directly; otherwise each shown
// row is compared with the walk row order_ names for it.
bool THeaderListModel::SameAsShown() const {
  if (next_.size() != rows_.size() || sortColumn_ != shownSortColumn_ || sortDirection_ != shownSortDirection_) {
    return false;
  }
  if (order_.empty()) return next_ == rows_;
  for (size_t i = 0; i < rows_.size(); ++i) {
    if (!(next_[order_[i]] == rows_[i])) return false;
  }
  return true;
}

// The key is taken from the set's head, so a set's members sort together and then by head number
// and part. `index` breaks no ties in KeyLess; it records which row of next_ the key came from,
// and stable_sort keeps walk order among equal keys.
THeaderListModel::SortKey THeaderListModel::KeyOf(const HeaderRow& row, uint32_t index) const {
  const HeaderRecord* head = row.head;
  SortKey key{};
  switch (sortColumn_) {
    case kStatus: {
      const int code = HeaderStatusCode(head);
      key.primary = code >= 0 && code < 128 ? StatusRanks()[static_cast<size_t>(code)] : 0;
      break;
    }
    case kParts: key.primary = SignedKey(head->total); break;
    case kBytes: key.primary = SignedKey(row.singleLine ? head->setBytes : head->bytes); break;
    case kSubject:
    case kAuthor: {
      if (sortColumn_ == kSubject) {
        key.text = HeaderSubjectCopy(head);
      } else {
        key.text.head = head->from;
      }
      // A missing text sorts as an empty one.
      if (key.text.head == nullptr) key.text = SubjectCopy{""};
      // The prefixes read 24 bytes at most: a text before a marker that long holds them.
      SubjectBuffer buffer;
      // Three 8-byte prefixes then fill primary and more, and KeyLess reads the rest of the text
      // only on a tie; `buffer` outlives every use of `rest`.
      const char* rest = strnlen(key.text.head, 24) == 24 ? key.text.head : SubjectText(key.text, buffer).data();
      key.primary = TextPrefix(rest);
      key.more[0] = TextPrefix(rest);
      key.more[1] = TextPrefix(rest);
      break;
    }
    case kLines: key.primary = SignedKey(row.singleLine ? head->setLines : head->lines); break;
    default: break;
  }
  key.headNumber = head->number;
  key.part = row.part;
  key.index = index;
  return key;
}

void THeaderListModel::MakeKeys() {
  // One key per row of next_, carrying its walk index.
  SizeTo(keys_, next_.size());
  for (size_t i = 0; i < next_.size(); ++i) keys_[i] = KeyOf(next_[i], static_cast<uint32_t>(i));
}

// The merge needs the shown list to be an ascending sort by the same non-Number column, with
// order_, keys_ and shownWalk_ all as long as the rows shown; otherwise the caller falls back to a
// full sort. The limit on displaced rows is a sixteenth of the headers plus 16, e.g. 116 for 1600
// headers. Every shown row starts out marked kChanged until the walk meets it unchanged.
bool THeaderListModel::StartArrange(int64_t headers) {
  const size_t shown = rows_.size();
  if (sortColumn_ == kNumber || sortColumn_ != shownSortColumn_ || sortDirection_ != 1 || shownSortDirection_ != 1 ||
      order_.size() != shown || keys_.size() != shown || shownWalk_.size() != shown) {
    return false;
  }
  arrangeLimit_ = static_cast<size_t>(headers) / 16 + 16;
  arrangeAt_ = 0;
  newPlace_.assign(shown, kChanged);
  displaced_.clear();
  return true;
}

// The walk shown must recur in this one in the same order, with rows that came or changed
// between its rows; those are sorted apart and merged in. Each row is matched as the walk makes
// it, while it is at hand.
bool THeaderListModel::ArrangeRows(size_t from) {
  // Called after each header of the walk with the index where that header's rows begin. arrangeAt_
  // is the next shown row expected: a row for that header that compares equal records its new walk
  // index, while a changed row, or any row of another header, becomes displaced with its key.
  // Returning false ends arranging for the rest of the walk.
  const size_t shown = shownWalk_.size();
  for (size_t i = from; i < next_.size(); ++i) {
    const HeaderRow& row = next_[i];
    if (arrangeAt_ < shown && row.header == shownWalk_[arrangeAt_].header) {
      if (row == shownWalk_[arrangeAt_]) {
        newPlace_[arrangeAt_] = static_cast<uint32_t>(i);
      } else {
        displaced_.push_back(KeyOf(row, static_cast<uint32_t>(i)));
      }
      ++arrangeAt_;
    } else {
      displaced_.push_back(KeyOf(row, static_cast<uint32_t>(i)));
    }
  }
  return displaced_.size() <= arrangeLimit_;
}

THeaderListModel::Arrangement THeaderListModel::FinishArrange() const {
  // If some shown rows were never met, because headers went or came in another order, a full sort
  // follows. No displaced rows and equal counts mean nothing changed.
  if (arrangeAt_ != shownWalk_.size()) return Arrangement::None;
  return displaced_.empty() && next_.size() == shownWalk_.size() ? Arrangement::Unchanged : Arrangement::Arranged;
}

// Sorts the displaced keys and works out where each goes among the kept rows. It returns true when
// every displaced row lands exactly where a changed row left and has the same header, so
// MendInPlace can patch rows_. Otherwise it builds sorted_, keys_ and order_ anew and returns
// false.
bool THeaderListModel::SortArranged() {
  std::stable_sort(displaced_.begin(), displaced_.end(), KeyLess);
  const size_t shown = rows_.size();
  const size_t count = next_.size();
  // keys_ is sorted, so each displaced row goes before the first row shown whose key is above
  // its own, among the rows that stay.
  insertAt_.resize(displaced_.size());
  for (size_t d = 0; d < displaced_.size(); ++d) {
    // An insert point is a position in the shown list, e.g. kept keys 10, 20, 30 and a displaced
    // key 25 give 2.
    insertAt_[d] = static_cast<size_t>(std::upper_bound(keys_.begin(), keys_.end(), displaced_[d], KeyLess) - keys_.begin());
  }
  leftAt_.clear();
  for (size_t s = 0; s < shown; ++s) {
    // The shown positions whose rows changed or went, in ascending order.
    if (newPlace_[order_[s]] == kChanged) leftAt_.push_back(s);
  }
  placedAt_.resize(displaced_.size());
  // The final index is the insert point, less the leavers before it, plus the displaced rows
  // placed already, e.g. insert point 3 with one leaver at 1 and d = 0 gives 2.
  for (size_t d = 0, left = 0; d < displaced_.size(); ++d) {
    while (left < leftAt_.size() && leftAt_[left] < insertAt_[d]) ++left;
    placedAt_[d] = insertAt_[d] - left + d;
  }
  // Rows that changed where they stood leave every other row in its place: the rows shown are
  // mended where they are.
  bool inPlace = count == shown && leftAt_ == placedAt_;
  for (size_t d = 0; inPlace && d < displaced_.size(); ++d) {
    // Equal positions are not enough: the row there must be for the same header, or the rows
    // moved.
    inPlace = rows_[placedAt_[d]].header == next_[displaced_[d].index].header;
  }
  if (inPlace) return true;

  SizeTo(arranged_, count);
  SizeTo(sorted_, count);
  SizeTo(newOrder_, count);
  size_t out = 0;
  size_t runStart = 0;
  // Between the places where rows leave or come, the rows shown are copied in runs.
  auto copyRun = [&](size_t end) {
    if (end > runStart) {
      std::copy(rows_.begin() + static_cast<std::ptrdiff_t>(runStart), rows_.begin() + static_cast<std::ptrdiff_t>(end),
                sorted_.begin() + static_cast<std::ptrdiff_t>(out));
      std::copy(keys_.begin() + static_cast<std::ptrdiff_t>(runStart), keys_.begin() + static_cast<std::ptrdiff_t>(end),
                arranged_.begin() + static_cast<std::ptrdiff_t>(out));
      for (size_t k = runStart; k < end; ++k) newOrder_[out++] = newPlace_[order_[k]];
    }
    runStart = end;
  };
  size_t d = 0;
  size_t left = 0;
  // `s` runs one past the last row, so rows inserted at the end and the final run are still
  // written; a leaver's position closes a run and is itself skipped.
  for (size_t s = 0; s <= shown; ++s) {
    if (d < displaced_.size() && insertAt_[d] == s) {
      copyRun(s);
      for (; d < displaced_.size() && insertAt_[d] == s; ++d) {
        arranged_[out] = displaced_[d];
        sorted_[out] = next_[displaced_[d].index];
        newOrder_[out++] = displaced_[d].index;
      }
    }
    if (s == shown) {
      copyRun(s);
    } else if (left < leftAt_.size() && leftAt_[left] == s) {
      copyRun(s);
      runStart = s + 1;
      ++left;
    }
  }
  // sorted_ now holds the rows in order; keys_ and order_ are swapped to match, and the old arrays
  // stay as scratch for the next merge.
  keys_.swap(arranged_);
  order_.swap(newOrder_);
  return false;
}

void THeaderListModel::MendInPlace() {
  // Starting with low at Rows() and high at -1 makes an empty span, which SignalChanged ignores
  // when no row differs.
  int64_t low = Rows();
  int64_t high = -1;
  for (size_t d = 0; d < displaced_.size(); ++d) {
    const size_t place = placedAt_[d];
    // The key is updated even when the row is equal, so the next merge searches current keys.
    keys_[place] = displaced_[d];
    const HeaderRow& row = next_[displaced_[d].index];
    if (rows_[place] == row) continue;
    rows_[place] = row;
    low = std::min(low, static_cast<int64_t>(place));
    high = std::max(high, static_cast<int64_t>(place));
  }
  SignalChanged(low, high);
}

// Orders by primary, then the next 16 bytes, then the remaining text without case after their
// shared head is skipped, then the head's article number, then part. The text step runs only when
// both texts exist and the copies differ.
bool THeaderListModel::KeyLess(const SortKey& a, const SortKey& b) {
  if (a.primary != b.primary) return a.primary < b.primary;
  if (a.more != b.more) return a.more < b.more;
  if (!(a.text == b.text) && a.text.head != nullptr && b.text.head != nullptr) {
    SubjectCopy x = a.text;
    SubjectCopy y = b.text;
    SkipSharedHead(x, y);
    SubjectBuffer left;
    SubjectBuffer right;
    if (int c = CompareNoCase(SubjectText(x, left).data(), SubjectText(y, right).data()); c != 0) return c < 0;
  }
  if (a.headNumber != b.headNumber) return a.headNumber < b.headNumber;
  return a.part < b.part;
}

void THeaderListModel::Rebuild(int32_t groupId, const HeaderViewOptions& options) {
  // An empty span, so a rebuild that signals nothing leaves no stale range behind.
  lastLow_ = 0;
  lastHigh_ = -1;
  // GroupUnlock is called on every path that got a group, and always before the view is touched.
  GroupRecord* group = GroupLockById(groupId);
  if (group == nullptr) {
    Clear();
    return;
  }
  const bool available = kind_ == HeaderListKind::Available;
  // Available takes the group's headers, Selected takes the picked list.
  const int64_t n = available ? GroupHeaderCount(group) : PickCount();
  if (n == 0) {
    GroupUnlock();
    Clear();
    return;
  }
  HeaderRecord* first = available ? GroupFirstHeader(group) : PickFirst();
  // Every change of a header raises the headers' change counter: with that and the settings
  // as they were, the rows would come out as shown.
  if (CurrentInputs(groupId, n, options) == shownInputs_) {
    GroupUnlock();
    return;
  }
  // A freshly analysed table keeps its article order as an array too: walking that instead of
  // the links lets the loads overlap.
  const std::vector<HeaderRecord*>* order = nullptr;
  // The array is used only when it is analysed, has had no arrivals since, holds n entries and
  // starts at the same header as the links.
  if (available && group->headers != nullptr && group->headers->Analysed() && group->headers->Arrivals().empty() &&
      static_cast<int64_t>(group->headers->AnalysedOrder().size()) == n &&
      (n == 0 || group->headers->AnalysedOrder().front() == first)) {
    order = &group->headers->AnalysedOrder();
  } else {
    walk_.clear();
    for (HeaderRecord* h = first; h != nullptr; h = available ? GroupNextHeader(nullptr, h) : PickNext(nullptr, h)) {
      walk_.push_back(h);
    }
    order = &walk_;
  }
  const std::vector<HeaderRecord*>& headers = *order;
  const size_t count = headers.size();
  next_.clear();
  if (next_.capacity() < static_cast<size_t>(n)) next_.reserve(static_cast<size_t>(n) + static_cast<size_t>(n) / 8);
  // Sets already emitted are remembered here, so each set is added once, at its first member met.
  std::fill(placedHeads_.begin(), placedHeads_.end(), nullptr);
  size_t placed = 0;
  bool arranging = StartArrange(n);
  for (size_t i = 0; i < count; ++i) {
    // Prefetches the record 16 headers ahead, one 64-byte line at a time.
    if (i + 16 < count) {
      // A record spans several cache lines, and the row reads from all of them.
      const char* ahead = reinterpret_cast<const char*>(headers[i + 16]);
      for (size_t line = 0; line < sizeof(HeaderRecord); line += 64) __builtin_prefetch(ahead + line);
    }
    HeaderRecord* h = headers[i];
    // Stops once next_ holds n rows.
    if (static_cast<int64_t>(next_.size()) >= n) break;
    const size_t made = next_.size();
    // A header outside any set, or a set of one, is added alone; a member of a set whose head is
    // already placed adds nothing.
    if (h->setHead == nullptr || (h->setHead == h && h->nextInSet == nullptr)) {
      AddRow(h, options);
    } else if (InsertHead(placedHeads_, placed, h->setHead)) {
      // The whole set at the place of its first member met, in set order.
      for (HeaderRecord* member = h->setHead; member != nullptr; member = member->nextInSet) AddRow(member, options);
    }
    // `made` marks where this header's rows begin, so the merge matches them while they are fresh.
    if (arranging) arranging = ArrangeRows(made);
  }
  const Arrangement arrangement = arranging ? FinishArrange() : Arrangement::None;
  const bool arranged = arrangement == Arrangement::Arranged;
  // Without a merge, SameAsShown decides whether anything differs.
  const bool unchanged = arrangement == Arrangement::Unchanged || (arrangement == Arrangement::None && SameAsShown());
  // Keys are needed only for a full sort: a merge made its own, and the Number sort keeps walk
  // order.
  if (!unchanged && !arranged && sortColumn_ != kNumber) MakeKeys();
  // Taken after the walk, whose verdict refreshes may have touched headers.
  shownInputs_ = CurrentInputs(groupId, n, options);
  GroupUnlock();
  if (unchanged) return;

  std::vector<HeaderRow>* shown = &next_;
  if (sortColumn_ != kNumber) {
    if (arranged && SortArranged()) {
      MendInPlace();
      shownWalk_.swap(next_);
      return;
    }
    if (!arranged) {
      std::stable_sort(keys_.begin(), keys_.end(), KeyLess);
      SizeTo(sorted_, next_.size());
      SizeTo(order_, next_.size());
      for (size_t i = 0; i < keys_.size(); ++i) {
        sorted_[i] = next_[keys_[i].index];
        order_[i] = keys_[i].index;
      }
    }
    shown = &sorted_;
  } else {
    order_.clear();
  }
  // A descending sort is the ascending result reversed, so ties come out in reverse walk order;
  // under the Number sort order_ is first filled with the walk indices.
  if (sortDirection_ != 1) {
    std::reverse(shown->begin(), shown->end());
    if (order_.empty()) {
      order_.resize(shown->size());
      for (size_t i = 0; i < order_.size(); ++i) order_[i] = static_cast<uint32_t>(i);
    }
    std::reverse(order_.begin(), order_.end());
  }
  shownSortColumn_ = sortColumn_;
  shownSortDirection_ = sortDirection_;
  Apply(*shown);
  // The walk of the rows shown, for the next rebuild to merge into.
  if (shown == &sorted_ && sortDirection_ == 1) {
    shownWalk_.swap(next_);
  } else {
    shownWalk_.clear();
  }
}

// Records and signals the changed span. For example, rows 4 to 9 of a list sorted by Subject
// signal the whole list. A single row, or any span in Number order, signals only itself.
void THeaderListModel::SignalChanged(int64_t low, int64_t high) {
  if (low > high) return;
  // A sorted list whose rows changed may have reordered beyond what one range shows.
  if (sortColumn_ != kNumber && low < high) {
    low = 0;
    high = Rows() - 1;
  }
  lastLow_ = low;
  lastHigh_ = high;
  emit dataChanged(index(static_cast<int>(low), 0), index(static_cast<int>(high), kColumns - 1));
}

// When every row keeps its header in place, only the differing span is signalled. Otherwise the
// count grows with blank rows, and a layout change moves each persistent index to the new row of
// its header, or to nothing if that header is gone. Surplus rows are then removed. Either way
// `next` is left holding the old rows.
void THeaderListModel::Apply(std::vector<HeaderRow>& next) {
  const auto oldCount = static_cast<int64_t>(rows_.size());
  const auto newCount = static_cast<int64_t>(next.size());
  bool samePlaces = oldCount == newCount;
  int64_t low = newCount;
  int64_t high = -1;
  for (int64_t i = 0; samePlaces && i < newCount; ++i) {
    if (rows_[i] == next[i]) continue;
    // The first row with another header ends the scan; low and high matter only if every header
    // matched.
    samePlaces = rows_[i].header == next[i].header;
    low = std::min(low, i);
    high = i;
  }
  if (samePlaces) {
    rows_.swap(next);
    SignalChanged(low, high);
    return;
  }
  // Rows moved, came or went: first the count grows with blank rows at the end, then every
  // row is laid out anew with the selection following its headers, then the blank rows go.
  if (newCount > oldCount) {
    beginInsertRows(QModelIndex(), static_cast<int>(oldCount), static_cast<int>(newCount - 1));
    rows_.resize(static_cast<size_t>(newCount));
    endInsertRows();
  }
  emit layoutAboutToBeChanged();
  const QModelIndexList from = persistentIndexList();
  QModelIndexList to;
  if (!from.isEmpty()) {
    std::unordered_map<const HeaderRecord*, int> places;
    for (const QModelIndex& i : from) {
      // rows_ still holds the old rows here, so each persistent index is mapped by the header it
      // showed; blank rows have none and stay unmapped.
      if (const HeaderRecord* h = RowHeader(i.row())) places.emplace(h, -1);
    }
    size_t found = 0;
    // The first new row of each header wins, and the scan ends once every header is placed.
    for (int64_t r = 0; r < newCount && found < places.size(); ++r) {
      auto it = places.find(next[static_cast<size_t>(r)].header);
      if (it != places.end() && it->second < 0) {
        it->second = static_cast<int>(r);
        ++found;
      }
    }
    for (const QModelIndex& i : from) {
      const HeaderRecord* h = RowHeader(i.row());
      auto it = h != nullptr ? places.find(h) : places.end();
      to.append(it != places.end() && it->second >= 0 ? index(it->second, i.column()) : QModelIndex());
    }
  }
  const size_t shownCount = std::max(oldCount, newCount);
  rows_.swap(next);
  // The count stays at the larger size through the layout change, matching what the insert and
  // remove calls announce.
  rows_.resize(shownCount);
  if (!from.isEmpty()) changePersistentIndexList(from, to);
  emit layoutChanged();
  if (newCount < oldCount) {
    beginRemoveRows(QModelIndex(), static_cast<int>(newCount), static_cast<int>(oldCount - 1));
    rows_.resize(static_cast<size_t>(newCount));
    endRemoveRows();
  }
  lastLow_ = 0;
  lastHigh_ = newCount - 1;
}

void THeaderListModel::Clear() {
  // Drops the merge state and shownInputs_, so the next Rebuild does the whole work; the model is
  // reset only when rows were shown.
  order_.clear();
  shownWalk_.clear();
  shownInputs_ = Inputs{};
  if (rows_.empty()) return;
  beginResetModel();
  rows_.clear();
  endResetModel();
}

HeaderRecord* THeaderListModel::RowHeader(int64_t row) const {
  if (row < 0 || row >= Rows()) return nullptr;
  return rows_[static_cast<size_t>(row)].header;
}

std::string THeaderListModel::Cell(int64_t r, int column) const {
  // Out-of-range indices and blank rows give an empty string.
  if (r < 0 || r >= Rows()) return {};
  const HeaderRow& row = rows_[static_cast<size_t>(r)];
  if (row.header == nullptr) return {};
  switch (column) {
    case kNumber: return std::to_string(row.number);
    case kStatus: return StatusText(row.status);
    case kParts: return PartText(row);
    case kBytes: return FormatThousands(row.bytes);
    case kSubject: {
      SubjectBuffer buffer;
      return std::string(SubjectText(row.subject, buffer));
    }
    case kAuthor: return row.from != nullptr ? row.from : "";
    case kLines: return FormatThousands(row.lines);
    default: return {};
  }
}

int THeaderListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int THeaderListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kColumns; }

QVariant THeaderListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const HeaderRow& row = rows_[static_cast<size_t>(index.row())];
  if (row.header == nullptr) return {};
  switch (role) {
    case Qt::DisplayRole:
      // Indented set members get four spaces before their number.
      if (index.column() == kNumber && row.indent) return QStringLiteral("    ") + QString::number(row.number);
      // Subject and author go through HeaderToText, the other cells through BytesToText.
      if (index.column() == kSubject || index.column() == kAuthor) return HeaderToText(Cell(index.row(), index.column()));
      return BytesToText(Cell(index.row(), index.column()));
    case Qt::DecorationRole:
      // A class without an icon slot shows no icon.
      if (index.column() == kNumber && row.statusClass < icons_.size()) return icons_[row.statusClass];
      return {};
    case Qt::TextAlignmentRole:
      // Bytes align right in both lists, lines only in Selected.
      if (index.column() == kBytes || (index.column() == kLines && kind_ == HeaderListKind::Selected)) {
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
      }
      return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
    default: return {};
  }
}

QVariant THeaderListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  static const char* const kCaptions[] = {"Number", "Status", "Parts", "Bytes", "Subject", "Author", "Lines"};
  if (section < 0 || section >= kColumns) return {};
  // In the Selected list the Number column shows queue order.
  if (section == kNumber && kind_ == HeaderListKind::Selected) return QStringLiteral("Queue Order");
  return QString::fromLatin1(kCaptions[section]);
}

Qt::ItemFlags THeaderListModel::flags(const QModelIndex& index) const {
  Qt::ItemFlags f = QAbstractTableModel::flags(index);
  if (index.isValid()) f |= Qt::ItemIsDragEnabled;
  return f;
}

const char* THeaderListModel::MimeType() { return "application/x-harlowen-header-rows"; }

QStringList THeaderListModel::mimeTypes() const { return {QString::fromLatin1(MimeType())}; }

QMimeData* THeaderListModel::mimeData(const QModelIndexList& indexes) const {
  // The drag holds no rows, only the parent object's address and which list it came from, with 1
  // for Selected.
  if (indexes.isEmpty()) return nullptr;
  auto* data = new QMimeData;
  const QByteArray text = QByteArray::number(reinterpret_cast<quintptr>(parent())) + ' ' +
                          QByteArray::number(kind_ == HeaderListKind::Selected ? 1 : 0);
  data->setData(QString::fromLatin1(MimeType()), text);
  return data;
}

bool THeaderListModel::DraggedKind(const QMimeData* data, HeaderListKind& kind) const {
  // Only drags whose token equals this model's parent address are accepted, so models under the
  // same parent accept each other's drags. `kind` is set only on success.
  if (data == nullptr || !data->hasFormat(QString::fromLatin1(MimeType()))) return false;
  const QList<QByteArray> parts = data->data(QString::fromLatin1(MimeType())).split(' ');
  if (parts.size() != 2) return false;
  bool ok = false;
  if (parts[0].toULongLong(&ok) != reinterpret_cast<quintptr>(parent()) || !ok) return false;
  const int k = parts[1].toInt(&ok);
  if (!ok || (k != 0 && k != 1)) return false;
  kind = k == 1 ? HeaderListKind::Selected : HeaderListKind::Available;
  return true;
}

}  // namespace harlowen
