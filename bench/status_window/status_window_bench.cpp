// Message-log rows per second into the status window, offscreen: straight on the window thread
// (the window's own cost), and from a worker thread through the Qt bridge with the list shown
// (what the workers see).
//
// Where the time goes (perf, through the bridge): about a quarter in waking threads and handing
// locks over (the bridge's queue and the group lock of each report's copy), an eighth in
// allocating and freeing the queued calls and their strings; the window's own part (status text,
// packed row, one row insertion per batch, the view's layout) is a few percent. Measured at about
// 3.5 million rows per second on the window thread and 1.2 million through the bridge with the
// list shown, well above the rate at which four message threads can decide on headers.
#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "articles/group_table.h"
#include "downloader/report_list_model.h"
#include "downloader/status_form.h"
#include "ui/desktop_opener.h"
#include "ui/prompter.h"
#include "ui/qt_ui_bridge.h"

namespace harlowen {
namespace {

constexpr int kRows = 20000;

HeaderRecord* SampleHeader() {
  static HeaderRecord* header = [] {
    GroupTableInit();
    GroupRecord* group = GroupAdd("alt.binaries.pictures.bench", "news.example.net", "", "");
    return GroupAddXoverLineToGroup(group->id,
                                    "1\tHarbour at dawn [01/12] - \"harbour01.jpg\" yEnc (1/3)\tAnn <ann@example.net>\t"
                                    "Mon, 01 Jan 2024 10:00:00 GMT\t<h1@example.net>\t\t180000\t3000");
  }();
  return header;
}

struct Window {
  QtPrompter prompter;
  SystemDesktopOpener opener;
  TFormStatus form{nullptr, prompter, opener};
};

void StatusMessageLogOnWindowThread(benchmark::State& state) {
  const ReportedHeader copy = CopyHeaderForReport(SampleHeader());
  for (auto _ : state) {
    state.PauseTiming();
    auto window = std::make_unique<Window>();
    state.ResumeTiming();
    for (int i = 0; i < kRows; ++i) window->form.AddMessageLog(copy, i % 2 == 0 ? kLogReceived : kLogRejected, "");
    window->form.FlushRows();
    state.PauseTiming();
    window.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(StatusMessageLogOnWindowThread)->Unit(benchmark::kMillisecond);

void StatusMessageLogThroughBridge(benchmark::State& state) {
  HeaderRecord* header = SampleHeader();
  for (auto _ : state) {
    state.PauseTiming();
    auto window = std::make_unique<Window>();
    window->form.ShowPage(TFormStatus::kPageLog);
    window->form.show();
    QCoreApplication::processEvents();
    QtUiBridge bridge;
    state.ResumeTiming();
    std::thread worker([&] {
      for (int i = 0; i < kRows; ++i) {
        ReportedHeader copy = CopyHeaderForReport(header);  // under the group lock, as workers do
        bridge.Post([&form = window->form, copy = std::move(copy)] { form.AddMessageLog(copy, kLogReceived, ""); });
      }
    });
    while (window->form.LogRows().Rows() < kRows) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    worker.join();
    state.PauseTiming();
    bridge.ShutDown();
    window.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(StatusMessageLogThroughBridge)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace harlowen
