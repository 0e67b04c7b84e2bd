#include "articles/group_table.h"

#include <malloc.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <climits>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <unordered_map>
#include <vector>

#include "articles/article_ranges.h"
#include "articles/checksum.h"
#include "articles/cross_posts.h"
#include "articles/dupe_database.h"
#include "articles/hash_table.h"
#include "articles/header_analysis.h"
#include "articles/intern.h"
#include "articles/open_sets.h"
#include "articles/quick_sort.h"
#include "articles/string_helpers.h"
#include "articles/string_manager.h"
#include "articles/text_arena.h"
#include "platform/ascii.h"
#include "platform/atomic_file.h"
#include "platform/settings_store.h"

namespace harlowen {

namespace {

struct GroupTable {
  std::recursive_mutex mutex;
  std::vector<GroupRecord> records;
  int32_t nextId = 0;
  // Every header table ever made: they live until the process ends.
  std::vector<std::unique_ptr<THeaderStringManager>> headerTables;
  // The queue's lines are copied end to end into xoverTexts, which starts again from its first
  // block whenever a flush empties the queue.
  std::unique_ptr<TextArena> xoverTexts;
  std::unique_ptr<TStringManager> xoverQueue;
  // The queue's nodes in the order their lines first arrived: the flush takes them so, and
  // the later of two lines for one article number wins.
  std::vector<StringNodeHeader*> xoverArrivals;
  // Lines not yet in the queue: they go in by batches, so that the look-ups of a batch overlap
  // (a queue of millions of lines lives far from the cache). See QueuePendingXover.
  struct PendingLine {
    size_t at;
    size_t size;
    int32_t id;
  };
  static constexpr size_t kPendingBatch = 256;
  static constexpr size_t kPendingBytes = 64 * 1024;
  // Fixed room, so that the intake's use of the heap stays as it was.
  std::array<char, kPendingBytes> xoverPendingText;
  size_t xoverPendingBytes = 0;
  std::array<PendingLine, kPendingBatch> xoverPending;
  size_t xoverPendingCount = 0;
  // Overview lines come in long runs for one group.
  size_t lastFoundIndex = 0;
  // Articles whose files are not finished yet (group id, number).
  std::multiset<std::pair<int32_t, int64_t>> pointerHolds;
  // Articles not fetched, held until the next Start (group id, number).
  std::set<std::pair<int32_t, int64_t>> articleHolds;
  // Group id -> articles finished above the stored pointer.
  std::map<int32_t, ArticleRanges> done;
  // Group id -> a stored "pointer" that could not be read, written back as it stood until a
  // pointer is set by hand or a download moves the group's pointer.
  std::map<int32_t, std::string> unreadablePointer;
  // Group id -> a stored "done" that could not be read, written back as it stood until the
  // group's pointer moves on or is set (its place is known again then).
  std::map<int32_t, std::string> unreadableDone;
  // One save at a time (GroupSave), so the saves reach the store in the order of their copies.
  std::mutex saveMutex;
};

// Never destroyed, so threads still running at exit find it whole.
GroupTable& Table() {
  static GroupTable* table = [] {
    auto* t = new GroupTable;
    t->records.reserve(kMaxGroups);
    return t;
  }();
  return *table;
}

using Lock = std::lock_guard<std::recursive_mutex>;

TStringManager& XoverQueue(GroupTable& t) {
  if (!t.xoverQueue) {
    t.xoverTexts = std::make_unique<TextArena>();
    t.xoverQueue = std::make_unique<TStringManager>(sizeof(StringNodeHeader), 10, 0);
    t.xoverQueue->SetHooks(&TextArena::CopyHook, &TextArena::FreeHook, t.xoverTexts.get());
    // Whole lines are hashed here, and the queue is walked in arrival order, never by bucket.
    t.xoverQueue->SetHash(&QuickHash);
  }
  return *t.xoverQueue;
}

// Puts the waiting lines into the queue, as adding them one by one would.
void QueuePendingXover(GroupTable& t) {
  const size_t n = t.xoverPendingCount;
  if (n == 0) return;
  TStringManager& queue = XoverQueue(t);
  std::string_view texts[GroupTable::kPendingBatch];
  StringNodeHeader* nodes[GroupTable::kPendingBatch];
  bool created[GroupTable::kPendingBatch];
  for (size_t i = 0; i < n; ++i) {
    texts[i] = std::string_view(t.xoverPendingText.data() + t.xoverPending[i].at, t.xoverPending[i].size);
  }
  queue.AddMany(texts, n, nodes, created);
  for (size_t i = 0; i < n; ++i) {
    if (created[i]) t.xoverArrivals.push_back(nodes[i]);
    nodes[i]->user = t.xoverPending[i].id;
  }
  t.xoverPendingCount = 0;
  t.xoverPendingBytes = 0;
}

void Renumber(GroupTable& t) {
  for (size_t i = 0; i < t.records.size(); ++i) t.records[i].listIndex = static_cast<int32_t>(i);
}

bool ValidIndex(const GroupTable& t, int index) {
  return index >= 0 && static_cast<size_t>(index) < t.records.size();
}

template <class T>
void AppendBytes(std::vector<unsigned char>& out, const T& value) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(&value);
  out.insert(out.end(), bytes, bytes + sizeof value);
}

// Overview lines are this long at most.
constexpr size_t kOverviewLineMax = 4094;

// A longer overview line with its subject shortened to fit: the middle goes, so the start and
// the end (a part marker, a file name's extension) stay. Empty when that cannot make it fit.
std::string FitOverviewLine(std::string_view line) {
  const size_t start = line.find('\t');
  const size_t end = start == std::string_view::npos ? start : line.find('\t', start + 1);
  if (end == std::string_view::npos) return {};
  const std::string_view subject = line.substr(start + 1, end - start - 1);
  const size_t excess = line.size() - kOverviewLineMax;
  if (subject.size() < excess + 16) return {};
  const size_t keep = subject.size() - excess;
  size_t tail = std::min<size_t>(keep / 2, 200);
  size_t head = keep - tail;
  auto continuation = [&subject](size_t at) { return (static_cast<unsigned char>(subject[at]) & 0xC0) == 0x80; };
  while (head > 0 && continuation(head)) --head;  // no character cut in two
  size_t from = subject.size() - tail;
  while (from < subject.size() && continuation(from)) ++from;
  std::string fitted(line.substr(0, start + 1));
  fitted.append(subject.substr(0, head)).append(subject.substr(from)).append(line.substr(end));
  return fitted;
}

}  // namespace

