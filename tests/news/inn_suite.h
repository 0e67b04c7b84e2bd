#pragma once
// A GoogleTest fixture that starts one private INN2 server for a whole suite and skips the
// suite where INN2 cannot run here.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/inn_server.h"

namespace harlowen::test {

class InnSuite : public ::testing::Test {
 protected:
  static std::unique_ptr<InnServer>& Server() {
    static std::unique_ptr<InnServer> server;
    return server;
  }
  static std::string& SkipReason() {
    static std::string why;
    return why;
  }
  static void StartServer(const std::vector<std::string>& groups) {
    if (!InnServer::Usable(&SkipReason())) return;
    Server() = std::make_unique<InnServer>();
    if (!Server()->Start(groups)) {
      ADD_FAILURE() << Server()->Error();
      Server().reset();
    }
  }
  static void TearDownTestSuite() { Server().reset(); }
  void SetUp() override {
    if (!SkipReason().empty()) GTEST_SKIP() << SkipReason();
    ASSERT_TRUE(Server()) << "INN2 did not start";
  }
  InnServer& inn() { return *Server(); }
};

}  // namespace harlowen::test
