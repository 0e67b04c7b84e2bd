/*
 * A loopback TCP server for tests, with optional TLS, that runs a test-given handler for each
 * connection. Start binds a free port and starts AcceptLoop. Each accepted socket gets a shared
 * State and its own thread running Serve, which completes the TLS handshake and passes the handler
 * a FakeConnection. The server keeps each State, so Stop can shut sockets down while their threads
 * are still using them. Stop writes the eventfd to wake every blocking poll, then joins the
 * threads. Every line read is recorded, and the peak number of open connections is kept.
 */
#include "support/fake_nntp_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

#include "platform/ascii.h"

namespace harlowen::test {

// Held through shared_ptr by both connections_ and the connection's thread, so it outlives
// whichever side finishes first.
struct FakeConnection::State {
  std::mutex mutex;  // Guards fd against the accept thread's look at it.
  int fd = -1;
  // Null unless the TLS handshake has succeeded.
  SSL* ssl = nullptr;
  // The server's eventfd, shared by all connections; the server closes it.
  int stopFd = -1;
};

namespace {

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

// --- FakeConnection

std::optional<std::string> FakeConnection::ReadLine(int timeoutMs) {
  // The deadline covers the whole line across several reads, not each read.
  const int64_t deadline = NowMs() + timeoutMs;
  for (;;) {
    // Bytes already buffered are looked at first, so several lines from one recv come back without
    // another poll.
    size_t lf = buffer_.find('\n');
    if (lf != std::string::npos) {
      std::string line = buffer_.substr(0, lf);
      buffer_.erase(0, lf + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      // Every line read is recorded, including the article lines read through ReadUntil.
      server_->Record(line);
      return line;
    }
    int fd;
    SSL* ssl;
    {
      std::lock_guard lock(state_->mutex);
      fd = state_->fd;
      ssl = state_->ssl;
    }
    if (fd < 0) return std::nullopt;
    // SSL can hold decrypted bytes it has already taken from the socket. Polling then could wait
    // for data that is already here, so the poll is skipped when SSL_pending is not 0.
    if (ssl == nullptr || SSL_pending(ssl) == 0) {
      int64_t left = deadline - NowMs();
      if (left <= 0) return std::nullopt;
      pollfd p[2] = {{fd, POLLIN, 0}, {state_->stopFd, POLLIN, 0}};
      int r = ::poll(p, 2, static_cast<int>(left));
      // An interrupted poll starts over, and the time left is worked out again from the deadline.
      if (r < 0 && errno == EINTR) continue;
      // Stop leaves the eventfd readable (it is never read back), so every wait ends once Stop has
      // been called.
      if (r <= 0 || p[1].revents != 0) return std::nullopt;
    }
    char buf[16384];
    ssize_t n = ssl ? SSL_read(ssl, buf, sizeof buf) : ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return std::nullopt;
    buffer_.append(buf, static_cast<size_t>(n));
  }
}

// The line equal to `end` is not returned. Each line has its own timeout, and a timeout or close
// anywhere discards the lines read so far.
std::optional<std::vector<std::string>> FakeConnection::ReadUntil(std::string_view end, int timeoutMs) {
  std::vector<std::string> lines;
  for (;;) {
    auto line = ReadLine(timeoutMs);
    if (!line) return std::nullopt;
    if (*line == end) return lines;
    lines.push_back(*line);
  }
}

bool FakeConnection::Send(std::string_view bytes) {
  // Only this connection's own thread closes the descriptor, so it is used without the lock
  // (a blocked send must not keep Stop() from shutting the connection down).
  int fd;
  SSL* ssl;
  {
    std::lock_guard lock(state_->mutex);
    fd = state_->fd;
    ssl = state_->ssl;
  }
  if (fd < 0) return false;
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ssl ? SSL_write(ssl, bytes.data() + done, static_cast<int>(bytes.size() - done))
                    : ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    // Only a plain socket send is retried on EINTR.
    if (n < 0 && errno == EINTR && !ssl) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Done under the lock, so Stop and CountOpenLocked see fd -1 rather than a closed number.
void FakeConnection::Close() {
  std::lock_guard lock(state_->mutex);
  if (state_->ssl) {
    SSL_free(state_->ssl);
    state_->ssl = nullptr;
  }
  if (state_->fd >= 0) {
    ::close(state_->fd);
    state_->fd = -1;
  }
}

// It returns on any poll event (the peer hanging up, Stop, or an error), on timeout, or once the
// fd is already closed.
void FakeConnection::WaitForClose(int timeoutMs) {
  const int64_t deadline = NowMs() + timeoutMs;
  for (;;) {
    int fd;
    {
      std::lock_guard lock(state_->mutex);
      fd = state_->fd;
    }
    int64_t left = deadline - NowMs();
    if (fd < 0 || left <= 0) return;
    pollfd p[2] = {{fd, POLLRDHUP, 0}, {state_->stopFd, POLLIN, 0}};
    int r = ::poll(p, 2, static_cast<int>(left));
    if (r < 0 && errno == EINTR) continue;
    if (r != 0) return;
  }
}

// --- FakeNntpServer

FakeNntpServer::FakeNntpServer(Handler handler) : handler_(std::move(handler)) {
  // If eventfd fails, stopFd_ is -1, and poll ignores a negative descriptor.
  stopFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

FakeNntpServer::~FakeNntpServer() {
  Stop();
  if (tls_) SSL_CTX_free(tls_);
  if (stopFd_ >= 0) ::close(stopFd_);
}

bool FakeNntpServer::UseTls(const std::string& certFile, const std::string& keyFile) {
  tls_ = SSL_CTX_new(TLS_server_method());
  if (tls_ == nullptr) return false;
  return SSL_CTX_use_certificate_chain_file(tls_, certFile.c_str()) == 1 &&
         SSL_CTX_use_PrivateKey_file(tls_, keyFile.c_str(), SSL_FILETYPE_PEM) == 1;
}

bool FakeNntpServer::Start(int backlog, bool acceptConnections) {
  // Ignoring SIGPIPE applies to the whole process, because SSL_write has no MSG_NOSIGNAL.
  signal(SIGPIPE, SIG_IGN);  // A TLS write to a client that left must not end the test.
  accept_ = acceptConnections;
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenFd_ < 0) return false;
  int one = 1;
  setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free port; getsockname reads it back below.
  addr.sin_port = 0;
  if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return false;
  // With acceptConnections false, nothing is ever accepted, and clients queue in the kernel up to
  // the backlog.
  if (::listen(listenFd_, backlog) != 0) return false;
  socklen_t len = sizeof addr;
  getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  acceptThread_ = std::thread([this] { AcceptLoop(); });
  return true;
}

void FakeNntpServer::Stop() {
  // Runs once; later calls, such as the destructor's, return at once.
  if (stopping_.exchange(true)) return;
  if (stopFd_ >= 0) {
    uint64_t one = 1;
    ssize_t n = ::write(stopFd_, &one, sizeof one);
    (void)n;
  }
  // The accept thread ends first, so connections_ and handlers_ stop growing before they are
  // walked.
  if (acceptThread_.joinable()) acceptThread_.join();
  {
    std::lock_guard lock(mutex_);
    for (auto& c : connections_) {
      std::lock_guard cl(c->mutex);
      // shutdown, not close, wakes handlers blocked in recv or send while their descriptor number
      // stays valid for them.
      if (c->fd >= 0) ::shutdown(c->fd, SHUT_RDWR);
    }
  }
  std::vector<std::thread> handlers;
  {
    std::lock_guard lock(mutex_);
    handlers.swap(handlers_);
  }
  for (auto& t : handlers) t.join();
  // All threads have been joined, so connections_ is walked without mutex_.
  for (auto& c : connections_) {
    std::lock_guard cl(c->mutex);
    if (c->ssl) SSL_free(c->ssl);
    c->ssl = nullptr;
    if (c->fd >= 0) ::close(c->fd);
    c->fd = -1;
  }
  if (listenFd_ >= 0) ::close(listenFd_);
  listenFd_ = -1;
}

int FakeNntpServer::CountOpenLocked() {
  int open = 0;
  for (auto& c : connections_) {
    std::lock_guard cl(c->mutex);
    if (c->fd < 0) continue;
    pollfd p{c->fd, POLLRDHUP, 0};
    // A peer that has hung up counts as closed, even while this side's descriptor is still open.
    if (::poll(&p, 1, 0) == 1 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0) continue;
    ++open;
  }
  return open;
}

int FakeNntpServer::Open() {
  std::lock_guard lock(mutex_);
  return CountOpenLocked();
}

void FakeNntpServer::AcceptLoop() {
  for (;;) {
    // When not accepting, the listening socket is polled with no events, so only Stop wakes this
    // loop.
    pollfd p[2] = {{listenFd_, static_cast<short>(accept_ ? POLLIN : 0), 0}, {stopFd_, POLLIN, 0}};
    int r = ::poll(p, 2, -1);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 || p[1].revents != 0) return;
    int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    auto state = std::make_shared<FakeConnection::State>();
    state->fd = fd;
    state->stopFd = stopFd_;
    std::lock_guard lock(mutex_);
    // The +1 is the new connection, which is not yet in connections_.
    int open = CountOpenLocked() + 1;
    int seen = maxOpen_.load();
    // A client's close and its next connect can reach this side in the other order when the
    // two sockets were served by different CPUs under load: a new high is looked at again for a
    // few milliseconds, so a connection the client had already closed is not counted.
    for (int i = 0; open > seen && i < 10; ++i) {
      std::this_thread::sleep_for(std::chrono::microseconds(500));
      // min means a recount can only lower the figure, never raise it.
      open = std::min(open, CountOpenLocked() + 1);
    }
    // Raises maxOpen_ only when open is higher; a failed compare_exchange reloads seen and tries
    // again.
    while (open > seen && !maxOpen_.compare_exchange_weak(seen, open)) {
    }
    connections_.push_back(state);
    // Indexes count from 0 in accept order.
    int index = accepted_.fetch_add(1);
    handlers_.emplace_back([this, state, index] { Serve(state, index); });
  }
}

void FakeNntpServer::Serve(std::shared_ptr<FakeConnection::State> state, int index) {
  FakeConnection conn;
  conn.state_ = state;
  conn.server_ = this;
  conn.index_ = index;
  if (tls_) {
    SSL* ssl = SSL_new(tls_);
    SSL_set_fd(ssl, state->fd);
    // A failed handshake closes the connection without ever calling the handler.
    if (SSL_accept(ssl) != 1) {
      SSL_free(ssl);
      conn.Close();
      return;
    }
    // ssl is set under the lock, so Stop and Close, which free it, see it.
    std::lock_guard lock(state->mutex);
    state->ssl = ssl;
  }
  handler_(conn);
  // Closing once the handler returns gives the client the end of the connection.
  conn.Close();
}

void FakeNntpServer::Record(const std::string& line) {
  std::lock_guard lock(mutex_);
  commands_.push_back(line);
}

std::vector<std::string> FakeNntpServer::Commands() const {
  std::lock_guard lock(mutex_);
  return commands_;
}

bool FakeNntpServer::WaitForAccepted(int count, int timeoutMs) const {
  const int64_t deadline = NowMs() + timeoutMs;
  // Polls every 2 ms until enough connections have been accepted or the time is up.
  while (accepted_.load() < count) {
    if (NowMs() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// The first rule whose prefix matches without regard to case wins, so rules are tried in order.
// The greeting and the replies are sent exactly as given, with no CR LF added. A line that matches
// no rule gets "500 What?".
FakeNntpServer::Handler ScriptedNntp(std::string greeting, std::vector<FakeRule> rules) {
  return [greeting = std::move(greeting), rules = std::move(rules)](FakeConnection& c) {
    if (!c.Send(greeting)) return;
    while (auto line = c.ReadLine()) {
      const FakeRule* rule = nullptr;
      for (const auto& r : rules) {
        if (StartsWithNoCase(*line, r.prefix)) {
          rule = &r;
          break;
        }
      }
      if (rule == nullptr) {
        if (!c.Send("500 What?\r\n")) return;
        continue;
      }
      if (!c.Send(rule->reply)) return;
      // kClose ends the handler, and Serve then closes the connection. kStall keeps it open until
      // the client closes it, Stop is called, or the wait times out.
      if (rule->after == FakeRule::After::kClose) return;
      if (rule->after == FakeRule::After::kStall) {
        c.WaitForClose();
        return;
      }
    }
  };
}

}  // namespace harlowen::test
