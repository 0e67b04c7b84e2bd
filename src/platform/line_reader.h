#pragma once
// Reads the lines of a stored file a person may have damaged: in chunks, never holding more than
// one line of up to a bound the caller knows (the longest line its writer writes). A longer line
// is reported once, where it starts, and its bytes are passed over without being kept.
#include <sys/types.h>

#include <cstdint>
#include <string_view>
#include <vector>

namespace harlowen {

class BoundedLineReader {
 public:
  enum class Result {
    kLine,     // Line() holds the next line.
    kTooLong,  // The next line is longer than the bound; the next call goes on after it.
    kEnd,
    kError,    // Error() holds errno.
  };

  // Reads `fd` (the caller's; never closed here) with pread from `offset` on. Lines of up to
  // `maxLine` bytes (the LF not counted) are handed out. A caller reading many
  // pieces of a file may lend a `buffer` to use again for each, instead of a new one.
  BoundedLineReader(int fd, size_t maxLine, off_t offset = 0, std::vector<char>* buffer = nullptr);
  BoundedLineReader(const BoundedLineReader&) = delete;
  BoundedLineReader& operator=(const BoundedLineReader&) = delete;

  Result Next();
  // The line of the last kLine, without its LF (a CR before it stays: the caller's format
  // says what it means); valid until the next call. The file's last line counts even without
  // an LF.
  std::string_view Line() const { return line_; }
  // Where in the file the line of the last kLine or kTooLong starts.
  off_t LineStart() const { return lineStart_; }
  // Lines met so far, over-long ones included (the line number of the last one).
  int64_t LineNumber() const { return lineNumber_; }
  int Error() const { return error_; }

 private:
  bool Fill();
  off_t OffsetOf(size_t at) const { return readAt_ - static_cast<off_t>(end_ - at); }

  const int fd_;
  const size_t maxLine_;
  std::vector<char> own_;
  std::vector<char>& buffer_;  // own_, or the caller's
  size_t pos_ = 0;   // Start of the line being read.
  size_t scan_ = 0;  // Searched for an LF up to here.
  size_t end_ = 0;   // One past the last byte read.
  off_t readAt_;     // The file offset of buffer_[end_].
  bool ended_ = false;
  bool skipping_ = false;  // Passing over the rest of an over-long line.
  std::string_view line_;
  off_t lineStart_ = 0;
  int64_t lineNumber_ = 0;
  int error_ = 0;
};

}  // namespace harlowen
