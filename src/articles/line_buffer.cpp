#include "articles/line_buffer.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace harlowen {

LineBuffer::LineBuffer() : raw_(kCapacity + 1) {
  partial_.reserve(kMaxLine + 1);
  Reset();
}

void LineBuffer::Reset() {
  pos_ = end_ = 0;
  partial_.clear();
  partialCut_ = false;
  line_ = {};
  continuation_ = cut_ = false;
  ended_ = timedOut_ = error_ = false;
  bytesRead_ = bytesSinceMark_ = 0;
}

ssize_t LineBuffer::Fill() {
  if (error_ || timedOut_) return -1;
  ssize_t n = -1;
  if (fillHook_) {
    n = fillHook_(raw_.data(), kCapacity);
  } else if (sourceSocket_ >= 0) {
    for (;;) {
      if (timeoutSeconds_ > 0) {
        pollfd p{sourceSocket_, POLLIN, 0};
        int r = ::poll(&p, 1, timeoutSeconds_ * 1000);
        if (r < 0 && errno == EINTR) continue;
        if (r == 0) {
          timedOut_ = true;
          return -1;
        }
        if (r < 0) return -1;
      }
      n = ::recv(sourceSocket_, raw_.data(), kCapacity, 0);
      if (n < 0 && errno == EINTR) continue;
      break;
    }
  } else if (sourceFd_ >= 0) {
    do {
      n = ::read(sourceFd_, raw_.data(), kCapacity);
    } while (n < 0 && errno == EINTR);
  }
  if (n <= 0) return -1;
  bytesRead_ += static_cast<uint64_t>(n);
  bytesSinceMark_ += static_cast<uint64_t>(n);
  return n;
}

bool LineBuffer::Refill() {
  pos_ = end_ = 0;
  if (ended_) return false;
  ssize_t n = Fill();
  if (n < 1) {
    ended_ = true;
    return false;
  }
  end_ = static_cast<size_t>(n);
  return true;
}

// Hands out `piece` (which excludes the LF), removing any CR and cutting at kMaxLine stored
// characters. Pieces that come from one block are handed out in place.
void LineBuffer::Deliver(std::string_view piece) {
  continuation_ = partialCut_;
  cut_ = false;
  partialCut_ = false;
  if (piece.find('\r') == std::string_view::npos) {
    line_ = piece;
    return;
  }
  stored_.clear();
  for (char c : piece) {
    if (c != '\r') stored_ += c;
  }
  line_ = stored_;
}

bool LineBuffer::ReadLine() {
  line_ = {};
  for (;;) {
    if (pos_ >= end_ && !Refill()) {
      // A partial line at the end of the stream is not handed out.
      partial_.clear();
      partialCut_ = false;
      return false;
    }
    char* start = raw_.data() + pos_;
    size_t avail = end_ - pos_;
    char* lf = static_cast<char*>(std::memchr(start, '\n', avail));
    size_t take = lf ? static_cast<size_t>(lf - start) : avail;

    if (partial_.empty() && lf != nullptr) {
      // Fast path: the whole line lies in this block. Count stored characters (CRs excluded).
      size_t stored = take;
      if (take > kMaxLine) {
        // Only possible when the line has CRs; otherwise a block holds at most kCapacity bytes.
        stored = take - static_cast<size_t>(std::count(start, start + take, '\r'));
      }
      if (stored <= kMaxLine) {
        pos_ += take + 1;
        // The usual CR LF ending: the line ends before the CR, in place.
        size_t length = take > 0 && start[take - 1] == '\r' ? take - 1 : take;
        start[length] = '\0';
        Deliver(std::string_view(start, length));
        return true;
      }
    }

    // Slow path: build the line in partial_, CRs removed, cut at kMaxLine stored characters.
    for (size_t i = 0; i < take; ++i) {
      char c = start[i];
      if (c == '\r') continue;
      if (partial_.size() == kMaxLine) {
        // Hand out what we have as one piece; the rest follows as a continuation.
        pos_ += i;
        bool wasContinuation = partialCut_;
        stored_.swap(partial_);
        partial_.clear();
        line_ = stored_;
        continuation_ = wasContinuation;
        cut_ = true;
        partialCut_ = true;
        return true;
      }
      partial_ += c;
    }
    pos_ += take;
    if (lf != nullptr) {
      ++pos_;  // The LF.
      bool wasContinuation = partialCut_;
      stored_.swap(partial_);
      partial_.clear();
      line_ = stored_;
      continuation_ = wasContinuation;
      cut_ = false;
      partialCut_ = false;
      return true;
    }
  }
}

}  // namespace harlowen