void GroupTableInit() {
  GroupTable& t = Table();
  Lock hold(t.mutex);
  XoverQueue(t);
}

void GroupLock() { Table().mutex.lock(); }

void GroupUnlock() { Table().mutex.unlock(); }

GroupRecord* GroupAddNoLock(std::string_view name, std::string_view host, std::string_view user,
                            std::string_view password) {
  GroupTable& t = Table();
  const char* interned = InternString(name);
  for (const GroupRecord& record : t.records) {
    if (record.name == interned) return nullptr;
  }
  if (t.records.size() >= static_cast<size_t>(kMaxGroups)) return nullptr;
  GroupRecord& record = t.records.emplace_back();
  record.name = interned;
  record.host = InternString(host);
  record.user = InternString(user);
  record.password = InternString(password);
  record.enable = 1;
  record.listIndex = static_cast<int32_t>(t.records.size() - 1);
  record.id = t.nextId++;
  t.headerTables.push_back(std::make_unique<THeaderStringManager>(10, 0));
  record.headers = t.headerTables.back().get();
  return &record;
}

GroupRecord* GroupAdd(std::string_view name, std::string_view host, std::string_view user,
                      std::string_view password) {
  Lock hold(Table().mutex);
  return GroupAddNoLock(name, host, user, password);
}

void GroupSetServer(GroupRecord* record, std::string_view host, std::string_view user, std::string_view password) {
  if (record == nullptr) return;
  Lock hold(Table().mutex);
  record->host = InternString(host);
  record->user = InternString(user);
  record->password = InternString(password);
}

std::vector<std::string> SplitGroupNames(std::string_view text) {
  std::vector<std::string> names;
  std::string name;
  for (char c : text) {
    if (IsSpaceAscii(static_cast<unsigned char>(c)) || c == ',' || c == ';') {
      if (!name.empty()) names.push_back(std::move(name));
      name.clear();
    } else {
      name.push_back(c);
    }
  }
  if (!name.empty()) names.push_back(std::move(name));
  return names;
}

std::string GroupNameProblem(std::string_view name) {
  // "GROUP " + name + CR LF within the 512 bytes of a command line.
  constexpr size_t kMaxName = 512 - 8;
  if (name.empty()) return "it is empty";
  if (name.size() > kMaxName) return "it is longer than " + std::to_string(kMaxName) + " characters";
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7f) return "it holds a control character";
    if (std::strchr("*?[]!\\/", c) != nullptr) return std::string("it holds \"") + static_cast<char>(c) + "\"";
  }
  if (name.front() == '.' || name.back() == '.' || name.find("..") != std::string_view::npos) {
    return "it has an empty part between dots";
  }
  return {};
}

int GroupCount() {
  GroupTable& t = Table();
  Lock hold(t.mutex);
  return static_cast<int>(t.records.size());
}

