// Reading the settings store: registry.ini of N keys in one section, parsed as at start-up.
#include <benchmark/benchmark.h>

#include <string>

#include "platform/ini_codec.h"

namespace harlowen {
namespace {

void BM_IniParse(benchmark::State& state) {
  const int64_t keys = state.range(0);
  std::string text = "[harlowen]\n";
  for (int64_t i = 0; i < keys; ++i) text += "Key" + std::to_string(i) + "=value " + std::to_string(i) + "\n";
  for (auto _ : state) {
    IniDocument doc = IniDocument::Parse(text, true);
    benchmark::DoNotOptimize(doc.Sections().data());
  }
  state.SetItemsProcessed(state.iterations() * keys);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_IniParse)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace harlowen

BENCHMARK_MAIN();
