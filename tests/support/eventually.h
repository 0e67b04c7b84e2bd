#pragma once
// Bounded polling for tests that wait on other threads without an event loop.
#include <chrono>
#include <functional>
#include <thread>

namespace harlowen::test {

// Polls `condition` until it holds; false when it still does not after `bound`.
inline bool Eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds bound = std::chrono::seconds(60)) {
  auto until = std::chrono::steady_clock::now() + bound;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace harlowen::test
