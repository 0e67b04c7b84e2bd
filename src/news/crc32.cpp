#include "news/crc32.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>

namespace harlowen {

uint32_t Crc32Update(uint32_t crc, const void* bytes, size_t length) {
  if (length == 0) return crc;
  return libdeflate_crc32(crc, bytes, length);
}

uint32_t Crc32Combine(uint32_t crcA, uint32_t crcB, int64_t lengthB) {
  // Combining costs a few matrix products, whatever the length: zlib's is fine.
  return static_cast<uint32_t>(crc32_combine(crcA, crcB, static_cast<z_off_t>(std::max<int64_t>(lengthB, 0))));
}

}  // namespace harlowen
