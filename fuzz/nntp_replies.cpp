// Untrusted server bytes through the whole NNTP command layer: the input is what the server
// says, read against a fixed session of greeting, "mode reader", login, GROUP, XOVER, ARTICLE,
// LIST, XPAT and POST over a socketpair.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "news/client_socket.h"
#include "news/debug_log.h"
#include "news/status_reports.h"
#include "news/worker.h"
#include "platform/ui_bridge.h"

namespace {

using namespace harlowen;

class FuzzWorker : public TWorker {
 public:
  using TWorker::TWorker;
  size_t seen = 0;
  void onHeaderLine(std::string_view line) override { seen += line.size(); }
  void onBodyLine(std::string_view line) override { seen += line.size(); }
  void onXoverLine(std::string_view line) override { seen += line.size(); }
  void onListLine(std::string_view line) override { seen += line.size(); }
  void onXpatLine(std::string_view line) override { seen += line.size(); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Everything must fit the socketpair's buffer: the writer does not wait for the reader.
  if (size > 100000) return 0;
  ServerAddress where;
  ParseServerText(std::string_view(reinterpret_cast<const char*>(data), size < 64 ? size : 64), 119, &where);

  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return 0;
  int big = 1 << 20;
  setsockopt(sv[0], SOL_SOCKET, SO_SNDBUF, &big, sizeof big);
  setsockopt(sv[1], SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
  size_t done = 0;
  while (done < size) {
    ssize_t n = send(sv[0], data + done, size - done, MSG_NOSIGNAL);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  shutdown(sv[0], SHUT_WR);  // The reads end at the end of the input.

  RecordingUiBridge bridge;
  RecordingStatusReports status;
  RecordingDebugLog debugLog;
  WorkerServices services;
  services.bridge = &bridge;
  services.status = &status;
  services.debugLog = &debugLog;
  {
    FuzzWorker w(services);
    WorkerGroup group;
    group.name = "alt.fuzz";
    group.server = "127.0.0.1";
    group.user = "user";
    group.password = "password";
    w.adoptConnection(sv[1], group);
    w.socket().SetTimeoutMs(1000);
    // Each step runs even when the one before failed: the stream goes on.
    w.connectMessage();
    w.connected = true;
    w.sendModeReader();
    w.connected = true;
    w.authenticate();
    w.connected = true;
    w.groupSelect();
    w.connected = true;
    w.doXover();
    w.connected = true;
    w.getMessage(1);
    w.connected = true;
    w.downloadNewsrc();
    w.connected = true;
    w.doXpat("Subject", "*");
    w.connected = true;
    TPostMsg post;
    post.SetSubject("fuzz");
    post.AddLine(".");
    w.PostMessage(post);
  }
  close(sv[0]);
  return 0;
}
