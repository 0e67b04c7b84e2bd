#pragma once
// Cuts a byte stream into text lines. Every reply, overview line and article line from a news
// server passes through one of these, so a line is found with memchr and handed out in place
// when it lies inside one block.
//
// A line is handed out without its LF and without any CR. A line of more than kMaxLine
// characters arrives in pieces: every piece after the first is marked as a continuation, so a
// caller can drop it (a continuation that reads "." must never end a multi-line reply).
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace harlowen {

class LineBuffer {
 public:
  static constexpr size_t kCapacity = 16384;
  static constexpr size_t kMaxLine = 16383;  // Stored characters per piece; CRs do not count.

  // Fills `buf` with up to `capacity` bytes: returns the count, or 0 / -1 when the stream
  // ended or failed. A hook that saw no data in time calls SetTimedOut() before failing.
  using FillHook = std::function<ssize_t(char* buf, size_t capacity)>;

  LineBuffer();
  LineBuffer(const LineBuffer&) = delete;
  LineBuffer& operator=(const LineBuffer&) = delete;

  // Empties both areas, clears the end, time-out and error marks and both counters.
  void Reset();

  void SetFillHook(FillHook hook) { fillHook_ = std::move(hook); }
  void SetSourceFd(int fd) { sourceFd_ = fd; }
  // A socket source; `timeoutSeconds` <= 0 waits without limit.
  void SetSourceSocket(int fd, int timeoutSeconds) {
    sourceSocket_ = fd;
    timeoutSeconds_ = timeoutSeconds;
  }

  // True when a line was delivered; false when the stream ended (a partial line at the end of
  // the stream is not handed out).
  bool ReadLine();
  // The line delivered by the last ReadLine (valid until the next call). LineCStr() is
  // NUL-terminated.
  std::string_view Line() const { return line_; }
  const char* LineCStr() const { return line_.data(); }
  // This piece continues a line that was longer than kMaxLine.
  bool LineIsContinuation() const { return continuation_; }
  // This piece was cut at kMaxLine; the rest of the line follows.
  bool LineWasCut() const { return cut_; }

  bool Ended() const { return ended_; }
  bool TimedOut() const { return timedOut_; }
  bool HadError() const { return error_; }
  void SetTimedOut() { timedOut_ = true; }
  void SetError() { error_ = true; }

  // Bytes read since the last Reset(); the second counter can be cleared on its own.
  uint64_t BytesRead() const { return bytesRead_; }
  uint64_t BytesReadSinceMark() const { return bytesSinceMark_; }
  void ClearMark() { bytesSinceMark_ = 0; }

  // Unread bytes already received (callers handing a connection on check it is empty).
  size_t Pending() const { return end_ - pos_; }

 private:
  ssize_t Fill();
  bool Refill();
  void Deliver(std::string_view piece);

  std::vector<char> raw_;
  size_t pos_ = 0;  // Next unread byte in raw_.
  size_t end_ = 0;  // One past the last valid byte in raw_.
  std::string partial_;  // A line that spans blocks, being built.
  std::string_view line_;
  bool partialCut_ = false;  // The previous piece of partial_'s line was cut at the limit.
  bool continuation_ = false;
  bool cut_ = false;
  bool ended_ = false;
  bool timedOut_ = false;
  bool error_ = false;
  int sourceFd_ = -1;
  int sourceSocket_ = -1;
  int timeoutSeconds_ = 0;
  FillHook fillHook_;
  uint64_t bytesRead_ = 0;
  uint64_t bytesSinceMark_ = 0;
  std::string stored_;  // Holds a delivered line that had to be copied (CRs removed, split).
};

}  // namespace harlowen
