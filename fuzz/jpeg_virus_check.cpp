// The exploit check over a stream cut into chunks agrees with stepping it byte by byte.
#include <cstdint>
#include <cstdlib>

#include "news/jpeg_virus_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace harlowen;
  if (size < 1) return 0;
  const uint8_t chunk = data[0];
  const uint8_t* stream = data + 1;
  size_t length = size - 1;

  JpegVirusState byByte;
  JpegVirusReset(byByte);
  size_t hit = length;
  for (size_t i = 0; i < length; ++i) {
    if (JpegVirusCheckByte(byByte, stream[i])) {
      hit = i;
      break;
    }
  }

  JpegVirusState chunked;
  JpegVirusReset(chunked);
  size_t pos = 0;
  size_t step = 1 + (chunk & 0x3F);
  while (pos < length) {
    size_t n = length - pos < step ? length - pos : step;
    bool found = JpegVirusCheckBuffer(chunked, stream + pos, n);
    // The chunk that holds the hitting byte, and only that one, reports it.
    if (found != (hit >= pos && hit < pos + n)) std::abort();
    if (found) return 0;
    pos += n;
    step = 1 + ((step * 7 + chunk) & 0x7F);
  }
  if (hit != length) std::abort();
  if (chunked.window != byByte.window || chunked.firstWord != byByte.firstWord || chunked.count != byByte.count) {
    std::abort();
  }
  return 0;
}
