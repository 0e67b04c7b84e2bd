#include "articles/dupe_database.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <chrono>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <condition_variable>
#include <ctime>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

#include "articles/group_table.h"
#include "articles/hash_table.h"
#include "articles/intern.h"
#include "articles/mem_alloc.h"
#include "articles/string_helpers.h"
#include "platform/atomic_file.h"
#include "platform/file_utils.h"
#include "platform/line_reader.h"

namespace harlowen {

namespace {

constexpr int kFieldCount = 10;
// Batches from this size on fill the three indexes at once.
constexpr size_t kParallelIndex = 2048;
// Lists longer than this get a look-up map for their (poster, lines) cells.
constexpr int64_t kCellMapThreshold = 16;
// A records node's `user` once its record is in (new nodes are zero).
constexpr int32_t kNodeFilled = 1;
// Nodes per block of TDupeDatabase::made_.
constexpr size_t kMadeBlock = size_t{1} << 16;
// Expired marks changed under one hold of the lock.
constexpr size_t kMarksPerHold = 1024;
// A save's first room for the lines of a piece, and the records in a piece.
constexpr size_t kSavePiece = size_t{1} << 20;
constexpr size_t kFormatPiece = 8192;

const EVP_MD* Md5Algorithm() {
  static const EVP_MD* md = [] {
    const EVP_MD* fetched = EVP_MD_fetch(nullptr, "MD5", nullptr);
    if (fetched == nullptr) fetched = EVP_md5();
    if (fetched == nullptr) MemFatal("MD5 is not available from OpenSSL", 0);
    return fetched;
  }();
  return md;
}

class Md5 {
 public:
  Md5() : ctx_(EVP_MD_CTX_new()) {
    if (ctx_ == nullptr) MemFatal("EVP_MD_CTX_new", sizeof(void*));
    Reset();
  }
  ~Md5() { EVP_MD_CTX_free(ctx_); }
  Md5(const Md5&) = delete;
  Md5& operator=(const Md5&) = delete;

  void Reset() {
    if (EVP_DigestInit_ex2(ctx_, Md5Algorithm(), nullptr) != 1) MemFatal("MD5 start", 0);
  }
  void Update(const void* bytes, size_t size) {
    if (size > 0 && EVP_DigestUpdate(ctx_, bytes, size) != 1) MemFatal("MD5 update", size);
  }
  // 32 upper-case hexadecimal digits and a NUL; ready for the next digest afterwards.
  void FinishHex(char out[33]) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_DigestFinal_ex(ctx_, digest, &size) != 1 || size != 16) MemFatal("MD5 finish", size);
    static const char kHex[] = "0123456789ABCDEF";
    for (unsigned i = 0; i < 16; ++i) {
      out[2 * i] = kHex[digest[i] >> 4];
      out[2 * i + 1] = kHex[digest[i] & 15];
    }
    out[32] = '\0';
    Reset();
  }
  // The same for the bytes so far, leaving the digest to go on.
  void PeekHex(char out[33]) const {
    Md5 copy;
    if (EVP_MD_CTX_copy_ex(copy.ctx_, ctx_) != 1) MemFatal("MD5 copy", 0);
    copy.FinishHex(out);
  }

 private:
  EVP_MD_CTX* ctx_;
};

// A number as the writer writes it: an optional "-" and decimal digits, within 64 bits.
bool ParseNumber(std::string_view text, int64_t& value) {
  if (text.empty()) return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size();
}

// Empty (a post without a file) or 32 hexadecimal digits.
bool IsDigestField(std::string_view text) {
  if (text.empty()) return true;
  if (text.size() != 32) return false;
  for (char c : text) {
    if (!IsHexDigitAscii(c)) return false;
  }
  return true;
}

// The length of the run before the first "/" or "\\" of `text` (all of it without one), eight
// bytes a step.
size_t PlainRun(std::string_view text) {
  static_assert(std::endian::native == std::endian::little);
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  constexpr uint64_t kHighs = 0x8080808080808080ull;
  const char* p = text.data();
  size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    uint64_t word;
    std::memcpy(&word, p + i, 8);
    uint64_t slash = word ^ (kOnes * '/');
    uint64_t backslash = word ^ (kOnes * '\\');
    // The lowest byte found is exact (little-endian: the first in the text).
    uint64_t found = ((slash - kOnes) & ~slash & kHighs) | ((backslash - kOnes) & ~backslash & kHighs);
    if (found != 0) return i + static_cast<size_t>(__builtin_ctzll(found) >> 3);
  }
  while (i < text.size() && p[i] != '/' && p[i] != '\\') ++i;
  return i;
}

// Puts `text` with "/" and "\\" escaped and the "/" that ends a field at `out`, which has room
// for twice the text and one more; answers the end.
char* PutField(char* out, std::string_view text) {
  for (;;) {
    size_t plain = PlainRun(text);
    std::memcpy(out, text.data(), plain);
    out += plain;
    if (plain == text.size()) break;
    *out++ = '\\';
    *out++ = text[plain];
    text.remove_prefix(plain + 1);
  }
  *out++ = '/';
  return out;
}

// A number never holds a character to escape. Room: kNumberRoom.
constexpr size_t kNumberRoom = 21;
char* PutNumber(char* out, int64_t value) {
  char* end = std::to_chars(out, out + kNumberRoom, value).ptr;
  *end = '/';
  return end + 1;
}

// Splits one dup.lst line into its fields, appended to `arena` one after another, field k
// from start[k] to start[k + 1]: "\" takes the next character as it is, "/" ends a field.
// False for a line that is not a record: not ten fields each ended by "/" and nothing after
// them, or a "\" with nothing to escape.
bool SplitFields(std::string_view line, std::string& arena, size_t (&start)[kFieldCount + 1]) {
  int f = 0;
  start[0] = arena.size();
  size_t i = 0;
  while (i < line.size() && f < kFieldCount) {
    // Plain characters up to the next "/" or "\" go over in one piece.
    size_t plain = i + PlainRun(line.substr(i));
    arena.append(line.data() + i, plain - i);
    i = plain;
    if (i == line.size()) break;
    if (line[i] == '\\') {
      if (i + 1 == line.size()) return false;
      arena += line[i + 1];
      i += 2;
    } else {
      start[++f] = arena.size();
      ++i;
    }
  }
  return f == kFieldCount && i == line.size();
}

