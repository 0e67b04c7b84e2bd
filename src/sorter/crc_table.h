#pragma once
// The checksum cache: full path (compared exactly) -> the file's size, its table checksum
// (CrcFile) and whether that checksum belongs to the size. One per process, shared by every
// viewer and the duplicate search, kept between runs in crc.lst:
//   "0 <size> <checksum> <valid> <path>\n" per entry, sorted by path in byte order.
// Every call is safe from any thread.
#include <cstdint>
#include <string>
#include <string_view>

namespace harlowen {

// Creates the cache the first time (answers true then); later calls keep it and answer false.
bool CrcTableInit();
// Reads crc.lst into the cache; lines that are not four numbers and a path are skipped (a
// crc.lst from Windows, CRLF and drive letters, loads; its paths never match here), and so is a
// line longer than any the save writes, without being held. False when the file is missing or
// cannot be read; a file that cannot be read is then never saved over.
bool CrcTableLoad(const std::string& fileName);
// Replaces the file atomically; false with `error` when that failed (the old file stays). A
// path holding a line end is left out. A file the last load could not read is left as it is
// (false, `error` says why); one whose load skipped lines is first kept as it was, as
// "<fileName>.damaged" (KeepDamagedFile).
bool CrcTableSave(const std::string& fileName, std::string* error = nullptr);
// The checksum of the file at `path` for `size` (-1: its current size, read here and handed
// back). Answers true with the checksum; a cached one is used while its size matches, anything
// else is computed outside the cache's lock. A file that cannot be read answers false,
// checksum 0, and gets no entry.
bool CrcTableGetCrc(const std::string& path, uint32_t* checksum, int64_t* size);
// Drops the path's entry (a moved, renamed or deleted file); an empty path does nothing.
void CrcTableForget(const std::string& path);

// For tests and benchmarks: the number of entries, one entry, and emptying the cache.
struct CrcEntry {
  int64_t size = 0;
  uint32_t checksum = 0;
  bool valid = false;
};
size_t CrcTableEntryCount();
bool CrcTableLookup(const std::string& path, CrcEntry* entry);
void CrcTableClear();

// Parses one crc.lst line (without its line end; a CR before it is dropped). False when it is
// not four numbers and a path.
bool CrcParseLine(std::string_view line, std::string* path, CrcEntry* entry);

}  // namespace harlowen
