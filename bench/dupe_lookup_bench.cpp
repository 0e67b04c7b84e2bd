// The duplicate lookup against 20 categories of 5,000 files with the checksum cache warm and
// cold, the full scan of a folder of 10^5 files, and lookups while that scan runs. Each reports
// the longest time the category lock was held.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "sorter/category_table.h"
#include "sorter/crc_table.h"
#include "sorter/dupe_lookup.h"

namespace harlowen {
namespace {

constexpr int kCategories = 20;
constexpr int kFilesPerCategory = 5000;
constexpr int kScanFiles = 100000;
constexpr int64_t kLookedUpSize = 65536;

// A file of `size` bytes that takes no disk space (it reads as zeros).
void MakeFile(const std::string& path, int64_t size) {
  const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
  if (fd < 0 || ::ftruncate(fd, size) != 0) std::abort();
  ::close(fd);
}

std::string FileName(int i) {
  char name[32];
  std::snprintf(name, sizeof name, "img%05d.jpg", i);
  return name;
}

struct World {
  std::string root;
  std::string lookedUp;
  int scanSlot = -1;
  // Categories of bank "sameN": N files per category of the looked-up file's size.
  explicit World() {
    char pattern[] = "/tmp/bench_catlookup.XXXXXX";
    if (::mkdtemp(pattern) == nullptr) std::abort();
    root = pattern;
    CatInit();
    CrcTableInit();
    CatReset();
    for (int same : {25, 500}) {
      for (int c = 0; c < kCategories; ++c) {
        const std::string folder = root + "/same" + std::to_string(same) + "_" + std::to_string(c) + "/";
        ::mkdir(folder.c_str(), 0755);
        for (int i = 0; i < kFilesPerCategory; ++i) {
          MakeFile(folder + FileName(i), i < same ? kLookedUpSize : 100 + i);
        }
        CatScanFolder(CatAdd("same" + std::to_string(same), "c" + std::to_string(c), folder, 0, 0));
      }
    }
    const std::string scanFolder = root + "/scan/";
    ::mkdir(scanFolder.c_str(), 0755);
    for (int i = 0; i < kScanFiles; ++i) MakeFile(scanFolder + "f" + std::to_string(i) + ".jpg", 1 + i % 5000);
    scanSlot = CatAdd("scan", "scan", scanFolder, 0, 0);
    ::mkdir((root + "/new").c_str(), 0755);
    // Named like one file of each category, sized like the same-size ones.
    lookedUp = root + "/new/" + FileName(kFilesPerCategory - 1);
    MakeFile(lookedUp, kLookedUpSize);
  }
  ~World() {
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
  }
};

void ReportLockHolds(benchmark::State& state) {
  const CatLockHoldStats holds = CatLockHolds();
  state.counters["longest_lock_hold_us"] = static_cast<double>(holds.longestNs) / 1000.0;
  state.counters["mean_lock_hold_us"] =
      holds.holds > 0 ? static_cast<double>(holds.totalNs) / static_cast<double>(holds.holds) / 1000.0 : 0.0;
  state.counters["lock_holds"] = static_cast<double>(holds.holds);
  state.counters["lock_holds_over_1ms"] = static_cast<double>(holds.overOneMs);
}

World& TheWorld() {
  static World world;
  return world;
}

void Lookup(benchmark::State& state, bool cold) {
  World& world = TheWorld();
  const std::string bank = "same" + std::to_string(state.range(0));
  const ViewerOptions options;
  DupeList list;
  CatFindDupes(list, world.lookedUp, options, bank, "", 0);  // warms the cache
  CatResetLockHolds();
  for (auto _ : state) {
    if (cold) {
      state.PauseTiming();
      CrcTableClear();
      state.ResumeTiming();
    }
    CatFindDupes(list, world.lookedUp, options, bank, "", 0);
    benchmark::DoNotOptimize(list.Size());
  }
  state.counters["found"] = static_cast<double>(list.Size());
  ReportLockHolds(state);
}

// Arg: files of the looked-up size per category (25: 500 in all; 500: 10,000 in all).
void BM_LookupWarm(benchmark::State& state) { Lookup(state, false); }
BENCHMARK(BM_LookupWarm)->Arg(25)->Arg(500)->Unit(benchmark::kMillisecond);

void BM_LookupCold(benchmark::State& state) { Lookup(state, true); }
BENCHMARK(BM_LookupCold)->Arg(25)->Arg(500)->Unit(benchmark::kMillisecond);

void BM_ScanFolder(benchmark::State& state) {
  World& world = TheWorld();
  CatScanFolder(world.scanSlot);  // the folder in the page cache
  CatResetLockHolds();
  for (auto _ : state) benchmark::DoNotOptimize(CatScanFolder(world.scanSlot));
  state.SetItemsProcessed(state.iterations() * kScanFiles);
  ReportLockHolds(state);
}
BENCHMARK(BM_ScanFolder)->Unit(benchmark::kMillisecond);

// Warm lookups (500 of the size in all) while another thread rescans the folder of 10^5 files.
void BM_LookupDuringScan(benchmark::State& state) {
  World& world = TheWorld();
  const ViewerOptions options;
  DupeList list;
  CatFindDupes(list, world.lookedUp, options, "same25", "", 0);
  std::atomic<bool> stop{false};
  std::thread scanner([&] {
    while (!stop.load()) CatScanFolder(world.scanSlot, &stop);
  });
  CatResetLockHolds();
  for (auto _ : state) {
    CatFindDupes(list, world.lookedUp, options, "same25", "", 0);
    benchmark::DoNotOptimize(list.Size());
  }
  stop.store(true);
  scanner.join();
  ReportLockHolds(state);
}
BENCHMARK(BM_LookupDuringScan)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace harlowen

BENCHMARK_MAIN();
