#pragma once
// The 16-bit table checksum that marks changed group records and fingerprints picture files.
// Checksums of files are stored in crc.lst, so the table (CRC-16/ARC with four entries that
// differ) is part of that file's format.
#include <cstdint>
#include <string>

namespace harlowen {

// Updates `start` with `length` bytes; a length of 0 or less returns `start`.
uint32_t CrcBuffer(const void* bytes, int64_t length, uint32_t start);
// Checksum of a whole file from 0, or 0 when it cannot be opened. In a file that begins
// "KVENC", the eight bytes at offsets 16-23 of the first block do not count.
uint32_t CrcFile(const std::string& path);
// CrcFile that tells a file it could not open or read to the end (false) from one whose
// checksum is 0.
bool CrcFileChecked(const std::string& path, uint32_t* crc);

}  // namespace harlowen
