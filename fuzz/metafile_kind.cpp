// Tells any bytes' metafile kind: never reads past the end, and the answer rests on the first
// 44 bytes only (the converter is chosen before a parser sees the rest).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "pictures/metafile_kind.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const harlowen::MetafileKind kind = harlowen::DetectMetafileKind(data, size);
  const size_t head = size < 44 ? size : 44;
  // An exact-size copy, so a read past the prefix is caught.
  std::unique_ptr<uint8_t[]> prefix(new uint8_t[head == 0 ? 1 : head]);
  if (head > 0) std::memcpy(prefix.get(), data, head);
  if (harlowen::DetectMetafileKind(prefix.get(), head) != kind) std::abort();
  return 0;
}
