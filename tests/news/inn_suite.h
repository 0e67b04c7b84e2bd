#pragma once
// A test suite around one private INN2 server: started once for the suite (every test runs in
// its own process under ctest, so that is once per test there), stopped at its end; the suite
// is skipped where INN2 cannot run here.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/inn_server.h"
#include "support/uuenview_posts.h"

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
  // StartServer for a suite that posts with uuenview; false (and skipped) where it cannot run.
  static bool StartServerForUuenview(const std::vector<std::string>& groups) {
    if (!HaveUuenview()) {
      SkipReason() = "uuenview is not installed";
      return false;
    }
    StartServer(groups);
    return Server() != nullptr;
  }
  static void TearDownTestSuite() { Server().reset(); }
  // Posts the articles in order; a refusal fails the suite.
  static void PostArticles(const std::vector<std::string>& articles) {
    for (const std::string& a : articles) {
      if (!Server()->PostArticle(a)) ADD_FAILURE() << Server()->Error();
    }
  }
  void SetUp() override {
    if (!SkipReason().empty()) GTEST_SKIP() << SkipReason();
    ASSERT_TRUE(Server()) << "INN2 did not start";
  }
  InnServer& inn() { return *Server(); }
};

}  // namespace harlowen::test
