#include "viewer/viewer_close_server.h"

#include <cstdlib>
#include <memory>
#include <string>

#include "close_request_sender.h"
#include "qtsupport/qt_test_support.h"
#include "sorter/close_request.h"
#include "support/temp_dir.h"
#include "ui/text_conversions.h"

namespace harlowen {
namespace {

// A stand-in viewer: its path, and whether it was asked to close.
struct FakeViewer {
  std::unique_ptr<QObject> object = std::make_unique<QObject>();
  std::string path;
  bool several = false;
  bool closed = false;
  void Register() {
    ViewerCloseServer::Register(
        object.get(),
        [this](std::string& out) {
          if (several) return false;
          out = path;
          return !path.empty();
        },
        [this] {
          closed = true;
          ViewerCloseServer::Unregister(object.get());
        });
  }
};

class ViewerCloseServerTest : public test::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    runtime_ = std::make_unique<test::TempDir>();
    const char* old = std::getenv("XDG_RUNTIME_DIR");
    if (old != nullptr) oldRuntime_ = old;
    setenv("XDG_RUNTIME_DIR", runtime_->path().c_str(), 1);
  }
  void TearDown() override {
    if (oldRuntime_.empty()) unsetenv("XDG_RUNTIME_DIR");
    else setenv("XDG_RUNTIME_DIR", oldRuntime_.c_str(), 1);
    WindowTest::TearDown();
  }

  std::unique_ptr<test::TempDir> runtime_;
  std::string oldRuntime_;
};

TEST_F(ViewerCloseServerTest, ClosesOnlyTheViewersShowingAMatchingPath) {
  FakeViewer pics, pix, many;
  pics.path = "/pics/abc.jpg";
  pix.path = "/pix/a.jpg";
  many.path = "/pics/abd.jpg";
  many.several = true;
  pics.Register();
  pix.Register();
  many.Register();
  ASSERT_TRUE(ViewerCloseServer::Listening());

  // Nothing of these closes anything.
  test::SendCloseRequest(MakeCloseRecord(2, std::string("/PICS/A\0", 8)));
  test::SendCloseRequest(MakeCloseRecord(1, std::string("\0/PICS/A", 8)));
  test::SendCloseRequest(MakeCloseRecord(1, std::string(5000, 'a')) + MakeCloseRecord(1, "/PICS/A"));  // refused, connection closed
  test::SendCloseRequest(MakeCloseRecord(1, "/PICS/A").substr(0, 12));                                 // cut short
  EXPECT_FALSE(pics.closed);
  EXPECT_FALSE(pix.closed);
  EXPECT_FALSE(many.closed);

  // Two records on one connection, the first about another file.
  test::SendCloseRequest(MakeCloseRecord(1, "/nothing/here") + MakeCloseRecord(1, std::string("/PICS/A\0", 8)));
  EXPECT_TRUE(pics.closed);
  EXPECT_FALSE(pix.closed);
  EXPECT_FALSE(many.closed);  // several files selected: no current path

  // Listening ends with the last viewer, and starts again with the next one over a stale file.
  ViewerCloseServer::Unregister(pix.object.get());
  ViewerCloseServer::Unregister(many.object.get());
  EXPECT_FALSE(ViewerCloseServer::Listening());
  FakeViewer again, stays;
  again.path = "/pics/a.jpg";
  stays.path = "/pics/b.jpg";
  again.Register();
  stays.Register();
  EXPECT_TRUE(ViewerCloseServer::Listening());
  test::SendCloseRequest(MakeCloseRecord(1, "A.JPG"));
  EXPECT_TRUE(again.closed);
  EXPECT_FALSE(stays.closed);
}

}  // namespace
}  // namespace harlowen
