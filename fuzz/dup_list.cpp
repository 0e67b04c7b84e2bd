// dup.lst reader: any bytes load without harm, lines that are not records are left out, and what
// is saved loads back, whole, to the same save.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "articles/dupe_database.h"
#include "support/temp_folder.h"

namespace {

std::vector<std::string> SortedLines(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) std::abort();  // every saved record ends its line
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

// Ten fields, each ended by a "/" that no "\" escapes.
bool TenFields(const std::string& line) {
  int fields = 0;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '\\') {
      ++i;
    } else if (line[i] == '/') {
      ++fields;
    }
  }
  return fields == 10 && !line.empty() && line.back() == '/';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace harlowen;
  const std::string& folder = fuzz::TempFolder("dup_list");
  std::string input = folder + "/input.lst";
  std::string first = folder + "/first.lst";
  std::string second = folder + "/second.lst";
  if (FILE* f = std::fopen(input.c_str(), "wb")) {
    if (size > 0) std::fwrite(data, 1, size, f);
    std::fclose(f);
  } else {
    return 0;
  }
  {
    TDupeDatabase db;
    if (!db.Load(input) || !db.Save(first)) std::abort();
  }
  {
    // What a save writes is all records: nothing of it is left out when it is read back.
    TDupeDatabase db;
    int64_t skipped = -1;
    if (!db.Load(first, nullptr, &skipped) || skipped != 0 || !db.Save(second)) std::abort();
  }
  std::vector<std::string> a = SortedLines(first);
  if (a != SortedLines(second)) std::abort();
  for (const std::string& line : a) {
    if (!TenFields(line)) std::abort();
  }
  return 0;
}