// Equal records share one key: 128 bits of two independent hashes over the fields, the texts
// taken by their interned identity. Never stored; only equal records may share it.
void RecordKey(const DupeRecord& record, char key[33]) {
  uint64_t fields[9 + 4] = {};
  size_t n = 0;
  for (const char* text : {record.fileName, record.folder, record.subject, record.poster, record.group}) {
    fields[n++] = reinterpret_cast<uintptr_t>(text);
  }
  for (int64_t value : {record.lines, record.fileSize, record.number, record.timeAdded}) {
    fields[n++] = static_cast<uint64_t>(value);
  }
  size_t digestLength = strnlen(record.digest, sizeof record.digest);
  std::memcpy(&fields[n], record.digest, digestLength);
  uint64_t lanes[2] = {0x243F6A8885A308D3ull ^ digestLength, 0x13198A2E03707344ull};
  const uint64_t kMul[2] = {0x9E3779B97F4A7C15ull, 0xC2B2AE3D27D4EB4Full};
  for (uint64_t word : fields) {
    for (int k = 0; k < 2; ++k) {
      lanes[k] = (lanes[k] ^ word) * kMul[k];
      lanes[k] ^= lanes[k] >> 29;
    }
  }
  static const char kHex[] = "0123456789ABCDEF";
  for (int k = 0; k < 2; ++k) {
    uint64_t h = lanes[k];
    h ^= h >> 32;
    h *= kMul[1 - k];
    h ^= h >> 31;
    for (int d = 0; d < 16; ++d) key[16 * k + d] = kHex[(h >> (60 - 4 * d)) & 15];
  }
  key[32] = '\0';
}

}  // namespace

struct TDupeDatabase::Cell {
  const char* poster;  // null in the contents index
  int64_t lines;
  DupeRecordNode* record;
  Cell* next;
};

struct TDupeDatabase::CellMap {
  struct KeyHash {
    size_t operator()(const std::pair<const char*, int64_t>& key) const {
      return std::hash<const void*>()(key.first) ^ (std::hash<int64_t>()(key.second) * 0x9E3779B97F4A7C15ull);
    }
  };
  std::unordered_map<std::pair<const char*, int64_t>, Cell*, KeyHash> cells;
};

// An entry of the subject, name and contents indexes: its cells, newest first.
struct TDupeDatabase::IndexNode : StringNodeHeader {
  Cell* cells;
  int64_t count;
  CellMap* map;
};


bool DupeLinesSimilar(int64_t a, int64_t b) {
  int64_t d = a - b;
  return d >= -5 && d <= 5;
}

std::string Md5Hex(std::string_view bytes) {
  Md5 md5;
  md5.Update(bytes.data(), bytes.size());
  char hex[33];
  md5.FinishHex(hex);
  return hex;
}

std::string DupeFileDigest(const std::string& path) {
  TContentDigest digest;
  if (FILE* file = std::fopen(path.c_str(), "rb")) {
    std::vector<char> buffer(1 << 16);
    size_t n;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), file)) > 0) digest.Update(buffer.data(), n);
    std::fclose(file);
  }
  return digest.Hex();
}

struct TContentDigest::State {
  Md5 md5;
};

TContentDigest::TContentDigest() : state_(std::make_unique<State>()) {}
TContentDigest::~TContentDigest() = default;
void TContentDigest::Reset() { state_->md5.Reset(); }
void TContentDigest::Update(const void* bytes, size_t size) { state_->md5.Update(bytes, size); }

std::string TContentDigest::Hex() const {
  char hex[33];
  state_->md5.PeekHex(hex);
  return hex;
}

TDupeDatabase::TDupeDatabase()
    : records_(sizeof(DupeRecordNode), 10, 0),
      subjects_(sizeof(IndexNode), 10, kStringNoCopy),
      names_(sizeof(IndexNode), 10, kStringNoCopy),
      contents_(sizeof(IndexNode), 10, 0),
      subjectCells_(std::make_unique<CellStore>()),
      nameCells_(std::make_unique<CellStore>()),
      contentCells_(std::make_unique<CellStore>()) {
  for (TStringManager* table : {&records_, &subjects_, &names_, &contents_}) table->SetHash(&QuickHash);
  records_.SetHooks(&TextArena::CopyHook, &TextArena::FreeHook, &texts_);
  contents_.SetHooks(&TextArena::CopyHook, &TextArena::FreeHook, &digestTexts_);
}

TDupeDatabase::~TDupeDatabase() = default;

void TDupeDatabase::SetOptions(const DupeOptions& options) {
  std::lock_guard hold(mutex_);
  options_ = options;
  changeCount_.fetch_add(1, std::memory_order_release);
}

DupeOptions TDupeDatabase::Options() {
  std::lock_guard hold(mutex_);
  return options_;
}

bool TDupeDatabase::CheckSubjectEnabled() { return Options().bySubject; }
bool TDupeDatabase::CheckNameEnabled() { return Options().byName; }
bool TDupeDatabase::CheckContentsEnabled() { return Options().byContents; }

int64_t TDupeDatabase::Count() {
  // Workers add records under the database's lock while windows ask for the count.
  std::lock_guard hold(mutex_);
  return records_.Count();
}

DupeRecordNode* TDupeDatabase::First() {
  std::lock_guard hold(mutex_);
  return static_cast<DupeRecordNode*>(records_.GetFirst());
}

struct TDupeDatabase::CellStore {
  std::deque<Cell> cells;
  std::deque<std::unique_ptr<CellMap>> maps;
};

void TDupeDatabase::IndexCell(CellStore& store, IndexNode* entry, const char* poster, int64_t lines,
                              DupeRecordNode* record) {
  // A long list's map is looked up once: the slot found, or the slot the new cell takes.
  Cell** slot = nullptr;
  if (entry->map != nullptr) {
    auto [it, inserted] = entry->map->cells.try_emplace(std::make_pair(poster, lines), nullptr);
    if (!inserted) {
      it->second->record = record;
      return;
    }
    slot = &it->second;
  } else {
    for (Cell* cell = entry->cells; cell != nullptr; cell = cell->next) {
      if (cell->poster == poster && cell->lines == lines) {
        cell->record = record;
        return;
      }
    }
  }
  Cell& cell = store.cells.emplace_back(Cell{poster, lines, record, entry->cells});
  entry->cells = &cell;
  ++entry->count;
  if (slot != nullptr) {
    *slot = &cell;
  } else if (entry->count > kCellMapThreshold) {
    entry->map = store.maps.emplace_back(std::make_unique<CellMap>()).get();
    for (Cell* c = entry->cells; c != nullptr; c = c->next) entry->map->cells.emplace(std::make_pair(c->poster, c->lines), c);
  }
}

struct DupeBatch {
  std::vector<DupeRecord> records;
  std::vector<char> keys;  // the records' keys, 33 bytes apart
  // Per record, the hash of its key in the records table and in each index.
  std::vector<uint32_t> recordHashes;
  std::vector<uint32_t> indexHashes[3];
  std::vector<DupeRecordNode*> nodes;  // filled by AddRecords
};

struct TDupeDatabase::Snapshot {
  std::vector<DupeRecordNode* const*> blocks;
  size_t count = 0;
  int hashBits = 0;
  int64_t maximum = 0;
  uint32_t changeCount = 0;
  DupeRecordNode* At(size_t i) const { return blocks[i / kMadeBlock][i % kMadeBlock]; }
};

