/*
 * Test helpers for cutting a news connection at an exact byte. RawOverview fetches an XOVER reply
 * straight from the server, and OverviewLineEnd turns "after line n" into a byte offset in it,
 * which gives the cut point. CuttingRelay::Start binds a loopback port and starts AcceptLoop.
 * AcceptLoop gives each client its own thread running Relay, which connects to the target port and
 * copies bytes both ways. The first connection to send the trigger command, across all threads, is
 * cut once the reply to it reaches cutAfter_ bytes. Stop joins every thread, and the destructor
 * calls it too.
 */
#include "support/cutting_relay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>

namespace harlowen::test {

std::string RawOverview(int port, const std::string& group, int64_t first, int64_t last) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  // Any failure to open or connect gives an empty string, which callers read as "no reply could be
  // had".
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return {};
  std::string in;
  // Appends to `in` until `end` appears somewhere in it. It gives false if the server closes or
  // the read fails first. Bytes past the terminator stay in `in`.
  auto readUntil = [&](const std::string& end) {
    char buffer[4096];
    while (in.find(end) == std::string::npos) {
      ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
      if (got <= 0) return false;
      in.append(buffer, static_cast<size_t>(got));
    }
    return true;
  };
  auto ask = [&](const std::string& command, const std::string& end) {
    // Clearing `in` first means that after the xover call it holds only that command's reply, from
    // its status line to the final ".".
    in.clear();
    const std::string line = command + "\r\n";
    return ::send(fd, line.data(), line.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(line.size()) && readUntil(end);
  };
  std::string reply;
  // The first read takes the greeting. The xover reply spans several lines, so it is read until
  // the lone "." line, "\r\n.\r\n".
  if (readUntil("\r\n") && ask("group " + group, "\r\n") &&
      ask("xover " + std::to_string(first) + "-" + std::to_string(last), "\r\n.\r\n")) {
    reply = in;
  }
  ::close(fd);
  return reply;
}

size_t OverviewLineEnd(const std::string& reply, int n) {
  // Example: for "224 ok\r\nA\r\nB\r\n.\r\n", n = 0 gives 8 (the start of A), and n = 1 gives 11,
  // just past A's CR LF.
  size_t at = reply.find("\r\n") + 2;  // past the status line
  for (int i = 0; i < n; ++i) at = reply.find("\r\n", at) + 2;
  return at;
}

namespace {

// send may take only part of the buffer, so the rest is sent in a loop. MSG_NOSIGNAL turns a peer
// that has gone into a failed send instead of SIGPIPE.
bool SendAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
    if (sent <= 0) return false;
    data += sent;
    size -= static_cast<size_t>(sent);
  }
  return true;
}

bool StartsWithNoCase(const std::string& line, const std::string& prefix) {
  if (line.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    // The cast to unsigned char keeps bytes above 127 from reaching tolower as negative values.
    if (std::tolower(static_cast<unsigned char>(line[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
      return false;
  }
  return true;
}

}  // namespace

CuttingRelay::CuttingRelay(int targetPort, std::string trigger, int64_t cutAfter)
    : targetPort_(targetPort), trigger_(std::move(trigger)), cutAfter_(cutAfter) {}

CuttingRelay::~CuttingRelay() { Stop(); }

bool CuttingRelay::Start() {
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenFd_ < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The address starts with port 0, so bind takes a free port; getsockname then reads back which
  // one.
  socklen_t length = sizeof address;
  if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listenFd_, 16) != 0 ||
      ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(listenFd_);
    listenFd_ = -1;
    return false;
  }
  port_ = ntohs(address.sin_port);
  acceptThread_ = std::thread([this] { AcceptLoop(); });
  return true;
}

void CuttingRelay::Stop() {
  // exchange makes only the first call do the work, so an explicit Stop followed by the destructor
  // is fine.
  if (stopping_.exchange(true)) return;
  // The accept thread is joined before relays_ is taken, so no relay thread can be added after the
  // swap and be left unjoined.
  if (acceptThread_.joinable()) acceptThread_.join();
  std::vector<std::thread> relays;
  {
    std::lock_guard hold(mutex_);
    relays.swap(relays_);
  }
  for (std::thread& t : relays) t.join();
  if (listenFd_ >= 0) ::close(listenFd_);
  listenFd_ = -1;
}

void CuttingRelay::AcceptLoop() {
  while (!stopping_.load()) {
    pollfd p{listenFd_, POLLIN, 0};
    // A 50 ms timeout lets the loop see stopping_ even when no client comes.
    if (::poll(&p, 1, 50) <= 0) continue;
    int client = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    std::lock_guard hold(mutex_);
    relays_.emplace_back([this, client] { Relay(client); });
  }
}

void CuttingRelay::Relay(int client) {
  int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(targetPort_));
  if (server < 0 || ::connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    if (server >= 0) ::close(server);
    ::close(client);
    return;
  }
  std::string line;        // the client's line so far
  bool cutting = false;    // this connection is the one cut
  int64_t replyBytes = 0;  // of the reply to the trigger command
  char buffer[16384];
  // Every relay thread polls with the same 50 ms timeout, so Stop's joins wait at most about that
  // long once a thread is not blocked in send.
  while (!stopping_.load()) {
    pollfd p[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
    if (::poll(p, 2, 50) <= 0) continue;
    if (p[0].revents != 0) {
      ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
      if (got <= 0) break;
      // Client bytes are scanned for line ends. The CR stays in `line`, which does not matter for
      // a prefix compare, and a command split across several recv calls is still seen whole.
      for (ssize_t i = 0; i < got; ++i) {
        if (buffer[i] != '\n') {
          line.push_back(buffer[i]);
          continue;
        }
        // armed_ is tested last, so only a matching line can disarm it. Its exchange lets exactly
        // one connection, across all relay threads, become the one that is cut.
        if (!cutting && StartsWithNoCase(line, trigger_) && armed_.exchange(false)) cutting = true;
        line.clear();
      }
      // The client's bytes, trigger command included, always reach the server in full; only the
      // server's reply is cut.
      if (!SendAll(server, buffer, static_cast<size_t>(got))) break;
    }
    if (p[1].revents != 0) {
      ssize_t got = ::recv(server, buffer, sizeof buffer, 0);
      if (got <= 0) break;
      size_t pass = static_cast<size_t>(got);
      // replyBytes counts the server bytes passed since the trigger line was seen. Example: with
      // cutAfter_ 100, replyBytes 90 and 30 bytes received, only 10 are passed.
      if (cutting && replyBytes + got >= cutAfter_) pass = static_cast<size_t>(cutAfter_ - replyBytes);
      if (!SendAll(client, buffer, pass)) break;
      if (cutting) {
        replyBytes += static_cast<int64_t>(pass);
        if (replyBytes >= cutAfter_) {
          // cut_ is set before the loop ends, so HasCut() is true by the time both sockets close.
          cut_.store(true);
          break;
        }
      }
    }
  }
  ::shutdown(client, SHUT_RDWR);
  ::close(client);
  ::close(server);
}

}  // namespace harlowen::test
