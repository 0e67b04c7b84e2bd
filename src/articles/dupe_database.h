#pragma once
// The duplicate database: a record of every file saved and every post that gave no file, so
// the same picture is neither fetched nor kept twice. Records are indexed by subject, by file
// name and by the MD5 digest of the file's contents, and live in the text file dup.lst in the
// start folder, loaded at start-up and written at exit. Records are never removed while the
// program runs; trimming only leaves the oldest out of the next save.
//
// dup.lst: one record per line, ten fields each followed by "/": file name, folder, subject,
// poster, group, lines, file size, article number, content digest (32 upper-case hexadecimal
// digits), time added (seconds since 1970). Inside a field "/" and "\" are preceded by "\".
// A post without a file has file name and folder "Null", size -1 and an empty digest.
//
// Locking: one recursive mutex per database. It may be taken while the group table's mutex is
// held, never the other way round; whole files are digested outside it. A save holds it only to
// note what it covers (records are never changed once added, but for `expired`), then formats
// and writes without it; saves and trims go one at a time, under a mutex taken before it.
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "articles/header_record.h"
#include "articles/string_manager.h"
#include "articles/text_arena.h"

namespace harlowen {

struct DupeOptions {
  bool enabled = false;           // record saved files and posts
  int64_t maximum = 0;            // records kept by trimming; 10 or less: no trimming
  bool bySubject = false;
  bool subjectSamePoster = false;
  bool subjectSimilarLines = false;
  bool byName = false;
  bool nameSamePoster = false;
  bool nameSimilarLines = false;
  bool byContents = false;
  bool operator==(const DupeOptions&) const = default;
};

// Texts are interned.
struct DupeRecord {
  const char* fileName;
  const char* folder;
  const char* subject;
  const char* poster;
  const char* group;
  int64_t lines;
  int64_t fileSize;
  int64_t number;
  int64_t timeAdded;
  char digest[33];  // empty for a post without a file
  bool expired;     // left out of the next save
};

// Records on their way into a database (dupe_database.cpp).
struct DupeBatch;

// A node of the records table; walk them with First()/NextRecord() under Lock().
struct DupeRecordNode : StringNodeHeader {
  DupeRecord record;
};

inline DupeRecordNode* NextRecord(const DupeRecordNode* node) { return static_cast<DupeRecordNode*>(node->next); }

// Line counts that differ by at most 5.
bool DupeLinesSimilar(int64_t a, int64_t b);

// MD5 of a file's contents as 32 upper-case hexadecimal digits; the digest of no data when the
// file cannot be read.
std::string DupeFileDigest(const std::string& path);

// The same digest taken from the bytes as they are written, in pieces.
class TContentDigest {
 public:
  TContentDigest();
  ~TContentDigest();
  TContentDigest(const TContentDigest&) = delete;
  TContentDigest& operator=(const TContentDigest&) = delete;

  void Reset();
  void Update(const void* bytes, size_t size);
  // The digest of the bytes so far; more may follow.
  std::string Hex() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};
std::string Md5Hex(std::string_view bytes);

class TDupeDatabase {
 public:
  TDupeDatabase();
  ~TDupeDatabase();
  TDupeDatabase(const TDupeDatabase&) = delete;
  TDupeDatabase& operator=(const TDupeDatabase&) = delete;

  void Lock() { mutex_.lock(); }
  void Unlock() { mutex_.unlock(); }

  void SetOptions(const DupeOptions& options);
  DupeOptions Options();
  bool CheckSubjectEnabled();
  bool CheckNameEnabled();
  bool CheckContentsEnabled();
  // Bumped by every insertion and every change of the options; readable without the lock.
  uint32_t ChangeCount() const { return changeCount_.load(std::memory_order_acquire); }

  // Records a saved file (folder + name) or a post without a file, when enabled. The header is
  // read under the group table's mutex (which must not be held with this database's lock).
  // A caller that already has the file's digest hands it in, so the file is not read again.
  bool AddFile(std::string_view folder, std::string_view fileName, const HeaderRecord* header,
               const std::string* digest = nullptr);
  bool AddPost(const HeaderRecord* header);
  void Insert(const DupeRecord& record);

