// Speed of the program's own picture readers, from file to picture record: a 6000 x 4000
// 24-bit BMP, a 4000 x 3000 GIF (plain and interlaced) and a 6000 x 4000 run-length Targa,
// each loaded whole; the BMP also fitted into a 1920 x 1080 screen. MB/s counts file bytes,
// items/s pixels.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bench_file.h"
#include "pictures/picture_loading.h"
#include "support/picture_makers.h"

namespace {

// A photograph-like field: smooth gradients with a little noise.
uint32_t Colour(uint32_t x, uint32_t y) {
  uint32_t h = x * 0x9E3779B1u + y * 0x85EBCA77u;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  const uint32_t noise = h >> 29;
  auto channel = [noise](uint32_t v) { return (v + noise) & 0xFF; };
  return channel(x / 24) << 16 | channel(y / 16) << 8 | channel((x + y) / 40);
}

std::string MakeBigBmp() {
  harlowen::test::BmpOptions o;
  o.width = 6000;
  o.height = 4000;
  o.pixels.reserve(size_t{o.width} * o.height);
  for (uint32_t y = 0; y < o.height; ++y)
    for (uint32_t x = 0; x < o.width; ++x) o.pixels.push_back(Colour(x, y));
  return harlowen::test::MakeBmp(o);
}

std::string MakeBigGif(bool interlaced) {
  harlowen::test::GifOptions o;
  o.width = 4000;
  o.height = 3000;
  o.interlaced = interlaced;
  for (int i = 0; i < 256; ++i)
    o.globalTable.push_back(harlowen::test::Rgb{uint8_t(i), uint8_t(i * 3), uint8_t(255 - i)});
  o.pixels.reserve(size_t{o.width} * o.height);
  for (uint32_t y = 0; y < o.height; ++y)
    for (uint32_t x = 0; x < o.width; ++x)
      o.pixels.push_back(static_cast<uint16_t>((Colour(x, y) >> 8) & 0xFF));
  return harlowen::test::MakeGif(o);
}

// Stretches of 32 pixels: runs of four equal pixels, then 32 changing ones.
std::string MakeBigTarga() {
  harlowen::test::TargaOptions o;
  o.width = 6000;
  o.height = 4000;
  o.imageType = 10;
  o.pixels.reserve(size_t{o.width} * o.height);
  for (uint32_t y = 0; y < o.height; ++y)
    for (uint32_t x = 0; x < o.width; ++x) o.pixels.push_back(Colour((x & 32) ? x : x & ~3u, y));
  return harlowen::test::MakeTarga(o);
}

const BenchFile& Bmp() {
  static BenchFile file(MakeBigBmp(), ".bmp");
  return file;
}
const BenchFile& Gif() {
  static BenchFile file(MakeBigGif(false), ".gif");
  return file;
}
const BenchFile& InterlacedGif() {
  static BenchFile file(MakeBigGif(true), ".gif");
  return file;
}
const BenchFile& Targa() {
  static BenchFile file(MakeBigTarga(), ".tga");
  return file;
}

void Load(benchmark::State& state, const BenchFile& file, uint32_t maxWidth, uint32_t maxHeight,
          uint32_t flags) {
  uint64_t pixels = 0;
  for (auto _ : state) {
    harlowen::PictureRecord record;  // a fresh block each time, as the picture pools do
    if (harlowen::LoadPictureFile(file.path(), maxWidth, maxHeight, record, flags, "") != 0)
      state.SkipWithError("load failed");
    pixels += uint64_t{record.fullWidth} * record.fullHeight;
    benchmark::DoNotOptimize(record.pixels());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.bytes().size()));
  state.SetItemsProcessed(static_cast<int64_t>(pixels));
}

void BmpLoad6000x4000(benchmark::State& state) { Load(state, Bmp(), 0, 0, 0); }
void BmpLoad6000x4000Fit1920x1080(benchmark::State& state) {
  Load(state, Bmp(), 1920, 1080, harlowen::kDecodeFit);
}
void GifLoad4000x3000(benchmark::State& state) { Load(state, Gif(), 0, 0, 0); }
void GifLoad4000x3000Interlaced(benchmark::State& state) { Load(state, InterlacedGif(), 0, 0, 0); }
void TargaRunLengthLoad6000x4000(benchmark::State& state) { Load(state, Targa(), 0, 0, 0); }

}  // namespace

BENCHMARK(BmpLoad6000x4000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BmpLoad6000x4000Fit1920x1080)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(GifLoad4000x3000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(GifLoad4000x3000Interlaced)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(TargaRunLengthLoad6000x4000)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