void TDupeDatabase::Insert(const DupeRecord& record) { InsertMany(&record, 1); }

// Each record in turn as Insert would, each table's look-ups done together (see AddMany).
void TDupeDatabase::InsertMany(const DupeRecord* records, size_t count) {
  DupeBatch batch;
  batch.records.assign(records, records + count);
  Prepare(batch);
  std::lock_guard hold(mutex_);
  AddRecords(batch);
  // The three indexes share nothing: a large batch fills them on three threads (under this
  // thread's hold of the mutex), a small one in turn.
  std::thread helpers[2];
  if (count >= kParallelIndex) {
    try {
      helpers[0] = std::thread([&] { IndexBatch(kBySubject, batch); });
      helpers[1] = std::thread([&] { IndexBatch(kByName, batch); });
    } catch (const std::system_error&) {
    }
  }
  if (!helpers[0].joinable()) IndexBatch(kBySubject, batch);
  if (!helpers[1].joinable()) IndexBatch(kByName, batch);
  IndexBatch(kByContents, batch);
  for (std::thread& helper : helpers) {
    if (helper.joinable()) helper.join();
  }
}

std::string_view TDupeDatabase::IndexKey(Index index, const DupeRecord& record) {
  switch (index) {
    case kBySubject:
      return record.subject;
    case kByName:
      return record.fileName;
    default:
      return record.digest;
  }
}

void TDupeDatabase::Prepare(DupeBatch& batch) const {
  const size_t count = batch.records.size();
  const char* empty = nullptr;
  batch.keys.resize(count * 33);
  batch.recordHashes.resize(count);
  for (std::vector<uint32_t>& hashes : batch.indexHashes) hashes.resize(count);
  const TStringManager* indexes[kIndexCount] = {&subjects_, &names_, &contents_};
  for (size_t i = 0; i < count; ++i) {
    DupeRecord& record = batch.records[i];
    record.expired = false;
    record.digest[sizeof record.digest - 1] = '\0';
    for (const char** text : {&record.fileName, &record.folder, &record.subject, &record.poster, &record.group}) {
      if (*text == nullptr) {
        if (empty == nullptr) empty = InternString("");
        *text = empty;
      }
    }
    char* key = &batch.keys[i * 33];
    RecordKey(record, key);
    batch.recordHashes[i] = records_.HashText(std::string_view(key, 32));
    for (int index = 0; index < kIndexCount; ++index) {
      batch.indexHashes[index][i] = indexes[index]->HashText(IndexKey(static_cast<Index>(index), record));
    }
  }
}

void TDupeDatabase::AddRecords(DupeBatch& batch) {
  const size_t count = batch.records.size();
  std::vector<std::string_view> texts(count);
  for (size_t i = 0; i < count; ++i) texts[i] = std::string_view(&batch.keys[i * 33], 32);
  batch.nodes.resize(count);
  records_.AddMany(texts.data(), batch.recordHashes.data(), count, reinterpret_cast<StringNodeHeader**>(batch.nodes.data()));
  for (size_t i = 0; i < count; ++i) {
    DupeRecordNode* node = batch.nodes[i];
    if (node->user != kNodeFilled) {
      node->user = kNodeFilled;
      node->record = batch.records[i];
      articleNumbers_.insert(node->record.number);
      if (madeCount_ % kMadeBlock == 0) made_.push_back(std::make_unique_for_overwrite<DupeRecordNode*[]>(kMadeBlock));
      made_[madeCount_ / kMadeBlock][madeCount_ % kMadeBlock] = node;
      ++madeCount_;
    } else {
      // The same record again (its key covers every field): a save may be reading it, so only
      // a trimming's mark is taken back.
      std::atomic_ref<bool> expired(node->record.expired);
      if (expired.load(std::memory_order_relaxed)) expired.store(false, std::memory_order_relaxed);
    }
  }
  changeCount_.fetch_add(static_cast<uint32_t>(count), std::memory_order_release);
}

// One index's entries and cells for a batch of records, in their order.
void TDupeDatabase::IndexBatch(Index index, const DupeBatch& batch) {
  TStringManager& table = index == kBySubject ? subjects_ : index == kByName ? names_ : contents_;
  CellStore& store = index == kBySubject ? *subjectCells_ : index == kByName ? *nameCells_ : *contentCells_;
  const size_t count = batch.records.size();
  std::vector<std::string_view> texts(count);
  for (size_t i = 0; i < count; ++i) texts[i] = IndexKey(index, batch.records[i]);
  std::vector<StringNodeHeader*> entries(count);
  table.AddMany(texts.data(), batch.indexHashes[index].data(), count, entries.data());
  const bool contents = index == kByContents;
  for (size_t i = 0; i < count; ++i) {
    const DupeRecord& record = batch.records[i];
    IndexCell(store, static_cast<IndexNode*>(entries[i]), contents ? nullptr : record.poster, contents ? 0 : record.lines,
              batch.nodes[i]);
  }
}

bool TDupeDatabase::AddFile(std::string_view folder, std::string_view fileName, const HeaderRecord* header,
                            const std::string* knownDigest) {
  if (header == nullptr || !Options().enabled) return false;
  DupeRecord record{};
  GroupLock();
  record.subject = HeaderHasSubject(header) ? InternString(HeaderSubjectString(header)) : NullText;
  record.poster = header->from != nullptr ? header->from : NullText;
  record.lines = header->lines;
  record.number = header->number;
  GroupRecord* group = GroupFindById(header->groupId);
  record.group = group != nullptr ? group->name : InternString("unknown");
  GroupUnlock();
  if (!fileName.empty()) {
    std::string path = JoinPath(folder, fileName);
    record.fileName = InternString(fileName);
    record.folder = InternString(folder);
    record.fileSize = FileSizeByFind(path);
    std::string digest = knownDigest != nullptr ? *knownDigest : DupeFileDigest(path);
    std::memcpy(record.digest, digest.data(), std::min(digest.size(), sizeof record.digest - 1));
  } else {
    record.fileName = NullText;
    record.folder = NullText;
    record.fileSize = -1;
  }
  record.timeAdded = static_cast<int64_t>(std::time(nullptr));
  // The same post fetched again (a run cut short, a pointer moved back) adds nothing new.
  if (HoldsEqual(record)) return true;
  Insert(record);
  return true;
}

bool TDupeDatabase::HoldsEqual(const DupeRecord& record) {
  auto same = [](const char* a, const char* b) {
    return a == b || (a != nullptr && b != nullptr && std::strcmp(a, b) == 0);
  };
  std::lock_guard hold(mutex_);
  auto* entry = static_cast<IndexNode*>(subjects_.Find(record.subject != nullptr ? record.subject : ""));
  if (entry == nullptr) return false;
  // Equal records share their subject cell (poster and lines); the cell names the newest.
  for (Cell* cell = entry->cells; cell != nullptr; cell = cell->next) {
    const DupeRecord& held = cell->record->record;
    if (held.expired || held.lines != record.lines || held.fileSize != record.fileSize ||
        held.number != record.number || !same(held.poster, record.poster) || !same(held.fileName, record.fileName) ||
        !same(held.folder, record.folder) || !same(held.group, record.group) ||
        std::strncmp(held.digest, record.digest, sizeof held.digest) != 0)
      continue;
    return true;
  }
  return false;
}

