// Streams any bytes through the preview decoder the way the article decoder does: chunks of a
// size chosen by the input go into the 2 KiB window, which is fed whenever a chunk does not fit.
// The front record must always describe memory it holds. The marker scan the worker uses to
// tell a picture has begun sees the same bytes: once the decoder has read a header, so has it.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "pictures/jpeg_header_scan.h"
#include "pictures/jpeg_stream.h"

namespace {

void CheckFront(const harlowen::JpegStreamContext& ctx) {
  const harlowen::PictureRecord& r = *ctx.front;
  if (r.outputHeight == 0) return;
  if (r.pixels() == nullptr || uint64_t{r.rowStride} * r.outputHeight > r.pixelCapacity())
    std::abort();
  volatile uint8_t last = r.Row(r.outputHeight - 1)[r.rowStride - 1];
  (void)last;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  // Two bytes steer the chunk sizes: a small LCG walks from them.
  uint32_t state = uint32_t{data[0]} << 8 | data[1];
  const uint8_t* bytes = data + 2;
  const size_t length = size - 2;

  static harlowen::JpegStreamContext ctx;
  harlowen::JpegStreamStart(ctx);
  const harlowen::PictureRecord* frontAtStart = ctx.front;
  harlowen::JpegHeaderScan scan;
  auto checkScan = [&] {
    const bool started = ctx.front != frontAtStart || ctx.state == harlowen::kStreamStarting ||
                         ctx.state == harlowen::kStreamReadingRows || ctx.state == harlowen::kStreamDone;
    if (started && !scan.Started()) std::abort();
  };
  uint8_t window[harlowen::kJpegStreamWindow];
  uint8_t* end = window;
  bool live = true;
  size_t pos = 0;
  while (pos < length && live) {
    state = state * 1103515245u + 12345u;
    size_t chunk = 1 + (state >> 16) % harlowen::kJpegStreamWindow;
    if (chunk > length - pos) chunk = length - pos;
    if (chunk > static_cast<size_t>(window + sizeof window - end)) {
      live = harlowen::JpegStreamFeed(ctx, window, end) != 0;
      if (end < window || end > window + sizeof window) std::abort();
      CheckFront(ctx);
      checkScan();
      chunk = std::min(chunk, static_cast<size_t>(window + sizeof window - end));
    }
    std::memcpy(end, bytes + pos, chunk);
    scan.Feed(bytes + pos, chunk);
    end += chunk;
    pos += chunk;
  }
  if (live) harlowen::JpegStreamFeed(ctx, window, end);
  checkScan();
  harlowen::JpegStreamFinish(ctx);
  CheckFront(ctx);
  return 0;
}
