#pragma once
// The fixture of the whole-program tests against the private INN2 server: each suite starts
// the server with its pictures in its SetUpTestSuite (Inn().Start), the server stops at the
// suite's end, and a test is skipped where it could not start. A fixture's own SetUp calls this
// one first and returns when IsSkipped() or HasFatalFailure().
#include <string>

#include "qtsupport/qt_test_support.h"
#include "support/inn_pictures.h"

namespace harlowen::test {

class InnProgramTest : public WindowTest {
 protected:
  static InnPictures& Inn() {
    static InnPictures inn;
    return inn;
  }
  static void TearDownTestSuite() { Inn().Stop(); }

  void SetUp() override {
    WindowTest::SetUp();
    if (!Inn().SkipReason().empty()) GTEST_SKIP() << Inn().SkipReason();
  }

  std::string DownloadFolder() const { return StartFolder() + "/download/"; }
};

}  // namespace harlowen::test
