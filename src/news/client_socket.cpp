/*
 * Gives a thread a blocking-style client connection over a non-blocking IPv4 TCP descriptor,
 * optionally wrapped in OpenSSL TLS. prepareConnect parses the server text, resolves it and
 * creates the socket and TLS object; doConnect then connects and handshakes, and only it marks the
 * connection healthy. Send and Recv loop over partial transfers and would-block results, waiting
 * in poll on both the socket and an eventfd that Stop writes, so another thread can break any
 * wait. GetLine reads through a line buffer whose fill hook calls Recv and keeps its last code.
 * Failures return 0-or-negative codes with a text in detail_, and ErrorName turns a code into a
 * name.
 */
#include "news/client_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <mutex>

#include "articles/config.h"
#include "platform/settings_store.h"
#include "articles/string_helpers.h"

namespace harlowen {
namespace {

// A steady clock keeps deadlines unaffected by changes to the wall clock.
int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::string SystemError(int err) {
  char buf[256];
  // This form of strerror_r answers a pointer, which may be to buf or to a static text, so it is
  // copied at once.
  return std::string(strerror_r(err, buf, sizeof buf));
}

// The oldest error on this thread's OpenSSL queue, in words; empty when there is none.
std::string TlsErrorText() {
  // The queue is only peeked, not emptied; the short reason text is preferred and the full
  // formatted line is the fallback.
  unsigned long e = ERR_peek_error();
  if (e == 0) return {};
  char buf[256];
  ERR_error_string_n(e, buf, sizeof buf);
  const char* reason = ERR_reason_error_string(e);
  return reason ? std::string(reason) : std::string(buf);
}

bool IsUnexpectedEof() {
  unsigned long e = ERR_peek_error();
  // OpenSSL reports a peer that closed without a TLS goodbye as this SSL-library reason, which
  // Recv treats as an ordinary close.
  return e != 0 && ERR_GET_LIB(e) == ERR_LIB_SSL && ERR_GET_REASON(e) == SSL_R_UNEXPECTED_EOF_WHILE_READING;
}

// OpenSSL writes to the socket with write(), which raises SIGPIPE on a connection the peer has
// closed; the program never wants that signal.
void IgnoreSigpipe() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction old {};
    // The disposition is changed only while it is the default, so a handler already installed
    // elsewhere is kept.
    if (sigaction(SIGPIPE, nullptr, &old) == 0 && old.sa_handler == SIG_DFL) {
      struct sigaction ign {};
      ign.sa_handler = SIG_IGN;
      sigemptyset(&ign.sa_mask);
      sigaction(SIGPIPE, &ign, nullptr);
    }
  });
}

// The process's one client context: TLS 1.2 or later, trusting the system store (or the
// certificates SSL_CERT_FILE / SSL_CERT_DIR name). Kept until the process ends.
SSL_CTX* ClientContext() {
  // Made once, in a thread-safe static initializer; a failed creation is cached as null too, so
  // every later TLS connect fails with kSocketSslNotInit.
  static SSL_CTX* ctx = [] {
    SSL_CTX* c = SSL_CTX_new(TLS_client_method());
    if (c == nullptr) return c;
    SSL_CTX_set_min_proto_version(c, TLS1_2_VERSION);
    SSL_CTX_set_default_verify_paths(c);
    return c;
  }();
  return ctx;
}

}  // namespace

