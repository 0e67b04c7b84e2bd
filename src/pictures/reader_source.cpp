/*
 * Feeds a picture reader from a file through a fixed buffer, descrambling as it reads. Refill
 * loads the next block; on the first block it notes the file size and checks for a scrambled-file
 * header. ReaderRead and ReaderSkip take bytes from the buffer, and large reads go straight from
 * the file. Failures are counted on the shared JPEG error manager, and once ReaderFailed reports
 * one every read and skip returns false. ReaderBytesLeft and the size checks let a loader refuse
 * sizes the file cannot hold.
 */
#include "pictures/reader_source.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include <jerror.h>

namespace harlowen {

namespace {

enum class Block { kRead, kEnd, kWrongKey };

void NoteFileSize(ReaderSource& s) {
  struct stat st;
  // Only a regular file gives a size; otherwise fileSize stays -1 and ReaderBytesLeft reports no
  // limit.
  if (s.file != nullptr && ::fstat(fileno(s.file), &st) == 0 && S_ISREG(st.st_mode))
    s.fileSize = st.st_size;
}

// One block into the buffer. The first block may open with a scrambled-file header, which is
// skipped; from there on every byte is descrambled with one continuous keystream.
Block ReadBlock(ReaderSource& s) {
  for (;;) {
    // A block that is all header leaves no bytes and loops to read the next.
    size_t n = s.file != nullptr ? std::fread(s.buffer.data(), 1, s.buffer.size(), s.file) : 0;
    if (n == 0) return Block::kEnd;
    s.filePos += n;
    size_t offset = 0;
    if (s.firstBlock) {
      s.firstBlock = false;
      int header = ReadScrambleHeader(s.scramble, s.key, s.buffer.data(), n);
      if (header == kScrambleWrongKey) return Block::kWrongKey;
      // A non-negative result is the header's length, skipped before descrambling; any other
      // negative result means an unscrambled file.
      if (header >= 0) {
        s.scrambled = 1;
        offset = static_cast<size_t>(header);
      }
    }
    if (s.scrambled) DescrambleBlock(s.scramble, s.buffer.data() + offset, n - offset);
    s.next = s.buffer.data() + offset;
    s.bytesLeft = n - offset;
    if (s.bytesLeft > 0) return Block::kRead;
  }
}

bool Refill(ReaderSource& s, int failureCode) {
  if (ReaderFailed(s)) return false;
  // The size is taken before the first block is read.
  if (s.firstBlock) NoteFileSize(s);
  switch (ReadBlock(s)) {
    case Block::kRead:
      return true;
    case Block::kWrongKey:
      RaiseReaderError(s, kJpegMsgWrongKey);
      return false;
    case Block::kEnd:
      break;
  }
  // End of file raises the caller's code, kJpegMsgInputEof from FillReaderSource.
  RaiseReaderError(s, failureCode);
  return false;
}

}  // namespace

void InitReaderSource(ReaderSource& source, JpegErrorManager& err) {
  source.err = &err;
  source.scramble = ScrambleContext{};
  source.scrambled = 0;
  source.key.clear();
  source.next = source.buffer.data();
  source.bytesLeft = 0;
  source.firstBlock = true;
  source.file = nullptr;
  source.filePos = 0;
  source.fileSize = -1;
}

bool FillReaderSource(ReaderSource& source) { return Refill(source, kJpegMsgInputEof); }

bool ReaderRead(ReaderSource& s, uint8_t* destination, size_t count, int failureCode) {
  if (ReaderFailed(s)) return false;
  while (count > 0) {
    if (s.bytesLeft == 0) {
      // Large pieces skip the buffer; the first block always goes through it for the header.
      if (!s.firstBlock && count >= s.buffer.size()) {
        size_t n = std::fread(destination, 1, count, s.file);
        s.filePos += n;
        // The buffer is empty here, so descrambling in place continues the same keystream as the
        // buffered bytes before it.
        if (s.scrambled) DescrambleBlock(s.scramble, destination, n);
        if (n == count) return true;
        // On a short read, destination holds what was read before the failure is raised.
        RaiseReaderError(s, failureCode);
        return false;
      }
      if (!Refill(s, failureCode)) return false;
    }
    size_t take = std::min(count, s.bytesLeft);
    std::memcpy(destination, s.next, take);
    s.next += take;
    s.bytesLeft -= take;
    destination += take;
    count -= take;
  }
  return true;
}

bool ReaderSkip(ReaderSource& s, uint64_t count, int failureCode) {
  if (ReaderFailed(s)) return false;
  while (count > 0) {
    if (s.bytesLeft == 0 && !Refill(s, failureCode)) return false;
    // Take is bounded by bytesLeft, so the cast to size_t cannot lose bits.
    size_t take = static_cast<size_t>(std::min<uint64_t>(count, s.bytesLeft));
    s.next += take;
    s.bytesLeft -= take;
    count -= take;
  }
  return true;
}

uint64_t ReaderBytesLeft(const ReaderSource& s) {
  if (s.fileSize < 0) return UINT64_MAX;
  const auto size = static_cast<uint64_t>(s.fileSize);
  // File size 1000, 600 read from the file, 100 still buffered: 400 + 100 = 500 left.
  return (size > s.filePos ? size - s.filePos : 0) + s.bytesLeft;
}

void RaiseReaderError(ReaderSource& source, int code) { CountJpegError(*source.err, code); }

void RaiseReaderWarning(ReaderSource& source, int code) {
  source.err->pub.msg_code = code;
  // A warning only records the code and is counted; reading goes on.
  source.err->pub.num_warnings++;
}

void TraceReaderMessage(ReaderSource& source, int code) { source.err->pub.msg_code = code; }

bool CheckReaderPictureSize(ReaderSource& source, uint64_t width, uint64_t height) {
  // Both sides come from 32-bit fields, so the product cannot overflow.
  if (width * height <= kMaxPicturePixels) return true;
  RaiseReaderError(source, JERR_IMAGE_TOO_BIG);
  return false;
}

bool CheckReaderDataSize(ReaderSource& source, uint64_t bytes) {
  // With the file size unknown, ReaderBytesLeft is UINT64_MAX and any size passes.
  if (bytes <= ReaderBytesLeft(source)) return true;
  RaiseReaderError(source, kJpegMsgInputEof);
  return false;
}

}  // namespace harlowen
