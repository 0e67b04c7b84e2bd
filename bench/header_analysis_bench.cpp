// Header analysis of a group of a million headers: the first (cold) analysis with the memory it
// keeps, the analysis again after 1,000 more headers arrived, and draining the group through
// HeaderNextPending.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <string>
#include <vector>

#include "articles/group_table.h"
#include "articles/header_analysis.h"
#include "bench_data.h"

namespace harlowen {
namespace {

constexpr size_t kHeaders = 1000000;

const std::vector<std::string>& Lines() {
  static auto* lines = new std::vector<std::string>(bench::MakeOverviewLines(kHeaders + 100000));
  return *lines;
}

// A group of lines [from, from + count).
GroupRecord* NewGroup(size_t count, size_t from = 0) {
  static int serial = 0;
  GroupTableInit();
  GroupRecord* group = GroupAdd("alt.binaries.pictures.analysis" + std::to_string(serial++), "", "", "");
  const std::vector<std::string>& lines = Lines();
  for (size_t i = from; i < from + count; ++i) GroupAddXoverLineToGroup(group->id, lines[i]);
  return group;
}

int64_t HeapInUse() {
  struct mallinfo2 info = mallinfo2();
  return static_cast<int64_t>(info.uordblks + info.hblkhd);
}

// "analysis bytes/header": what the analysis keeps (its index, the base names, the article
// order), counted as the allocator's blocks in use.
void BM_HeaderAnalysisCold(benchmark::State& state) {
  int64_t kept = 0;
  for (auto _ : state) {
    state.PauseTiming();
    GroupRecord* group = NewGroup(kHeaders);
    const int64_t before = HeapInUse();
    state.ResumeTiming();
    benchmark::DoNotOptimize(HeaderTableAnalyse(group->headers));
    state.PauseTiming();
    kept += HeapInUse() - before;
    state.ResumeTiming();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kHeaders));
  state.counters["analysis bytes/header"] =
      static_cast<double>(kept) / static_cast<double>(state.iterations() * kHeaders);
}
BENCHMARK(BM_HeaderAnalysisCold)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_HeaderAnalysisAfter1000More(benchmark::State& state) {
  GroupRecord* group = NewGroup(kHeaders);
  HeaderTableAnalyse(group->headers);
  const std::vector<std::string>& lines = Lines();
  size_t next = kHeaders;
  for (auto _ : state) {
    state.PauseTiming();
    for (size_t end = next + 1000; next < end; ++next) GroupAddXoverLineToGroup(group->id, lines[next]);
    state.ResumeTiming();
    benchmark::DoNotOptimize(HeaderTableAnalyse(group->headers));
  }
}
BENCHMARK(BM_HeaderAnalysisAfter1000More)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same with 1,000 older headers (as when older articles are fetched): they go before
// every header the table holds.
void BM_HeaderAnalysisAfter1000Older(benchmark::State& state) {
  constexpr size_t kOlder = 100000;
  GroupRecord* group = NewGroup(kHeaders, kOlder);
  HeaderTableAnalyse(group->headers);
  const std::vector<std::string>& lines = Lines();
  size_t next = kOlder;
  for (auto _ : state) {
    state.PauseTiming();
    for (size_t end = next - 1000; next > end; --next) GroupAddXoverLineToGroup(group->id, lines[next - 1]);
    state.ResumeTiming();
    benchmark::DoNotOptimize(HeaderTableAnalyse(group->headers));
  }
}
BENCHMARK(BM_HeaderAnalysisAfter1000Older)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

// Every header handed out one by one, as the download threads take them.
void BM_HeaderDrainGroup(benchmark::State& state) {
  GroupRecord* group = NewGroup(kHeaders);
  HeaderTableAnalyse(group->headers);
  int64_t handed = 0;
  for (auto _ : state) {
    GroupLock();
    while (HeaderRecord* h = HeaderNextPending(group->headers)) {
      HeaderSetQueued(h, 1);
      ++handed;
    }
    GroupUnlock();
  }
  state.SetItemsProcessed(handed);
}
BENCHMARK(BM_HeaderDrainGroup)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace harlowen

BENCHMARK_MAIN();