// Examples with a default of 119: " host " gives host:119; "host:563" gives 563; "host:" or
// "host:0" keep 119; "host:70000" or "host:5x" give kSocketBadPort; "host:nntps" looks the name up
// as a TCP service, and an unknown name keeps 119. Only the first colon splits, and both sides are
// trimmed.
int ParseServerText(std::string_view text, int defaultPort, ServerAddress* out) {
  text = TrimSpaces(text);
  if (text.empty()) return kSocketBlankHostname;
  std::string_view host = text;
  std::string_view portText;
  size_t colon = text.find(':');
  if (colon != std::string_view::npos) {
    host = TrimSpaces(text.substr(0, colon));
    portText = TrimSpaces(text.substr(colon + 1));
  }
  if (host.empty()) return kSocketBlankHostname;
  int port = defaultPort;
  if (!portText.empty()) {
    if (portText[0] >= '0' && portText[0] <= '9') {
      int64_t value = 0;
      for (char c : portText) {
        if (c < '0' || c > '9') return kSocketBadPort;
        value = value * 10 + (c - '0');
        // Checked after every digit, so a long run of digits cannot overflow the accumulator.
        if (value > 65535) return kSocketBadPort;
      }
      if (value > 0) port = static_cast<int>(value);
    } else {
      std::string name(portText);
      servent entry{};
      servent* found = nullptr;
      char buf[1024];
      if (getservbyname_r(name.c_str(), "tcp", &entry, buf, sizeof buf, &found) == 0 && found != nullptr) {
        int p = ntohs(static_cast<uint16_t>(found->s_port));
        if (p > 0) port = p;
      }
    }
  }
  out->host = std::string(host);
  out->port = port;
  return kSocketOk;
}

bool SslVerifySetting() { return ConfigSnapshot()->sslVerify; }

std::string SslVerifyAdvice() {
  return "To connect, install the server's certificate in the system's trusted certificates, or close Harlowen "
         "and set sslverify=0 in the section [" + RegKeyName() + "] of " + SettingsStorePath() +
         " (anyone on the way to the server could then read your password and what you download).";
}

TKVSocket::TKVSocket() {
  IgnoreSigpipe();
  // Stop adds to the counter; non-blocking so the drain in prepareConnect never blocks on a zero
  // count.
  stopFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  // The line buffer pulls its bytes through Recv by way of this hook.
  lineBuffer_.SetFillHook([this](char* buffer, size_t capacity) { return FillLineBuffer(buffer, capacity); });
}

TKVSocket::~TKVSocket() {
  Close();
  if (stopFd_ >= 0) ::close(stopFd_);
}

void TKVSocket::ResetLineBuffer() {
  lineBuffer_.Reset();
  lastFillCode_ = 0;
}

void TKVSocket::SetSSL(bool on) {
  useSsl_ = on;
  // The well-known NNTP ports: 563 for TLS, 119 plain; used when the server text names no port.
  defaultPort_ = on ? 563 : 119;
}

// Zero or a negative value gives Wait no deadline at all.
void TKVSocket::SetTimeout(int seconds) { timeoutMs_ = static_cast<int64_t>(seconds) * 1000; }

int TKVSocket::Fail(int code, std::string detail) {
  detail_ = std::move(detail);
  return code;
}

void TKVSocket::Stop() {
  // The flag stops loops between waits; the eventfd write wakes a poll already in progress. Both
  // are needed for a prompt stop from another thread.
  stopRequested_.store(true);
  if (stopFd_ >= 0) {
    uint64_t one = 1;
    ssize_t n = ::write(stopFd_, &one, sizeof one);
    (void)n;  // The counter only overflows after 2^64 - 1 stops.
  }
}

TKVSocket::WaitResult TKVSocket::Wait(short events, int64_t timeoutMs) {
  // A deadline of 0 means wait without limit; poll is then given -1.
  const int64_t deadline = timeoutMs > 0 ? NowMs() + timeoutMs : 0;
  for (;;) {
    if (stopRequested_.load()) return WaitResult::kStopped;
    int waitMs = -1;
    if (timeoutMs > 0) {
      int64_t left = deadline - NowMs();
      if (left <= 0) return WaitResult::kTimeout;
      waitMs = static_cast<int>(std::min<int64_t>(left, INT_MAX));
    }
    // When no socket is open the descriptor is -1, which poll ignores, so only a stop can end such
    // a wait.
    pollfd p[2] = {{fd_.load(), events, 0}, {stopFd_, POLLIN, 0}};
    int r = ::poll(p, 2, waitMs);
    if (r < 0) {
      if (errno == EINTR) continue;
      detail_ = SystemError(errno);
      return WaitResult::kError;
    }
    if (r == 0) continue;  // The deadline check above answers.
    // The stop descriptor is checked first, so a stop wins when both are ready.
    if (p[1].revents != 0) return WaitResult::kStopped;
    // Error and hang-up flags also count as ready; the next send or receive call reports the
    // actual failure.
    if (p[0].revents != 0) return WaitResult::kReady;
  }
}

