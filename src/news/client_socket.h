#pragma once
// The one network connection type: a TCP client, optionally through TLS, that hands out the
// server's replies line by line. Each worker owns one for its whole life and reuses it for
// every connection it opens.
//
// Only the owning thread calls anything here, except Stop() and IsOpen(): another thread
// (hard stop, Skip, exit) calls Stop(), which ends a blocked connect, read or write within a
// few milliseconds. The descriptor is closed only by the owner, so its number can never be
// handed to another socket or file while the owner still uses it.
#include <openssl/ssl.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "articles/line_buffer.h"

namespace harlowen {

// Every operation answers 0 or one of these; ErrorName() gives the text.
enum SocketCode : int {
  kSocketOk = 0,
  kSocketNotCreated = -1,
  kSocketFailCreate = -2,
  kSocketFailHostLookup = -3,
  kSocketFailConnect = -4,
  kSocketFailSend = -5,
  kSocketBufferNotCreated = -6,
  kSocketHadTimeout = -7,
  kSocketFailGetLine = -8,
  kSocketSslNotInit = -9,
  kSocketFailSslConnect = -10,
  kSocketFailSslWrite = -11,
  kSocketFailRecv = -12,
  kSocketRecvClosed = -13,
  kSocketFailSslRecv = -14,
  kSocketNotSupported = -15,
  kSocketWouldBlock = -16,
  kSocketRecvBufferEmpty = -17,
  kSocketBlankHostname = -18,
  kSocketThreadTerminated = -19,  // Stop() ended the operation.
  kSocketBadPort = -20,
  kSocketSslVerifyFailed = -21,   // The server's certificate or name did not verify.
};

// Host and port of a server text: "host", "host:port" or "host:service", blanks trimmed.
struct ServerAddress {
  std::string host;
  int port = 0;
};
// Splits a server text. An empty port, a port of 0 and an unknown service name give
// `defaultPort`; a port outside 1-65535 or with other characters than digits is refused.
int ParseServerText(std::string_view text, int defaultPort, ServerAddress* out);

// The published record's "sslverify" (on unless the settings turn it off): off takes a server's
// certificate and host name unchecked, for servers with self-signed certificates.
bool SslVerifySetting();
// What a person can do about a certificate that did not verify, in one line: trust it, or turn
// the check off where the settings are kept (the program closed), with what that risks.
std::string SslVerifyAdvice();

class TKVSocket {
 public:
  static constexpr int kDefaultTimeoutSeconds = 120;
  static constexpr int64_t kConnectTimeoutMs = 30000;

  TKVSocket();
  ~TKVSocket();
  TKVSocket(const TKVSocket&) = delete;
  TKVSocket& operator=(const TKVSocket&) = delete;

  // Empties the line buffer and clears its end and time-out marks.
  void ResetLineBuffer();
  // TLS on or off for the next connection; the default port becomes 563 or 119.
  void SetSSL(bool on);
  bool UsesSsl() const { return useSsl_; }
  // Certificate and host name verification of the next TLS connection (on by default).
  void SetVerifyPeer(bool on) { verifyPeer_ = on; }
  // Longest wait for data (or for room to send); 0 or less waits without limit.
  void SetTimeout(int seconds);
  void SetTimeoutMs(int64_t ms) { timeoutMs_ = ms; }
  void SetConnectTimeoutMs(int64_t ms) { connectTimeoutMs_ = ms; }

  // Connect step 1: closes any connection, resolves the server text, makes the descriptor
  // (and the TLS object). Step 2: connects and, with TLS, shakes hands and verifies.
  int prepareConnect(std::string_view server);
  int doConnect();
  // Takes over a connected plain stream descriptor (socketpair ends in tests and fuzzing).
  void Adopt(int fd);

  // Sends every byte or fails.
  int Send(const char* data, size_t length);
  int SendString(std::string_view text) { return Send(text.data(), text.size()); }
  // Receives what is there (waiting up to the time-out): at least one byte, or a code.
  int Recv(char* buffer, size_t length, size_t* count);

  // On 0 Line() holds the next line without CR and LF (valid until the next call).
  int GetLine();
  std::string_view Line() const { return lineBuffer_.Line(); }
  const char* LineCStr() const { return lineBuffer_.LineCStr(); }
  // The line was longer than LineBuffer::kMaxLine: this piece continues it / was cut.
  bool LineIsContinuation() const { return lineBuffer_.LineIsContinuation(); }
  bool LineWasCut() const { return lineBuffer_.LineWasCut(); }
  bool HadTimeout() const { return lineBuffer_.TimedOut(); }
  LineBuffer& Buffer() { return lineBuffer_; }

  bool IsOpen() const { return fd_.load() >= 0; }
  // The connection is open and the peer has not closed it (nor has Stop() been called).
  bool IsAlive();
  int Close();
  // Any thread: ends the current or next blocking call of this connection with
  // kSocketThreadTerminated. Cleared when the owner starts a new connection.
  void Stop();
  bool StopRequested() const { return stopRequested_.load(); }

  int Port() const { return port_; }
  const std::string& Host() const { return host_; }
  int Descriptor() const { return fd_.load(); }
  // Why the last operation failed, in words (system error, TLS alert, verification).
  const std::string& ErrorDetail() const { return detail_; }

  static std::string ErrorName(int code);

 private:
  enum class WaitResult { kReady, kTimeout, kStopped, kError };
  WaitResult Wait(short events, int64_t timeoutMs);
  // Waits (receive time-out) until a send or receive may go on: kSocketOk, or the code it
  // fails with (the connection is then no longer healthy).
  int AwaitIo(short events, int timeoutCode, const char* timeoutText, int failCode);
  int Fail(int code, std::string detail);
  int HandshakeTls();
  ssize_t FillLineBuffer(char* buffer, size_t capacity);

  LineBuffer lineBuffer_;
  std::atomic<int> fd_{-1};
  int stopFd_ = -1;  // eventfd polled beside the socket; written by Stop().
  std::atomic<bool> stopRequested_{false};
  ::SSL* ssl_ = nullptr;
  bool useSsl_ = false;
  bool verifyPeer_ = true;
  bool healthy_ = false;  // No failure since the connection was made (close_notify is sent).
  int defaultPort_ = 119;
  int port_ = 0;
  std::string host_;
  uint32_t address_ = 0;  // IPv4, network order.
  int64_t timeoutMs_ = kDefaultTimeoutSeconds * 1000;
  int64_t connectTimeoutMs_ = kConnectTimeoutMs;
  int lastFillCode_ = 0;
  std::string detail_;
};

}  // namespace harlowen
