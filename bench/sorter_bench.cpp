// The sorter's stored tables: crc.lst of 100,000 entries loaded and saved, and 1,000
// categories saved to and loaded from the registry and a .cat file.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/atomic_file.h"
#include "platform/settings_store.h"
#include "sorter/category_table.h"
#include "sorter/crc_table.h"

namespace harlowen {
namespace {

constexpr int kCrcEntries = 100000;
constexpr int kCategories = 1000;

const std::string& Folder() {
  static std::string* folder = [] {
    char pattern[] = "/tmp/bench_sorter.XXXXXX";
    const char* made = mkdtemp(pattern);
    if (made == nullptr) std::abort();
    return new std::string(made);
  }();
  return *folder;
}

// A crc.lst as a viewer saves it (sorted by path): pictures in a few hundred folders.
const std::string& CrcList() {
  static std::string* path = [] {
    std::string text;
    for (int i = 0; i < kCrcEntries; ++i) {
      text += "0 " + std::to_string(20000 + i * 37 % 3000000) + " " + std::to_string(i * 7919 % 65536) + " 1 " +
              "/home/user/Pictures/sorted/folder " + std::to_string(i % 300) + "/picture_" + std::to_string(i) +
              ".jpg\n";
    }
    auto* p = new std::string(Folder() + "/crc.lst");
    CrcTableInit();
    CrcTableClear();
    if (!WriteFileAtomic(*p, text) || !CrcTableLoad(*p) || !CrcTableSave(*p)) std::abort();
    CrcTableClear();
    return p;
  }();
  return *path;
}

void BM_CrcListLoad(benchmark::State& state) {
  CrcTableInit();
  for (auto _ : state) {
    state.PauseTiming();
    CrcTableClear();  // a viewer loads into an empty cache
    state.ResumeTiming();
    if (!CrcTableLoad(CrcList())) state.SkipWithError("load failed");
  }
  state.SetItemsProcessed(state.iterations() * kCrcEntries);
}
BENCHMARK(BM_CrcListLoad)->Unit(benchmark::kMillisecond);

void BM_CrcListSave(benchmark::State& state) {
  CrcTableInit();
  CrcTableClear();
  CrcTableLoad(CrcList());
  const std::string out = Folder() + "/saved.lst";
  for (auto _ : state) {
    if (!CrcTableSave(out)) state.SkipWithError("save failed");
  }
  state.SetItemsProcessed(state.iterations() * kCrcEntries);
}
BENCHMARK(BM_CrcListSave)->Unit(benchmark::kMillisecond);

void FillCategories() {
  CatInit();
  CatReset();
  for (int i = 0; i < kCategories; ++i) {
    const std::string name = "category " + std::to_string(i);
    CatAdd("bank " + std::to_string(i / 50), name, "/home/user/Pictures/sorted/" + name + "/",
           static_cast<uint16_t>(i % 2 ? kShortCutCtrl | ('A' + i % 26) : 0), static_cast<uint16_t>(112 + i % 12));
  }
}

// state.range(0): 1 the registry, 0 a .cat file.
std::string CatFile(const benchmark::State& state) { return state.range(0) ? "" : Folder() + "/sorter.cat"; }

void BM_CatSave(benchmark::State& state) {
  SettingsStoreSetPath(Folder() + "/registry.ini");
  FillCategories();
  const std::string file = CatFile(state);
  int64_t round = 0;
  for (auto _ : state) {
    // Something changed each time, so every save really writes.
    CatRemoveAt(0);
    CatAdd("bank 0", "category 0 " + std::to_string(round++), "/p/", 0, 0);
    if (!CatSave("glimmerd", file)) state.SkipWithError("save failed");
  }
  state.SetItemsProcessed(state.iterations() * kCategories);
}
BENCHMARK(BM_CatSave)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// A load as at a viewer's start: the file read and parsed, then the table rebuilt.
void BM_CatLoad(benchmark::State& state) {
  SettingsStoreSetPath(Folder() + "/registry.ini");
  FillCategories();
  const std::string file = CatFile(state);
  if (!CatSave("glimmerd", file)) state.SkipWithError("save failed");
  for (auto _ : state) {
    SettingsStoreReload();
    if (!CatLoad("glimmerd", file) || CatCount() != kCategories) state.SkipWithError("load failed");
  }
  state.SetItemsProcessed(state.iterations() * kCategories);
}
BENCHMARK(BM_CatLoad)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace harlowen

BENCHMARK_MAIN();
