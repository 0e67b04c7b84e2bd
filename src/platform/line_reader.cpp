#include "platform/line_reader.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace harlowen {

namespace {

// Bytes asked for by one read; the buffer starts at twice this and grows only for a long line.
constexpr size_t kChunk = size_t{256} << 10;

}  // namespace

BoundedLineReader::BoundedLineReader(int fd, size_t maxLine, off_t offset, std::vector<char>* buffer)
    : fd_(fd), maxLine_(maxLine), buffer_(buffer != nullptr ? *buffer : own_), readAt_(offset) {
  if (buffer_.size() < 2 * kChunk) buffer_.resize(2 * kChunk);
}

bool BoundedLineReader::Fill() {
  if (buffer_.size() - end_ < kChunk) {
    // The line so far goes to the front; the buffer grows only when the line needs the room,
    // and never past the bound and one read.
    std::memmove(buffer_.data(), buffer_.data() + pos_, end_ - pos_);
    scan_ -= pos_;
    end_ -= pos_;
    pos_ = 0;
    if (buffer_.size() - end_ < kChunk) {
      // end_ is at most the bound here: a longer line was given up.
      buffer_.resize(std::max(std::min(2 * buffer_.size(), maxLine_ + kChunk), end_ + kChunk));
    }
  }
  for (;;) {
    ssize_t n = ::pread(fd_, buffer_.data() + end_, kChunk, readAt_);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error_ = errno;
      return false;
    }
    if (n == 0) ended_ = true;
    end_ += static_cast<size_t>(n);
    readAt_ += n;
    return true;
  }
}

BoundedLineReader::Result BoundedLineReader::Next() {
  line_ = {};
  for (;;) {
    if (error_ != 0) return Result::kError;
    const char* lf = scan_ < end_ ? static_cast<const char*>(std::memchr(buffer_.data() + scan_, '\n', end_ - scan_))
                                  : nullptr;
    if (skipping_) {
      if (lf != nullptr) {
        pos_ = scan_ = static_cast<size_t>(lf - buffer_.data()) + 1;
        skipping_ = false;
        continue;
      }
      pos_ = scan_ = end_ = 0;  // Nothing of the long line is kept.
      if (ended_) return Result::kEnd;
      Fill();
      continue;
    }
    if (lf != nullptr) {
      const size_t at = static_cast<size_t>(lf - buffer_.data());
      const size_t length = at - pos_;
      lineStart_ = OffsetOf(pos_);
      ++lineNumber_;
      const size_t start = pos_;
      pos_ = scan_ = at + 1;
      if (length > maxLine_) return Result::kTooLong;
      line_ = std::string_view(buffer_.data() + start, length);
      return Result::kLine;
    }
    scan_ = end_;
    if (end_ - pos_ > maxLine_) {
      lineStart_ = OffsetOf(pos_);
      ++lineNumber_;
      skipping_ = true;
      pos_ = scan_ = end_ = 0;
      return Result::kTooLong;
    }
    if (ended_) {
      if (pos_ == end_) return Result::kEnd;
      const size_t length = end_ - pos_;
      lineStart_ = OffsetOf(pos_);
      ++lineNumber_;
      const size_t start = pos_;
      pos_ = scan_ = end_;
      line_ = std::string_view(buffer_.data() + start, length);
      return Result::kLine;
    }
    Fill();
  }
}

}  // namespace harlowen
