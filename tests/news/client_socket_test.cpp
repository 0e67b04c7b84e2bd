#include "news/client_socket.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "news/tls_fixture.h"
#include "support/fake_nntp_server.h"

namespace harlowen {
namespace {

using test::FakeConnection;
using test::FakeNntpServer;

TEST(ClientSocket, ServerTexts) {
  struct Case {
    const char* text;
    int defaultPort;
    int code;
    const char* host;
    int port;
  } cases[] = {
      {"news.example.test", 119, kSocketOk, "news.example.test", 119},
      {"news.example.test", 563, kSocketOk, "news.example.test", 563},
      {"  news.example.test  ", 119, kSocketOk, "news.example.test", 119},
      {"news.example.test:", 119, kSocketOk, "news.example.test", 119},  // Empty port: the default.
      {"news.example.test:0", 563, kSocketOk, "news.example.test", 563},  // Port 0: the default.
      {"news.example.test:8119", 119, kSocketOk, "news.example.test", 8119},
      {" news.example.test : 8119 ", 119, kSocketOk, "news.example.test", 8119},
      {"10.1.2.3:65535", 119, kSocketOk, "10.1.2.3", 65535},
      {"news.example.test:nntps", 119, kSocketOk, "news.example.test", 563},  // A service name.
      {"news.example.test:nntp", 563, kSocketOk, "news.example.test", 119},
      {"news.example.test:no-such-service", 119, kSocketOk, "news.example.test", 119},
      {"news.example.test:65536", 119, kSocketBadPort, "", 0},
      {"news.example.test:99999999999999999999", 119, kSocketBadPort, "", 0},
      {"news.example.test:119x", 119, kSocketBadPort, "", 0},
      {"news.example.test:-5", 119, kSocketOk, "news.example.test", 119},  // A "service" that does not exist.
      {"   ", 119, kSocketBlankHostname, "", 0},
      {"", 119, kSocketBlankHostname, "", 0},
      {":119", 119, kSocketBlankHostname, "", 0},
  };
  for (const auto& c : cases) {
    ServerAddress out;
    EXPECT_EQ(c.code, ParseServerText(c.text, c.defaultPort, &out)) << c.text;
    if (c.code != kSocketOk) continue;
    EXPECT_EQ(c.host, out.host) << c.text;
    EXPECT_EQ(c.port, out.port) << c.text;
  }
}

TEST(ClientSocket, ErrorNames) {
  EXPECT_EQ("ok", TKVSocket::ErrorName(0));
  EXPECT_EQ("socket_not_created", TKVSocket::ErrorName(-1));
  EXPECT_EQ("socket_had_timeout", TKVSocket::ErrorName(-7));
  EXPECT_EQ("socket_recv_closed", TKVSocket::ErrorName(-13));
  EXPECT_EQ("socket_blank_hostname", TKVSocket::ErrorName(-18));
  EXPECT_EQ("socket_thread_terminated", TKVSocket::ErrorName(-19));
  EXPECT_EQ("socket_ssl_verify_failed", TKVSocket::ErrorName(-21));
  EXPECT_EQ("socket_unknown(-25)", TKVSocket::ErrorName(-25));
  EXPECT_EQ("socket_unknown(3)", TKVSocket::ErrorName(3));
}

TEST(ClientSocket, PreparesWithoutNetwork) {
  TKVSocket s;
  EXPECT_EQ(kSocketBlankHostname, s.prepareConnect("   "));
  EXPECT_FALSE(s.IsOpen());
  EXPECT_EQ(kSocketBadPort, s.prepareConnect("127.0.0.1:70000"));
  EXPECT_FALSE(s.IsOpen());
  // A dotted address needs no look-up; the default port follows the TLS switch.
  s.SetSSL(true);
  ASSERT_EQ(kSocketOk, s.prepareConnect("127.0.0.1"));
  EXPECT_EQ(563, s.Port());
  s.SetSSL(false);
  ASSERT_EQ(kSocketOk, s.prepareConnect("127.0.0.1"));
  EXPECT_EQ(119, s.Port());
  EXPECT_TRUE(s.IsOpen());
  s.Close();
  EXPECT_FALSE(s.IsOpen());
  EXPECT_EQ(kSocketNotCreated, s.doConnect());
  EXPECT_EQ(kSocketNotCreated, s.SendString("x"));
}

TEST(ClientSocketThreads, LinesAndPeerClose) {
  FakeNntpServer server([](FakeConnection& c) {
    c.Send("200 ready\r\n");
    auto line = c.ReadLine();
    if (line) c.Send("you said " + *line + "\r\nlast words without an end");
  });
  ASSERT_TRUE(server.Start());
  TKVSocket s;
  ASSERT_EQ(kSocketOk, s.prepareConnect("localhost:" + std::to_string(server.Port())));
  ASSERT_EQ(kSocketOk, s.doConnect());
  ASSERT_EQ(kSocketOk, s.GetLine());
  EXPECT_EQ("200 ready", s.Line());
  EXPECT_TRUE(s.IsAlive());  // Idle and healthy.
  ASSERT_EQ(kSocketOk, s.SendString("hello\r\n"));
  ASSERT_EQ(kSocketOk, s.GetLine());
  EXPECT_EQ("you said hello", s.Line());
  // The peer closed: the unterminated rest is no line, and the read says why it failed.
  EXPECT_EQ(kSocketRecvClosed, s.GetLine());
  EXPECT_EQ(kSocketRecvClosed, s.GetLine());
  EXPECT_FALSE(s.IsAlive());
}

TEST(ClientSocket, RefusedConnect) {
  // A port nobody listens on (taken from a listener that is gone).
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ASSERT_EQ(0, bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr));
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);
  TKVSocket s;
  ASSERT_EQ(kSocketOk, s.prepareConnect("127.0.0.1:" + std::to_string(ntohs(addr.sin_port))));
  EXPECT_EQ(kSocketFailConnect, s.doConnect());
  EXPECT_FALSE(s.IsOpen());
  EXPECT_FALSE(s.ErrorDetail().empty());
}

