// The duplicate database: dup.lst of 500,000 records saved and loaded, the subject check, and
// the file digest.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "articles/dupe_database.h"
#include "articles/header_record.h"
#include "articles/intern.h"
#include "bench_data.h"
#include "bench_file.h"
#include "platform/file_utils.h"

namespace harlowen {
namespace {

constexpr size_t kRecords = 500000;

const std::string& Folder() {
  static std::string* folder = [] {
    char pattern[] = "/tmp/bench_dupe.XXXXXX";
    const char* made = mkdtemp(pattern);
    if (made == nullptr) std::abort();
    return new std::string(made);
  }();
  return *folder;
}

// Records as the downloads make them: a file per post with its digest, one post in ten
// without a file. Another `seed` and `namePrefix` give other texts.
std::vector<DupeRecord> MakeRecords(size_t count, uint64_t seed = 12345, const std::string& namePrefix = "img_") {
  std::vector<std::string> lines = bench::MakeOverviewLines(count, seed);
  bench::Rng rng{99};
  std::vector<DupeRecord> records;
  records.reserve(count);
  const char* folder = InternString("/home/user/Pictures/alt.binaries.pictures.misc/");
  const char* group = InternString("alt.binaries.pictures.misc");
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string_view cursor = lines[i];
    std::string_view number, subject, from;
    NextTabField(number, cursor);
    NextTabField(subject, cursor);
    NextTabField(from, cursor);
    DupeRecord r{};
    r.subject = InternString(subject);
    r.poster = InternString(from);
    r.group = group;
    r.lines = static_cast<int64_t>(1000 + rng.Below(5000));
    r.number = static_cast<int64_t>(500000000 + i);
    r.timeAdded = 1700000000 + static_cast<int64_t>(i);
    if (i % 10 == 9) {
      r.fileName = r.folder = NullText;
      r.fileSize = -1;
    } else {
      r.fileName = InternString(namePrefix + std::to_string(i) + ".jpg");
      r.folder = folder;
      r.fileSize = static_cast<int64_t>(100000 + rng.Below(900000));
      std::snprintf(r.digest, sizeof r.digest, "%016llX%016llX", static_cast<unsigned long long>(rng.Next()),
                    static_cast<unsigned long long>(rng.Next()));
    }
    records.push_back(r);
  }
  return records;
}

TDupeDatabase& FullDatabase() {
  static TDupeDatabase* db = [] {
    auto* out = new TDupeDatabase;
    for (const DupeRecord& r : MakeRecords(kRecords)) out->Insert(r);
    return out;
  }();
  return *db;
}

void BM_DupeSave500k(benchmark::State& state) {
  TDupeDatabase& db = FullDatabase();
  std::string path = Folder() + "/dup.lst";
  for (auto _ : state) {
    if (!db.Save(path)) state.SkipWithError("save failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * FileSizeByFind(path));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kRecords));
}
BENCHMARK(BM_DupeSave500k)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// Lookups (and adds) on other threads while dup.lst is saved, as a download's workers do
// during the periodic save: the longest any of them waited. Args: the records kept by trimming
// (0: none; 10000 is the program's default), and whether a thread adds records meanwhile (its
// adds grow the tables now and then, which holds the lock too).
void BM_DupeSaveDuringLookups(benchmark::State& state) {
  static TDupeDatabase* db = [] {
    auto* out = new TDupeDatabase;
    for (const DupeRecord& r : MakeRecords(kRecords)) out->Insert(r);
    return out;
  }();
  DupeOptions options{.enabled = true, .bySubject = true, .subjectSamePoster = true};
  options.maximum = state.range(0);
  db->SetOptions(options);
  static const std::vector<DupeRecord> fresh = MakeRecords(100000, 4242, "new_");
  std::vector<HeaderRecord> headers(4096);
  static const std::vector<DupeRecord> probes = MakeRecords(headers.size());
  for (size_t i = 0; i < headers.size(); ++i) {
    HeaderSetSubject(&headers[i], probes[i].subject);
    headers[i].from = probes[i].poster;
    headers[i].lines = static_cast<int32_t>(probes[i].lines);
  }
  std::string path = Folder() + "/during.lst";
  if (!db->Save(path)) state.SkipWithError("save failed");  // the first trim marks the many
  std::atomic<bool> stop{false};
  std::atomic<int64_t> longestLookup{0}, longestAdd{0};
  auto keepLongest = [](std::atomic<int64_t>& longest, std::chrono::steady_clock::time_point start) {
    int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
    int64_t seen = longest.load();
    while (ns > seen && !longest.compare_exchange_weak(seen, ns)) {
    }
  };
  std::thread looker([&] {
    for (size_t i = 0; !stop.load(std::memory_order_relaxed); i = (i + 1) % headers.size()) {
      auto start = std::chrono::steady_clock::now();
      benchmark::DoNotOptimize(db->FindBySubject(&headers[i]));
      keepLongest(longestLookup, start);
    }
  });
  std::thread adder([&] {
    static size_t next = 0;
    while (state.range(1) != 0 && !stop.load(std::memory_order_relaxed) && next < fresh.size()) {
      auto start = std::chrono::steady_clock::now();
      db->Insert(fresh[next++]);
      keepLongest(longestAdd, start);
      // About the pace of a fast download's finished files.
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  for (auto _ : state) {
    if (!db->Save(path)) state.SkipWithError("save failed");
  }
  stop.store(true);
  looker.join();
  adder.join();
  state.counters["longest_lookup_wait_ms"] = static_cast<double>(longestLookup.load()) / 1e6;
  state.counters["longest_add_wait_ms"] = static_cast<double>(longestAdd.load()) / 1e6;
  // What the save itself held; the waits above also count the threads' turns on a busy machine.
  state.counters["longest_save_hold_ms"] = static_cast<double>(db->LongestSaveHoldNs()) / 1e6;
}
BENCHMARK(BM_DupeSaveDuringLookups)->Args({0, 0})->Args({0, 1})->Args({10000, 1})->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

// Runs `work` in a child process and answers the seconds it reported; negative on a failure.
template <class Work>
double InChild(Work work) {
  int pipeEnds[2];
  if (::pipe(pipeEnds) != 0) return -1;
  pid_t child = ::fork();
  if (child == 0) {
    ::close(pipeEnds[0]);
    double seconds = work();
    bool sent = ::write(pipeEnds[1], &seconds, sizeof seconds) == static_cast<ssize_t>(sizeof seconds);
    // No teardown: the child's tables go with its memory.
    ::_exit(sent ? 0 : 1);
  }
  ::close(pipeEnds[1]);
  double seconds = -1;
  if (child < 0 || ::read(pipeEnds[0], &seconds, sizeof seconds) != static_cast<ssize_t>(sizeof seconds)) seconds = -1;
  ::close(pipeEnds[0]);
  int status = 0;
  if (child > 0 && (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0))
    seconds = -1;
  return seconds;
}

// What start-up waits for: each load runs in a process of its own, whose string table holds
// none of the list's texts yet (the list is written by another child, from texts this process
// never interned).
void BM_DupeLoad500k(benchmark::State& state) {
  std::string path = Folder() + "/load.lst";
  if (FileSizeByFind(path) <= 0 && InChild([&] {
        TDupeDatabase made;
        for (const DupeRecord& r : MakeRecords(kRecords, 777, "load_")) made.Insert(r);
        return made.Save(path) ? 0.0 : -1.0;
      }) < 0) {
    state.SkipWithError("the list could not be made");
    return;
  }
  for (auto _ : state) {
    double seconds = InChild([&] {
      auto start = std::chrono::steady_clock::now();
      TDupeDatabase* db = new TDupeDatabase;  // never freed: the child ends without teardown
      bool loaded = db->Load(path) && db->Count() == static_cast<int64_t>(kRecords);
      std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
      return loaded ? took.count() : -1.0;
    });
    if (seconds < 0) {
      state.SkipWithError("load failed");
      return;
    }
    state.SetIterationTime(seconds);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * FileSizeByFind(path));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kRecords));
}
BENCHMARK(BM_DupeLoad500k)->Iterations(5)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_DupeFindBySubject(benchmark::State& state) {
  TDupeDatabase& db = FullDatabase();
  db.SetOptions(DupeOptions{.bySubject = true, .subjectSamePoster = true, .subjectSimilarLines = true});
  std::vector<DupeRecord> probes = MakeRecords(4096);
  std::vector<HeaderRecord> headers(probes.size());
  for (size_t i = 0; i < probes.size(); ++i) {
    HeaderSetSubject(&headers[i], probes[i].subject);
    headers[i].from = probes[i].poster;
    headers[i].lines = static_cast<int32_t>(probes[i].lines);
  }
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(db.FindBySubject(&headers[i]));
    if (++i == headers.size()) i = 0;
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_DupeFindBySubject);

void BM_DupeFileDigest(benchmark::State& state) {
  std::string bytes(64 << 20, '\0');
  bench::Rng rng{5};
  for (char& b : bytes) b = static_cast<char>(rng.Next());
  BenchFile file(std::move(bytes), ".bin");
  for (auto _ : state) benchmark::DoNotOptimize(DupeFileDigest(file.path()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.bytes().size()));
}
BENCHMARK(BM_DupeFileDigest)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace harlowen

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ignored;
  std::filesystem::remove_all(harlowen::Folder(), ignored);
  return 0;
}