int32_t GroupFirstId() {
  GroupTable& t = Table();
  Lock hold(t.mutex);
  return t.records.empty() ? 0 : t.records.front().id;
}

GroupRecord* GroupAtIndex(int index) {
  GroupTable& t = Table();
  return ValidIndex(t, index) ? &t.records[static_cast<size_t>(index)] : nullptr;
}

GroupRecord* GroupFindByName(std::string_view name) {
  for (GroupRecord& record : Table().records) {
    if (record.name != nullptr && name == record.name) return &record;
  }
  return nullptr;
}

GroupRecord* GroupFindById(int32_t id) {
  GroupTable& t = Table();
  if (t.lastFoundIndex < t.records.size() && t.records[t.lastFoundIndex].id == id) {
    return &t.records[t.lastFoundIndex];
  }
  for (size_t i = 0; i < t.records.size(); ++i) {
    if (t.records[i].id == id) {
      t.lastFoundIndex = i;
      return &t.records[i];
    }
  }
  return nullptr;
}

namespace {

// Takes the mutex and keeps it when `found` is not null.
GroupRecord* KeepLockedIf(GroupRecord* found) {
  if (found == nullptr) GroupUnlock();
  return found;
}

}  // namespace

GroupRecord* GroupLockAtIndex(int index) {
  GroupLock();
  return KeepLockedIf(GroupAtIndex(index));
}

GroupRecord* GroupLockByName(std::string_view name) {
  GroupLock();
  return KeepLockedIf(GroupFindByName(name));
}

GroupRecord* GroupLockById(int32_t id) {
  GroupLock();
  return KeepLockedIf(GroupFindById(id));
}

int32_t GroupIdAtIndex(int index) {
  Lock hold(Table().mutex);
  GroupRecord* record = GroupAtIndex(index);
  return record != nullptr ? record->id : -1;
}

bool GroupNameById(int32_t id, std::string& name) {
  Lock hold(Table().mutex);
  GroupRecord* record = GroupFindById(id);
  if (record == nullptr) return false;
  name = record->name;
  return true;
}

bool GroupCopyAtIndex(GroupRecord& copy, int index) {
  Lock hold(Table().mutex);
  GroupRecord* record = GroupAtIndex(index);
  if (record == nullptr) return false;
  copy = *record;
  return true;
}

bool GroupCopyById(GroupRecord& copy, int32_t id) {
  Lock hold(Table().mutex);
  GroupRecord* record = GroupFindById(id);
  if (record == nullptr) return false;
  copy = *record;
  return true;
}

bool GroupIsEnabled(int index) {
  Lock hold(Table().mutex);
  GroupRecord* record = GroupAtIndex(index);
  return record != nullptr && record->enable != 0;
}

bool GroupGetScanned(int index) {
  Lock hold(Table().mutex);
  GroupRecord* record = GroupAtIndex(index);
  return record != nullptr && record->scanned != 0;
}

void GroupSetScanned(int index, int value) {
  Lock hold(Table().mutex);
  if (GroupRecord* record = GroupAtIndex(index)) record->scanned = value;
}

void GroupClearAllScanned() {
  GroupTable& t = Table();
  Lock hold(t.mutex);
  for (GroupRecord& record : t.records) record.scanned = 0;
}

void GroupDelete(int index) {
  GroupTable& t = Table();
  Lock hold(t.mutex);
  if (!ValidIndex(t, index)) return;
  CrossPostForgetGroup(t.records[index].id);
  GroupForgetOpenSets(t.records[index].id);
  t.records.erase(t.records.begin() + index);
  Renumber(t);
}

void GroupMoveUp(int index) {
  GroupTable& t = Table();
  Lock hold(t.mutex);
  if (index <= 0 || !ValidIndex(t, index)) return;
  std::swap(t.records[static_cast<size_t>(index)], t.records[static_cast<size_t>(index) - 1]);
  Renumber(t);
}

void GroupMoveToTop(int index) {
  GroupTable& t = Table();
  Lock hold(t.mutex);
  if (index <= 0 || !ValidIndex(t, index)) return;
  GroupRecord moved = t.records[static_cast<size_t>(index)];
  t.records.erase(t.records.begin() + index);
  t.records.insert(t.records.begin(), moved);
  Renumber(t);
}

void GroupMoveToBottom(int index) {
  GroupTable& t = Table();
  Lock hold(t.mutex);
  if (!ValidIndex(t, index)) return;
  GroupRecord moved = t.records[static_cast<size_t>(index)];
  t.records.erase(t.records.begin() + index);
  t.records.push_back(moved);
  Renumber(t);
}

