// Untrusted server bytes through the whole NNTP command layer: the input is what the server
// says, read against a fixed session of greeting, "mode reader", login, GROUP, XOVER, ARTICLE,
// LIST, XPAT and POST over a socketpair.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "news/client_socket.h"
#include "news/worker.h"
#include "server_bytes.h"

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
  if (size > fuzz::ServerBytes::kMaxInput) return 0;
  ServerAddress where;
  ParseServerText(std::string_view(reinterpret_cast<const char*>(data), size < 64 ? size : 64), 119, &where);
  fuzz::ServerBytes server(data, size);
  if (!server.ok()) return 0;

  fuzz::RecordingServices window;
  {
    FuzzWorker w(window.Services());
    WorkerGroup group;
    group.name = "alt.fuzz";
    group.server = "127.0.0.1";
    group.user = "user";
    group.password = "password";
    w.adoptConnection(server.Take(), group);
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
  return 0;
}
