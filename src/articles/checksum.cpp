/*
 * Computes the checksum byte by byte with a table built at compile time and then patched, over a
 * buffer or over a file read in 16 KiB blocks.
 */
#include "articles/checksum.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

namespace harlowen {

namespace {

constexpr std::array<uint32_t, 256> MakeTable() {
  std::array<uint32_t, 256> t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    // The reflected CRC-16 step, taken once per bit of the byte.
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xA001 : c >> 1;
    t[i] = c;
  }
  // Four entries differ from CRC-16/ARC; stored checksums depend on them.
  t[18] = 0x0080;
  t[26] = 0xC881;
  t[55] = 0x0641;
  t[211] = 0x9041;
  return t;
}

constexpr std::array<uint32_t, 256> kTable = MakeTable();

}  // namespace

uint32_t CrcBuffer(const void* bytes, int64_t length, uint32_t start) {
  if (length <= 0) return start;
  const auto* p = static_cast<const unsigned char*>(bytes);
  uint32_t crc = start;
  // The low byte of the running value, mixed with the next byte, picks the table entry.
  for (int64_t i = 0; i < length; ++i) crc = kTable[(p[i] ^ crc) & 0xFF] ^ (crc >> 8);
  return crc;
}

uint32_t CrcFile(const std::string& path) {
  uint32_t crc = 0;
  CrcFileChecked(path, &crc);
  return crc;
}

bool CrcFileChecked(const std::string& path, uint32_t* result) {
  *result = 0;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  unsigned char block[16384];
  uint32_t crc = 0;
  bool first = true;
  bool ok = true;
  for (;;) {
    ssize_t n = ::read(fd, block, sizeof block);
    // A read interrupted by a signal is retried.
    if (n < 0 && errno == EINTR) continue;
    // A read error ends the loop with false, after the bytes already read have been counted.
    if (n < 0) ok = false;
    if (n <= 0) break;
    // Only bytes that were really read are zeroed.
    if (first && n >= 5 && std::memcmp(block, "KVENC", 5) == 0 && n > 16) {
      std::memset(block + 16, 0, static_cast<size_t>(std::min<ssize_t>(n, 24) - 16));
    }
    first = false;
    crc = CrcBuffer(block, n, crc);
  }
  ::close(fd);
  *result = crc;
  return ok;
}

}  // namespace harlowen
