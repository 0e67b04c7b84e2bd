/*
 * Recognises an EMF or WMF metafile from the first bytes of a buffer, reading little-endian fields
 * through two local helpers; a buffer too short for a check, or matching none, gives Unknown.
 */
#include "pictures/metafile_kind.h"

namespace harlowen {

namespace {
uint32_t Le16(const uint8_t* p) { return uint32_t{p[0]} | uint32_t{p[1]} << 8; }
// Two 16-bit halves, low half first: bytes 01 02 03 04 give 0x04030201.
uint32_t Le32(const uint8_t* p) { return Le16(p) | Le16(p + 2) << 16; }
}  // namespace

MetafileKind DetectMetafileKind(const uint8_t* data, size_t size) {
  if (size >= 44 && Le32(data) == 1 && Le32(data + 40) == 0x464D4520) return MetafileKind::Emf;
  if (size >= 22 && Le32(data) == 0x9AC6CDD7) return MetafileKind::Wmf;
  if (size >= 18) {
    const uint32_t type = Le16(data);
    if ((type == 1 || type == 2) && Le16(data + 2) == 9) return MetafileKind::Wmf;
  }
  return MetafileKind::Unknown;
}

}  // namespace harlowen
