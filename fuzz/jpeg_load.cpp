// Loads any bytes as a picture file: the first byte picks the decode flags and the maximum size,
// the rest is the file (possibly scrambled; the key is the viewer's). Whatever the bytes, the
// load must end with a code, and a record that claims rows must hold them.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "pictures/picture_loading.h"
#include "pictures/scramble_reader.h"

namespace {

// The bytes live in an anonymous in-memory file, reached by a path like any picture.
const std::string& FilePath(int& fd) {
  static int memfd = memfd_create("jpeg_load", MFD_CLOEXEC);
  static const std::string path = "/proc/self/fd/" + std::to_string(memfd);
  fd = memfd;
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  int fd = -1;
  const std::string& path = FilePath(fd);
  if (fd < 0 || ftruncate(fd, 0) != 0) std::abort();
  if (size > 1 && pwrite(fd, data + 1, size - 1, 0) != static_cast<ssize_t>(size - 1)) std::abort();

  const uint8_t pick = data[0];
  uint32_t flags =
      harlowen::kDecodeFit |
      (pick & (harlowen::kDecodeGrey | harlowen::kDecodeQuantise | harlowen::kDecodeFitStepBack));
  if (pick & 0x10) flags |= harlowen::kDecodeFixedPalette;
  const uint32_t maxSide = 64u << ((pick >> 5) & 3);
  harlowen::PictureRecord record;
  const int code = harlowen::LoadPictureFile(path, maxSide, maxSide, record, flags,
                                             harlowen::kViewerScrambleKey);
  if (code == harlowen::kPictureOk && record.outputHeight > 0) {
    const uint64_t stride = harlowen::RowStride(record.outputWidth, record.header.bitCount);
    if (record.pixels() == nullptr || record.rowStride != stride ||
        stride * record.outputHeight > record.pixelCapacity())
      std::abort();
    // Padding stays zero; every row byte is readable.
    const size_t data = size_t{record.outputWidth} * (record.header.bitCount / 8u);
    for (uint32_t y = 0; y < record.outputHeight; ++y) {
      const uint8_t* row = record.Row(y);
      for (size_t x = data; x < record.rowStride; ++x)
        if (row[x] != 0) std::abort();
    }
  }
  return 0;
}