void GroupSortByName() {
  GroupTable& t = Table();
  Lock hold(t.mutex);
  HoareQuickSort(t.records.data(), static_cast<int64_t>(t.records.size()),
                 [](const GroupRecord& a, const GroupRecord& b) { return CompareNoCase(a.name, b.name) < 0; });
  Renumber(t);
}

int64_t GroupChangeCounter(GroupRecord* record) {
  if (record == nullptr) return 0;
  Lock hold(Table().mutex);
  // The fields one by one: padding bytes carry nothing and must not count.
  std::vector<unsigned char> bytes;
  bytes.reserve(128);
  for (const char* text : {record->name, record->host, record->user, record->password}) {
    AppendBytes(bytes, reinterpret_cast<uintptr_t>(text));
  }
  for (int64_t value : {record->serverLow, record->serverHigh, record->pointer, record->lowestSeen,
                        record->highestSeen}) {
    AppendBytes(bytes, value);
  }
  for (int32_t value : {record->enable, record->scanned, record->listIndex, record->id}) AppendBytes(bytes, value);
  AppendBytes(bytes, reinterpret_cast<uintptr_t>(record->headers));
  uint32_t sum = CrcBuffer(bytes.data(), static_cast<int64_t>(bytes.size()), 0) & 0xFFFF;
  if (sum != record->checksum) ++record->changeCounter;
  record->checksum = sum;
  return record->changeCounter;
}

void GroupSetHeaderGroupId(GroupRecord* record, HeaderRecord* header) {
  if (record != nullptr && header != nullptr) header->groupId = record->id;
}

void GroupNoteHeader(GroupRecord* record, HeaderRecord* header) {
  // The pointer is the last article taken, so that one is not fetched again either.
  if (header->number <= record->pointer || GroupIsDone(record->id, header->number)) {
    header->queued = 1;
    header->stateFlags |= kHeaderProcessed;
    // Received in an earlier run, as dup.lst knows: shown so, and a pick leaves it be.
    if (DupeHoldsArticle(header, record->name)) header->stateFlags |= kHeaderDownloaded;
  }
  if (record->lowestSeen == 0 || record->lowestSeen > header->number) record->lowestSeen = header->number;
  if (record->highestSeen < header->number) record->highestSeen = header->number;
}

namespace {
void FlushPendingXover(bool releaseRoom);

// What the Xref fields of one batch of lines are read with: the table's names are looked up
// in a hash map made once (the table does not change under its lock), not one by one.
struct CrossPostScratch {
  std::vector<XrefCopy> copies;
  std::unordered_map<std::string_view, int32_t> followed;
  bool filled = false;
  // The answer for the name last seen at each place of an Xref: lines of one group name the
  // same groups in the same order, mostly.
  struct Seen {
    std::string name;
    bool followed = false;
  };
  std::array<Seen, 8> seen;

  bool Followed(std::string_view name, size_t place) {
    if (place < seen.size() && seen[place].name == name) return seen[place].followed;
    if (!filled) {
      for (const GroupRecord& record : Table().records) followed.emplace(record.name, record.id);
      filled = true;
    }
    const bool known = followed.contains(name);
    if (place < seen.size()) seen[place] = Seen{std::string(name), known};
    return known;
  }
};

// An article posted to two or more groups of the table is fetched in one of them only; one
// that dup.lst says was received through another of them (an earlier run) is not fetched.
void NoteCrossPost(const GroupRecord* record, const HeaderRecord* header, std::string_view line, size_t restPos,
                   CrossPostScratch& scratch) {
  if (!OverviewCrossPost(line, restPos, &scratch.copies)) return;
  std::array<bool, 8> followed{};
  int known = 0;
  for (size_t k = 0; k < scratch.copies.size(); ++k) {
    const bool f = scratch.Followed(scratch.copies[k].group, k);
    if (k < followed.size()) followed[k] = f;
    known += f;
  }
  if (known < 2) return;
  const std::string_view messageId = OverviewMessageId(line);
  if (messageId.empty()) return;
  CrossPostNote(record->id, header->number, messageId);
  const std::string_view own(record->name);
  for (size_t k = 0; k < scratch.copies.size(); ++k) {
    const XrefCopy& copy = scratch.copies[k];
    const bool f = k < followed.size() ? followed[k] : scratch.Followed(copy.group, k);
    if (f && copy.group != own && DupeHoldsCopy(header, copy.group, copy.number)) {
      CrossPostNoteReceivedIn(messageId, copy.group);
      break;
    }
  }
}

}  // namespace

