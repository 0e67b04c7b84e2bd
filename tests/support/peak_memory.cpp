/*
 * Measures how far resident memory peaks while a callback runs, and writes sparse files with one
 * huge line to provoke such peaks. PeakMemoryGrowth reads current RSS, resets the kernel's
 * high-water mark, runs the work, and then reads the mark.
 */
#include "support/peak_memory.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>

namespace harlowen::test {

namespace {

// A "VmRSS:" or "VmHWM:" figure of /proc/self/status in bytes, or -1.
int64_t StatusKilobytes(const char* field) {
  FILE* status = std::fopen("/proc/self/status", "r");
  if (status == nullptr) return -1;
  char line[256];
  int64_t value = -1;
  const size_t length = std::strlen(field);
  while (std::fgets(line, sizeof line, status) != nullptr) {
    if (std::strncmp(line, field, length) == 0) {
      // `field` includes its colon, so "VmRSS:" cannot match a longer name. The kB figure is
      // scaled to bytes, so 2048 kB gives 2097152.
      value = std::strtoll(line + length, nullptr, 10) * 1024;
      break;
    }
  }
  std::fclose(status);
  return value;
}

}  // namespace

int64_t PeakMemoryGrowth(const std::function<void()>& work) {
  // RSS is read before the reset, so the growth is counted from this baseline. For example, 100 MB
  // before and a 150 MB high-water mark give 50 MB.
  const int64_t before = StatusKilobytes("VmRSS:");
  // "5" sets the peak back to what is resident now.
  const int fd = ::open("/proc/self/clear_refs", O_WRONLY | O_CLOEXEC);
  const bool reset = fd >= 0 && ::write(fd, "5", 1) == 1;
  if (fd >= 0) ::close(fd);
  work();
  const int64_t peak = StatusKilobytes("VmHWM:");
  // Work still runs when the reset failed, but the mark could then predate it, so -1 is returned.
  if (!reset || before < 0 || peak < 0) return -1;
  return peak - before;
}

void WriteFileWithLongLine(const std::string& path, std::string_view before, uint64_t longLine, std::string_view after) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0) << path;
  ASSERT_EQ(::pwrite(fd, before.data(), before.size(), 0), static_cast<ssize_t>(before.size()));
  // Writing past the end leaves a gap that reads back as zero bytes. For before "ab" and longLine
  // 10, the newline sits at offset 12.
  const off_t tail = static_cast<off_t>(before.size() + longLine);
  std::string rest = "\n" + std::string(after);
  ASSERT_EQ(::pwrite(fd, rest.data(), rest.size(), tail), static_cast<ssize_t>(rest.size()));
  ::close(fd);
}

}  // namespace harlowen::test
