#pragma once
// Shared by the picture fuzz targets: the first byte picks the decode flags and the maximum
// size, the rest becomes a file in memory, reached by a path like any picture (possibly
// scrambled; the key is the viewer's). Whatever the bytes, a load must end with a code, and a
// record that claims rows must hold them with zero padding.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "pictures/picture_loading.h"
#include "pictures/scramble_reader.h"

namespace harlowen::fuzz {

// The bytes as the content of one anonymous in-memory file; its path.
inline const std::string& MemoryFile(const uint8_t* data, size_t size) {
  static const int fd = memfd_create("picture", MFD_CLOEXEC);
  static const std::string path = "/proc/self/fd/" + std::to_string(fd);
  if (fd < 0 || ftruncate(fd, 0) != 0) std::abort();
  if (size > 0 && pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) std::abort();
  return path;
}

inline void CheckRecord(int code, const PictureRecord& record) {
  if (code != kPictureOk || record.outputHeight == 0) return;
  const uint64_t stride = RowStride(record.outputWidth, record.header.bitCount);
  if (record.pixels() == nullptr || record.rowStride != stride ||
      stride * record.outputHeight > record.pixelCapacity())
    std::abort();
  const size_t data = size_t{record.outputWidth} * (record.header.bitCount / 8u);
  for (uint32_t y = 0; y < record.outputHeight; ++y) {
    const uint8_t* row = record.Row(y);
    for (size_t x = data; x < record.rowStride; ++x)
      if (row[x] != 0) std::abort();
  }
}

// readerType 0: through LoadPictureFile (a path without extension: the JPEG loader).
inline int LoadFuzzPicture(const uint8_t* data, size_t size, int readerType) {
  if (size == 0) return 0;
  const std::string& path = MemoryFile(data + 1, size - 1);
  const uint8_t pick = data[0];
  uint32_t flags = kDecodeFit | (pick & (kDecodeGrey | kDecodeQuantise | kDecodeFitStepBack));
  if (pick & 0x10) flags |= kDecodeFixedPalette;
  const uint32_t maxSide = 64u << ((pick >> 5) & 3);
  PictureRecord record;
  const int code =
      readerType == 0
          ? LoadPictureFile(path, maxSide, maxSide, record, flags, kViewerScrambleKey)
          : LoadPictureViaReader(path, maxSide, maxSide, record, flags, kViewerScrambleKey,
                                 readerType);
  CheckRecord(code, record);
  return 0;
}

}  // namespace harlowen::fuzz
