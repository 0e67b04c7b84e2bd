// The download threads' hand-out: a group of a million headers drained by four threads, each
// marking what it took processed (one header at a time, and whole multi-part sets), a picked
// list of 100,000 headers drained in pick-and-choose mode, and a .hdr file of those picks
// saved and loaded; a waiting set let go at the end of each header transfer, and the waiting
// sets of groups deleted.
#include <benchmark/benchmark.h>

#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "articles/group_table.h"
#include "articles/header_analysis.h"
#include "articles/open_sets.h"
#include "articles/picked_list.h"
#include "articles/work_handout.h"
#include "bench_data.h"
#include "bench_file.h"
#include "platform/atomic_file.h"

namespace harlowen {
namespace {

constexpr size_t kHeaders = 1000000;
constexpr size_t kPicks = 100000;

GroupRecord* NewGroup(const std::string& name, size_t count) {
  GroupTableInit();
  PickInit();
  GroupRecord* group = GroupAdd(name, "", "", "");
  std::vector<std::string> lines = bench::MakeOverviewLines(count);
  for (const std::string& line : lines) GroupAddXoverLineToGroup(group->id, line);
  HeaderTableAnalyse(group->headers);
  return group;
}

// Four threads take work until there is none, marking each header processed as they go.
int64_t Drain(int mode) {
  std::vector<std::thread> threads;
  std::vector<int64_t> jobs(4, 0);
  for (size_t t = 0; t < jobs.size(); ++t) {
    threads.emplace_back([mode, &count = jobs[t]] {
      while (HeaderRecord* first = GroupNextToDownload(mode)) {
        ++count;
        for (HeaderRecord* h = first; h != nullptr;) {
          HeaderRecord* next = h->workChain;
          HeaderMarkProcessed(h);
          h = next;
        }
      }
    });
  }
  for (std::thread& t : threads) t.join();
  int64_t total = 0;
  for (int64_t n : jobs) total += n;
  return total;
}

void BM_DrainFourThreads(benchmark::State& state) {
  static GroupRecord* group = NewGroup("alt.binaries.pictures.drain", kHeaders);
  const int mode = static_cast<int>(state.range(0));
  int64_t jobs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    GroupSetPointer(group, 0);
    state.ResumeTiming();
    jobs += Drain(mode);
  }
  state.SetItemsProcessed(jobs);
  state.counters["headers/job"] =
      static_cast<double>(kHeaders) * static_cast<double>(state.iterations()) / static_cast<double>(jobs);
}
BENCHMARK(BM_DrainFourThreads)->Arg(kDownloadSequential)->Arg(kDownloadSets)->Iterations(2)
    ->Unit(benchmark::kMillisecond)->UseRealTime();

// Start after a run cut short in one big set (its file lost, its parts processed): the rewind
// under the group lock makes every part pending again.
void BM_RewindBigSet(benchmark::State& state) {
  const auto parts = static_cast<int>(state.range(0));
  GroupTableInit();
  GroupRecord* group = GroupAdd("alt.binaries.pictures.rewind." + std::to_string(parts), "", "", "");
  for (int n = 1; n <= parts; ++n) {
    std::string line = std::to_string(n) + "\tBig (" + std::to_string(n) + "/" + std::to_string(parts) +
                       ")\tposter <p@x>\tSun, 06 Dec 2026 14:45:39 GMT\t<" + std::to_string(n) + "@x>\t\t1000\t20";
    GroupAddXoverLineToGroup(group->id, line);
  }
  HeaderTableAnalyse(group->headers);
  for (auto _ : state) {
    state.PauseTiming();
    HeaderRecord* first = GroupNextToDownload(kDownloadSets);
    GroupHoldArticle(group->id, 1);
    HeaderChainMarkProcessed(first, false);
    state.ResumeTiming();
    if (!GroupRewindToStoredPlace()) state.SkipWithError("rewind refused");
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * parts);
  group->enable = 0;  // leaves the other benchmarks' hand-out alone
}
BENCHMARK(BM_RewindBigSet)->Arg(8000)->Arg(32000)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// A header transfer that ends while a set waits for its last part (an upload under way, at the
// end of a group whose other headers are all done with) lets the set go to be judged anew, and
// the next hand-out finds it waiting again. Another group as large is all done with too. The
// figure is one such transfer's end and hand-out; `headers` per group.
void BM_ReleaseWaitingSet(benchmark::State& state) {
  const size_t count = static_cast<size_t>(state.range(0));
  static int serial = 0;
  GroupRecord* groups[2];
  for (GroupRecord*& group : groups) {
    group = NewGroup("alt.binaries.pictures.waiting" + std::to_string(++serial), count);
    // The group has moved on past every set of it (just): each is handed out as it stands.
    GroupNoteOverviewEnd(group->id, true, group->highestSeen + kOpenSetPassedBy);
  }
  while (HeaderRecord* first = GroupNextToDownload(kDownloadSets)) HeaderChainMarkProcessed(first, false);
  GroupRecord* group = groups[0];
  const int64_t last = group->highestSeen;
  char date[64];
  const time_t now = time(nullptr);
  tm parts{};
  gmtime_r(&now, &parts);
  strftime(date, sizeof date, "%a, %d %b %Y %H:%M:%S +0000", &parts);
  for (int part = 1; part <= 2; ++part) {
    GroupAddXoverLineToGroup(group->id, std::to_string(last + part) + "\tUpload (" + std::to_string(part) +
                                            "/3)\tposter <p@x>\t" + date + "\t<u" + std::to_string(part) +
                                            "@x>\t\t100000\t700");
  }
  GroupNoteOverviewEnd(group->id, true, last + 2);
  if (GroupNextToDownload(kDownloadSets) != nullptr) state.SkipWithError("the upload does not wait");
  for (auto _ : state) {
    GroupNoteOverviewEnd(group->id, true, last + 2);
    benchmark::DoNotOptimize(GroupNextToDownload(kDownloadSets));
  }
  state.counters["headers"] = static_cast<double>(count);
}
BENCHMARK(BM_ReleaseWaitingSet)->Arg(1000000)->Arg(2000000)->Iterations(20)->Unit(benchmark::kMicrosecond);

// Groups deleted while a set of theirs waited: the first hand-out in the picked order lets
// every waiting set go. The figure is that hand-out after `groups` such groups came and went.
void BM_DeletedGroupsWaitingSets(benchmark::State& state) {
  const int groups = static_cast<int>(state.range(0));
  static int serial = 0;
  char date[64];
  const time_t now = time(nullptr);
  tm parts{};
  gmtime_r(&now, &parts);
  strftime(date, sizeof date, "%a, %d %b %Y %H:%M:%S +0000", &parts);
  GroupTableInit();
  PickInit();
  for (auto _ : state) {
    state.PauseTiming();
    for (int g = 0; g < groups; ++g) {
      GroupRecord* group = GroupAdd("alt.binaries.pictures.gone" + std::to_string(++serial), "", "", "");
      for (int part = 1; part <= 4; ++part) {
        GroupAddXoverLineToGroup(group->id, std::to_string(part) + "\tUpload (" + std::to_string(part) +
                                                "/5)\tposter <p@x>\t" + date + "\t<g" + std::to_string(serial) +
                                                "." + std::to_string(part) + "@x>\t\t100000\t700");
      }
      GroupNoteOverviewEnd(group->id, true, 4);
      if (GroupNextToDownload(kDownloadSets) != nullptr) state.SkipWithError("the upload does not wait");
      GroupDelete(group->listIndex);
    }
    state.ResumeTiming();
    benchmark::DoNotOptimize(GroupNextToDownload(kDownloadPicked));
  }
  state.counters["groups"] = groups;
}
BENCHMARK(BM_DeletedGroupsWaitingSets)->Arg(100)->Arg(400)->Iterations(1)->Unit(benchmark::kMicrosecond);

std::vector<HeaderRecord*>& PickedHeaders() {
  static auto* picks = [] {
    GroupRecord* group = NewGroup("alt.binaries.pictures.picks", kPicks);
    group->enable = 0;  // only the picked list hands these out
    auto* headers = new std::vector<HeaderRecord*>;
    for (HeaderRecord* h = group->headers->FirstHeader(); h != nullptr; h = NextHeader(h)) headers->push_back(h);
    return headers;
  }();
  return *picks;
}

// Picks every header afresh, in article order.
void PickAll() {
  while (HeaderRecord* h = PickFirst()) PickRemove(h, 0);
  PickLock();
  HeaderRecord* after = PickSentinel();
  for (HeaderRecord* h : PickedHeaders()) {
    PickInsertAfter(after, h, kPickLocked);
    after = h;
  }
  PickUnlock();
}

void BM_PickedDrain(benchmark::State& state) {
  const auto threads = static_cast<size_t>(state.range(0));
  int64_t jobs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    PickAll();
    state.ResumeTiming();
    std::vector<std::thread> workers;
    std::vector<int64_t> counts(threads, 0);
    for (size_t t = 0; t < threads; ++t) {
      workers.emplace_back([&count = counts[t]] {
        while (GroupNextToDownload(kDownloadPicked) != nullptr) ++count;
      });
    }
    for (std::thread& t : workers) t.join();
    for (int64_t n : counts) jobs += n;
  }
  state.SetItemsProcessed(jobs);
}
BENCHMARK(BM_PickedDrain)->Arg(1)->Arg(4)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PickSave(benchmark::State& state) {
  PickAll();
  BenchFile file("", ".hdr");
  for (auto _ : state) {
    if (!PickSave(file.path())) state.SkipWithError("save failed");
  }
  std::string text;
  ReadWholeFile(file.path(), text);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kPicks));
}
BENCHMARK(BM_PickSave)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PickLoad(benchmark::State& state) {
  PickAll();
  BenchFile file("", ".hdr");
  PickSave(file.path());
  int64_t loaded = 0;
  for (auto _ : state) {
    state.PauseTiming();
    while (HeaderRecord* h = PickFirst()) PickRemove(h, 0);
    state.ResumeTiming();
    loaded += PickLoad(file.path());
  }
  std::string text;
  ReadWholeFile(file.path(), text);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.SetItemsProcessed(loaded);
}
BENCHMARK(BM_PickLoad)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace harlowen

BENCHMARK_MAIN();