TEST(ClientSocketThreads, SilentServerTimesOut) {
  FakeNntpServer server([](FakeConnection& c) { c.WaitForClose(); });
  ASSERT_TRUE(server.Start());
  TKVSocket s;
  s.SetTimeoutMs(200);
  ASSERT_EQ(kSocketOk, s.prepareConnect(server.Address()));
  ASSERT_EQ(kSocketOk, s.doConnect());
  EXPECT_EQ(kSocketHadTimeout, s.GetLine());
  EXPECT_TRUE(s.HadTimeout());
  // Every later read fails at once until the buffer is reset.
  EXPECT_EQ(kSocketHadTimeout, s.GetLine());
  s.ResetLineBuffer();
  EXPECT_FALSE(s.HadTimeout());
}

TEST(ClientSocketThreads, SendsEveryByte) {
  // More than the socket buffers hold, so send() takes it in parts.
  const std::string line(999, 'x');
  const int lines = 8000;
  std::atomic<int> received{0};
  FakeNntpServer server([&](FakeConnection& c) {
    while (auto l = c.ReadLine()) {
      if (*l == line) ++received;
      if (*l == ".") break;
    }
    c.Send("240 ok\r\n");
  });
  ASSERT_TRUE(server.Start());
  TKVSocket s;
  ASSERT_EQ(kSocketOk, s.prepareConnect(server.Address()));
  ASSERT_EQ(kSocketOk, s.doConnect());
  std::string all;
  for (int i = 0; i < lines; ++i) all += line + "\r\n";
  all += ".\r\n";
  ASSERT_EQ(kSocketOk, s.SendString(all));
  ASSERT_EQ(kSocketOk, s.GetLine());
  EXPECT_EQ("240 ok", s.Line());
  EXPECT_EQ(lines, received.load());
}

// --- A stop from another thread ends a blocked call; the descriptor stays the owner's.

