#pragma once
// The buffered file source shared by the picture readers (GIF, BMP, Targa, FITS) and the base
// of those readers. The source undoes the scrambled-file wrapping; trouble is counted in the
// counting JPEG error manager, never thrown and never jumped out of.
//
// A reader stops at its first error: once an error has been counted the source hands out no
// further byte and the readers deliver no further row.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pictures/jpeg_glue.h"
#include "pictures/scramble_reader.h"

namespace harlowen {

inline constexpr size_t kReaderBufferSize = 4096;

struct ReaderSource {
  JpegErrorManager* err = nullptr;
  ScrambleContext scramble;
  int scrambled = 0;  // the first block held a scrambled-file header
  std::string key;
  std::array<uint8_t, kReaderBufferSize> buffer{};
  const uint8_t* next = nullptr;
  size_t bytesLeft = 0;
  bool firstBlock = true;
  std::FILE* file = nullptr;
  // Bytes taken from the file so far, and its length when first filled (-1: unknown).
  uint64_t filePos = 0;
  int64_t fileSize = -1;
};

// Nothing buffered, not scrambled, no key, no file; trouble goes to `err`.
void InitReaderSource(ReaderSource& source, JpegErrorManager& err);

// Reads the next block. False (code 40 counted) at the end of the file, or with code 118 when
// the first block is a scrambled file the key does not open.
bool FillReaderSource(ReaderSource& source);

// The next byte, or -1 at the end of the file (code 40 counted).
inline int ReaderGetByte(ReaderSource& source) {
  if ((source.bytesLeft == 0 || source.err->errors > 0) && !FillReaderSource(source)) return -1;
  --source.bytesLeft;
  return *source.next++;
}

// Copies `count` bytes, large pieces straight from the file. False when the file ended first
// (`failureCode` counted; the bytes that were there are copied).
bool ReaderRead(ReaderSource& source, uint8_t* destination, size_t count,
                int failureCode = kJpegMsgInputEof);
bool ReaderSkip(ReaderSource& source, uint64_t count, int failureCode = kJpegMsgInputEof);

// Bytes of the file not yet consumed (buffered ones included); the most any claim may need.
uint64_t ReaderBytesLeft(const ReaderSource& source);

// Counting: an error ends the reader, a warning makes the loader refuse the picture or stop its
// rows, a trace only replaces the latest message code.
void RaiseReaderError(ReaderSource& source, int code);
void RaiseReaderWarning(ReaderSource& source, int code);
void TraceReaderMessage(ReaderSource& source, int code);
inline bool ReaderFailed(const ReaderSource& source) { return source.err->errors > 0; }
inline long ReaderWarnings(const ReaderSource& source) { return source.err->pub.num_warnings; }

// Refuses (with the library's "image too big" code) a picture over kMaxPicturePixels.
bool CheckReaderPictureSize(ReaderSource& source, uint64_t width, uint64_t height);
// Refuses (code 40) pixel data larger than what is left of the file.
bool CheckReaderDataSize(ReaderSource& source, uint64_t bytes);

inline uint32_t LittleU16(const uint8_t* p) { return uint32_t{p[0]} | uint32_t{p[1]} << 8; }
inline uint32_t LittleU32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// An input module: Start reads the header, then each GetRow hands out the next row (top row
// first) of width x components bytes: red, green, blue, or one grey sample.
class PictureReader {
 public:
  explicit PictureReader(JpegErrorManager& err) { InitReaderSource(source, err); }
  virtual ~PictureReader() = default;
  PictureReader(const PictureReader&) = delete;
  PictureReader& operator=(const PictureReader&) = delete;

  virtual void Start() = 0;
  // False when every row was delivered or the reader failed.
  virtual bool GetRow() = 0;
  virtual void Finish() {}

  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }
  int components() const { return components_; }
  const uint8_t* row() const { return row_; }

  ReaderSource source;

 protected:
  uint32_t width_ = 0;
  uint32_t height_ = 0;
  int components_ = 3;
  const uint8_t* row_ = nullptr;  // the row GetRow delivered
};

}  // namespace harlowen