void GroupQueueXoverLine(int32_t id, std::string_view line, int64_t limit) {
  GroupTable& t = Table();
  Lock hold(t.mutex);
  TStringManager& queue = XoverQueue(t);
  if (line.size() > GroupTable::kPendingBytes) {
    QueuePendingXover(t);
    StringNodeHeader* node = queue.Add(line);
    if (node->refCount == 1) t.xoverArrivals.push_back(node);
    node->user = id;
  } else {
    if (t.xoverPendingBytes + line.size() > GroupTable::kPendingBytes) QueuePendingXover(t);
    t.xoverPending[t.xoverPendingCount++] = {t.xoverPendingBytes, line.size(), id};
    std::memcpy(t.xoverPendingText.data() + t.xoverPendingBytes, line.data(), line.size());
    t.xoverPendingBytes += line.size();
    // The queue plus the waiting lines bounds the count the queue reaches: only near the
    // limit does the exact count have to be known at once.
    if (t.xoverPendingCount < GroupTable::kPendingBatch &&
        queue.Count() + static_cast<int64_t>(t.xoverPendingCount) <= limit) {
      return;
    }
    QueuePendingXover(t);
  }
  if (queue.Count() > limit) FlushPendingXover(false);
}

HeaderRecord* GroupAddXoverLineToGroup(int32_t id, std::string_view line) {
  Lock hold(Table().mutex);
  GroupRecord* record = GroupFindById(id);
  if (record == nullptr) return nullptr;
  std::string fitted;
  if (line.size() > kOverviewLineMax) {
    fitted = FitOverviewLine(line);
    if (fitted.empty()) return nullptr;
    line = fitted;
  }
  size_t restPos = 0;
  HeaderRecord* header = HeaderAddXoverLine(record->headers, line, &restPos);
  if (header != nullptr) {
    GroupSetHeaderGroupId(record, header);
    GroupNoteHeader(record, header);
    CrossPostScratch scratch;
    NoteCrossPost(record, header, line, restPos, scratch);
  }
  return header;
}

namespace {

// `releaseRoom`: the transfer ended, so a long queue's room goes back to the system; a flush
// at the queue's limit keeps it for the lines still coming.
void FlushPendingXover(bool releaseRoom) {
  GroupTable& t = Table();
  Lock hold(t.mutex);
  TStringManager& queue = XoverQueue(t);
  QueuePendingXover(t);
  // Lines go in by batches of one group's lines in a row, as GroupAddXoverLineToGroup would
  // take them one by one: the look-ups of a batch overlap (HeaderAddXoverBatch).
  constexpr size_t kBatch = 256;
  std::vector<StringNodeHeader*>& arrivals = t.xoverArrivals;
  std::vector<XoverFields> fields;
  std::vector<std::string_view> lines;
  CrossPostScratch crossPosts;
  std::vector<HeaderRecord*> headers;
  std::deque<std::string> fitted;  // long lines shortened; the fields point into them
  XoverDateMemo dates;  // one flush reads its dates as of one moment
  for (size_t at = 0; at < arrivals.size();) {
    int32_t id = arrivals[at]->user;
    size_t end = at;
    while (end < arrivals.size() && end - at < kBatch && arrivals[end]->user == id) ++end;
    GroupRecord* record = GroupFindById(id);
    fields.assign(end - at, XoverFields{});
    lines.assign(end - at, std::string_view());
    headers.assign(end - at, nullptr);
    if (record != nullptr) {
      for (size_t k = 0; k < fields.size(); ++k) {
        std::string_view line(arrivals[at + k]->text);
        if (line.size() > kOverviewLineMax) {
          fitted.push_back(FitOverviewLine(line));
          line = fitted.back();
        }
        if (!line.empty()) HeaderSplitXoverLine(line, fields[k], &dates);
        lines[k] = line;
      }
      HeaderAddXoverBatch(record->headers, fields.data(), fields.size(), headers.data());
      for (size_t k = 0; k < headers.size(); ++k) {
        HeaderRecord* header = headers[k];
        if (header == nullptr) continue;
        GroupSetHeaderGroupId(record, header);
        GroupNoteHeader(record, header);
        NoteCrossPost(record, header, lines[k], fields[k].restPos, crossPosts);
      }
    }
    queue.RemoveNodes(arrivals.data() + at, end - at, true);
    at = end;
  }
  // Without this a first fetch of a big group would keep its queue's room as long as the
  // program runs.
  constexpr size_t kReleaseAfter = 65536;
  if (queue.Count() == 0) {
    if (releaseRoom && arrivals.size() >= kReleaseAfter) {
      t.xoverQueue.reset();
      t.xoverTexts.reset();
      std::vector<StringNodeHeader*>().swap(arrivals);
      malloc_trim(0);
    } else {
      t.xoverTexts->Rewind();
    }
  }
  arrivals.clear();
}

}  // namespace

void GroupFlushPendingXover() { FlushPendingXover(true); }