bool TDupeDatabase::AddPost(const HeaderRecord* header) { return AddFile("", "", header); }

std::optional<DupeRecord> TDupeDatabase::FindCell(TStringManager& table, std::string_view key,
                                                  const HeaderRecord* header, bool samePoster, bool similarLines) {
  auto* entry = static_cast<IndexNode*>(table.Find(key));
  if (entry == nullptr) return std::nullopt;
  for (Cell* cell = entry->cells; cell != nullptr; cell = cell->next) {
    if (samePoster && cell->poster != header->from) continue;
    if (similarLines && !DupeLinesSimilar(cell->lines, header->lines)) continue;
    return cell->record->record;
  }
  return std::nullopt;
}

std::optional<DupeRecord> TDupeDatabase::FindBySubject(const HeaderRecord* header) {
  if (header == nullptr || !HeaderHasSubject(header)) return std::nullopt;
  SubjectBuffer buffer;
  const std::string_view subject = HeaderSubject(header, buffer);
  std::lock_guard hold(mutex_);
  return FindCell(subjects_, subject, header, options_.subjectSamePoster, options_.subjectSimilarLines);
}

std::optional<DupeRecord> TDupeDatabase::FindByName(std::string_view fileName, const HeaderRecord* header) {
  if (header == nullptr) return std::nullopt;
  std::lock_guard hold(mutex_);
  return FindCell(names_, fileName, header, options_.nameSamePoster, options_.nameSimilarLines);
}

std::optional<DupeRecord> TDupeDatabase::FindByDigest(std::string_view digest) {
  std::lock_guard hold(mutex_);
  auto* entry = static_cast<IndexNode*>(contents_.Find(digest));
  if (entry == nullptr || entry->cells == nullptr) return std::nullopt;
  return entry->cells->record->record;
}

void TDupeDatabase::ArticleNumbers::insert(int64_t number) {
  if (words_.empty()) words_.resize(size_t{1} << (kBits - 6));
  const uint64_t bit = Bit(number);
  words_[bit >> 6] |= uint64_t{1} << (bit & 63);
}

bool TDupeDatabase::ArticleNumbers::contains(int64_t number) const {
  if (words_.empty()) return false;
  const uint64_t bit = Bit(number);
  return (words_[bit >> 6] >> (bit & 63) & 1) != 0;
}

bool TDupeDatabase::HoldsArticle(const HeaderRecord* header, std::string_view group) {
  return header != nullptr && HoldsCopy(header, group, header->number);
}

bool TDupeDatabase::HoldsCopy(const HeaderRecord* header, std::string_view group, int64_t number) {
  if (header == nullptr || !HeaderHasSubject(header)) return false;
  std::lock_guard hold(mutex_);
  // Asked of every header that arrives taken: most numbers are not here at all.
  if (!articleNumbers_.contains(number)) return false;
  SubjectBuffer buffer;
  const std::string_view subject = HeaderSubject(header, buffer);
  auto* entry = static_cast<IndexNode*>(subjects_.Find(subject));
  if (entry == nullptr) return false;
  for (Cell* cell = entry->cells; cell != nullptr; cell = cell->next) {
    const DupeRecord& record = cell->record->record;
    if (cell->poster == header->from && record.number == number && record.group != nullptr &&
        group == record.group)
      return true;
  }
  return false;
}

std::optional<DupeRecord> TDupeDatabase::FindByContents(std::string_view folder, std::string_view fileName) {
  std::string path(folder);
  if (!fileName.empty()) {
    AddBackslash(path);
    path.append(fileName);
  }
  // The file is read before the lock is taken: a large file must not hold up the header refresh.
  return FindByDigest(DupeFileDigest(path));
}

bool TDupeDatabase::FindSubjectByContents(const std::string& path, std::string& subject) {
  std::optional<DupeRecord> record = FindByContents(path, "");
  if (!record) return false;
  subject = record->subject;
  return true;
}

void TDupeDatabase::Trim() {
  std::lock_guard saving(saveMutex_);
  Snapshot snapshot = TakeSnapshot();
  if (snapshot.maximum < 11 || static_cast<int64_t>(snapshot.count) <= snapshot.maximum) return;
  std::vector<DupeRecordNode*> order;
  std::vector<char> keep;
  TrimSnapshot(snapshot, order, keep);
}

namespace {

constexpr size_t kLoadBatch = 4096;
// The longest line a save writes is far shorter: five texts of at most a few pages each
// (a header's subject and poster as an overview line holds them, a folder path, a file name,
// a group name), each doubled at worst by its escapes, and five numbers.
constexpr size_t kMaxDupeLine = size_t{1} << 20;
// From this size on, dup.lst is read and parsed by pieces on threads of their own while the
// records go in.
constexpr off_t kThreadedLoad = 256 << 10;
// The pieces: lines that start in the same MiB of the file (some 4000 records, a batch).
constexpr off_t kLoadPiece = 1 << 20;
// Pieces parsed ahead of the one going in, at most.
constexpr size_t kPiecesAhead = 8;

// Parses dup.lst lines into records whose texts are interned together when taken.
class DupeLineParser {
 public:
  DupeLineParser() = default;

  size_t Size() const { return batch_.size(); }

  // Lines that were not records (and so were left out) since the parser was made.
  int64_t Skipped() const { return skipped_; }
  void CountSkipped() { ++skipped_; }

  void Line(std::string_view line) {
    if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // A blank line is no record; taking it as one would save an empty record back.
    if (line.empty()) return;
    // A line cut short, or bytes that never were a record, would be saved back as a record.
    const size_t mark = arena_.size();
    auto field = [&](int k) { return std::string_view(arena_).substr(start_[k], start_[k + 1] - start_[k]); };
    DupeRecord record{};
    if (std::memchr(line.data(), '\0', line.size()) != nullptr || !SplitFields(line, arena_, start_) ||
        !ParseNumber(field(5), record.lines) || !ParseNumber(field(6), record.fileSize) ||
        !ParseNumber(field(7), record.number) || !IsDigestField(field(8)) ||
        !ParseNumber(field(9), record.timeAdded)) {
      arena_.resize(mark);
      ++skipped_;
      return;
    }
    std::string_view digest = field(8);
    std::memcpy(record.digest, digest.data(), digest.size());
    // Room for a batch once it has a record: a piece inside an over-long line takes none.
    if (batch_.empty()) batch_.reserve(kLoadBatch);
    batch_.push_back(record);
    for (size_t k = 0; k < kTexts; ++k) {
      bounds_.push_back(start_[k]);
      bounds_.push_back(start_[k + 1]);
    }
    arena_.resize(start_[kTexts]);
  }

