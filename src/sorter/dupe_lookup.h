#pragma once
// The category scans that fill the indexes and the duplicate lookup that reads them. Both hold
// the category lock only while they touch an index: the scan around each file it enters, the
// lookup while it copies one category's candidates. No file is read under the lock.
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "sorter/viewer_options.h"

namespace harlowen {

// Indexes every regular file (or link to one) of the slot's folder afresh: both indexes are
// emptied first. Does nothing for a slot that is not a live category. Stops between files when
// `stop` is set, leaving the folder partly indexed. Answers the number of files entered.
int64_t CatScanFolder(int slot, const std::atomic<bool>* stop = nullptr);
// Enters one file of the slot's folder, after a move or copy there. The name is a name, never
// a pattern. False when the slot is not live or no regular file is there.
bool CatIndexOneFile(int slot, const std::string& name);

// The indexed-files counter: raised for each file entered, cleared by a full scan.
int64_t CatIndexedFiles();
void CatResetIndexedFiles();

// How long the scans and lookups held the category lock since the last reset (wall clock, so a
// holder the system preempted counts the time it waited).
struct CatLockHoldStats {
  int64_t holds = 0;
  int64_t longestNs = 0;
  int64_t totalNs = 0;
  int64_t overOneMs = 0;  // holds longer than a millisecond
};
CatLockHoldStats CatLockHolds();
void CatResetLockHolds();

// CatFindDupes flags.
inline constexpr int kDupesKeepSelf = 1;
// Reads no file's bytes: a checksum the cache does not hold ends the search unfinished.
inline constexpr int kDupesCachedOnly = 2;

// Fills `result` with the files in the category folders that duplicate the file at `path`.
// `bank` and `category` restrict the search when not empty. Reads only dupesamesize,
// dupesamename, dupeexactname and dupeexactsize of `options`. False (and `result` empty) only
// when kDupesCachedOnly stopped it.
bool CatFindDupes(DupeList& result, const std::string& path, const ViewerOptions& options, const std::string& bank,
                  const std::string& category, int flags);

// The file name of a path: what follows its last "/" (a "\" is a byte of a name here).
std::string_view PathFileName(std::string_view path);

// The result order: kind (Duplicate, Same Contents, Same Name, Same Size), then the file name
// lower-cased in byte order, then the path; a total order.
bool CompareDupeRecords(const DupeEntry& a, const DupeEntry& b);

}  // namespace harlowen
