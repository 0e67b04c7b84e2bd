#pragma once
// A scripted news server on 127.0.0.1 for the faults a real server will not produce on demand:
// a cut at a given byte, a stall, 480/481/502/423/430 on cue, malformed replies. Each accepted
// connection runs the handler on its own thread. Optionally TLS from the first byte.
//
// It counts the connections it holds: a connection the client has closed stops counting at
// once (even while its handler has not yet noticed), so MaxOpen() is what the client held.
#include <openssl/ssl.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace harlowen::test {

class FakeNntpServer;

class FakeConnection {
 public:
  // The next line from the client without its CR LF; nothing when the client closed, the
  // server is stopping or `timeoutMs` passed.
  std::optional<std::string> ReadLine(int timeoutMs = 10000);
  // Lines up to (not including) the line `end` (a posted article ends with "."), as sent.
  std::optional<std::vector<std::string>> ReadUntil(std::string_view end, int timeoutMs = 10000);
  // Sends the bytes as they are; false when the client is gone.
  bool Send(std::string_view bytes);
  // Ends the connection now (a cut).
  void Close();
  // Waits until the client closes or the server stops (a stall).
  void WaitForClose(int timeoutMs = 30000);
  // 0 for the first connection the server accepted.
  int Index() const { return index_; }

 private:
  friend class FakeNntpServer;
  struct State;
  std::shared_ptr<State> state_;
  FakeNntpServer* server_ = nullptr;
  int index_ = 0;
  std::string buffer_;
};

// One rule of a scripted exchange: a command that starts with `prefix` (compared without case)
// gets `reply`; then the connection goes on, is cut, or stalls.
struct FakeRule {
  enum class After { kContinue, kClose, kStall };
  std::string prefix;
  std::string reply;
  After after = After::kContinue;
};

class FakeNntpServer {
 public:
  using Handler = std::function<void(FakeConnection&)>;

  explicit FakeNntpServer(Handler handler);
  ~FakeNntpServer();
  FakeNntpServer(const FakeNntpServer&) = delete;
  FakeNntpServer& operator=(const FakeNntpServer&) = delete;

  // Serves TLS with this certificate (call before Start).
  bool UseTls(const std::string& certFile, const std::string& keyFile);
  // Listens on a free port of 127.0.0.1. A `backlog` of 0 with one unaccepted connection
  // makes further connects hang (the handler of the first connection never runs when
  // `acceptConnections` is false).
  bool Start(int backlog = 64, bool acceptConnections = true);
  void Stop();

  int Port() const { return port_; }
  std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }
  int Accepted() const { return accepted_.load(); }
  int MaxOpen() const { return maxOpen_.load(); }
  // Connections open now (closing connections the client has left first).
  int Open();
  // Every line the clients sent, in order.
  std::vector<std::string> Commands() const;
  bool WaitForAccepted(int count, int timeoutMs = 10000) const;

 private:
  friend class FakeConnection;
  void AcceptLoop();
  void Serve(std::shared_ptr<FakeConnection::State> state, int index);
  int CountOpenLocked();
  void Record(const std::string& line);

  Handler handler_;
  SSL_CTX* tls_ = nullptr;
  int listenFd_ = -1;
  int stopFd_ = -1;
  int port_ = 0;
  bool accept_ = true;
  std::atomic<bool> stopping_{false};
  std::atomic<int> accepted_{0};
  std::atomic<int> maxOpen_{0};
  std::thread acceptThread_;
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<FakeConnection::State>> connections_;
  std::vector<std::thread> handlers_;
  std::vector<std::string> commands_;
};

// A handler that sends `greeting` and answers each command by the first matching rule
// ("500 What?" when none matches) until the client leaves.
FakeNntpServer::Handler ScriptedNntp(std::string greeting, std::vector<FakeRule> rules);

}  // namespace harlowen::test
