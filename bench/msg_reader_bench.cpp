// The article reader showing a 1 MiB text article from a loopback server: body lines
// gathered into blocks for the window (the reader window's way), and one window call per
// line (a list target) for comparison.
#include <benchmark/benchmark.h>

#include <string>
#include <string_view>

#include "article_reading.h"
#include "news/msg_reader.h"
#include "news/window_controls.h"
#include "platform/ui_bridge.h"
#include "support/fake_nntp_server.h"

namespace {

using namespace harlowen;
using test::FakeNntpServer;

// About 1 MiB of 72-character text lines, one empty line in eight.
const std::string& Article() {
  static const std::string article = [] {
    std::string a = "220 1 <bench@test> article\r\nFrom: bench@example.test\r\nSubject: bench\r\n\r\n";
    for (int i = 0; a.size() < (1u << 20); ++i) {
      if (i % 8 == 7) {
        a += "\r\n";
        continue;
      }
      for (int j = 0; j < 72; ++j) a += static_cast<char>('a' + (i + j) % 26);
      a += "\r\n";
    }
    return a + ".\r\n";
  }();
  return article;
}

// A window's text field and list that only count what they are given.
struct CountingText : TextControl {
  void AppendText(std::string_view text) override { bytes += static_cast<int64_t>(text.size()); }
  int64_t bytes = 0;
};
struct CountingList : LineListControl {
  void AddLine(std::string_view line) override { bytes += static_cast<int64_t>(line.size()) + 2; }
  int64_t bytes = 0;
};

void ShowArticle(benchmark::State& state, bool lineByLine) {
  FakeNntpServer server(bench::ArticleServer(Article()));
  RecordingUiBridge bridge;
  WorkerServices services;
  services.bridge = &bridge;
  TMsgReader reader(services);
  CountingText text;
  CountingList list;
  reader.SetBodyTargets(lineByLine ? &list : nullptr, &text);
  bench::ReadArticles(state, reader, server, Article());
  if (state.iterations() > 0)
    state.counters["calls/article"] = static_cast<double>(bridge.Calls()) / static_cast<double>(state.iterations());
  benchmark::DoNotOptimize(text.bytes);
}

void BM_ReaderBodyBlocks(benchmark::State& state) { ShowArticle(state, false); }
void BM_ReaderBodyLineByLine(benchmark::State& state) { ShowArticle(state, true); }
BENCHMARK(BM_ReaderBodyBlocks)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReaderBodyLineByLine)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
