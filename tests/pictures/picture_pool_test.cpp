#include "pictures/picture_pool.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "pictures/gated_decoder.h"
#include "platform/ui_bridge.h"
#include "platform/window_target.h"
#include "pictures/picture_test_util.h"
#include "support/eventually.h"
#include "support/temp_dir.h"

namespace harlowen {
namespace {

using test::GatedDecoder;

constexpr uint32_t kFlags = 60;
constexpr char kKey[] = "wrenk";

// Counts what reaches it in a counter that outlives it.
class CountingWindow : public WindowTarget {
 public:
  explicit CountingWindow(std::shared_ptr<std::atomic<int>> told) : told_(std::move(told)) {}
  void OnWindowMessage(uint32_t, int64_t, int64_t) override { told_->fetch_add(1); }

 private:
  std::shared_ptr<std::atomic<int>> told_;
};

class PicturePoolThreads : public ::testing::Test {
 protected:
  void TearDown() override { Stop(); }

  // A fresh pool with a fresh decoder, whose gate starts open or closed.
  void Start(size_t slots, bool gateOpen = true, UiBridge* bridge = nullptr) {
    Stop();
    decoder_ = std::make_unique<GatedDecoder>(gateOpen);
    pool_ = std::make_unique<TJpegPool>(slots, bridge ? bridge : &bridge_, decoder_->Fn());
  }
  void Stop() {
    if (!pool_) return;
    decoder_->Open();  // a failed test must not leave a slot thread at the gate
    pool_->Shutdown();
  }

  struct Ask {
    Ask(std::string path, std::weak_ptr<WindowTarget> window = {}, int64_t lParam = 2,
        uint32_t width = 640, uint32_t height = 480, uint32_t flags = kFlags, std::string key = kKey)
        : path(std::move(path)), window(std::move(window)), lParam(lParam), width(width),
          height(height), flags(flags), key(std::move(key)) {}
    std::string path;
    std::weak_ptr<WindowTarget> window;
    int64_t lParam;
    uint32_t width;
    uint32_t height;
    uint32_t flags;
    std::string key;
  };
  int Request(const Ask& a, TJpegSlot** slot = nullptr) {
    TJpegSlot* ignored = nullptr;
    return pool_->Request(a.path, a.width, a.height, a.flags, a.key, a.lParam, kPictureReadyMessage,
                          a.window, slot ? slot : &ignored);
  }
  // Asks until the picture is ready, as a window's repaints do; the slot is held.
  TJpegSlot* AskUntilReady(const Ask& a) {
    TJpegSlot* slot = nullptr;
    EXPECT_TRUE(test::Eventually([&] { return Request(a, &slot) == kPoolReady; })) << a.path;
    return slot;
  }
  // Requests a picture with `window_`, waits for its message and takes the slot.
  TJpegSlot* Show(const std::string& path) {
    const size_t before = window_->Count(kPictureReadyMessage);
    Ask a{path, window_};
    TJpegSlot* slot = nullptr;
    const int first = Request(a, &slot);
    if (first == kPoolReady) return slot;
    EXPECT_EQ(first, kPoolDecoding) << path;
    EXPECT_TRUE(window_->WaitFor(kPictureReadyMessage, before + 1)) << path;
    EXPECT_EQ(Request(a, &slot), kPoolReady) << path;
    return slot;
  }