  // The records so far, their texts interned; the parser starts over.
  std::vector<DupeRecord> Take() {
    // A text equal to the same field of the record before (folder, group, often the poster)
    // takes that record's copy without a look-up.
    texts_.clear();
    from_.resize(bounds_.size() / 2);
    for (size_t k = 0; k < from_.size(); ++k) {
      std::string_view text(arena_.data() + bounds_[2 * k], bounds_[2 * k + 1] - bounds_[2 * k]);
      if (k >= kTexts && text == std::string_view(arena_.data() + bounds_[2 * (k - kTexts)],
                                                  bounds_[2 * (k - kTexts) + 1] - bounds_[2 * (k - kTexts)])) {
        from_[k] = from_[k - kTexts];
      } else {
        from_[k] = texts_.size();
        texts_.push_back(text);
      }
    }
    interned_.resize(texts_.size());
    InternStrings(texts_.data(), texts_.size(), interned_.data());
    for (size_t i = 0; i < batch_.size(); ++i) {
      const size_t* t = &from_[i * kTexts];
      batch_[i].fileName = interned_[t[0]];
      batch_[i].folder = interned_[t[1]];
      batch_[i].subject = interned_[t[2]];
      batch_[i].poster = interned_[t[3]];
      batch_[i].group = interned_[t[4]];
    }
    std::vector<DupeRecord> out = std::move(batch_);
    batch_ = {};
    arena_.clear();
    bounds_.clear();
    return out;
  }

