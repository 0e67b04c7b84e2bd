// Loads any bytes through the BMP reader (see picture_fuzz.h for how the bytes are used).
#include "picture_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return harlowen::fuzz::LoadFuzzPicture(data, size, harlowen::kReaderBmp);
}