int TKVSocket::AwaitIo(short events, int timeoutCode, const char* timeoutText, int failCode) {
  // Every result but ready marks the connection unhealthy; on an error the text Wait put in
  // detail_ is kept.
  WaitResult r = Wait(events, timeoutMs_);
  if (r == WaitResult::kReady) return kSocketOk;
  healthy_ = false;
  if (r == WaitResult::kStopped) return Fail(kSocketThreadTerminated, "stopped");
  if (r == WaitResult::kTimeout) return Fail(timeoutCode, timeoutText);
  return failCode;
}

int TKVSocket::prepareConnect(std::string_view server) {
  // Closing first lets one object be reconnected any number of times.
  Close();
  // A stop meant for an earlier connection must not end this one; one that arrives from here
  // on (during the name look-up, say) does.
  stopRequested_.store(false);
  if (stopFd_ >= 0) {
    uint64_t drained;
    // One read resets the eventfd counter to zero, however many stops were written.
    ssize_t n = ::read(stopFd_, &drained, sizeof drained);
    (void)n;
  }
  ResetLineBuffer();
  detail_.clear();

  ServerAddress where;
  int code = ParseServerText(server, defaultPort_, &where);
  if (code != kSocketOk) return Fail(code, code == kSocketBadPort ? "bad port number" : "blank host name");
  host_ = where.host;
  port_ = where.port;

  in_addr literal{};
  // Only IPv4 is handled: a dotted address is used as it is, and otherwise the first IPv4 result
  // of the look-up is taken.
  bool isLiteral = inet_pton(AF_INET, host_.c_str(), &literal) == 1;
  if (isLiteral) {
    address_ = literal.s_addr;
  } else {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    int r = getaddrinfo(host_.c_str(), nullptr, &hints, &found);
    if (r != 0 || found == nullptr) {
      if (found) freeaddrinfo(found);
      // EAI_SYSTEM means the reason is in errno rather than in the look-up's own code.
      return Fail(kSocketFailHostLookup, r == EAI_SYSTEM ? SystemError(errno) : gai_strerror(r));
    }
    address_ = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
    freeaddrinfo(found);
  }

  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return Fail(kSocketFailCreate, SystemError(errno));
  int one = 1;
  // Turns off send coalescing so each short command goes out at once.
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  fd_.store(fd);

  if (useSsl_) {
    SSL_CTX* ctx = ClientContext();
    if (ctx == nullptr) {
      Close();
      return Fail(kSocketSslNotInit, "TLS could not be set up");
    }
    ssl_ = SSL_new(ctx);
    if (ssl_ == nullptr || SSL_set_fd(ssl_, fd) != 1) {
      Close();
      return Fail(kSocketSslNotInit, "TLS could not be set up");
    }
    // verifyPeer_ decides both whether the chain is checked and whether a host name or address is
    // required to match.
    SSL_set_verify(ssl_, verifyPeer_ ? SSL_VERIFY_PEER : SSL_VERIFY_NONE, nullptr);
    if (isLiteral) {
      // No SNI for an address; its certificate must name the address itself.
      if (verifyPeer_) X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl_), host_.c_str());
    } else {
      SSL_set_tlsext_host_name(ssl_, host_.c_str());
      if (verifyPeer_) {
        // SSL_set1_host makes the handshake check the certificate's names against the host; the
        // flag refuses wildcards that cover only part of a label.
        SSL_set_hostflags(ssl_, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        SSL_set1_host(ssl_, host_.c_str());
      }
    }
  }
  return kSocketOk;
}