 private:
  static constexpr size_t kTexts = 5;
  std::vector<DupeRecord> batch_;
  std::string arena_;           // the batch's text fields
  std::vector<size_t> bounds_;  // start and end of each in `arena_`
  std::vector<std::string_view> texts_;
  std::vector<const char*> interned_;
  std::vector<size_t> from_;
  size_t start_[kFieldCount + 1];
  int64_t skipped_ = 0;
};

// Reads dup.lst into records with interned texts, handing them on by batches; adds the lines
// that were not records to `skipped`. False (errno set) when the file could not be read.
bool ReadDupeList(int fd, const std::function<void(std::vector<DupeRecord>&&)>& take, int64_t& skipped) {
  DupeLineParser parser;
  BoundedLineReader reader(fd, kMaxDupeLine);
  BoundedLineReader::Result result;
  while ((result = reader.Next()) != BoundedLineReader::Result::kEnd && result != BoundedLineReader::Result::kError) {
    if (result == BoundedLineReader::Result::kTooLong) {
      parser.CountSkipped();
      continue;
    }
    parser.Line(reader.Line());
    if (parser.Size() == kLoadBatch) take(parser.Take());
  }
  if (parser.Size() > 0) take(parser.Take());
  skipped += parser.Skipped();
  errno = reader.Error();
  return result == BoundedLineReader::Result::kEnd;
}

// Reads from `offset` until `buffer` holds `want` bytes or the file ends; false on an error.
bool ReadAt(int fd, off_t offset, size_t want, std::string& buffer) {
  size_t had = buffer.size();
  buffer.resize(had + want);
  size_t got = 0;
  while (got < want) {
    ssize_t n = ::pread(fd, buffer.data() + had + got, want - got, offset + static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      buffer.resize(had + got);
      return false;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  buffer.resize(had + got);
  return true;
}

// The records of a list of `size` bytes as lines (not blank) are spread in samples taken
// across it, and never more than one per 32 bytes: a list that starts with short lines, or
// whose bytes are mostly one over-long line, cannot make the tables take far more memory than
// its records need.
int64_t ExpectedRecords(int fd, off_t size) {
  constexpr int kSamples = 16;
  constexpr size_t kSampleBytes = 8 << 10;
  int64_t lines = 0;
  int64_t covered = 0;  // bytes the counted lines (and the samples without a line end) span
  std::string sample;
  for (int k = 0; k < kSamples; ++k) {
    sample.clear();
    const off_t at = size * (2 * k + 1) / (2 * kSamples);
    if (!ReadAt(fd, at, kSampleBytes, sample)) return 0;
    // The line the sample starts in is counted by no sample.
    size_t start = sample.find('\n');
    if (start == std::string::npos) {
      covered += static_cast<int64_t>(sample.size());
      continue;
    }
    ++start;
    const size_t from = start;
    for (;;) {
      size_t end = sample.find('\n', start);
      if (end == std::string::npos) break;
      lines += end > start && !(end == start + 1 && sample[start] == '\r');
      start = end + 1;
    }
    covered += static_cast<int64_t>(start - from);
  }
  if (covered == 0) return 0;
  auto promised = static_cast<int64_t>(static_cast<double>(lines) * static_cast<double>(size) /
                                       static_cast<double>(covered));
  return std::min<int64_t>(promised, size / 32);
}

// The records of the lines that start in piece `index` of the file, each read to its end (past
// the piece when need be), and in the last piece every line to the file's end; `skipped` gets
// how many of those lines were not records. False (with `error`) when the file could not be read.
bool ReadDupePiece(int fd, size_t index, bool last, std::vector<char>& buffer, std::vector<DupeRecord>& records,
                   int64_t& skipped, int& error) {
  const off_t begin = static_cast<off_t>(index) * kLoadPiece;
  const off_t pieceEnd = begin + kLoadPiece;
  // From the byte before the piece: the line it ends (if any) belongs to the piece before.
  BoundedLineReader reader(fd, kMaxDupeLine, begin == 0 ? 0 : begin - 1, &buffer);
  // An over-long line is longer than a piece: no line starts in this piece after one (but in
  // the last, which reads on to the file's end). Its bytes are never read twice over.
  static_assert(static_cast<off_t>(kMaxDupeLine) >= kLoadPiece);
  BoundedLineReader::Result result = BoundedLineReader::Result::kLine;
  if (begin != 0) result = reader.Next();
  const bool coveredByLongLine = result == BoundedLineReader::Result::kTooLong && !last;
  DupeLineParser parser;
  while (!coveredByLongLine && result != BoundedLineReader::Result::kEnd && result != BoundedLineReader::Result::kError) {
    result = reader.Next();
    if (result == BoundedLineReader::Result::kEnd || result == BoundedLineReader::Result::kError) break;
    if (!last && reader.LineStart() >= pieceEnd) break;
    if (result == BoundedLineReader::Result::kTooLong) {
      parser.CountSkipped();
      if (!last) break;
    } else {
      parser.Line(reader.Line());
    }
  }
  records = parser.Take();
  skipped = parser.Skipped();
  error = reader.Error();
  return result != BoundedLineReader::Result::kError;
}

// Pieces parsed (and readied by `prepare`) on several threads, taken in the file's order; at
// most kPiecesAhead wait.
class PieceLoader {
 public:
  PieceLoader(int fd, size_t pieces, std::function<void(DupeBatch&)> prepare)
      : fd_(fd), pieces_(pieces), prepare_(std::move(prepare)), done_(pieces) {}

  // On a thread of its own; returns when every piece is parsed or the loader stopped.
  void Parse() {
    std::vector<char> buffer;  // read into for every piece this thread takes
    for (;;) {
      size_t index;
      {
        std::unique_lock hold(mutex_);
        room_.wait(hold, [this] { return stopped_ || next_ >= pieces_ || next_ < taken_ + kPiecesAhead; });
        if (stopped_ || next_ >= pieces_) return;
        index = next_++;
      }
      Piece piece;
      piece.batch = std::make_shared<DupeBatch>();
      piece.ok = ReadDupePiece(fd_, index, index + 1 == pieces_, buffer, piece.batch->records, piece.skipped,
                               piece.error);
      prepare_(*piece.batch);
      std::lock_guard hold(mutex_);
      done_[index] = std::move(piece);
      ready_.notify_all();
    }
  }

  // Each piece in turn, until one could not be read (false, errno set); `skipped` gets the
  // lines that were not records.
  bool Take(const std::function<void(std::shared_ptr<DupeBatch>)>& take, int64_t& skipped) {
    for (size_t i = 0; i < pieces_; ++i) {
      Piece piece;
      {
        std::unique_lock hold(mutex_);
        ready_.wait(hold, [&] { return done_[i].has_value(); });
        piece = std::move(*done_[i]);
        done_[i].reset();
        taken_ = i + 1;
        room_.notify_all();
      }
      skipped += piece.skipped;
      if (!piece.batch->records.empty()) take(std::move(piece.batch));
      if (!piece.ok) {
        Stop();
        errno = piece.error;
        return false;
      }
    }
    return true;
  }

  void Stop() {
    std::lock_guard hold(mutex_);
    stopped_ = true;
    room_.notify_all();
  }

 private:
  struct Piece {
    std::shared_ptr<DupeBatch> batch;
    bool ok = true;
    int64_t skipped = 0;
    int error = 0;
  };
  const int fd_;
  const size_t pieces_;
  const std::function<void(DupeBatch&)> prepare_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::condition_variable room_;
  std::vector<std::optional<Piece>> done_;
  size_t next_ = 0;
  size_t taken_ = 0;
  bool stopped_ = false;
};

// Batches handed to one index's thread, in order; at most kPiecesAhead wait.
class BatchQueue {
 public:
  explicit BatchQueue(std::function<void(const DupeBatch&)> index) : index_(std::move(index)) {}

  // On the index's thread: every batch in turn until the queue is closed and empty.
  void Run() {
    for (;;) {
      std::shared_ptr<DupeBatch> batch;
      {
        std::unique_lock hold(mutex_);
        changed_.wait(hold, [this] { return closed_ || !waiting_.empty(); });
        if (waiting_.empty()) return;
        batch = std::move(waiting_.front());
        waiting_.pop_front();
        changed_.notify_all();
      }
      index_(*batch);
    }
  }

  void Push(std::shared_ptr<DupeBatch> batch) {
    std::unique_lock hold(mutex_);
    changed_.wait(hold, [this] { return waiting_.size() < kPiecesAhead; });
    waiting_.push_back(std::move(batch));
    changed_.notify_all();
  }

  void Close() {
    std::lock_guard hold(mutex_);
    closed_ = true;
    changed_.notify_all();
  }

 private:
  const std::function<void(const DupeBatch&)> index_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::shared_ptr<DupeBatch>> waiting_;
  bool closed_ = false;
};

// Threads started one by one; as many as could be.
struct ThreadGroup {
  std::vector<std::thread> threads;
  bool Start(const std::function<void()>& run) {
    try {
      threads.emplace_back(run);
      return true;
    } catch (const std::system_error&) {
      return false;
    }
  }
  void Join() {
    for (std::thread& thread : threads) thread.join();
    threads.clear();
  }
};

}  // namespace

bool TDupeDatabase::Load(const std::string& path, std::string* error, int64_t* skipped) {
  if (skipped != nullptr) *skipped = 0;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return true;
    if (error != nullptr) *error = std::strerror(errno);
    return false;
  }
  // Before the database's lock, as a save takes them: no save comes between the load and the
  // note that the file needs keeping.
  std::lock_guard saving(saveMutex_);
  std::lock_guard hold(mutex_);
  int64_t notRecords = 0;
  // Records go in by batches, so that the look-ups of a batch overlap (InternStrings,
  // AddMany). A large list is read, parsed and readied by pieces on other threads, the pieces
  // go into the records table in the file's order on this thread, and each index is filled on
  // a thread of its own meanwhile, a piece behind.
  bool ok = true;
  struct stat st;
  bool large = ::fstat(fd, &st) == 0 && st.st_size >= kThreadedLoad;
  ThreadGroup parsers;
  std::optional<PieceLoader> loader;
  if (large) {
    size_t pieces = static_cast<size_t>((st.st_size + kLoadPiece - 1) / kLoadPiece);
    // The global string table and the indexes would double their bucket arrays many times
    // over: sized once instead, for as many records again as the list's samples promise (a
    // subject and a file name each; posters, folders and groups repeat).
    int64_t expected = ExpectedRecords(fd, st.st_size);
    InternReserve(2 * expected);
    for (TStringManager* table : {&subjects_, &names_, &contents_}) table->Reserve(table->Count() + expected);
    // The records table's unsorted order is the save's: it is sized short of the promise, so
    // that it grows to the size it would have had unless most lines turn out no records.
    records_.Reserve(records_.Count() + expected * 7 / 10);
    loader.emplace(fd, pieces, [this](DupeBatch& batch) { Prepare(batch); });
    unsigned want = std::clamp(std::thread::hardware_concurrency(), 2u, 5u) - 1;
    for (unsigned i = 0; i < want && i < pieces; ++i) {
      if (!parsers.Start([&] { loader->Parse(); })) break;
    }
  }
  if (!parsers.threads.empty()) {
    std::optional<BatchQueue> queues[kIndexCount];
    ThreadGroup indexers;
    for (int index = 0; index < kIndexCount; ++index) {
      queues[index].emplace([this, index](const DupeBatch& batch) { IndexBatch(static_cast<Index>(index), batch); });
      if (!indexers.Start([&queue = *queues[index]] { queue.Run(); })) queues[index].reset();
    }
    ok = loader->Take([&](std::shared_ptr<DupeBatch> batch) {
      AddRecords(*batch);
      for (int index = 0; index < kIndexCount; ++index) {
        if (queues[index]) {
          queues[index]->Push(batch);
        } else {
          IndexBatch(static_cast<Index>(index), *batch);
        }
      }
    }, notRecords);
    const int why = errno;
    for (std::optional<BatchQueue>& queue : queues) {
      if (queue) queue->Close();
    }
    indexers.Join();
    parsers.Join();
    errno = why;
  } else {
    ok = ReadDupeList(fd, [&](std::vector<DupeRecord>&& batch) { InsertMany(batch.data(), batch.size()); }, notRecords);
  }
  if (!ok && error != nullptr) *error = std::strerror(errno);
  ::close(fd);
  if (skipped != nullptr) *skipped = notRecords;
  // What was left out is still the person's: the next save of this file keeps it first.
  if (notRecords > 0 && std::find(damaged_.begin(), damaged_.end(), path) == damaged_.end()) damaged_.push_back(path);
  return ok;
}

class TDupeDatabase::TimedHold {
 public:
  explicit TimedHold(TDupeDatabase& db) : db_(db), hold_(db.mutex_), start_(std::chrono::steady_clock::now()) {}
  ~TimedHold() {
    int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start_).count();
    int64_t longest = db_.longestSaveHoldNs_.load(std::memory_order_relaxed);
    while (ns > longest && !db_.longestSaveHoldNs_.compare_exchange_weak(longest, ns, std::memory_order_relaxed)) {
    }
  }
  TimedHold(const TimedHold&) = delete;
  TimedHold& operator=(const TimedHold&) = delete;

