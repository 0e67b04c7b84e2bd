// Feeds the line buffer arbitrary bytes in arbitrary chunks (the first byte picks the chunk
// size) and checks that every line it hands out holds no CR or LF, respects the length limit,
// and that the pieces put back together give the stream's lines.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "articles/line_buffer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  size_t chunk = 1 + data[0] % 64;
  if (data[0] & 0x80) chunk = 4096 + data[0];
  const char* bytes = reinterpret_cast<const char*>(data + 1);
  size_t length = size - 1;
  size_t given = 0;
  harlowen::LineBuffer lb;
  lb.SetFillHook([&](char* buf, size_t cap) -> ssize_t {
    if (given == length) return 0;
    size_t n = std::min({cap, chunk, length - given});
    std::memcpy(buf, bytes + given, n);
    given += n;
    return static_cast<ssize_t>(n);
  });
  // Expected lines: split on LF, CRs removed, partial tail dropped.
  std::string expected, got;
  size_t lastLf = std::string_view(bytes, length).rfind('\n');
  if (lastLf != std::string_view::npos) {
    for (size_t i = 0; i <= lastLf; ++i)
      if (bytes[i] != '\r') expected += bytes[i];
  }
  bool previousCut = false;
  while (lb.ReadLine()) {
    std::string_view line = lb.Line();
    if (line.size() > harlowen::LineBuffer::kMaxLine) std::abort();
    if (line.find_first_of("\r\n") != std::string_view::npos) std::abort();
    if (lb.LineIsContinuation() != previousCut) std::abort();
    if (lb.LineWasCut() && line.size() != harlowen::LineBuffer::kMaxLine) std::abort();
    got += line;
    if (!lb.LineWasCut()) got += '\n';
    previousCut = lb.LineWasCut();
  }
  // When the stream ends inside a cut line the pieces handed out have no LF to compare with.
  if (!previousCut && got != expected) std::abort();
  return 0;
}
