#pragma once
// A port of 127.0.0.1 that refuses every connection for as long as this object lives: a socket
// is bound to it and never listens. A port merely found free and let go may be taken by a test
// running beside this one before the connection is tried.
#include <string>

namespace harlowen::test {

class RefusedPort {
 public:
  RefusedPort();
  ~RefusedPort();
  RefusedPort(const RefusedPort&) = delete;
  RefusedPort& operator=(const RefusedPort&) = delete;
  // 0 when no socket could be bound.
  int Port() const { return port_; }
  // "127.0.0.1:PORT".
  std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }

 private:
  int fd_ = -1;
  int port_ = 0;
};

}  // namespace harlowen::test
