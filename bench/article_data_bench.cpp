// The article data's hot paths: overview intake (queue, flush, header records), interning,
// the date parser and the part-marker parser.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "articles/date_parser.h"
#include "articles/group_table.h"
#include "articles/header_analysis.h"
#include "articles/header_record.h"
#include "articles/intern.h"
#include "bench_data.h"

namespace harlowen {
namespace {

using bench::DateText;
using bench::kWords;
using bench::MakeOverviewLines;
using bench::PeakResidentBytes;
using bench::ResidentBytes;
using bench::Rng;


// Lines queued as the header download does (flush at max(500, a fifth of the lines so far),
// once more at the end), turned into header records on one thread. Memory is the resident
// growth over the run: "bytes/header" after the intake, "analysed bytes/header" once the
// analysis (not timed) has ordered and linked the table as the first walk does. "peak MB" is
// the process's high-water mark, the input lines ("input MB") included. The "heap" figures count
// the allocator's blocks in use, without memory it keeps but no longer hands out.
void BM_OverviewIntake(benchmark::State& state) {
  const size_t count = static_cast<size_t>(state.range(0));
  // Every run, repetitions included, adds a group of its own (a name already held is refused)
  // and lines of its own, so it finds none of its texts interned by an earlier run.
  static int run = 0;
  std::vector<std::string> lines = MakeOverviewLines(count, 12345 + static_cast<uint64_t>(run));
  int64_t inputBytes = 0;
  for (const std::string& line : lines) inputBytes += static_cast<int64_t>(sizeof line + line.capacity() + 1);
  GroupTableInit();
  GlobstrInit();
  auto heapInUse = [] {
    struct mallinfo2 info = mallinfo2();
    return static_cast<int64_t>(info.uordblks + info.hblkhd);
  };
  int64_t before = ResidentBytes();
  int64_t heapBefore = heapInUse();
  int64_t afterIntake = before;
  int64_t heapAfterIntake = heapBefore;
  int64_t headers = 0;
  for (auto _ : state) {
    GroupRecord* record = GroupAdd("alt.binaries.pictures.bench" + std::to_string(run++), "", "", "");
    if (record == nullptr) {
      state.SkipWithError("the group table refused the bench group");
      break;
    }
    int32_t id = record->id;
    for (size_t i = 0; i < lines.size(); ++i) {
      GroupQueueXoverLine(id, lines[i], std::max<int64_t>(500, static_cast<int64_t>(i + 1) / 5));
    }
    GroupFlushPendingXover();
    headers += GroupHeaderCount(record);
    state.PauseTiming();
    afterIntake = ResidentBytes();
    heapAfterIntake = heapInUse();
    {
      GroupHold hold;
      benchmark::DoNotOptimize(HeaderTableAnalyse(record->headers));
    }
    state.ResumeTiming();
  }
  int64_t afterAnalysis = ResidentBytes();
  int64_t heapAfterAnalysis = heapInUse();
  auto perHeader = [&](int64_t bytes) {
    return headers > 0 ? static_cast<double>(bytes) / static_cast<double>(headers) : 0.0;
  };
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(count));
  state.counters["bytes/header"] = perHeader(afterIntake - before);
  state.counters["analysed bytes/header"] = perHeader(afterAnalysis - before);
  state.counters["heap bytes/header"] = perHeader(heapAfterIntake - heapBefore);
  state.counters["analysed heap bytes/header"] = perHeader(heapAfterAnalysis - heapBefore);
  state.counters["peak MB"] = static_cast<double>(PeakResidentBytes()) / (1 << 20);
  state.counters["input MB"] = static_cast<double>(inputBytes) / (1 << 20);
}
// 10^7 lines would hold about 2.4 GB of input text beside the headers: too much for a shared
// machine, so the largest run is 3 x 10^6.
BENCHMARK(BM_OverviewIntake)->Arg(1000000)->Arg(3000000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// A million texts, about a third of them seen before (posters, repeated subjects), split
// between the threads.
void BM_InternString(benchmark::State& state) {
  static std::vector<std::string> texts[5];
  int threads = state.threads();
  std::vector<std::string>& mine = texts[threads];
  if (state.thread_index() == 0 && mine.empty()) {
    Rng rng{static_cast<uint64_t>(threads)};
    for (int i = 0; i < 1000000; ++i) {
      mine.push_back(rng.Below(3) == 0 ? "Poster " + std::to_string(rng.Below(3000)) + " <user@host.example>"
                                       : std::to_string(threads) + "t " + kWords[rng.Below(16)] + " subject line " +
                                             std::to_string(i) + " (1/3)");
    }
  }
  for (auto _ : state) {
    size_t slice = mine.size() / static_cast<size_t>(threads);
    size_t from = slice * static_cast<size_t>(state.thread_index());
    for (size_t i = from; i < from + slice; ++i) benchmark::DoNotOptimize(InternString(std::string_view(mine[i])));
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(mine.size()) / threads);
}
BENCHMARK(BM_InternString)->Threads(1)->Threads(4)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Parsedate(benchmark::State& state) {
  Rng rng{7};
  std::vector<std::string> texts;
  for (int i = 0; i < 1024; ++i) texts.push_back(DateText(rng));
  texts.push_back("6 Dec 2026 14:45:39 -0000");
  texts.push_back("Sun, 06 Dec 2026 14:45:39 GMT (Coordinated Universal Time)");
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(parsedate(std::string_view(texts[i])));
    if (++i == texts.size()) i = 0;
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_Parsedate);

void BM_HeaderParsePartMarker(benchmark::State& state) {
  std::vector<std::string> lines = MakeOverviewLines(1024);
  std::vector<HeaderRecord> headers(lines.size());
  for (size_t k = 0; k < lines.size(); ++k) {
    std::string_view line = lines[k];
    std::string_view field;
    NextTabField(field, line);
    NextTabField(field, line);
    headers[k].subject = InternString(field);
  }
  size_t i = 0;
  for (auto _ : state) {
    headers[i].baseName = nullptr;
    HeaderParsePartMarker(&headers[i]);
    benchmark::DoNotOptimize(headers[i].baseName);
    if (++i == headers.size()) i = 0;
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_HeaderParsePartMarker);

}  // namespace
}  // namespace harlowen

BENCHMARK_MAIN();