// Runs `op` on its own thread (the socket's owner for that time), stops the socket from this
// thread, and answers what `op` returned.
int StopDuring(TKVSocket& s, const std::function<int()>& op) {
  std::atomic<int> result{1};
  std::atomic<bool> started{false};
  std::thread owner([&] {
    started = true;
    result = op();
  });
  while (!started) std::this_thread::yield();
  std::this_thread::sleep_for(std::chrono::milliseconds(30));  // Let it block (not required).
  s.Stop();
  owner.join();
  return result.load();
}

TEST(SocketStopThreads, EndsPlainReadAndKeepsDescriptor) {
  FakeNntpServer server([](FakeConnection& c) {
    c.Send("200 ready\r\n");
    c.WaitForClose();
  });
  ASSERT_TRUE(server.Start());
  TKVSocket s;  // Default 120 s time-out: only the stop can end the read.
  ASSERT_EQ(kSocketOk, s.prepareConnect(server.Address()));
  ASSERT_EQ(kSocketOk, s.doConnect());
  ASSERT_EQ(kSocketOk, s.GetLine());
  const int fd = s.Descriptor();
  EXPECT_EQ(kSocketThreadTerminated, StopDuring(s, [&] { return s.GetLine(); }));
  // Still open and still ours: a new descriptor gets another number.
  EXPECT_NE(-1, fcntl(fd, F_GETFD));
  int other = open("/dev/null", O_RDONLY | O_CLOEXEC);
  EXPECT_NE(fd, other);
  close(other);
  EXPECT_FALSE(s.IsAlive());
  EXPECT_EQ(kSocketThreadTerminated, s.GetLine());
  s.Close();
  // A new connection is not ended by the old stop.
  ASSERT_EQ(kSocketOk, s.prepareConnect(server.Address()));
  ASSERT_EQ(kSocketOk, s.doConnect());
  ASSERT_EQ(kSocketOk, s.GetLine());
  EXPECT_EQ("200 ready", s.Line());
}

TEST(SocketStopThreads, EndsConnect) {
  FakeNntpServer server([](FakeConnection&) {});
  ASSERT_TRUE(server.Start(0, false));  // Never accepts: once its queue is full, connects hang.
  std::vector<int> fillers;
  for (int i = 0; i < 4; ++i) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(server.Port()));
    connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    fillers.push_back(fd);
  }
  TKVSocket s;
  ASSERT_EQ(kSocketOk, s.prepareConnect(server.Address()));
  EXPECT_EQ(kSocketThreadTerminated, StopDuring(s, [&] { return s.doConnect(); }));
  EXPECT_FALSE(s.IsOpen());  // A failed connect leaves the socket closed.
  for (int fd : fillers) close(fd);
}

TEST(SocketStopThreads, EndsTlsHandshake) {
  FakeNntpServer server([](FakeConnection& c) { c.WaitForClose(); });  // Never says hello.
  ASSERT_TRUE(server.Start());
  TKVSocket s;
  s.SetSSL(true);
  ASSERT_EQ(kSocketOk, s.prepareConnect(server.Address()));
  EXPECT_EQ(kSocketThreadTerminated, StopDuring(s, [&] { return s.doConnect(); }));
  EXPECT_FALSE(s.IsOpen());
}

TEST(SocketStopThreads, EndsTlsRead) {
  const auto& tls = test::TestTls();
  ASSERT_TRUE(tls.ok) << tls.error;
  FakeNntpServer server([](FakeConnection& c) {
    c.Send("200 ready\r\n");
    c.WaitForClose();
  });
  ASSERT_TRUE(server.UseTls(tls.good.certFile, tls.good.keyFile));
  ASSERT_TRUE(server.Start());
  TKVSocket s;
  s.SetSSL(true);
  ASSERT_EQ(kSocketOk, s.prepareConnect(server.Address()));
  ASSERT_EQ(kSocketOk, s.doConnect()) << s.ErrorDetail();
  ASSERT_EQ(kSocketOk, s.GetLine());
  EXPECT_EQ("200 ready", s.Line());
  const int fd = s.Descriptor();
  EXPECT_EQ(kSocketThreadTerminated, StopDuring(s, [&] { return s.GetLine(); }));
  EXPECT_NE(-1, fcntl(fd, F_GETFD));
  s.Close();
}

}  // namespace
}  // namespace harlowen