int TKVSocket::doConnect() {
  // Requires a successful prepareConnect; a non-blocking connect normally answers EINPROGRESS,
  // then the socket turning writable and SO_ERROR give the outcome.
  int fd = fd_.load();
  if (fd < 0) return Fail(kSocketNotCreated, "no socket");
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_port = htons(static_cast<uint16_t>(port_));
  peer.sin_addr.s_addr = address_;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&peer), sizeof peer) != 0) {
    // An interrupted connect goes on in the background as well, so it is waited for like
    // EINPROGRESS.
    if (errno != EINPROGRESS && errno != EINTR) {
      int err = errno;
      Close();
      return Fail(kSocketFailConnect, SystemError(err));
    }
    switch (Wait(POLLOUT, connectTimeoutMs_)) {
      case WaitResult::kReady:
        break;
      case WaitResult::kStopped:
        Close();
        return Fail(kSocketThreadTerminated, "stopped");
      case WaitResult::kTimeout:
        Close();
        return Fail(kSocketFailConnect, "connection timed out");
      case WaitResult::kError: {
        std::string why = detail_;
        Close();
        return Fail(kSocketFailConnect, why);
      }
    }
    int err = 0;
    socklen_t len = sizeof err;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
    if (err != 0) {
      Close();
      return Fail(kSocketFailConnect, SystemError(err));
    }
  }
  if (ssl_ != nullptr) {
    // On failure the handshake's detail is kept as the reported text across Close.
    int code = HandshakeTls();
    if (code != kSocketOk) {
      std::string why = detail_;
      Close();
      return Fail(code, why);
    }
  }
  healthy_ = true;
  return kSocketOk;
}

int TKVSocket::HandshakeTls() {
  // One deadline covers the whole handshake, however many read and write rounds it takes, using
  // the connect time-out rather than the I/O one.
  const int64_t deadline = NowMs() + connectTimeoutMs_;
  for (;;) {
    // The error queue is cleared before each call so TlsErrorText describes this attempt only.
    ERR_clear_error();
    int r = SSL_connect(ssl_);
    if (r == 1) return kSocketOk;
    int e = SSL_get_error(ssl_, r);
    if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) {
      int64_t left = deadline - NowMs();
      if (left <= 0) return Fail(kSocketFailSslConnect, "TLS handshake timed out");
      switch (Wait(e == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, left)) {
        case WaitResult::kReady:
          continue;
        case WaitResult::kStopped:
          return Fail(kSocketThreadTerminated, "stopped");
        case WaitResult::kTimeout:
          return Fail(kSocketFailSslConnect, "TLS handshake timed out");
        case WaitResult::kError:
          return kSocketFailSslConnect;
      }
    }
    // A rejected certificate is reported with its own code and the verifier's reason, ahead of
    // OpenSSL's more generic handshake error.
    long verify = SSL_get_verify_result(ssl_);
    if (verifyPeer_ && verify != X509_V_OK) {
      return Fail(kSocketSslVerifyFailed,
                  std::string("certificate verification failed: ") + X509_verify_cert_error_string(verify));
    }
    std::string why = TlsErrorText();
    if (why.empty()) {
      // A system-call failure with errno 0 is the peer closing the connection mid-handshake.
      why = e == SSL_ERROR_SYSCALL && errno != 0 ? SystemError(errno) : "connection closed during the TLS handshake";
    }
    return Fail(kSocketFailSslConnect, "TLS handshake failed: " + why);
  }
}

// Takes over an already connected descriptor as a plain connection and owns it from then on: the
// next Close closes it.
void TKVSocket::Adopt(int fd) {
  Close();
  stopRequested_.store(false);
  ResetLineBuffer();
  detail_.clear();
  int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  useSsl_ = false;
  fd_.store(fd);
  healthy_ = true;
}

