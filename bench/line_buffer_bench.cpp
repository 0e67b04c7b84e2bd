// How fast the line buffer cuts a news stream into lines: overview-like lines of ~300 bytes
// and yEnc-like article lines of 128 bytes, from memory through the fill hook.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "articles/line_buffer.h"

namespace {

std::string MakeStream(size_t lineLength, size_t totalBytes) {
  std::string s;
  s.reserve(totalBytes + lineLength);
  unsigned x = 12345;
  while (s.size() < totalBytes) {
    for (size_t i = 0; i < lineLength; ++i) {
      x = x * 1103515245 + 12345;
      char c = static_cast<char>(33 + (x >> 16) % 90);
      s += c;
    }
    s += "\r\n";
  }
  return s;
}

void SplitLines(benchmark::State& state) {
  const std::string stream = MakeStream(static_cast<size_t>(state.range(0)), 32 << 20);
  for (auto _ : state) {
    size_t given = 0;
    harlowen::LineBuffer lb;
    lb.SetFillHook([&](char* buf, size_t cap) -> ssize_t {
      size_t n = std::min(cap, stream.size() - given);
      std::memcpy(buf, stream.data() + given, n);
      given += n;
      return static_cast<ssize_t>(n);
    });
    size_t lines = 0;
    while (lb.ReadLine()) lines += lb.Line().size() > 0;
    benchmark::DoNotOptimize(lines);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
}

}  // namespace

BENCHMARK(SplitLines)->Name("line_buffer_split")->Arg(128)->Arg(300)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
