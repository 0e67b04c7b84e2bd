// The bounded line reader takes stored files a person may have damaged. Any bytes, from any
// place in the file, with any bound: it hands out exactly the file's lines from there, each
// over-long one as one mark at its start, and never holds a line past the bound.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/line_reader.h"
#include "support/temp_folder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using harlowen::BoundedLineReader;
  if (size < 2) return 0;
  const size_t maxLine = data[0] % 80;
  std::string_view text(reinterpret_cast<const char*>(data + 2), size - 2);
  const size_t offset = data[1] % (text.size() + 1);
  static const std::string path = harlowen::fuzz::TempFolder("bounded_lines") + "/lines";
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return 0;
  if (::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) std::abort();
  BoundedLineReader reader(fd, maxLine, static_cast<off_t>(offset));
  size_t at = offset;
  int64_t number = 0;
  for (;;) {
    BoundedLineReader::Result result = reader.Next();
    if (result == BoundedLineReader::Result::kError) std::abort();
    if (result == BoundedLineReader::Result::kEnd) {
      if (at != text.size()) std::abort();
      break;
    }
    size_t lf = text.find('\n', at);
    std::string_view want = text.substr(at, (lf == std::string_view::npos ? text.size() : lf) - at);
    if (reader.LineStart() != static_cast<off_t>(at) || reader.LineNumber() != ++number) std::abort();
    if (result == BoundedLineReader::Result::kTooLong) {
      if (want.size() <= maxLine) std::abort();
    } else if (reader.Line() != want || want.size() > maxLine) {
      std::abort();
    }
    at = lf == std::string_view::npos ? text.size() : lf + 1;
  }
  ::close(fd);
  return 0;
}
