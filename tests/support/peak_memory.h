#pragma once
// Memory a piece of work needs at its highest, and files with one very long line to make it
// show: a reader that holds a whole line costs the line's size.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace harlowen::test {

// Runs `work` and answers how far the process's resident memory rose, at its highest, above
// where it stood before (bytes); -1 when the system cannot say (callers skip then).
int64_t PeakMemoryGrowth(const std::function<void()>& work);

// Writes `before`, then a line of `longLine` NUL bytes (a hole: it takes no disk space), then
// `after`.
void WriteFileWithLongLine(const std::string& path, std::string_view before, uint64_t longLine, std::string_view after);

}  // namespace harlowen::test
