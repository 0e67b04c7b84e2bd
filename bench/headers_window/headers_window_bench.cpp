// The headers window's list rebuild over one group of a million headers (a third of them in
// three-part sets), in the single-line view: nothing changed, after 1,000 new headers, sorted by
// subject; and painting a screenful of the list after jumping to its middle.
#include <QApplication>
#include <QHeaderView>
#include <QPixmap>
#include <QTableView>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

#include "articles/config.h"
#include "articles/group_table.h"
#include "articles/header_record.h"
#include "articles/picked_list.h"
#include "downloader/header_list_model.h"

namespace harlowen {
namespace {

constexpr int64_t kHeaders = 1000000;

struct World {
  int32_t groupId = 0;
  int64_t next = 1;  // the next article number
};

void AddHeaders(World& world, int64_t count) {
  char line[512];
  for (int64_t i = 0; i < count; ++i, ++world.next) {
    const int64_t n = world.next;
    const int64_t post = n / 3;
    if (post % 3 == 0) {
      // Every third post comes in three parts.
      std::snprintf(line, sizeof line,
                    "%lld\tHarbour series %lld - \"harbour%07lld.jpg\" (%lld/3)\tposter%lld <p%lld@example.net>\t"
                    "Mon, 07 Dec 2026 10:00:00 GMT\t<m%lld@x>\t\t250000\t1900",
                    static_cast<long long>(n), static_cast<long long>(post), static_cast<long long>(post),
                    static_cast<long long>(n % 3 + 1), static_cast<long long>(post % 500),
                    static_cast<long long>(post % 500), static_cast<long long>(n));
    } else {
      std::snprintf(line, sizeof line,
                    "%lld\tLighthouse number %lld at dawn\tposter%lld <p%lld@example.net>\t"
                    "Mon, 07 Dec 2026 10:00:00 GMT\t<m%lld@x>\t\t180000\t1400",
                    static_cast<long long>(n), static_cast<long long>((n * 7919) % 1000003),
                    static_cast<long long>(n % 500), static_cast<long long>(n % 500), static_cast<long long>(n));
    }
    GroupAddXoverLineToGroup(world.groupId, line);
  }
}

World& TheWorld() {
  static World* world = [] {
    auto* w = new World;
    GroupTableInit();
    PickInit();
    ResetConfig();
    w->groupId = GroupAdd("alt.binaries.pictures.bench", "news.example.net", "", "")->id;
    AddHeaders(*w, kHeaders);
    return w;
  }();
  return *world;
}

HeaderViewOptions Options() {
  HeaderViewOptions o;
  o.now = 1800000000;
  return o;
}

// `added` new headers before each rebuild; or with `touched`, one header changed (which makes
// the rebuild walk every header again).
// One round runs before the timed ones, as in a window that has been open for a while: the
// list's first merge after its first sort sets up its buffers.
void Rebuild(benchmark::State& state, int sortColumn, int64_t added, bool touched = false) {
  World& world = TheWorld();
  THeaderListModel model(HeaderListKind::Available);
  model.SetSortColumn(sortColumn);
  model.Rebuild(world.groupId, Options());
  HeaderRecord* some = model.RowHeader(model.Rows() / 2);
  auto change = [&] {
    if (added > 0) AddHeaders(world, added);
    if (touched) {
      GroupHold hold;
      HeaderSetUserReject(some, (some->userFlags & kHeaderUserReject) == 0);
    }
  };
  change();
  model.Rebuild(world.groupId, Options());
  for (auto _ : state) {
    if (added > 0 || touched) {
      state.PauseTiming();
      change();
      state.ResumeTiming();
    }
    model.Rebuild(world.groupId, Options());
    benchmark::DoNotOptimize(model.Rows());
  }
  state.counters["rows"] = static_cast<double>(model.Rows());
}

void HeadersRebuildUnchanged(benchmark::State& state) { Rebuild(state, THeaderListModel::kNumber, 0); }
BENCHMARK(HeadersRebuildUnchanged)->Unit(benchmark::kMillisecond);

void HeadersRebuildOneChanged(benchmark::State& state) { Rebuild(state, THeaderListModel::kNumber, 0, true); }
BENCHMARK(HeadersRebuildOneChanged)->Unit(benchmark::kMillisecond);

void HeadersRebuildSortedBySubjectOneChanged(benchmark::State& state) {
  Rebuild(state, THeaderListModel::kSubject, 0, true);
}
BENCHMARK(HeadersRebuildSortedBySubjectOneChanged)->Unit(benchmark::kMillisecond);

void HeadersRebuildAfter1000New(benchmark::State& state) { Rebuild(state, THeaderListModel::kNumber, 1000); }
BENCHMARK(HeadersRebuildAfter1000New)->Unit(benchmark::kMillisecond)->Iterations(10);

void HeadersRebuildSortedBySubjectUnchanged(benchmark::State& state) {
  Rebuild(state, THeaderListModel::kSubject, 0);
}
BENCHMARK(HeadersRebuildSortedBySubjectUnchanged)->Unit(benchmark::kMillisecond);

void HeadersRebuildSortedBySubjectAfter1000New(benchmark::State& state) {
  Rebuild(state, THeaderListModel::kSubject, 1000);
}
BENCHMARK(HeadersRebuildSortedBySubjectAfter1000New)->Unit(benchmark::kMillisecond)->Iterations(10);

// The table's own analysis after new headers, which the rebuild's first walk triggers.
void HeadersAnalysisAfter1000New(benchmark::State& state) {
  World& world = TheWorld();
  for (auto _ : state) {
    state.PauseTiming();
    AddHeaders(world, 1000);
    state.ResumeTiming();
    GroupHold hold;
    benchmark::DoNotOptimize(GroupFirstHeader(GroupFindById(world.groupId)));
  }
}
BENCHMARK(HeadersAnalysisAfter1000New)->Unit(benchmark::kMillisecond)->Iterations(10);

void HeadersPaintScreenfulInTheMiddle(benchmark::State& state) {
  World& world = TheWorld();
  THeaderListModel model(HeaderListKind::Available);
  model.Rebuild(world.groupId, Options());
  QTableView view;
  view.verticalHeader()->hide();
  view.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  view.verticalHeader()->setDefaultSectionSize(view.fontMetrics().height() + 6);
  view.setModel(&model);
  view.resize(1000, 700);
  view.show();
  QApplication::processEvents();
  int64_t row = model.Rows() / 2;
  for (auto _ : state) {
    // A different middle each time, so nothing is served from a cache of the last paint.
    row = row == model.Rows() / 2 ? row + 40 : model.Rows() / 2;
    view.scrollTo(model.index(static_cast<int>(row), 0), QAbstractItemView::PositionAtTop);
    QPixmap shot = view.viewport()->grab();
    benchmark::DoNotOptimize(shot.cacheKey());
  }
  state.counters["rows"] = static_cast<double>(model.Rows());
}
BENCHMARK(HeadersPaintScreenfulInTheMiddle)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace harlowen