  std::optional<DupeRecord> FindBySubject(const HeaderRecord* header);
  std::optional<DupeRecord> FindByName(std::string_view fileName, const HeaderRecord* header);
  // The folder, a "/" unless it ends in one, and the name (when not empty).
  std::optional<DupeRecord> FindByContents(std::string_view folder, std::string_view fileName);
  bool FindSubjectByContents(const std::string& path, std::string& subject);
  // By a digest from DupeFileDigest.
  std::optional<DupeRecord> FindByDigest(std::string_view digest);
  // A record of this very article: its group's name, its number, subject and poster. The
  // header is read as it stands (the caller holds the group table's mutex).
  bool HoldsArticle(const HeaderRecord* header, std::string_view group);
  // The same for the copy numbered `number` in `group` of the header's article (cross-posted).
  bool HoldsCopy(const HeaderRecord* header, std::string_view group, int64_t number);

  void Trim();
  // A missing file loads nothing (true); false when it exists but cannot be read, `error`
  // saying why. Adds to what is in memory. Lines that are not records (cut short, over-long,
  // foreign bytes) are left out and counted in `skipped`; the first save to this path then
  // keeps the file as it was, as "<path>.damaged" (or a numbered name when that is taken).
  bool Load(const std::string& path, std::string* error = nullptr, int64_t* skipped = nullptr);
  // Trims, then replaces the file as a whole; on failure the old file stays and `error` says
  // why (also when the copy of a damaged file could not be made). The file holds the records added before the save began (ChangeCount() then is in
  // `covered`); those added meanwhile go into the next.
  bool Save(const std::string& path, std::string* error = nullptr, uint32_t* covered = nullptr);
  // Keeps now, with KeepDamagedFile, what the first save to `path` would keep; `keptAs` gets
  // the copy's path. True also when there is nothing to keep (`keptAs` then empty); on failure
  // the first save tries again.
  bool KeepDamaged(const std::string& path, std::string* keptAs, std::string* error = nullptr);
  bool DumpStats(const std::string& fileName);
  // The longest a save or a trim held the lock so far, in nanoseconds (for the benchmarks).
  int64_t LongestSaveHoldNs() const { return longestSaveHoldNs_.load(std::memory_order_relaxed); }

  int64_t Count();
  // Under Lock(): the first record of the records table's iteration list.
  DupeRecordNode* First();

 private:
  struct Cell;
  struct CellMap;
  struct IndexNode;
  struct CellStore;
  // The three indexes, each filled on a thread of its own during a large load.
  enum Index { kBySubject, kByName, kByContents, kIndexCount };
  void InsertMany(const DupeRecord* records, size_t count);
  // Any thread, no lock: readies a batch's records and the keys and hashes of their look-ups.
  void Prepare(DupeBatch& batch) const;
  // Under the lock: the batch's records go into the records table (nodes filled), then into
  // each index; batches go into an index in the order they went into the records table.
  void AddRecords(DupeBatch& batch);
  void IndexBatch(Index index, const DupeBatch& batch);
  static std::string_view IndexKey(Index index, const DupeRecord& record);
  static void IndexCell(CellStore& store, IndexNode* entry, const char* poster, int64_t lines, DupeRecordNode* record);
  std::optional<DupeRecord> FindCell(TStringManager& table, std::string_view key, const HeaderRecord* header,
                                     bool samePoster, bool similarLines);
  // A record equal to `record` in everything but the time it was added is held.
  bool HoldsEqual(const DupeRecord& record);
  // What a save or a trim works on, taken under the lock.
  struct Snapshot;
  Snapshot TakeSnapshot();
  // Under saveMutex_, without the lock: the snapshot's records in the save's order, with those
  // trimming leaves out marked `expired` in the database (a few at a time under the lock);
  // keep[i] says whether order[i] is saved.
  void TrimSnapshot(const Snapshot& snapshot, std::vector<DupeRecordNode*>& order, std::vector<char>& keep);