int TKVSocket::Send(const char* data, size_t length) {
  int fd = fd_.load();
  if (fd < 0) return Fail(kSocketNotCreated, "no socket");
  const int failCode = ssl_ != nullptr ? kSocketFailSslWrite : kSocketFailSend;
  size_t done = 0;
  while (done < length) {
    if (stopRequested_.load()) {
      healthy_ = false;
      return Fail(kSocketThreadTerminated, "stopped");
    }
    short waitFor = POLLOUT;
    if (ssl_ != nullptr) {
      ERR_clear_error();
      size_t n = 0;
      // Whatever part was written is counted and the loop continues with the rest.
      int r = SSL_write_ex(ssl_, data + done, length - done, &n);
      if (r == 1) {
        done += n;
        continue;
      }
      int e = SSL_get_error(ssl_, r);
      // TLS may need to read before it can write, so the wait is for input in that case.
      if (e == SSL_ERROR_WANT_READ) {
        waitFor = POLLIN;
      } else if (e != SSL_ERROR_WANT_WRITE) {
        healthy_ = false;
        std::string why = TlsErrorText();
        return Fail(failCode, why.empty() ? SystemError(errno) : why);
      }
    } else {
      // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE on the plain path.
      ssize_t n = ::send(fd, data + done, length - done, MSG_NOSIGNAL);
      if (n > 0) {
        done += static_cast<size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
        healthy_ = false;
        return Fail(failCode, n == 0 ? "nothing sent" : SystemError(errno));
      }
    }
    // A send that times out reports the same code as a failed send.
    int code = AwaitIo(waitFor, failCode, "send timed out", failCode);
    if (code != kSocketOk) return code;
  }
  return kSocketOk;
}

// Answers as soon as any bytes are read, so count may be less than length; count stays 0 on every
// failure.
int TKVSocket::Recv(char* buffer, size_t length, size_t* count) {
  *count = 0;
  int fd = fd_.load();
  if (fd < 0) return Fail(kSocketNotCreated, "no socket");
  const int failCode = ssl_ != nullptr ? kSocketFailSslRecv : kSocketFailRecv;
  for (;;) {
    if (stopRequested_.load()) {
      healthy_ = false;
      return Fail(kSocketThreadTerminated, "stopped");
    }
    short waitFor = POLLIN;
    if (ssl_ != nullptr) {
      ERR_clear_error();
      size_t n = 0;
      int r = SSL_read_ex(ssl_, buffer, length, &n);
      if (r == 1) {
        *count = n;
        return kSocketOk;
      }
      int e = SSL_get_error(ssl_, r);
      if (e == SSL_ERROR_WANT_WRITE) {
        waitFor = POLLOUT;
      } else if (e != SSL_ERROR_WANT_READ) {
        healthy_ = false;
        // A TLS goodbye, a bare EOF, or OpenSSL's unexpected-EOF reason all count as the server
        // closing, not as an error.
        if (e == SSL_ERROR_ZERO_RETURN || (e == SSL_ERROR_SYSCALL && errno == 0) || IsUnexpectedEof())
          return Fail(kSocketRecvClosed, "closed by the server");
        std::string why = TlsErrorText();
        return Fail(failCode, why.empty() ? SystemError(errno) : why);
      }
    } else {
      ssize_t n = ::recv(fd, buffer, length, 0);
      if (n > 0) {
        *count = static_cast<size_t>(n);
        return kSocketOk;
      }
      if (n == 0) {
        healthy_ = false;
        return Fail(kSocketRecvClosed, "closed by the server");
      }
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) {
        healthy_ = false;
        return Fail(failCode, SystemError(errno));
      }
    }
    // Everything that came is read: acknowledge what arrives next at once. A server that ends
    // a reply with a small write waits for our acknowledgement before sending it (Nagle), and
    // a delayed one would cost milliseconds per article.
    if (waitFor == POLLIN) {
      int one = 1;
      // The option is set again before every wait because the kernel does not keep it on.
      setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one);
    }
    // A receive that times out reports kSocketHadTimeout, which GetLine turns into a lasting
    // timed-out state.
    int code = AwaitIo(waitFor, kSocketHadTimeout, "no data within the time-out", failCode);
    if (code != kSocketOk) return code;
  }
}

