#include "pictures/jpeg_stream.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include <jerror.h>

#include "pictures/jpeg_glue.h"

namespace harlowen {

// Rows decoded before they are handed to the front record under the lock.
constexpr uint32_t kStreamBatchRows = 16;

struct JpegStreamDecoder {
  JpegDecompressor d;
  jpeg_source_mgr source{};
  JpegStreamContext* context = nullptr;
  DibWriter writer;
};

namespace {

JpegStreamDecoder* DecoderOf(j_decompress_ptr cinfo) {
  auto* client = static_cast<JpegClientInfo*>(cinfo->client_data);
  return static_cast<JpegStreamDecoder*>(client->source);
}

void InitMemorySource(j_decompress_ptr) {}
// Everything there is was offered already: wait for the next feed.
boolean FillMemorySource(j_decompress_ptr) { return FALSE; }

void SkipMemorySource(j_decompress_ptr cinfo, long count) {
  if (count <= 0) return;
  jpeg_source_mgr* src = cinfo->src;
  auto n = static_cast<size_t>(count);
  if (n > src->bytes_in_buffer) {
    DecoderOf(cinfo)->context->skipCount += static_cast<int32_t>(n - src->bytes_in_buffer);
    n = src->bytes_in_buffer;
  }
  src->next_input_byte += n;
  src->bytes_in_buffer -= n;
}

void TermMemorySource(j_decompress_ptr) {}

// (height + 3) x (width + 3) x 4 + 16 must stay within the pixel block.
bool PreviewFits(const jpeg_decompress_struct& c) {
  uint64_t need = (uint64_t{c.output_height} + 3) * (uint64_t{c.output_width} + 3) * 4 + 16;
  return need <= kStreamPixelBlock;
}

bool Recompute(JpegStreamDecoder& dec) {
  return GuardedCalcOutputDimensions(dec.d) != kJpegCallFailed;
}

void ReadRowsStep(JpegStreamContext& ctx, JpegStreamDecoder& dec) {
  jpeg_decompress_struct& c = dec.d.cinfo;
  while (dec.d.warnings() == 0 && c.output_scanline < c.output_height) {
    // Decode a batch outside the lock, then hand it to the front record under it.
    uint32_t batch = 0;
    while (batch < dec.writer.BufferRows() && c.output_scanline < c.output_height) {
      int got =
          GuardedReadScanlines(dec.d, dec.writer.Buffer() + batch, dec.writer.BufferRows() - batch);
      if (got <= 0) break;
      batch += static_cast<uint32_t>(got);
    }
    if (batch > 0) {
      std::lock_guard<std::mutex> lock(DjprivMutex());
      dec.writer.PutRows(batch);
      ctx.rowsDone = dec.writer.rowCounter();
      ++ctx.front->revision;  // new rows: a preview shown is scaled again
    }
    if (batch < dec.writer.BufferRows()) break;  // suspended, failed or finished
  }
  if (dec.d.warnings() > 0) return;
  ctx.state = c.output_scanline < c.output_height ? kStreamReadingRows : kStreamDone;
}

void StartStep(JpegStreamContext& ctx, JpegStreamDecoder& dec) {
  if (dec.d.warnings() > 0) return;
  int started = GuardedStartDecompress(dec.d);
  if (started == kJpegCallFailed || dec.d.warnings() > 0) return;
  if (!started) {
    ctx.state = kStreamStarting;
    return;
  }
  {
    std::lock_guard<std::mutex> lock(DjprivMutex());
    dec.writer.Start();
    ++ctx.front->revision;
  }
  ReadRowsStep(ctx, dec);
}

void ReadHeaderStep(JpegStreamContext& ctx, JpegStreamDecoder& dec) {
  if (dec.d.warnings() > 0) return;
  int header = GuardedReadHeader(dec.d, true);
  if (header != JPEG_HEADER_OK || dec.d.warnings() > 0) return;

  jpeg_decompress_struct& c = dec.d.cinfo;
  const bool quantise = IsPaletteDisplay() != 0;
  c.quantize_colors = quantise ? TRUE : FALSE;
  c.two_pass_quantize = FALSE;
  c.desired_number_of_colors = 256;
  if (c.jpeg_color_space == JCS_GRAYSCALE) {
    c.out_color_space = JCS_GRAYSCALE;
  } else {
    c.out_color_space = quantise ? JCS_RGB : JCS_EXT_BGR;
  }
  c.scale_num = 1;
  c.scale_denom = 1;
  if (!Recompute(dec)) return;
  // Ink colours get a blank preview: the warning ends the stream at the next feed.
  const bool refused = c.jpeg_color_space == JCS_CMYK || c.jpeg_color_space == JCS_YCCK;
  if (refused) {
    c.err->msg_code = JERR_CONVERSION_NOTIMPL;
    c.err->num_warnings++;
  }
  const uint32_t fullWidth = c.output_width;
  const uint32_t fullHeight = c.output_height;
  while (c.scale_denom < 8 && (c.output_width > ctx.maxWidth || c.output_height > ctx.maxHeight)) {
    c.scale_denom *= 2;
    if (!Recompute(dec)) return;
  }
  // Step back when the fit came out smaller both ways: a preview may exceed the maximum.
  if (c.scale_denom > 1 && c.output_width < ctx.maxWidth && c.output_height < ctx.maxHeight) {
    c.scale_denom /= 2;
    if (!Recompute(dec)) return;
  }
  while (!PreviewFits(c) && c.scale_denom < 8) {
    c.scale_denom *= 2;
    if (!Recompute(dec)) return;
  }
  if (c.output_width == 0 || c.output_height == 0 || !PreviewFits(c)) {
    ctx.state = kStreamEnded;
    return;
  }
  {
    std::lock_guard<std::mutex> lock(DjprivMutex());
    std::swap(ctx.front, ctx.back);
    ctx.rowsDone = 0;
    // The block is larger than any preview that fits, so this only clears it.
    if (dec.writer.Init(c, *ctx.front, kStreamBatchRows) != 0) {
      ctx.state = kStreamEnded;
      return;
    }
    ctx.front->hasTransparent = 0;
    ctx.front->fullWidth = fullWidth;
    ctx.front->fullHeight = fullHeight;
    ctx.front->scaleNum = 1;
    ctx.front->scaleDenom = c.scale_denom;
    ++ctx.front->revision;
  }
  if (refused) return;
  StartStep(ctx, dec);
}

void ReleaseLibrary(JpegStreamContext& ctx) {
  if (ctx.decoder) ctx.decoder->d.Destroy();
}

}  // namespace

JpegStreamContext::JpegStreamContext() : front(&records[0]), back(&records[1]) {}
JpegStreamContext::~JpegStreamContext() = default;

void DjprivCreateMutex() { DjprivMutex(); }

std::mutex& DjprivMutex() {
  static std::mutex mutex;
  return mutex;
}

void DjprivLock() { DjprivMutex().lock(); }
void DjprivUnlock() { DjprivMutex().unlock(); }

void JpegStreamStart(JpegStreamContext& ctx) {
  if (!ctx.decoder) ctx.decoder = std::make_unique<JpegStreamDecoder>();
  JpegStreamDecoder& dec = *ctx.decoder;
  dec.context = &ctx;
  ctx.skipCount = 0;
  ctx.state = kStreamEnded;
  {
    // The two fixed blocks are made once per context; the painter may be looking at the front.
    std::lock_guard<std::mutex> lock(DjprivMutex());
    for (PictureRecord& r : ctx.records) {
      if (r.pixelCapacity() < kStreamPixelBlock && !r.PreparePixels(kStreamPixelBlock)) return;
    }
  }
  if (!dec.d.Create(nullptr)) return;
  jpeg_decompress_struct& c = dec.d.cinfo;
  c.mem->max_memory_to_use = kJpegStreamMaxMemory;
  dec.source.init_source = InitMemorySource;
  dec.source.fill_input_buffer = FillMemorySource;
  dec.source.skip_input_data = SkipMemorySource;
  dec.source.resync_to_restart = jpeg_resync_to_restart;
  dec.source.term_source = TermMemorySource;
  dec.source.next_input_byte = nullptr;
  dec.source.bytes_in_buffer = 0;
  dec.d.client.source = &dec;
  c.src = &dec.source;
  ctx.state = kStreamReadingHeader;
}

int JpegStreamFeed(JpegStreamContext& ctx, uint8_t* buffer, uint8_t*& end, size_t capacity) {
  JpegStreamDecoder* dec = ctx.decoder.get();
  const bool live = dec != nullptr && dec->d.created() &&
                    (ctx.state == kStreamReadingHeader || ctx.state == kStreamStarting ||
                     ctx.state == kStreamReadingRows);
  if (!live || dec->d.warnings() > 0) {
    if (ctx.state != kStreamDone) ctx.state = kStreamEnded;
    ReleaseLibrary(ctx);
    end = buffer;
    return 0;
  }
  size_t offered = end > buffer ? static_cast<size_t>(end - buffer) : 0;
  const uint8_t* next = buffer;
  if (ctx.skipCount > 0) {
    size_t drop = std::min(offered, static_cast<size_t>(ctx.skipCount));
    ctx.skipCount -= static_cast<int32_t>(drop);
    next += drop;
    offered -= drop;
  }
  const size_t fed = offered;
  if (offered > 0) {
    dec->source.next_input_byte = next;
    dec->source.bytes_in_buffer = offered;
    switch (ctx.state) {
      case kStreamReadingHeader:
        ReadHeaderStep(ctx, *dec);
        break;
      case kStreamStarting:
        StartStep(ctx, *dec);
        break;
      case kStreamReadingRows:
        ReadRowsStep(ctx, *dec);
        break;
      default:
        break;
    }
    next = dec->source.next_input_byte;
    offered = dec->source.bytes_in_buffer;
    dec->source.next_input_byte = nullptr;
    dec->source.bytes_in_buffer = 0;
  }
  if (ctx.state == kStreamDone || ctx.state == kStreamEnded || dec->d.warnings() > 0) {
    // Nothing more will be decoded: give the library's memory back now.
    ReleaseLibrary(ctx);
    if (ctx.state != kStreamDone) ctx.state = kStreamEnded;
  } else if (fed > 0 && offered == fed && fed >= capacity) {
    // A full window the library cannot take (a marker segment larger than the window):
    // more bytes could never be added, so end here rather than drop them.
    ReleaseLibrary(ctx);
    ctx.state = kStreamEnded;
    end = buffer;
    return 0;
  }
  if (offered > 0 && next != buffer) std::memmove(buffer, next, offered);
  end = buffer + offered;
  return 1;
}

void JpegStreamFinish(JpegStreamContext& ctx) {
  ReleaseLibrary(ctx);
  if (ctx.state != kStreamDone) ctx.state = kStreamEnded;
}

}  // namespace harlowen
