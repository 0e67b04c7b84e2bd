#pragma once
// Memory a piece of work needs at its highest, and files with one very long line to make it
// show: a reader that holds a whole line costs the line's size.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace harlowen::test {

// ThreadSanitizer's shadow memory grows with every byte the work writes or frees, about twice
// over: a peak limit set for the work alone may need room for it in that build.
#if defined(__SANITIZE_THREAD__)
inline constexpr bool kThreadSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
inline constexpr bool kThreadSanitizer = true;
#else
inline constexpr bool kThreadSanitizer = false;
#endif
#else
inline constexpr bool kThreadSanitizer = false;
#endif

// Runs `work` and answers how far the process's resident memory rose, at its highest, above
// where it stood before (bytes); -1 when the system cannot say (callers skip then).
int64_t PeakMemoryGrowth(const std::function<void()>& work);

// Writes `before`, then a line of `longLine` NUL bytes (a hole: it takes no disk space), then
// `after`.
void WriteFileWithLongLine(const std::string& path, std::string_view before, uint64_t longLine, std::string_view after);

}  // namespace harlowen::test
