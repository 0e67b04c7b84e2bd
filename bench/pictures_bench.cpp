// Picture decoding speed: a 6000 x 4000 camera-sized JPEG loaded whole and fitted into a
// 1920 x 1080 screen (the library's scaled DCT does the reduction), and the download preview
// fed in 2 KiB pieces against the whole file at once, alone and four streams at a time.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench_file.h"
#include "pictures/jpeg_stream.h"
#include "pictures/picture_loading.h"
#include "support/jpeg_maker.h"

namespace {

harlowen::test::JpegOptions CameraOptions(int width, int height) {
  harlowen::test::JpegOptions o;
  o.width = width;
  o.height = height;
  o.quality = 90;
  return o;
}

const BenchFile& Camera() {
  static BenchFile file(harlowen::test::MakeJpeg(CameraOptions(6000, 4000)), "");
  return file;
}

const BenchFile& Screen() {
  static BenchFile file(harlowen::test::MakeJpeg(CameraOptions(1920, 1080)), "");
  return file;
}

void Load(benchmark::State& state, uint32_t maxWidth, uint32_t maxHeight, uint32_t flags) {
  const BenchFile& file = Camera();
  for (auto _ : state) {
    harlowen::PictureRecord record;  // a fresh block each time, as the picture pools do
    if (harlowen::LoadPictureFile(file.path(), maxWidth, maxHeight, record, flags, "") != 0)
      state.SkipWithError("load failed");
    benchmark::DoNotOptimize(record.pixels());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.bytes().size()));
}

void JpegLoad6000x4000Full(benchmark::State& state) { Load(state, 0, 0, 0); }
void JpegLoad6000x4000Fit1920x1080(benchmark::State& state) {
  Load(state, 1920, 1080, harlowen::kDecodeFit);
}

// One picture through the preview decoder the way the article decoder feeds it.
void Stream(harlowen::JpegStreamContext& ctx, const std::string& jpeg, size_t piece) {
  std::vector<uint8_t> window(piece);
  harlowen::JpegStreamStart(ctx);
  size_t pos = 0;
  uint8_t* end = window.data();
  while (pos < jpeg.size()) {
    size_t room = static_cast<size_t>(window.data() + window.size() - end);
    size_t n = std::min(room, jpeg.size() - pos);
    std::copy(jpeg.data() + pos, jpeg.data() + pos + n, end);
    end += n;
    pos += n;
    if (harlowen::JpegStreamFeed(ctx, window.data(), end, window.size()) == 0) break;
  }
  harlowen::JpegStreamFinish(ctx);
}

void JpegStream(benchmark::State& state) {
  const std::string& jpeg = Screen().bytes();
  const size_t piece = state.range(0) == 0 ? jpeg.size() : static_cast<size_t>(state.range(0));
  harlowen::JpegStreamContext ctx;
  for (auto _ : state) {
    Stream(ctx, jpeg, piece);
    if (ctx.state != harlowen::kStreamDone) state.SkipWithError("stream did not finish");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * jpeg.size()));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

}  // namespace

BENCHMARK(JpegLoad6000x4000Full)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(JpegLoad6000x4000Fit1920x1080)->Unit(benchmark::kMillisecond)->UseRealTime();
// Argument: feed size in bytes; 0 feeds the whole file at once.
BENCHMARK(JpegStream)->Arg(2048)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(JpegStream)->Arg(2048)->Threads(4)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