  RecordingUiBridge bridge_;
  RecordingUiBridge queuedBridge_{false};  // posts wait for Drain()
  std::unique_ptr<GatedDecoder> decoder_;
  std::shared_ptr<RecordingWindowTarget> window_ = std::make_shared<RecordingWindowTarget>();
  std::unique_ptr<TJpegPool> pool_;
};

// Two requests for one picture while it decodes share the decode; the first window named is the
// one told, also when a look-ahead (no window) asked before it.
TEST_F(PicturePoolThreads, IdenticalRequestsShareOneDecode) {
  struct Case {
    const char* what;
    bool firstHasWindow;
  };
  for (const Case& c : {Case{"two windows", true}, Case{"look-ahead, then the viewer", false}}) {
    SCOPED_TRACE(c.what);
    Start(4, false);
    auto first = std::make_shared<RecordingWindowTarget>();
    auto second = std::make_shared<RecordingWindowTarget>();
    Ask a{"/pics/a.jpg", c.firstHasWindow ? first : std::weak_ptr<WindowTarget>{}, 0};
    Ask b{"/pics/a.jpg", second, 2};
    EXPECT_EQ(Request(a), kPoolDecoding);
    EXPECT_EQ(Request(b), kPoolDecoding);
    ASSERT_TRUE(decoder_->WaitStarted(1));
    decoder_->Open();

    auto& told = c.firstHasWindow ? first : second;
    ASSERT_TRUE(told->WaitFor(kPictureReadyMessage, 1));
    TJpegSlot* slot = nullptr;
    ASSERT_EQ(Request(b, &slot), kPoolReady);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->picture.path, "/pics/a.jpg");
    EXPECT_EQ(told->Messages()[0].lParam, c.firstHasWindow ? 0 : 2);
    TJpegPool::Release(slot);
    pool_->Shutdown();
    EXPECT_EQ(decoder_->Decodes("/pics/a.jpg"), 1);
    EXPECT_EQ(first->Count(kPictureReadyMessage) + second->Count(kPictureReadyMessage), 1u);
  }
}

TEST_F(PicturePoolThreads, AnyDifferenceInTheRequestTakesAnotherSlot) {
  Start(8);
  const std::vector<Ask> asks = {
      {"/p/a.jpg"},
      {"/p/a.jpg", {}, 2, 640, 480, kFlags + 2048},
      {"/p/a.jpg", {}, 2, 320, 480},
      {"/p/a.jpg", {}, 2, 640, 240},
      {"/p/a.jpg", {}, 2, 640, 480, kFlags, "other key"},
      {"/p/A.jpg"},  // names compare with case
  };
  std::set<TJpegSlot*> slots;
  for (const Ask& a : asks) {
    TJpegSlot* slot = AskUntilReady(a);
    slots.insert(slot);
    TJpegPool::Release(slot);
  }
  EXPECT_EQ(slots.size(), asks.size());
  EXPECT_EQ(decoder_->Started(), static_cast<int>(asks.size()));
  // Each is found again without a decode.
  for (const Ask& a : asks) {
    TJpegSlot* slot = nullptr;
    EXPECT_EQ(Request(a, &slot), kPoolReady);
    EXPECT_EQ(slot->picture.flags, a.flags);
    TJpegPool::Release(slot);
  }
  EXPECT_EQ(decoder_->Started(), static_cast<int>(asks.size()));
}

TEST_F(PicturePoolThreads, FifthPictureFindsNoFreeSlotWhileFourDecode) {
  Start(kJpegPoolASlots, false);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(Request({"/p/" + std::to_string(i) + ".jpg"}), kPoolDecoding);
  EXPECT_EQ(Request({"/p/4.jpg"}), kPoolNoFreeSlot);
  decoder_->Open();
  TJpegPool::Release(AskUntilReady({"/p/4.jpg"}));
  EXPECT_EQ(decoder_->Decodes("/p/4.jpg"), 1);
}

// After pictures were shown and released, new ones go to the least recently stamped slot; a
// look-ahead's slot counts from its own request.
TEST_F(PicturePoolThreads, LeastRecentlyStampedSlotIsReused) {
  Start(kJpegPoolASlots);
  std::map<std::string, TJpegSlot*> slotOf;
  for (const char* name : {"a", "b", "c", "a"}) {
    slotOf[name] = Show(name);
    TJpegPool::Release(slotOf[name]);
  }
  slotOf["lookahead"] = AskUntilReady({"lookahead", {}, 0});
  TJpegPool::Release(slotOf["lookahead"]);
  std::set<TJpegSlot*> distinct;
  for (auto& [name, slot] : slotOf) distinct.insert(slot);
  ASSERT_EQ(distinct.size(), 4u);

  // Oldest stamps first: b, c, a (shown again), the look-ahead.
  const std::vector<std::pair<std::string, std::string>> reuse = {
      {"e", "b"}, {"f", "c"}, {"g", "a"}, {"h", "lookahead"}};
  for (const auto& [fresh, old] : reuse) {
    TJpegSlot* slot = Show(fresh);
    EXPECT_EQ(slot, slotOf[old]) << fresh << " should replace " << old;
    TJpegPool::Release(slot);
  }
}

// The window took the picture inside its notification: the slot stays its own until released,
// so another request neither takes the slot nor frees the pixels being painted.
TEST_F(PicturePoolThreads, HeldSlotIsNeverTouched) {
  Start(1);
  std::promise<TJpegSlot*> taken;
  window_->onMessage = [&](uint32_t) {
    TJpegSlot* slot = nullptr;
    EXPECT_EQ(Request({"held.jpg", window_}, &slot), kPoolReady);
    taken.set_value(slot);
  };
  EXPECT_EQ(Request({"held.jpg", window_}), kPoolDecoding);
  auto future = taken.get_future();
  ASSERT_EQ(future.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  TJpegSlot* slot = future.get();
  ASSERT_NE(slot, nullptr);
  const uint8_t* pixels = slot->picture.pixels();

  EXPECT_EQ(Request({"other.jpg"}), kPoolNoFreeSlot);
  EXPECT_EQ(Request({"held.jpg"}), kPoolDecoding);  // asked again while held: wait for it
  EXPECT_EQ(slot->state, kSlotHeld);
  EXPECT_EQ(slot->picture.pixels(), pixels);
  EXPECT_EQ(GatedDecoder::DecodeNumber(slot->picture), 1);
  EXPECT_EQ(decoder_->Started(), 1);

  TJpegPool::Release(slot);
  TJpegPool::Release(AskUntilReady({"other.jpg"}));
  EXPECT_EQ(decoder_->Decodes("other.jpg"), 1);
  TJpegPool::Release(nullptr);
}

TEST_F(PicturePoolThreads, WindowThatHasGoneGetsNothing) {
  struct Case {
    const char* what;
    bool closeBeforeTheDecodeEnds;
  };
  for (const Case& c : {Case{"closed mid-decode", true}, Case{"closed with the message queued", false}}) {
    SCOPED_TRACE(c.what);
    Start(2, false, &queuedBridge_);
    auto told = std::make_shared<std::atomic<int>>(0);
    auto window = std::make_shared<CountingWindow>(told);
    EXPECT_EQ(Request({"gone.jpg", window}), kPoolDecoding);
    ASSERT_TRUE(decoder_->WaitStarted(1));
    if (c.closeBeforeTheDecodeEnds) window.reset();
    decoder_->Open();
    TJpegPool::Release(AskUntilReady({"gone.jpg"}));
    if (!c.closeBeforeTheDecodeEnds) {
      // The slot is ready before its thread posts the message.
      EXPECT_TRUE(test::Eventually([&] { return queuedBridge_.Posts() >= 1u; }));
      EXPECT_EQ(queuedBridge_.Posts(), 1u);
      window.reset();
    }
    queuedBridge_.Drain();
    EXPECT_EQ(told->load(), 0);
  }
}

// A file moved over, rewritten or touched under its name is decoded again; an unchanged file is
// found in its slot.
TEST_F(PicturePoolThreads, FileChangedUnderItsNameIsDecodedAgain) {
  test::TempDir dir;
  const std::string path = dir.File("p.jpg");
  auto setMtime = [](const std::string& file, time_t seconds) {
    timespec times[2] = {{seconds, 0}, {seconds, 0}};
    return ::utimensat(AT_FDCWD, file.c_str(), times, 0) == 0;
  };
  struct Case {
    const char* what;
    std::function<void()> change;
    bool decodedAgain;
  };
  const std::vector<Case> cases = {
      {"unchanged", [] {}, false},
      {"rewritten longer", [&] { dir.Write("p.jpg", "second version"); }, true},
      {"same size, touched", [&] { ASSERT_TRUE(setMtime(path, 2000000000)); }, true},
      {"same size and time, moved over",
       [&] {
         dir.Write("new.jpg", "second VERSION");
         ASSERT_TRUE(setMtime(dir.File("new.jpg"), 2000000000));
         ASSERT_EQ(std::rename(dir.File("new.jpg").c_str(), path.c_str()), 0);
       },
       true},
  };
  Start(4);
  dir.Write("p.jpg", "first");
  TJpegPool::Release(Show(path));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int before = decoder_->Decodes(path);
    c.change();
    TJpegSlot* slot = Show(path);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(decoder_->Decodes(path), before + (c.decodedAgain ? 1 : 0));
    EXPECT_EQ(GatedDecoder::DecodeNumber(slot->picture), decoder_->Started());
    TJpegPool::Release(slot);
  }
}

TEST_F(PicturePoolThreads, ShutdownLetsTheDecodeInFlightFinish) {
  Start(4, false);
  EXPECT_EQ(Request({"slow.jpg", window_}), kPoolDecoding);
  EXPECT_EQ(Request({"also.jpg"}), kPoolDecoding);
  ASSERT_TRUE(decoder_->WaitStarted(2));
  std::atomic<bool> stopped{false};
  std::thread stopper([&] {
    pool_->Shutdown();
    stopped = true;
  });
  decoder_->Open();
  stopper.join();
  EXPECT_TRUE(stopped);
  EXPECT_EQ(decoder_->Finished(), 2);
  EXPECT_EQ(Request({"late.jpg", window_}), kPoolNoFreeSlot);
  pool_->Shutdown();
}

// Without a decoder of its own a pool loads with LoadPictureFile: thumbnails come out as the
// loader makes them, and a file that cannot be read still tells its window.
TEST_F(PicturePoolThreads, RealPicturesThroughTheDefaultLoader) {
  test::TempDir dir;
  std::vector<std::string> paths;
  std::vector<test::DecodedJpeg> references;
  for (int i = 0; i < 3; ++i) {
    test::JpegOptions o;
    o.width = 1280;
    o.height = 960 - 160 * i;
    o.seed = static_cast<uint32_t>(i + 7);
    const std::string jpeg = test::MakeJpeg(o);
    dir.Write(std::to_string(i) + ".jpg", jpeg);
    paths.push_back(dir.File(std::to_string(i) + ".jpg"));
    references.push_back(test::DecodeJpegReference(jpeg, 4));  // 60: fit to 1/8, one step back
  }
  paths.push_back(dir.File("missing.jpg"));
  TJpegPool pool(paths.size(), &bridge_);
  for (size_t i = 0; i < paths.size(); ++i) {
    EXPECT_EQ(pool.Request(paths[i], 160, 120, kFlags, kKey, int64_t(i), kDupePictureReadyMessage, window_,
                           nullptr),
              kPoolDecoding);
  }
  EXPECT_TRUE(test::Eventually([&] {
    for (size_t i = 0; i < paths.size(); ++i) {
      TJpegSlot* slot = nullptr;
      const int r = pool.Request(paths[i], 160, 120, kFlags, kKey, int64_t(i), kDupePictureReadyMessage,
                                 window_, &slot);
      if (r == kPoolReady) {
        if (i < references.size()) {
          EXPECT_TRUE(test::SamePixels(slot->picture, references[i])) << paths[i];
        } else {
          EXPECT_EQ(slot->picture.pixels(), nullptr);
        }
        TJpegPool::Release(slot);
      }
    }
    return window_->Count(kDupePictureReadyMessage) >= paths.size();
  }));
  pool.Shutdown();
  std::set<int64_t> told;
  for (const auto& m : window_->Messages()) told.insert(m.lParam);
  EXPECT_EQ(told.size(), paths.size());
}

// The module's pools: nothing before init (said once), A and B after, nothing again after
// shutdown.
TEST(PicturePoolModuleThreads, RequestsBeforeInitAnswerThreeAndSaySoOnce) {
  GatedDecoder decoder;
  RecordingUiBridge bridge;
  auto window = std::make_shared<RecordingWindowTarget>();
  auto ask = [&](JpegPoolId pool, const std::string& path, TJpegSlot** slot) {
    return JpegPoolRequest(pool, path, 160, 120, kFlags, kKey, 1, kDupePictureReadyMessage, window, slot);
  };
  JpegPoolInitModule(&bridge, decoder.Fn());
  JpegPoolShutdown();  // as in a fresh process, whatever ran before

  TJpegSlot* slot = reinterpret_cast<TJpegSlot*>(&decoder);  // must come back null
  JpegPoolInitModule(nullptr, decoder.Fn());  // starts nothing
  testing::internal::CaptureStderr();
  EXPECT_EQ(ask(JpegPoolId::kA, "x.jpg", &slot), kPoolNotStarted);
  EXPECT_EQ(slot, nullptr);
  EXPECT_EQ(ask(JpegPoolId::kB, "x.jpg", &slot), kPoolNotStarted);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Forgot to call JpegPoolInitModule()\n");

  JpegPoolInitModule(&bridge, decoder.Fn());
  JpegPoolInitModule(&bridge, decoder.Fn());  // does nothing
  for (JpegPoolId pool : {JpegPoolId::kA, JpegPoolId::kB}) {
    const std::string path = pool == JpegPoolId::kA ? "a.jpg" : "b.jpg";
    EXPECT_TRUE(test::Eventually([&] { return ask(pool, path, &slot) == kPoolReady; }));
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->picture.path, path);
    JpegPoolRelease(slot);
  }
  EXPECT_TRUE(window->WaitFor(kDupePictureReadyMessage, 2));
  EXPECT_EQ(decoder.Started(), 2);

  JpegPoolShutdown();
  JpegPoolShutdown();
  testing::internal::CaptureStderr();
  EXPECT_EQ(ask(JpegPoolId::kA, "a.jpg", &slot), kPoolNotStarted);
  EXPECT_EQ(ask(JpegPoolId::kA, "a.jpg", &slot), kPoolNotStarted);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Forgot to call JpegPoolInitModule()\n");
}

}  // namespace
}  // namespace harlowen
