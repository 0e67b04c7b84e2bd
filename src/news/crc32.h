#pragma once
// CRC-32 as yEnc and zlib define it (reflected 0xEDB88320, inverted in and out), computed with
// carry-less multiplication where the processor has it.
#include <cstddef>
#include <cstdint>

namespace harlowen {

// Continues `crc` (0 to start) over `length` bytes.
uint32_t Crc32Update(uint32_t crc, const void* bytes, size_t length);
// The CRC of A followed by B, from A's CRC, B's CRC and B's length.
uint32_t Crc32Combine(uint32_t crcA, uint32_t crcB, int64_t lengthB);

}  // namespace harlowen