 private:
  TDupeDatabase& db_;
  std::lock_guard<std::recursive_mutex> hold_;
  std::chrono::steady_clock::time_point start_;
};

TDupeDatabase::Snapshot TDupeDatabase::TakeSnapshot() {
  Snapshot snapshot;
  TimedHold hold(*this);
  snapshot.blocks.reserve(made_.size());
  for (const std::unique_ptr<DupeRecordNode*[]>& block : made_) snapshot.blocks.push_back(block.get());
  snapshot.count = madeCount_;
  snapshot.hashBits = records_.HashBits();
  snapshot.maximum = options_.maximum;
  snapshot.changeCount = changeCount_.load(std::memory_order_relaxed);
  return snapshot;
}

void TDupeDatabase::TrimSnapshot(const Snapshot& snapshot, std::vector<DupeRecordNode*>& order,
                                 std::vector<char>& keep) {
  // The records table's own order at the snapshot: by bucket, newest first within one (a node
  // goes in at its chain's head, and growing keeps a chain's order); records never go.
  const size_t count = snapshot.count;
  const uint64_t mask = (uint64_t{1} << snapshot.hashBits) - 1;
  std::vector<uint32_t> bucketOf(count);
  std::vector<size_t> starts(static_cast<size_t>(mask) + 2, 0);
  for (size_t i = 0; i < count; ++i) {
    bucketOf[i] = static_cast<uint32_t>(snapshot.At(i)->hash & mask);
    ++starts[bucketOf[i] + 1];
  }
  for (size_t b = 1; b < starts.size(); ++b) starts[b] += starts[b - 1];
  order.resize(count);
  for (size_t i = count; i-- > 0;) order[starts[bucketOf[i]]++] = snapshot.At(i);

  keep.assign(count, 1);
  auto expired = [](DupeRecordNode* node) { return std::atomic_ref<bool>(node->record.expired); };
  if (snapshot.maximum < 11 || static_cast<int64_t>(count) <= snapshot.maximum) {
    // Nothing to trim: earlier marks stand.
    for (size_t i = 0; i < count; ++i) keep[i] = !expired(order[i]).load(std::memory_order_relaxed);
    return;
  }
  // The oldest go, the earlier in the order first among equal times.
  const size_t drop = count - static_cast<size_t>(snapshot.maximum);
  std::vector<std::pair<int64_t, size_t>> byAge(count);
  for (size_t i = 0; i < count; ++i) byAge[i] = {order[i]->record.timeAdded, i};
  std::nth_element(byAge.begin(), byAge.begin() + static_cast<ptrdiff_t>(drop), byAge.end());
  for (size_t k = 0; k < drop; ++k) keep[byAge[k].second] = 0;
  // Only the marks that change are written, a few at a time under the lock.
  std::vector<size_t> changed;
  for (size_t i = 0; i < count; ++i) {
    if (expired(order[i]).load(std::memory_order_relaxed) == (keep[i] != 0)) changed.push_back(i);
  }
  for (size_t at = 0; at < changed.size(); at += kMarksPerHold) {
    TimedHold hold(*this);
    for (size_t k = at; k < std::min(changed.size(), at + kMarksPerHold); ++k) {
      expired(order[changed[k]]).store(keep[changed[k]] == 0, std::memory_order_relaxed);
    }
  }
}

namespace {

// Lines formatted by one thread: bytes[0, used) of room.
struct LineText {
  std::unique_ptr<char[]> bytes;
  size_t used = 0;
  size_t room = 0;
  char* Room(size_t need) {
    if (used + need > room) {
      size_t grown = std::max({2 * room, used + need, kSavePiece});
      std::unique_ptr<char[]> moved = std::make_unique_for_overwrite<char[]>(grown);
      if (used > 0) std::memcpy(moved.get(), bytes.get(), used);
      bytes = std::move(moved);
      room = grown;
    }
    return bytes.get() + used;
  }
};

// Appends the lines of records[0, count) that `keep` names to `text`.
void FormatDupeLines(DupeRecordNode* const* records, const char* keep, size_t count, LineText& text) {
  // Records lie scattered in memory, and their texts elsewhere again: each record is fetched
  // a few lines ahead, its texts a few lines after that.
  constexpr size_t kAhead = 16;
  for (size_t i = 0; i < count; ++i) {
    if (i + kAhead < count) __builtin_prefetch(&records[i + kAhead]->record);
    if (i + kAhead / 2 < count) {
      const DupeRecord& ahead = records[i + kAhead / 2]->record;
      for (const char* t : {ahead.fileName, ahead.folder, ahead.subject, ahead.poster}) __builtin_prefetch(t);
    }
    if (keep[i] == 0) continue;
    const DupeRecord& r = records[i]->record;
    std::string_view texts[5] = {r.fileName, r.folder, r.subject, r.poster, r.group};
    std::string_view digest(r.digest, strnlen(r.digest, sizeof r.digest));
    size_t need = 2 * digest.size() + 1 + 4 * (kNumberRoom + 1) + 1;
    for (std::string_view t : texts) need += 2 * t.size() + 1;
    char* out = text.Room(need);
    char* const start = out;
    for (std::string_view t : texts) out = PutField(out, t);
    out = PutNumber(out, r.lines);
    out = PutNumber(out, r.fileSize);
    out = PutNumber(out, r.number);
    out = PutField(out, digest);
    out = PutNumber(out, r.timeAdded);
    // A line the load would refuse is never written (no record the program makes comes near).
    if (static_cast<size_t>(out - start) > kMaxDupeLine) continue;
    *out++ = '\n';
    text.used += static_cast<size_t>(out - start);
  }
}

// The lines of `order`'s records that `keep` names, handed to `writer` in order; false when a
// write failed. A large list is formatted by pieces on a few threads at once.
bool WriteDupeLines(AtomicFileWriter& writer, const std::vector<DupeRecordNode*>& order, const std::vector<char>& keep) {
  const size_t count = order.size();
  const size_t threads = count <= kFormatPiece ? 1 : std::clamp<size_t>(std::thread::hardware_concurrency(), 2, 4);
  std::vector<LineText> texts(threads);
  for (size_t round = 0; round < count; round += threads * kFormatPiece) {
    auto format = [&](size_t t) {
      size_t begin = std::min(count, round + t * kFormatPiece);
      size_t end = std::min(count, begin + kFormatPiece);
      FormatDupeLines(order.data() + begin, keep.data() + begin, end - begin, texts[t]);
    };
    std::vector<std::thread> helpers;
    for (size_t t = 1; t < threads; ++t) {
      try {
        helpers.emplace_back(format, t);
      } catch (const std::system_error&) {
        format(t);
      }
    }
    format(0);
    for (std::thread& helper : helpers) helper.join();
    for (LineText& text : texts) {
      if (text.used > 0 && !writer.Write(std::string_view(text.bytes.get(), text.used))) return false;
      text.used = 0;
    }
  }
  return true;
}

}  // namespace

