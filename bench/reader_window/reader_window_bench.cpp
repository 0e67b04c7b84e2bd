// The reader window taking a 1 MiB article body in the blocks its thread sends (about 28 KiB
// each), shown offscreen: what a long text article costs the window thread. And hit rows per
// second into the search window's results list.
//
// Measured (Release, offscreen) at about 7 MB/s for the body, so one block holds the window
// thread for about 4 ms and a long article never freezes it; appending whole paragraphs instead
// of inserting text was no faster. Rows go in at about half a million per second.
#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "downloader/news_window_services.h"
#include "downloader/reader_form.h"
#include "downloader/xpat_form.h"
#include "news/msg_reader.h"
#include "ui/prompter.h"
#include "ui/qt_ui_bridge.h"
#include "ui/worker_exit_list.h"

namespace harlowen {
namespace {

struct Services {
  QtUiBridge bridge;
  TWorkerExitList exitList;
  NewsWindowServices Get() {
    NewsWindowServices s;
    s.bridge = &bridge;
    s.workers.bridge = &bridge;
    s.exitList = &exitList;
    return s;
  }
};

// 72-character lines joined by CR LF, cut into the blocks the reader thread flushes.
std::vector<std::string> BodyBlocks() {
  std::vector<std::string> blocks;
  std::string block;
  size_t total = 0;
  for (int i = 0; total < (1u << 20); ++i) {
    std::string line;
    for (int j = 0; j < 72; ++j) line += static_cast<char>('a' + (i + j) % 26);
    block += line + "\r\n";
    total += line.size() + 2;
    if (block.size() > TMsgReader::kFlushAt) blocks.push_back(std::move(block)), block.clear();
  }
  if (!block.empty()) blocks.push_back(std::move(block));
  return blocks;
}

void ReaderWindowBody(benchmark::State& state) {
  const std::vector<std::string> blocks = BodyBlocks();
  size_t bytes = 0;
  for (const auto& b : blocks) bytes += b.size();
  Services services;
  QtPrompter prompter;
  for (auto _ : state) {
    state.PauseTiming();
    auto* reader = new TFormIReader(services.Get(), prompter);
    reader->show();
    QCoreApplication::processEvents();
    state.ResumeTiming();
    for (const auto& b : blocks) reader->BodyText().AppendText(b);
    QCoreApplication::processEvents();  // the layout and paint that follow
    state.PauseTiming();
    delete reader;
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(ReaderWindowBody)->Unit(benchmark::kMillisecond)->UseRealTime();

void SearchResultRows(benchmark::State& state) {
  constexpr int kRows = 20000;
  Services services;
  const std::vector<std::string> row = {"alt.binaries.pictures.boats", "123456", "Harbour at dawn [01/12] - \"harbour01.jpg\" yEnc (1/3)"};
  for (auto _ : state) {
    state.PauseTiming();
    auto* search = new TFormXPat(services.Get());
    search->show();
    QCoreApplication::processEvents();
    state.ResumeTiming();
    for (int i = 0; i < kRows; ++i) search->Results()->AddRow(row);
    QCoreApplication::processEvents();
    state.PauseTiming();
    delete search;
    services.exitList.JoinAll(&services.bridge, std::chrono::seconds(10));
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(SearchResultRows)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace harlowen
