#pragma once
// A relay on 127.0.0.1 in front of a server on 127.0.0.1 (INN2 on its loopback port), for a cut
// a real server does not make on demand: every connection passes byte for byte, but the first
// one whose client sends a command beginning with `trigger` (compared without case) is cut
// `cutAfter` bytes into the reply to it, both sides closed there. Later connections and later
// commands pass whole.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace harlowen::test {

// The reply to "xover first-last" in `group` of the server on 127.0.0.1:`port`, as the server
// sends it, from its status line to the final "." (empty when it could not be had): where to cut.
std::string RawOverview(int port, const std::string& group, int64_t first, int64_t last);
// Where line `n` (1 for the first overview line) of such a reply ends, after its CR LF.
size_t OverviewLineEnd(const std::string& reply, int n);

class CuttingRelay {
 public:
  CuttingRelay(int targetPort, std::string trigger, int64_t cutAfter);
  ~CuttingRelay();
  CuttingRelay(const CuttingRelay&) = delete;
  CuttingRelay& operator=(const CuttingRelay&) = delete;

  // Listens on a free port of 127.0.0.1.
  bool Start();
  void Stop();
  int Port() const { return port_; }
  std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }
  // The cut was made.
  bool HasCut() const { return cut_.load(); }

 private:
  void AcceptLoop();
  void Relay(int client);

  int targetPort_;
  std::string trigger_;
  int64_t cutAfter_;
  int listenFd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> armed_{true};  // no connection has been picked for the cut yet
  std::atomic<bool> cut_{false};
  std::thread acceptThread_;
  std::mutex mutex_;
  std::vector<std::thread> relays_;
};

}  // namespace harlowen::test
