// Black lists of 10^2, 10^3 and 10^4 patterns against a million subjects of a picture group
// (and, as the hard case, a hundred thousand subjects that defeat the state cache): the warm
// cost per byte, the cold start (compile, first answer, first pass that builds the states) and
// the automaton's peak memory.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "articles/header_record.h"
#include "articles/pattern_automaton.h"
#include "bench_data.h"

namespace harlowen {
namespace {

using Clock = std::chrono::steady_clock;

struct Subjects {
  std::string text;
  std::vector<std::string_view> subjects;
};

const Subjects& MillionSubjects() {
  static Subjects* s = [] {
    auto* out = new Subjects;
    std::vector<std::string> lines = bench::MakeOverviewLines(1000000);
    std::vector<std::pair<size_t, size_t>> spans;
    for (const std::string& line : lines) {
      std::string_view cursor = line;
      std::string_view field;
      NextTabField(field, cursor);
      NextTabField(field, cursor);
      spans.emplace_back(out->text.size(), field.size());
      out->text.append(field);
    }
    for (auto [at, size] : spans) out->subjects.emplace_back(out->text.data() + at, size);
    return out;
  }();
  return *s;
}

const char* const kSyllables[] = {"ka", "lo", "mi", "ne", "ru", "sa", "ti", "vo",
                                  "pe", "qu", "zy", "xe", "jo", "bi", "dre", "sto"};

// The hard case: subjects of random letters drawn from the entries' own letters, so that
// texts keep entering partial matches and reach more states than the cache holds. A tenth
// of the count, since the cache is rebuilt every few hundred subjects.
const Subjects& LetterSubjects() {
  static Subjects* s = [] {
    static const char kLetters[] = "kalominerusativopequzyxejobidresto ";
    auto* out = new Subjects;
    bench::Rng rng{31};
    std::vector<std::pair<size_t, size_t>> spans;
    for (int i = 0; i < 100000; ++i) {
      size_t at = out->text.size();
      for (int k = 0; k < 48; ++k) out->text += kLetters[rng.Below(sizeof kLetters - 1)];
      spans.emplace_back(at, out->text.size() - at);
    }
    for (auto [at, size] : spans) out->subjects.emplace_back(out->text.data() + at, size);
    return out;
  }();
  return *s;
}

// Word-like entries that real subjects mostly do not contain, a few that they do, and some
// with wildcards.
std::vector<std::string> Patterns(size_t count) {
  bench::Rng rng{static_cast<uint64_t>(count)};
  std::vector<std::string> out = {"vintage", "studio (1/"};
  while (out.size() < count) {
    std::string word;
    size_t syllables = 2 + rng.Below(3);
    for (size_t i = 0; i < syllables; ++i) word += kSyllables[rng.Below(16)];
    uint64_t kind = rng.Below(20);
    if (kind == 0) word = word.substr(0, word.size() / 2) + "*" + word.substr(word.size() / 2);
    if (kind == 1) word[1] = '?';
    out.push_back(word);
  }
  return out;
}

int64_t Pass(TReStringManager& list, const Subjects& s, size_t* peakBytes = nullptr) {
  int64_t matched = 0;
  for (size_t i = 0; i < s.subjects.size(); ++i) {
    matched += list.Match(s.subjects[i]);
    if (peakBytes != nullptr && i % 1024 == 0) *peakBytes = std::max(*peakBytes, list.Stats().bytes);
  }
  return matched;
}

void BM_PatternListWarm(benchmark::State& state) {
  const Subjects& s = state.range(1) == 0 ? MillionSubjects() : LetterSubjects();
  TReStringManager list;
  for (const std::string& p : Patterns(static_cast<size_t>(state.range(0)))) list.Add(p);
  Pass(list, s);  // builds the states
  int64_t buildsBefore = list.Stats().builds;
  int64_t matched = 0;
  double seconds = 0;
  for (auto _ : state) {
    Clock::time_point start = Clock::now();
    matched = Pass(list, s);
    seconds += std::chrono::duration<double>(Clock::now() - start).count();
  }
  auto bytes = static_cast<double>(s.text.size()) * static_cast<double>(state.iterations());
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
  state.counters["ns/byte"] = seconds * 1e9 / bytes;
  state.counters["matched/subject"] = static_cast<double>(matched) / static_cast<double>(s.subjects.size());
  state.counters["states"] = static_cast<double>(list.Stats().states);
  state.counters["rebuilds"] = static_cast<double>(list.Stats().builds - buildsBefore);
}
// Second argument: 0 a million subjects of a picture group, 1 the hard case.
BENCHMARK(BM_PatternListWarm)
    ->ArgsProduct({{100, 1000, 10000}, {0, 1}})
    ->ArgNames({"patterns", "hard"})
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);

void BM_PatternListCold(benchmark::State& state) {
  const Subjects& s = state.range(1) == 0 ? MillionSubjects() : LetterSubjects();
  std::vector<std::string> patterns = Patterns(static_cast<size_t>(state.range(0)));
  double firstAnswer = 0;
  size_t peakBytes = 0;
  int64_t builds = 0;
  for (auto _ : state) {
    TReStringManager list;
    for (const std::string& p : patterns) list.Add(p);
    Clock::time_point start = Clock::now();
    benchmark::DoNotOptimize(list.Match(s.subjects[0]));
    firstAnswer += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    Pass(list, s, &peakBytes);
    builds = list.Stats().builds;
  }
  state.counters["ms_to_first_answer"] = firstAnswer / static_cast<double>(state.iterations());
  state.counters["MiB_automaton_peak"] = static_cast<double>(peakBytes) / (1 << 20);
  state.counters["builds"] = static_cast<double>(builds);
}
BENCHMARK(BM_PatternListCold)
    ->ArgsProduct({{100, 1000, 10000}, {0, 1}})
    ->ArgNames({"patterns", "hard"})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace harlowen

BENCHMARK_MAIN();