ssize_t TKVSocket::FillLineBuffer(char* buffer, size_t capacity) {
  size_t count = 0;
  lastFillCode_ = Recv(buffer, capacity, &count);
  // Marking the buffer timed out makes every later GetLine answer the time-out at once, without
  // reading again.
  if (lastFillCode_ == kSocketHadTimeout) lineBuffer_.SetTimedOut();
  // The buffer sees only -1 on any failure; the real code is kept in lastFillCode_ for GetLine.
  if (lastFillCode_ != kSocketOk) return -1;
  return static_cast<ssize_t>(count);
}

int TKVSocket::GetLine() {
  // Order of answers: a stop, an earlier time-out, a line read, a time-out met during this read,
  // then the fill's own failure, or kSocketFailGetLine when the fills themselves succeeded.
  if (stopRequested_.load()) return kSocketThreadTerminated;
  if (lineBuffer_.TimedOut()) return kSocketHadTimeout;
  if (lineBuffer_.ReadLine()) return kSocketOk;
  if (lineBuffer_.TimedOut()) return kSocketHadTimeout;
  return lastFillCode_ != kSocketOk ? lastFillCode_ : kSocketFailGetLine;
}

bool TKVSocket::IsAlive() {
  int fd = fd_.load();
  if (fd < 0 || stopRequested_.load()) return false;
  // Bytes TLS has already decrypted mean the connection is still delivering data.
  if (ssl_ != nullptr && SSL_pending(ssl_) > 0) return true;
  pollfd p{fd, POLLIN, 0};
  int r;
  do {
    r = ::poll(&p, 1, 0);
  } while (r < 0 && errno == EINTR);
  // A zero-time poll with nothing readable means the connection is idle and taken as alive.
  if (r == 0) return true;
  if (r < 0) return false;
  char c;
  // Readable but with nothing to peek (0) is the peer's close; a peek error is fatal unless it
  // only means there is no data.
  ssize_t n = ::recv(fd, &c, 1, MSG_PEEK);
  if (n > 0) return true;  // Data waiting.
  return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
}

int TKVSocket::Close() {
  int fd = fd_.load();
  if (ssl_ != nullptr) {
    // Say goodbye only on a connection in good order; never wait for the answer.
    if (healthy_ && fd >= 0) {
      ERR_clear_error();
      // The goodbye is sent once and the peer's answer is not awaited, so Close never blocks.
      SSL_shutdown(ssl_);
    }
    SSL_free(ssl_);
    ssl_ = nullptr;
    ERR_clear_error();
  }
  if (fd >= 0) {
    // fd_ is cleared before the close so Send, Recv and IsAlive see no socket from here on;
    // calling Close again does nothing more.
    fd_.store(-1);
    ::close(fd);
  }
  healthy_ = false;
  return kSocketOk;
}

// Example: 0 gives "ok", -7 gives "socket_had_timeout", and 5 or -22 give "socket_unknown(5)" and
// "socket_unknown(-22)".
std::string TKVSocket::ErrorName(int code) {
  static const char* const kNames[] = {
      "ok",
      "socket_not_created",
      "socket_fail_create",
      "socket_fail_host_lookup",
      "socket_fail_connect",
      "socket_fail_send",
      "socket_buffer_not_created",
      "socket_had_timeout",
      "socket_fail_get_line",
      "socket_ssl_not_init",
      "socket_fail_ssl_connect",
      "socket_fail_ssl_write",
      "socket_fail_recv",
      "socket_recv_closed",
      "socket_fail_ssl_recv",
      "socket_not_supported",
      "socket_would_block",
      "socket_recv_buffer_empty",
      "socket_blank_hostname",
      "socket_thread_terminated",
      "socket_bad_port",
      "socket_ssl_verify_failed",
  };
  constexpr int kCount = static_cast<int>(sizeof kNames / sizeof kNames[0]);
  if (code <= 0 && -code < kCount) return kNames[-code];
  return "socket_unknown(" + std::to_string(code) + ")";
}

}  // namespace harlowen
