/*
 * Reduces a picture still being decoded into a frame sized for its box. Update runs on the
 * decoding thread and compares the record with what the last reduction used. On any change of
 * pixels, box, size, depth or colour table it starts over; otherwise it reduces only the output
 * rows reached by newly decoded rows. It then publishes a copy under the mutex, and Latest hands
 * that copy to any thread. SetControl passes the box size through one atomic word, so width and
 * height are always read as a pair.
 */
#include "pictures/preview_frame.h"

#include <algorithm>
#include <limits>

namespace harlowen {

namespace {

// Red 10, green 20, blue 30 becomes 0xFF0A141E.
uint32_t TableEntry(const PaletteEntry& e) {
  return 0xFF000000u | uint32_t{e.red} << 16 | uint32_t{e.green} << 8 | e.blue;
}

// The record holds a bitmap a view can draw: as WrapPictureRecord checks it.
bool Drawable(const PictureRecord& record) {
  const uint32_t w = record.outputWidth;
  const uint32_t h = record.outputHeight;
  const uint32_t bits = record.header.bitCount;
  // The record must be at least 2 x 2 and hold 8-bit indices or 24-bit pixels.
  if (record.pixels() == nullptr || w <= 1 || h <= 1 || (bits != 8 && bits != 24)) return false;
  if (w > static_cast<uint32_t>(std::numeric_limits<int>::max()) ||
      h > static_cast<uint32_t>(std::numeric_limits<int>::max()))
    return false;
  // The stride must cover a packed row and all h rows must lie within the block, so the reducer
  // never reads past it.
  return record.rowStride >= RowStride(w, bits) &&
         uint64_t{record.rowStride} * h <= record.pixelCapacity();
}

}  // namespace

InclusiveRect PlaceInControl(const PictureRecord& record, uint32_t controlWidth,
                             uint32_t controlHeight, uint32_t flags) {
  // Inclusive corners: a 640 x 480 record is 0,0 to 639,479.
  const InclusiveRect source{0, 0, int64_t{record.outputWidth} - 1, int64_t{record.outputHeight} - 1};
  InclusiveRect dest{0, 0, controlWidth, controlHeight};
  FitRect(dest, source, (flags & kDecodeFitStepBack) != 0, (flags & kDrawCentre) != 0,
          (flags & kDrawNoEnlarge) != 0, record.fullWidth, record.fullHeight, 1);
  return dest;
}

void PreviewReduction::SetControl(uint32_t width, uint32_t height) {
  // Width goes in the high 32 bits: 800 x 600 is stored as 800 << 32 | 600.
  control_.store(uint64_t{width} << 32 | height);
}

std::shared_ptr<const PreviewFrame> PreviewReduction::Latest() const {
  std::lock_guard hold(mutex_);
  return latest_;
}

void PreviewReduction::Publish(std::shared_ptr<const PreviewFrame> frame) {
  std::lock_guard hold(mutex_);
  latest_ = std::move(frame);
}

void PreviewReduction::Update(const PictureRecord& record, uint32_t rowsDone) {
  // Loaded once, so one Update works with a single width and height even if SetControl runs
  // meanwhile.
  const uint64_t control = control_.load();
  const auto cw = static_cast<uint32_t>(control >> 32);
  const auto ch = static_cast<uint32_t>(control);
  if (cw == 0 || ch == 0 || !Drawable(record)) {
    // Null is published only when a frame was out, so repeated calls with no box leave the latest
    // value alone.
    if (valid_) Publish(nullptr);
    valid_ = false;
    return;
  }
  const uint32_t bits = record.header.bitCount;
  bool restart = !valid_ || record.generation() != generation_ || control != controlUsed_ ||
                 record.outputWidth != width_ || record.outputHeight != height_ || bits != bitCount_;
  if (bits == 8) {
    // A colour table written meanwhile changes every row already reduced.
    for (size_t i = 0; i < table_.size() && !restart; ++i)
      restart = TableEntry(record.colourTable[i]) != table_[i];
  }
  // With no restart, only a new revision brings new rows; a writer that adds rows without bumping
  // revision gets no new frame.
  if (!restart && record.revision == revision_) return;

  const int bw = static_cast<int>(record.outputWidth);
  const int bh = static_cast<int>(record.outputHeight);
  if (restart) {
    valid_ = false;
    generation_ = record.generation();
    controlUsed_ = control;
    width_ = record.outputWidth;
    height_ = record.outputHeight;
    bitCount_ = bits;
    for (size_t i = 0; i < table_.size(); ++i) table_[i] = TableEntry(record.colourTable[i]);
    const InclusiveRect dest = PlaceInControl(record, cw, ch, flags_);
    const int64_t dw = dest.width() + 1;
    const int64_t dh = dest.height() + 1;
    // Enlarged, or drawn beyond the box through the painter: the view's own way.
    if (dw <= 0 || dh <= 0 || dw > bw || dh > bh || dw > int64_t{cw} + 1 || dh > int64_t{ch} + 1) {
      Publish(nullptr);
      return;
    }
    reducer_.emplace(bw, bh, static_cast<int>(dw), static_cast<int>(dh));
    if (!reducer_->Valid()) {
      Publish(nullptr);
      return;
    }
    work_.controlWidth = cw;
    work_.controlHeight = ch;
    work_.dest = dest;
    work_.width = static_cast<uint32_t>(dw);
    work_.height = static_cast<uint32_t>(dh);
    // Rows not yet decoded are zero: their reduction is the colour of a zero pixel.
    work_.pixels.assign(static_cast<size_t>(dw * dh), bits == 8 ? table_[0] : 0xFF000000u);
    finalRows_ = 0;
    valid_ = true;
  }
  revision_ = record.revision;

  AreaSource source;
  source.bits = record.pixels();
  source.stride = record.rowStride;
  source.width = bw;
  source.height = bh;
  source.kind = bits == 8 ? AreaPixels::kIndexed8 : AreaPixels::kBgr24;
  source.table = table_.data();
  const int done = static_cast<int>(std::min<uint32_t>(rowsDone, record.outputHeight));
  const int final = reducer_->FirstRowReading(done);
  // The row that reads the last rows decoded and the first still to come is made again later.
  const int to = std::min(final + 1, reducer_->OutHeight());
  // Output rows from finalRows_ up to `to` are made again; rows before finalRows_ read only final
  // source rows and are kept from earlier calls.
  reducer_->ReduceRows(source, reinterpret_cast<uint8_t*>(work_.pixels.data()),
                       size_t{work_.width} * 4, finalRows_, to);
  finalRows_ = final;
  // A copy of work_ is published, so a frame a reader holds never changes under it when the next
  // Update writes work_.
  Publish(std::make_shared<const PreviewFrame>(work_));
}

}  // namespace harlowen
