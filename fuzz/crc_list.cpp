// crc.lst reader: any bytes load without harm, every saved line parses back, and what is
// saved loads back to the same save. Saved over itself, a file whose load passed lines over
// is kept as it was.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/atomic_file.h"
#include "sorter/crc_table.h"
#include "support/temp_folder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace harlowen;
  const std::string& folder = fuzz::TempFolder("crc_list");
  const std::string input = folder + "/input.lst", first = folder + "/first.lst", second = folder + "/second.lst";
  if (!WriteFileAtomic(input, std::string(reinterpret_cast<const char*>(data), size))) return 0;
  CrcTableInit();
  CrcTableClear();
  if (!CrcTableLoad(input) || !CrcTableSave(first)) std::abort();
  const size_t entries = CrcTableEntryCount();
  CrcTableClear();
  if (!CrcTableLoad(first) || !CrcTableSave(second)) std::abort();
  std::string a, b;
  if (!ReadWholeFile(first, a) || !ReadWholeFile(second, b) || a != b) std::abort();
  // Only paths holding a line end are left out of a save.
  if (CrcTableEntryCount() > entries) std::abort();
  size_t start = 0, lines = 0;
  std::string path;
  CrcEntry entry;
  while (start < a.size()) {
    const size_t end = a.find('\n', start);
    if (end == std::string::npos || !CrcParseLine(std::string_view(a).substr(start, end - start), &path, &entry))
      std::abort();
    ++lines;
    start = end + 1;
  }
  if (lines != CrcTableEntryCount()) std::abort();
  CrcTableClear();
  const std::string damaged = input + ".damaged";
  ::unlink(damaged.c_str());
  if (!CrcTableLoad(input) || !CrcTableSave(input)) std::abort();
  std::string kept;
  if (ReadWholeFile(damaged, kept) && kept != std::string_view(reinterpret_cast<const char*>(data), size)) std::abort();
  ::unlink(damaged.c_str());
  CrcTableClear();
  return 0;
}
