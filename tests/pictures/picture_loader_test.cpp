/*
 * Tests TPictureLoader and the process-wide LoadPictureInBackground from several threads. Loads
 * run one at a time, each caller gets its own path and pixels, and those pixels stay valid after
 * the loader is gone. A gated test decoder holds the first load open to show that a second caller
 * waits. The last test checks that a failed or stopped load leaves the record without pixels, and
 * that the shared loader starts again after PictureLoaderShutdown.
 */
#include "pictures/picture_loader.h"

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "pictures/gated_decoder.h"
#include "pictures/picture_test_util.h"

namespace harlowen {
namespace {

// Callers from several threads at once each get their own picture, whole, and the loader runs
// one load at a time.
TEST(PictureLoaderThreads, CallersAreServedInTurn) {
  test::TempDir dir;
  constexpr int kCallers = 4;
  constexpr int kLoadsEach = 6;
  std::vector<std::string> paths;
  std::vector<test::DecodedJpeg> references;
  for (int i = 0; i < kCallers; ++i) {
    test::JpegOptions options;
    options.width = 40 + 8 * i;
    options.seed = uint32_t(i + 1);
    const std::string jpeg = test::MakeJpeg(options);
    dir.Write("p" + std::to_string(i) + ".jpg", jpeg);
    paths.push_back(dir.File("p" + std::to_string(i) + ".jpg"));
    references.push_back(test::DecodeJpegReference(jpeg));
  }

  std::mutex mutex;
  int running = 0;
  int mostAtOnce = 0;
  // Wraps LoadPictureFile and records the highest number of loads running together, guarded by its
  // own mutex; the loader must keep that at 1.
  auto countingLoad = [&](const std::string& path, uint32_t w, uint32_t h, PictureRecord& r, uint32_t flags,
                          std::string_view key) {
    {
      std::lock_guard lock(mutex);
      mostAtOnce = std::max(mostAtOnce, ++running);
    }
    const int result = LoadPictureFile(path, w, h, r, flags, key);
    std::lock_guard lock(mutex);
    --running;
    return result;
  };

  std::vector<PictureRecord> last(kCallers);
  std::vector<int> wrong(kCallers, 0);
  {
    // Built from the counting function and destroyed at the end of this block, before the records
    // in last are checked.
    TPictureLoader loader(countingLoad);
    std::vector<std::thread> callers;
    for (int i = 0; i < kCallers; ++i) {
      callers.emplace_back([&, i] {
        for (int k = 0; k < kLoadsEach; ++k) {
          PictureRecord record;
          const int result = loader.Load(paths[size_t(i)], 0, 0, record, 0, "wrenk");
          // Counts loads that fail, carry another caller's path or differ from this caller's
          // reference.
          if (result != 0 || record.path != paths[size_t(i)] || !test::SamePixels(record, references[size_t(i)]))
            ++wrong[size_t(i)];
          last[size_t(i)] = std::move(record);
        }
      });
    }
    for (auto& t : callers) t.join();
  }
  EXPECT_EQ(mostAtOnce, 1);
  for (int i = 0; i < kCallers; ++i) {
    EXPECT_EQ(wrong[size_t(i)], 0) << "caller " << i;
    // The pixels belong to the caller and outlive the loader.
    EXPECT_TRUE(test::SamePixels(last[size_t(i)], references[size_t(i)])) << "caller " << i;
  }
}

// A second caller waits while the first one's load runs, then gets its own.
TEST(PictureLoaderThreads, SecondCallerWaitsForTheFirst) {
  test::GatedDecoder decoder(false);
  TPictureLoader loader(decoder.Fn());
  PictureRecord first;
  PictureRecord second;
  std::thread a([&] { EXPECT_EQ(loader.Load("first", 0, 0, first, 0, ""), 0); });
  // The second caller starts only after the first decode has begun, so its load must wait.
  ASSERT_TRUE(decoder.WaitStarted(1));
  std::thread b([&] { EXPECT_EQ(loader.Load("second", 0, 0, second, 0, ""), 0); });
  // Opens the gate; decode numbers 1 and 2 then show the order the two loads ran in.
  decoder.Open();
  a.join();
  b.join();
  EXPECT_EQ(decoder.MostAtOnce(), 1);
  EXPECT_EQ(first.path, "first");
  EXPECT_EQ(second.path, "second");
  EXPECT_EQ(test::GatedDecoder::DecodeNumber(first), 1);
  EXPECT_EQ(test::GatedDecoder::DecodeNumber(second), 2);
}

// A file that cannot be opened comes back cleared and without pixels, whatever the caller's
// record held; the process-wide loader starts again after a shutdown.
TEST(PictureLoaderThreads, UnopenableFileGivesARecordWithoutPixels) {
  test::TempDir dir;
  dir.Write("ok.jpg", test::MakeJpeg({}));
  PictureRecord record;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    // Each round starts with a good load so the record holds pixels before the failing load clears
    // them.
    ASSERT_EQ(LoadPictureInBackground(dir.File("ok.jpg"), 0, 0, record, 0, "wrenk"), 0);
    ASSERT_NE(record.pixels(), nullptr);
    EXPECT_EQ(LoadPictureInBackground(dir.File("missing.jpg"), 0, 0, record, 0, "wrenk"), kPictureCannotOpen);
    EXPECT_EQ(record.pixels(), nullptr);
    EXPECT_EQ(record.outputWidth, 0u);
    EXPECT_EQ(record.outputHeight, 0u);
    EXPECT_EQ(record.header.bitCount, 0u);
    // Stops the shared loader; the next round's call must start it again.
    PictureLoaderShutdown();
  }
  // A second shutdown while the shared loader is already stopped.
  PictureLoaderShutdown();

  TPictureLoader stopped;
  stopped.Shutdown();
  // Gives the record a pixel block, so the stopped loader's refusal can be seen to clear it.
  ASSERT_TRUE(record.PreparePixels(16));
  EXPECT_EQ(stopped.Load(dir.File("ok.jpg"), 0, 0, record, 0, ""), kPictureCannotOpen);
  EXPECT_EQ(record.pixels(), nullptr);
}

}  // namespace
}  // namespace harlowen
