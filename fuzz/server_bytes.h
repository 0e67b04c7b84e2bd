#pragma once
// The fuzz input as a server's side of a connection: a connected socketpair whose far end has
// sent every input byte and then shut down its writing, so the reads end at the end of the
// input. The near end is the worker's; the far end stays open (commands go there) until the
// object is destroyed.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

#include "news/debug_log.h"
#include "news/status_reports.h"
#include "news/worker.h"
#include "platform/ui_bridge.h"

namespace harlowen::fuzz {

class ServerBytes {
 public:
  // Inputs up to this size fit the socketpair's buffer: the writer does not wait for a reader.
  static constexpr size_t kMaxInput = 100000;

  ServerBytes(const uint8_t* data, size_t size) {
    if (size > kMaxInput || socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds_) != 0) {
      fds_[0] = fds_[1] = -1;
      return;
    }
    int big = 1 << 20;
    setsockopt(fds_[0], SOL_SOCKET, SO_SNDBUF, &big, sizeof big);
    setsockopt(fds_[1], SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
    size_t done = 0;
    while (done < size) {
      ssize_t n = send(fds_[0], data + done, size - done, MSG_NOSIGNAL);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    shutdown(fds_[0], SHUT_WR);
  }
  ~ServerBytes() {
    if (fds_[0] >= 0) close(fds_[0]);
    if (fds_[1] >= 0 && !taken_) close(fds_[1]);
  }
  ServerBytes(const ServerBytes&) = delete;
  ServerBytes& operator=(const ServerBytes&) = delete;

  bool ok() const { return fds_[0] >= 0; }
  // The worker's end; the worker closes it.
  int Take() {
    taken_ = true;
    return fds_[1];
  }

 private:
  int fds_[2];
  bool taken_ = false;
};

// The window side a fuzzed worker reports to: everything recorded, calls run at once.
struct RecordingServices {
  RecordingUiBridge bridge;
  RecordingStatusReports status;
  RecordingDebugLog debugLog;
  WorkerServices Services() {
    WorkerServices s;
    s.bridge = &bridge;
    s.status = &status;
    s.debugLog = &debugLog;
    return s;
  }
};

}  // namespace harlowen::fuzz