bool TDupeDatabase::Save(const std::string& path, std::string* error, uint32_t* covered) {
  std::lock_guard saving(saveMutex_);
  // Lines that were not records were left out of the load: the file as it was is kept before
  // anything replaces it, or nothing is written.
  if (auto damaged = std::find(damaged_.begin(), damaged_.end(), path); damaged != damaged_.end()) {
    if (!KeepDamagedFile(path, error)) return false;
    damaged_.erase(damaged);
  }
  const Snapshot snapshot = TakeSnapshot();
  std::vector<DupeRecordNode*> order;
  std::vector<char> keep;
  TrimSnapshot(snapshot, order, keep);
  AtomicFileWriter writer;
  if (!writer.Open(path)) {
    if (error != nullptr) *error = writer.Error();
    return false;
  }
  // A failed write leaves its error for the commit to report.
  WriteDupeLines(writer, order, keep);
  if (!writer.Commit()) {
    if (error != nullptr) *error = writer.Error();
    return false;
  }
  if (covered != nullptr) *covered = snapshot.changeCount;
  return true;
}

bool TDupeDatabase::KeepDamaged(const std::string& path, std::string* keptAs, std::string* error) {
  std::lock_guard saving(saveMutex_);
  keptAs->clear();
  auto damaged = std::find(damaged_.begin(), damaged_.end(), path);
  if (damaged == damaged_.end()) return true;
  if (!KeepDamagedFile(path, error, keptAs)) return false;
  damaged_.erase(damaged);
  return true;
}

bool TDupeDatabase::DumpStats(const std::string& fileName) {
  std::string text;
  {
    std::lock_guard hold(mutex_);
    text.append("dupcon: ").append(contents_.GetStats()).append("\n");
    text.append("dupname: ").append(names_.GetStats()).append("\n");
    text.append("dupsubj: ").append(subjects_.GetStats()).append("\n");
    text.append("dup: ").append(records_.GetStats()).append("\n");
  }
  return WriteFileAtomic(fileName, text);
}

namespace {

struct DupeGlobal {
  TDupeDatabase database;
  std::string startFolder;
};

DupeGlobal* dupeGlobal = nullptr;
std::once_flag dupeOnce;

// Never destroyed, so threads still running at exit find it whole.
DupeGlobal& Global() {
  std::call_once(dupeOnce, [] {
    dupeGlobal = new DupeGlobal;
    dupeGlobal->startFolder = CurrentFolder();
  });
  return *dupeGlobal;
}

}  // namespace

void DupeInit() { Global(); }
TDupeDatabase& DupeDatabase() { return Global().database; }
void DupeLock() { DupeDatabase().Lock(); }
void DupeUnlock() { DupeDatabase().Unlock(); }
void DupeSetOptions(const DupeOptions& options) { DupeDatabase().SetOptions(options); }
bool DupeCheckSubjectEnabled() { return DupeDatabase().CheckSubjectEnabled(); }
bool DupeCheckNameEnabled() { return DupeDatabase().CheckNameEnabled(); }
bool DupeCheckContentsEnabled() { return DupeDatabase().CheckContentsEnabled(); }
uint32_t DupeChangeCount() { return DupeDatabase().ChangeCount(); }

bool DupeAddFile(std::string_view folder, std::string_view fileName, const HeaderRecord* header,
                 const std::string* digest) {
  return DupeDatabase().AddFile(folder, fileName, header, digest);
}

bool DupeAddPost(const HeaderRecord* header) { return DupeDatabase().AddPost(header); }
void DupeInsert(const DupeRecord& record) { DupeDatabase().Insert(record); }

bool DupeHoldsArticle(const HeaderRecord* header, std::string_view group) {
  return DupeDatabase().HoldsArticle(header, group);
}

bool DupeHoldsCopy(const HeaderRecord* header, std::string_view group, int64_t number) {
  return DupeDatabase().HoldsCopy(header, group, number);
}

std::optional<DupeRecord> DupeFindBySubject(const HeaderRecord* header) {
  return DupeDatabase().FindBySubject(header);
}

std::optional<DupeRecord> DupeFindByName(std::string_view fileName, const HeaderRecord* header) {
  return DupeDatabase().FindByName(fileName, header);
}

std::optional<DupeRecord> DupeFindByContents(std::string_view folder, std::string_view fileName) {
  return DupeDatabase().FindByContents(folder, fileName);
}

std::optional<DupeRecord> DupeFindByDigest(std::string_view digest) { return DupeDatabase().FindByDigest(digest); }

bool DupeFindSubjectByContents(const std::string& path, std::string& subject) {
  return DupeDatabase().FindSubjectByContents(path, subject);
}

void DupeTrim() { DupeDatabase().Trim(); }

std::string DupeListPath() { return JoinPath(Global().startFolder, "dup.lst"); }

void DupeSetStartFolder(const std::string& startFolder) { Global().startFolder = startFolder; }

bool DupeLoad(std::string* error, int64_t* skipped) { return DupeDatabase().Load(DupeListPath(), error, skipped); }

bool DupeSave(std::string* error) { return DupeDatabase().Save(DupeListPath(), error); }

bool DupeKeepDamaged(std::string* keptAs, std::string* error) {
  return DupeDatabase().KeepDamaged(DupeListPath(), keptAs, error);
}

bool DupeDumpStats(const std::string& fileName) { return DupeDatabase().DumpStats(fileName); }

}  // namespace harlowen