void GroupSetOverviewOpen(int32_t id, bool open) {
  Lock hold(Table().mutex);
  if (GroupRecord* record = GroupFindById(id)) record->overviewOpen = open;
}

HeaderRecord* GroupFirstHeader(GroupRecord* record) {
  if (record == nullptr) return nullptr;
  Lock hold(Table().mutex);
  return HeaderTableAnalyse(record->headers);
}

HeaderRecord* GroupNextHeader(void*, HeaderRecord* header) {
  return header != nullptr ? NextHeader(header) : nullptr;
}

int64_t GroupHeaderCount(GroupRecord* record) {
  return record != nullptr && record->headers != nullptr ? record->headers->Count() : 0;
}

namespace {

std::string GroupKeyName(std::string_view keyName, int index) {
  return std::string(keyName) + "\\group" + std::to_string(index);
}

// Room for the longest "seen" or "judged" text GroupSave writes; a longer one is none of its.
constexpr size_t kMaxOpenSetsText = 4096;

// A stored pointer as GroupSave writes it: decimal digits, within 64 bits (a sign, blanks
// around it and leading zeros as a person may type them).
bool ReadPointer(std::string_view text, int64_t& pointer) {
  while (!text.empty() && IsSpaceAscii(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && IsSpaceAscii(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), pointer);
  return error == std::errc() && end == text.data() + text.size() && pointer >= 0;
}

}  // namespace

void GroupLoad(std::string_view keyName) {
  GroupTable& t = Table();
  Lock hold(t.mutex);
  ProfileKey key;
  ProfileOpen(nullptr, keyName, key, true);
  int64_t count = ProfileReadInt(key, "numgroups", 0);
  ProfileClose(key);
  if (count > kMaxGroups) count = kMaxGroups;
  for (int i = 0; i < count; ++i) {
    std::string subKeyName = GroupKeyName(keyName, i);
    ProfileKey sub;
    ProfileOpen(nullptr, subKeyName, sub, true);
    if (sub.created) {
      // A count larger than the groups stored: leave no empty key behind.
      ProfileDeleteKey(subKeyName);
      ProfileClose(sub);
      continue;
    }
    std::string name = ProfileReadString(sub, "name", "", 256);
    // The server and login are the configured ones (EngineApplyServerToGroups): kept as they are.
    std::string host = ProfileReadString(sub, "host", "", kMaxSettingText + 1);
    std::string user = ProfileReadString(sub, "user", "", kMaxSettingText + 1);
    std::string password = ProfileReadString(sub, "pw", "", kMaxSettingText + 1);
    if (!name.empty()) {
      if (GroupRecord* record = GroupAddNoLock(name, host, user, password)) {
        record->enable = ProfileReadInt(sub, "enable", 1) != 0 ? 1 : 0;
        // A pointer that cannot be read is kept as it stands, as a "done" is: reset, the whole
        // group would be fetched again unseen.
        const std::string pointerText = ProfileReadString(sub, "pointer", "0");
        int64_t pointer = 0;
        if (ReadPointer(pointerText, pointer)) {
          record->pointer = pointer;
        } else {
          record->pointer = 0;
          t.unreadablePointer[record->id] = pointerText;
        }
        std::string doneText = ProfileReadString(sub, "done", "");
        ArticleRanges& done = t.done[record->id];
        done.Clear();
        if (!ArticleRanges::Parse(doneText, done)) {
          t.unreadableDone[record->id] = doneText;
        } else if (doneText.size() > kMaxStoredValue) {
          // Saved, only the lowest ranges that fit are kept: those left out are fetched again.
          const size_t kept = done.ToText(kMaxStoredValue).size();
          if (kept < done.ToText().size()) SettingsStoreNoteCut(subKeyName, "done", doneText.size(), kept);
        }
        GroupLoadOpenSets(record->id, ProfileReadString(sub, "seen", "", kMaxOpenSetsText),
                          ProfileReadString(sub, "judged", "", kMaxOpenSetsText));
      }
    }
    ProfileClose(sub);
  }
}

std::vector<std::string> GroupUnreadablePlaces() {
  GroupTable& t = Table();
  Lock hold(t.mutex);
  std::vector<std::string> names;
  for (const GroupRecord& record : t.records) {
    if (t.unreadableDone.count(record.id) != 0) names.emplace_back(record.name);
  }
  return names;
}

std::vector<std::pair<std::string, std::string>> GroupUnreadablePointers() {
  GroupTable& t = Table();
  Lock hold(t.mutex);
  std::vector<std::pair<std::string, std::string>> found;
  for (const GroupRecord& record : t.records) {
    auto it = t.unreadablePointer.find(record.id);
    if (it != t.unreadablePointer.end()) found.emplace_back(record.name, it->second);
  }
  return found;
}

void GroupHoldPointer(int32_t groupId, int64_t number) {
  GroupTable& t = Table();
  Lock hold(t.mutex);
  t.pointerHolds.emplace(groupId, number);
}

namespace {

int64_t OldestHold(const GroupTable& t, int32_t groupId);

// After a hold went: the pointer moves on to the end of the leading run of processed articles,
// as far as the holds left allow.
void MovePointerOn(GroupTable& t, int32_t groupId) {
  GroupRecord* record = GroupFindById(groupId);
  if (record == nullptr) return;
  HeaderRecord* last = HeaderLastProcessed(record->headers);
  if (last == nullptr) return;
  const int64_t moved = std::min(last->number, OldestHold(t, groupId) - 1);
  if (moved > record->pointer) {
    record->pointer = moved;
    // The group's place is known again: it is stored from now on.
    t.unreadablePointer.erase(groupId);
    t.unreadableDone.erase(groupId);
  }
}

}  // namespace

void GroupReleasePointer(int32_t groupId, int64_t number) {
  GroupTable& t = Table();
  Lock hold(t.mutex);
  auto it = t.pointerHolds.find({groupId, number});
  if (it == t.pointerHolds.end()) return;
  t.pointerHolds.erase(it);
  MovePointerOn(t, groupId);
}

namespace {
std::atomic<int64_t> fileHeldLookups{0};
}  // namespace

int64_t GroupFileHeldLookups() { return fileHeldLookups.load(std::memory_order_relaxed); }

bool GroupFileHeldAt(int32_t groupId, int64_t number) {
  fileHeldLookups.fetch_add(1, std::memory_order_relaxed);
  GroupTable& t = Table();
  Lock hold(t.mutex);
  return t.pointerHolds.count({groupId, number}) != 0;
}

void GroupHoldArticle(int32_t groupId, int64_t number) {
  GroupTable& t = Table();
  Lock hold(t.mutex);
  t.articleHolds.emplace(groupId, number);
}

void GroupReleaseArticleHolds() {
  GroupTable& t = Table();
  Lock hold(t.mutex);
  std::set<int32_t> groups;
  for (const auto& held : t.articleHolds) groups.insert(held.first);
  t.articleHolds.clear();
  for (int32_t id : groups) MovePointerOn(t, id);
}

void GroupMovePointer(GroupRecord* record, int64_t last) {
  GroupTable& t = Table();
  Lock hold(t.mutex);
  const int64_t before = record->pointer;
  record->pointer = std::min(last, OldestHold(t, record->id) - 1);
  t.unreadablePointer.erase(record->id);
  if (record->pointer > before) t.unreadableDone.erase(record->id);
}

bool GroupHasHolds(int32_t groupId) {
  GroupTable& t = Table();
  Lock hold(t.mutex);
  return OldestHold(t, groupId) != INT64_MAX;
}

namespace {

bool IsHeld(const GroupTable& t, int32_t groupId, int64_t number) {
  return t.pointerHolds.count({groupId, number}) != 0 || t.articleHolds.count({groupId, number}) != 0;
}

// The oldest held article of the group, or INT64_MAX.
int64_t OldestHold(const GroupTable& t, int32_t groupId) {
  const std::pair<int32_t, int64_t> first{groupId, INT64_MIN};
  int64_t oldest = INT64_MAX;
  auto file = t.pointerHolds.lower_bound(first);
  if (file != t.pointerHolds.end() && file->first == groupId) oldest = file->second;
  auto article = t.articleHolds.lower_bound(first);
  if (article != t.articleHolds.end() && article->first == groupId) oldest = std::min(oldest, article->second);
  return oldest;
}

}  // namespace

bool GroupMarkDone(int32_t groupId, int64_t number) {
  GroupTable& t = Table();
  Lock hold(t.mutex);
  if (IsHeld(t, groupId, number)) return false;
  t.done[groupId].Add(number);
  return true;
}

bool GroupIsDone(int32_t groupId, int64_t number) {
  GroupTable& t = Table();
  Lock hold(t.mutex);
  auto done = t.done.find(groupId);
  return done != t.done.end() && done->second.Contains(number);
}

void GroupForgetDone(int32_t groupId) {
  GroupTable& t = Table();
  Lock hold(t.mutex);
  t.done.erase(groupId);
  t.unreadableDone.erase(groupId);
}

void GroupForgetUnreadablePointer(int32_t groupId) {
  GroupTable& t = Table();
  Lock hold(t.mutex);
  t.unreadablePointer.erase(groupId);
}

std::map<int32_t, GroupPlace> GroupStoredPlaces() {
  GroupTable& t = Table();
  Lock hold(t.mutex);
  std::map<int32_t, GroupPlace> places;
  for (const GroupRecord& record : t.records) {
    int64_t pointer = record.pointer;
    const int64_t oldest = OldestHold(t, record.id);
    if (oldest <= pointer) pointer = std::max<int64_t>(0, oldest - 1);
    GroupPlace& place = places[record.id];
    auto done = t.done.find(record.id);
    if (done != t.done.end()) {
      done->second.DropThrough(pointer);
      // Finished articles right after the pointer need no range of their own in the store.
      // (The table's pointer has not passed them, so they stay in memory.)
      const int64_t moved = std::max(pointer, std::min(done->second.RunEndAfter(pointer), oldest - 1));
      if (moved != pointer) {
        ArticleRanges stored = done->second;
        stored.DropThrough(moved);
        place.done = stored.ToText(kMaxStoredValue);
        pointer = moved;
      } else {
        place.done = done->second.ToText(kMaxStoredValue);
      }
    }
    place.pointer = pointer;
  }
  return places;
}

std::map<int32_t, int64_t> GroupStoredPointers() {
  std::map<int32_t, int64_t> pointers;
  for (const auto& [id, place] : GroupStoredPlaces()) pointers[id] = place.pointer;
  return pointers;
}

bool GroupSave(std::string_view keyName, const std::map<int32_t, GroupPlace>* places) {
  GroupTable& t = Table();
  struct Stored {
    std::string name, host, user, password, done;
    int64_t enable = 0;
    int64_t pointer = 0;
    // A stored pointer that could not be read, written back as it stood.
    std::optional<std::string> unreadablePointer;
    OpenSetsStored openSets;
  };
  auto text = [](const char* s) { return s != nullptr ? std::string(s) : std::string(); };
  std::lock_guard one(t.saveMutex);
  // Copied under the table's lock and written after it: the write waits for the disk, and every
  // worker takes the lock for each article it fetches.
  std::vector<Stored> rows;
  {
    Lock hold(t.mutex);
    const std::map<int32_t, GroupPlace> now = GroupStoredPlaces();
    rows.reserve(t.records.size());
    for (const GroupRecord& record : t.records) {
      GroupPlace place = now.at(record.id);
      if (places != nullptr) {
        auto given = places->find(record.id);
        if (given != places->end()) place = given->second;
      }
      auto unreadable = t.unreadableDone.find(record.id);
      rows.push_back(Stored{text(record.name), text(record.host), text(record.user), text(record.password),
                            unreadable != t.unreadableDone.end() ? unreadable->second : place.done, record.enable,
                            place.pointer, std::nullopt, GroupOpenSetsStored(record.id)});
      if (auto kept = t.unreadablePointer.find(record.id); kept != t.unreadablePointer.end()) {
        rows.back().unreadablePointer = kept->second;
      }
    }
  }
  ProfileKey key;
  ProfileOpen(nullptr, keyName, key, true);
  ProfileWriteInt(key, "numgroups", static_cast<int64_t>(rows.size()));
  // Every key stays open until all are written, so the store is written once.
  std::vector<ProfileKey> subs(rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    const Stored& row = rows[i];
    ProfileKey& sub = subs[i];
    ProfileOpen(nullptr, GroupKeyName(keyName, static_cast<int>(i)), sub, true);
    ProfileWriteString(sub, "name", row.name);
    ProfileWriteInt(sub, "enable", row.enable);
    if (row.unreadablePointer) {
      ProfileWriteString(sub, "pointer", *row.unreadablePointer);
    } else {
      ProfileWriteInt(sub, "pointer", row.pointer);
    }
    ProfileWriteString(sub, "done", row.done);
    ProfileWriteString(sub, "seen", row.openSets.seen);
    ProfileWriteString(sub, "judged", row.openSets.judged);
    ProfileWriteString(sub, "host", row.host);
    ProfileWriteString(sub, "user", row.user);
    ProfileWriteString(sub, "pw", row.password);
  }
  bool ok = true;
  for (ProfileKey& sub : subs) ok = ProfileClose(sub) && ok;
  return ProfileClose(key) && ok;
}

bool GroupStatsDump(const std::string& fileName) {
  GroupTable& t = Table();
  std::string text;
  {
    Lock hold(t.mutex);
    for (const GroupRecord& record : t.records) {
      if (record.headers == nullptr) continue;
      text.append("G").append(std::to_string(record.listIndex)).append(": ");
      text.append(record.headers->GetStats()).append("\n");
    }
    QueuePendingXover(t);
    text.append("XOVER: ").append(XoverQueue(t).GetStats()).append("\n");
    text.append("GLOBS: ").append(GlobstrStats()).append("\n");
  }
  return WriteFileAtomic(fileName, text);
}

}  // namespace harlowen
