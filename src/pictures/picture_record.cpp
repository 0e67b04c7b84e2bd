/*
 * Keeps a decoded picture's pixel block, stamping every prepare or free with a process-wide
 * generation number, builds the fixed palette at compile time, and holds the palette-display
 * switch that the decoding threads read.
 */
#include "pictures/picture_record.h"

#include <atomic>
#include <cstring>

namespace harlowen {

namespace {
// The counter starts at 0 and one is added, so the first generation handed out is 1 and a record
// never prepared (generation 0) matches none.
uint64_t NextPixelGeneration() {
  static std::atomic<uint64_t> counter{0};
  return counter.fetch_add(1, std::memory_order_relaxed) + 1;
}
}  // namespace

bool PictureRecord::PreparePixels(size_t bytes) {
  // The generation changes even when the block is reused, so a scaled copy made from the old
  // contents is no longer taken as current.
  generation_ = NextPixelGeneration();
  // Only the first `bytes` are cleared; a larger block keeps its capacity.
  if (pixels_ && capacity_ >= bytes) {
    std::memset(pixels_.get(), 0, bytes);
    return true;
  }
  // calloc hands out fresh zero pages for big blocks without touching them.
  auto* block = static_cast<uint8_t*>(std::calloc(bytes == 0 ? 1 : bytes, 1));
  if (block == nullptr) return false;
  pixels_.reset(block);
  capacity_ = bytes;
  return true;
}

void PictureRecord::FreePixels() {
  generation_ = NextPixelGeneration();
  pixels_.reset();
  capacity_ = 0;
}

namespace {
constexpr std::array<PaletteEntry, 256> MakeFixedPalette() {
  std::array<PaletteEntry, 256> p{};
  for (unsigned i = 0; i < 256; ++i) {
    p[i].red = static_cast<uint8_t>(i & 0xE0);
    p[i].green = static_cast<uint8_t>((i * 8) & 0xE0);
    p[i].blue = static_cast<uint8_t>((i * 64) & 0xC0);
  }
  return p;
}
constexpr std::array<PaletteEntry, 256> kFixedPalette = MakeFixedPalette();
}  // namespace

const std::array<PaletteEntry, 256>& FixedPalette() { return kFixedPalette; }

namespace {
// Read by the decoding threads.
std::atomic<bool> g_paletteDisplay{false};
}  // namespace

int IsPaletteDisplay() { return g_paletteDisplay.load(std::memory_order_relaxed) ? 1 : 0; }

void SetPaletteDisplay(bool palette) { g_paletteDisplay.store(palette, std::memory_order_relaxed); }

}  // namespace harlowen
