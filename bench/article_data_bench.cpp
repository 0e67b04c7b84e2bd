// The article data's hot paths: overview intake (queue, flush, header records), interning,
// the date parser and the part-marker parser.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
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


// Resets the process's resident high-water mark, so that PeakResidentBytes tells the peak
// of what follows; false where the kernel does not offer it.
bool ResetPeakResident() {
  FILE* f = std::fopen("/proc/self/clear_refs", "w");
  if (f == nullptr) return false;
  bool ok = std::fputs("5", f) >= 0;
  return std::fclose(f) == 0 && ok;
}

// Lines queued as the header download does (flush at max(500, a fifth of the lines so far),
// once more at the end), turned into header records on one thread. The lines are made in
// batches while the clock stands, so the input never holds more than one batch. Memory is the
// resident growth over the run: "bytes/header" after the intake, "analysed bytes/header" once
// the analysis (not timed) has ordered and linked the table as the first walk does.
// "intake peak MB" and "peak MB" are the resident high-water marks over the intake and over the
// whole run (analysis included), less the resident size at its start.
// The "heap" figures count the allocator's blocks in use, without memory it keeps but no
// longer hands out.
// `crossPosted`: every line's Xref names its group and three others, two of them in the table
// too, as a post cross-posted to several followed groups does.
void OverviewIntake(benchmark::State& state, bool crossPosted) {
  const size_t count = static_cast<size_t>(state.range(0));
  constexpr size_t kBatch = 16384;
  // Every run, repetitions included, adds a group of its own (a name already held is refused)
  // and lines of its own, so it finds none of its texts interned by an earlier run.
  static int run = 0;
  std::vector<std::string> batch(kBatch, std::string(511, ' '));
  GroupTableInit();
  GlobstrInit();
  auto heapInUse = [] {
    struct mallinfo2 info = mallinfo2();
    return static_cast<int64_t>(info.uordblks + info.hblkhd);
  };
  int64_t before = ResidentBytes();
  int64_t heapBefore = heapInUse();
  bool peakKnown = ResetPeakResident();
  int64_t afterIntake = before;
  int64_t heapAfterIntake = heapBefore;
  int64_t intakePeak = before;
  int64_t headers = 0;
  for (auto _ : state) {
    state.PauseTiming();
    bench::OverviewLineSource source(12345 + static_cast<uint64_t>(run));
    const std::string name = "alt.binaries.pictures.bench" + std::to_string(run++);
    GroupRecord* record = GroupAdd(name, "", "", "");
    const std::string xrefFormat =
        "\tXref: news.example " + name + ":%lld " + name + ".x:%lld " + name + ".y:%lld alt.binaries.elsewhere:%lld";
    if (crossPosted && record != nullptr) {
      GroupAdd(name + ".x", "", "", "");
      GroupAdd(name + ".y", "", "", "");
      GroupHold hold;
      record = GroupFindByName(name);
    }
    state.ResumeTiming();
    if (record == nullptr) {
      state.SkipWithError("the group table refused the bench group");
      break;
    }
    int32_t id = record->id;
    for (size_t done = 0; done < count;) {
      size_t n = std::min(kBatch, count - done);
      state.PauseTiming();
      for (size_t i = 0; i < n; ++i) {
        source.Next(batch[i]);
        if (!crossPosted) continue;
        char xref[512];
        const long long number = std::atoll(batch[i].c_str());
        std::snprintf(xref, sizeof xref, xrefFormat.c_str(), number, 3 * number + 11, 5 * number + 7, 2 * number + 1);
        batch[i].resize(batch[i].find("\tXref: "));
        batch[i] += xref;
      }
      state.ResumeTiming();
      for (size_t i = 0; i < n; ++i) {
        GroupQueueXoverLine(id, batch[i], std::max<int64_t>(500, static_cast<int64_t>(done + i + 1) / 5));
      }
      done += n;
    }
    GroupFlushPendingXover();
    headers += GroupHeaderCount(record);
    state.PauseTiming();
    afterIntake = ResidentBytes();
    heapAfterIntake = heapInUse();
    intakePeak = PeakResidentBytes();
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
  if (peakKnown) {
    state.counters["intake peak MB"] = static_cast<double>(intakePeak - before) / (1 << 20);
    state.counters["peak MB"] = static_cast<double>(PeakResidentBytes() - before) / (1 << 20);
  }
}
void BM_OverviewIntake(benchmark::State& state) { OverviewIntake(state, false); }
// 10^7 lines take about half a minute and 2.5 GB.
BENCHMARK(BM_OverviewIntake)->Arg(1000000)->Arg(10000000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OverviewIntakeCrossPosted(benchmark::State& state) { OverviewIntake(state, true); }
BENCHMARK(BM_OverviewIntakeCrossPosted)->Arg(1000000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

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
    HeaderSetSubject(&headers[k], field);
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
