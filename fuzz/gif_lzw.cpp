// GIF's LZW decoder alone: the first byte picks the code size (2-11), the rest is read as an
// image's data sub-blocks. Every index must lie below the clear code, and decoding must end.
#include <cstdio>
#include <cstdlib>

#include "picture_fuzz.h"
#include "pictures/gif_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const int codeSize = 2 + data[0] % 10;
  std::FILE* file = std::fopen(harlowen::fuzz::MemoryFile(data + 1, size - 1).c_str(), "rb");
  if (file == nullptr) std::abort();
  harlowen::JpegErrorManager err;
  harlowen::jpeg_std_error(&err);
  harlowen::ReaderSource source;
  harlowen::InitReaderSource(source, err);
  source.file = file;
  harlowen::GifLzwDecoder lzw;
  lzw.Init(source, codeSize);
  for (int i = 0; i < (1 << 20) && !lzw.outOfBlocks(); ++i) {
    const int index = lzw.ReadPixel();
    if (index < 0 || index >= (1 << codeSize)) std::abort();
  }
  std::fclose(file);
  return 0;
}
