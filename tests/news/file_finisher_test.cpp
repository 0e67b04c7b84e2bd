#include "news/file_finisher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <vector>

namespace harlowen {
namespace {

// Every entry handed over runs, even when the finisher goes at once: each first step before its
// job, first steps in order, jobs in order, plain jobs in their place among the others.
TEST(FileFinisherThreads, RunsEveryStepInOrderUpToItsEnd) {
  std::mutex mutex;
  std::vector<std::string> steps;
  auto note = [&](std::string step) {
    std::lock_guard hold(mutex);
    steps.push_back(std::move(step));
  };
  {
    TFileFinisher finisher;
    for (int i = 0; i < 20; ++i) {
      const std::string n = std::to_string(i);
      if (i % 3 == 2) {
        finisher.Post([&, n] { note("job" + n); });
      } else {
        finisher.Post([&, n] { note("prep" + n); }, [&, n] { note("job" + n); });
      }
    }
  }
  auto at = [&](const std::string& step) {
    for (size_t i = 0; i < steps.size(); ++i)
      if (steps[i] == step) return static_cast<int>(i);
    ADD_FAILURE() << step << " never ran";
    return -1;
  };
  for (int i = 0; i < 20; ++i) {
    const std::string n = std::to_string(i);
    if (i > 0) {
      EXPECT_LT(at("job" + std::to_string(i - 1)), at("job" + n));
    }
    if (i % 3 == 2) continue;
    EXPECT_LT(at("prep" + n), at("job" + n));
    if (i > 0) {
      EXPECT_LT(at("prep" + std::to_string(i % 3 == 0 ? i - 2 : i - 1)), at("prep" + n));
    }
  }
}

// A job still at work does not hold back the first step of the next one, but the next job
// waits for it.
TEST(FileFinisherThreads, PreparesTheNextWhileAJobRuns) {
  TFileFinisher finisher;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<void> prepared;
  std::atomic<bool> secondRan{false};
  finisher.Post([released] { released.wait(); });
  finisher.Post([&] { prepared.set_value(); }, [&] { secondRan.store(true); });
  // Bounded only so that a fault fails the test instead of hanging it.
  ASSERT_EQ(prepared.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
  EXPECT_FALSE(secondRan.load());
  EXPECT_EQ(finisher.Outstanding(), 2);
  release.set_value();
  finisher.Drain();
  EXPECT_TRUE(secondRan.load());
  EXPECT_EQ(finisher.Outstanding(), 0);
}

}  // namespace
}  // namespace harlowen