  std::recursive_mutex mutex_;
  std::mutex saveMutex_;
  // Loaded files that held lines which were not records, not yet kept (under saveMutex_).
  std::vector<std::string> damaged_;
  // Every node of the records table in the order it was made, by blocks that never move; the
  // entries a snapshot counts are never written again.
  std::vector<std::unique_ptr<DupeRecordNode*[]>> made_;
  size_t madeCount_ = 0;
  std::atomic<int64_t> longestSaveHoldNs_{0};
  // Times a hold of the lock by a save; `longest` keeps the longest.
  class TimedHold;
  // The copied keys of "dup" and of "dupcon" (one arena each: the two are filled at once):
  // records are never removed, so their texts live as long as the tables (and go after them).
  TextArena texts_;
  TextArena digestTexts_;
  TStringManager records_;   // "dup": key = hash of the fields
  TStringManager subjects_;  // "dupsubj": key = the interned subject itself
  TStringManager names_;     // "dupname": key = the interned file name itself
  TStringManager contents_;  // "dupcon": key = the content digest
  // The cells of each index, so that the three can be filled at once.
  std::unique_ptr<CellStore> subjectCells_, nameCells_, contentCells_;
  DupeOptions options_;
  std::atomic<uint32_t> changeCount_{0};
  // The article numbers of the records, so HoldsArticle rarely needs more: each sets one bit
  // of a fixed table, by a hash of the number. A number no record has mostly finds its bit
  // clear; a load pays one bit per record.
  class ArticleNumbers {
   public:
    void insert(int64_t number);
    bool contains(int64_t number) const;

   private:
    static constexpr int kBits = 23;
    static uint64_t Bit(int64_t number) {
      return (static_cast<uint64_t>(number) * 0x9E3779B97F4A7C15ull) >> (64 - kBits);
    }
    std::vector<uint64_t> words_;  // none until the first record
  };
  ArticleNumbers articleNumbers_;
};

// The program's database (created by DupeInit, never destroyed) and its operations.
void DupeInit();
TDupeDatabase& DupeDatabase();
void DupeLock();
void DupeUnlock();
void DupeSetOptions(const DupeOptions& options);
bool DupeCheckSubjectEnabled();
bool DupeCheckNameEnabled();
bool DupeCheckContentsEnabled();
uint32_t DupeChangeCount();
bool DupeAddFile(std::string_view folder, std::string_view fileName, const HeaderRecord* header,
                 const std::string* digest = nullptr);
bool DupeAddPost(const HeaderRecord* header);
void DupeInsert(const DupeRecord& record);
std::optional<DupeRecord> DupeFindBySubject(const HeaderRecord* header);
std::optional<DupeRecord> DupeFindByName(std::string_view fileName, const HeaderRecord* header);
std::optional<DupeRecord> DupeFindByContents(std::string_view folder, std::string_view fileName);
std::optional<DupeRecord> DupeFindByDigest(std::string_view digest);
bool DupeHoldsArticle(const HeaderRecord* header, std::string_view group);
bool DupeHoldsCopy(const HeaderRecord* header, std::string_view group, int64_t number);
bool DupeFindSubjectByContents(const std::string& path, std::string& subject);
void DupeTrim();
// dup.lst in the start folder (the current folder when DupeInit first ran).
std::string DupeListPath();
// Start-up, before any thread uses the database: dup.lst lives in `startFolder` from now on.
void DupeSetStartFolder(const std::string& startFolder);
bool DupeLoad(std::string* error = nullptr, int64_t* skipped = nullptr);
bool DupeSave(std::string* error = nullptr);
bool DupeKeepDamaged(std::string* keptAs, std::string* error = nullptr);
bool DupeDumpStats(const std::string& fileName);

}  // namespace harlowen
