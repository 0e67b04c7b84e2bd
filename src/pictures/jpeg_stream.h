#pragma once
// Decoding a JPEG while it downloads: the article decoder feeds the bytes as they arrive and the
// worker's panel paints a small preview. Each context owns its decompressor, so several streams
// run at once; DjprivMutex is held only while a stream writes its front record, and the painter
// holds it while painting, so a record is never painted while rows go into it.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

#include "pictures/picture_record.h"

namespace harlowen {

// Stream states.
inline constexpr uint32_t kStreamReadingHeader = 1;
inline constexpr uint32_t kStreamStarting = 2;
inline constexpr uint32_t kStreamReadingRows = 3;
inline constexpr uint32_t kStreamDone = 4;   // every row decoded
inline constexpr uint32_t kStreamEnded = 5;  // given up: an error, no preview fits, or stuck

// Pixel memory of each of the two records; a preview must fit it with some margin.
inline constexpr size_t kStreamPixelBlock = size_t{4} << 20;
// The article decoder's staging window.
inline constexpr size_t kJpegStreamWindow = 2048;
inline constexpr uint32_t kStreamPreviewWidth = 512;
inline constexpr uint32_t kStreamPreviewHeight = 256;
// Library memory of one stream: a progressive file keeps the whole image's coefficients.
inline constexpr long kJpegStreamMaxMemory = 256L << 20;

struct JpegStreamDecoder;

// One per article decoder. Not copied or moved: front and back point into it.
struct JpegStreamContext {
  JpegStreamContext();
  ~JpegStreamContext();
  JpegStreamContext(const JpegStreamContext&) = delete;
  JpegStreamContext& operator=(const JpegStreamContext&) = delete;

  int32_t skipCount = 0;  // bytes still to skip from the next feed
  uint32_t maxWidth = kStreamPreviewWidth;
  uint32_t maxHeight = kStreamPreviewHeight;
  uint32_t state = 0;
  // The picture being decoded and painted (read it only under DjprivMutex), and the previous.
  PictureRecord* front = nullptr;
  PictureRecord* back = nullptr;
  // Rows of the front record decoded so far; written and read by the decoding thread only.
  uint32_t rowsDone = 0;
  std::unique_ptr<JpegStreamDecoder> decoder;
  PictureRecord records[2];
};

// Kept for the start-up sequence; the mutex exists from the first use on.
void DjprivCreateMutex();
std::mutex& DjprivMutex();
void DjprivLock();
void DjprivUnlock();

// Begins a new picture on the context.
void JpegStreamStart(JpegStreamContext& context);
// Offers buffer..end. The bytes the library did not take are moved to the start of the buffer
// and `end` is set after them; answers 1. Answers 0, with `end` = buffer (the bytes dropped),
// once the stream has ended or is done, and when a full window of `capacity` bytes could not be
// taken at all.
int JpegStreamFeed(JpegStreamContext& context, uint8_t* buffer, uint8_t*& end,
                   size_t capacity = kJpegStreamWindow);
// Ends the picture and frees the library's memory; the preview stays in the front record.
void JpegStreamFinish(JpegStreamContext& context);

}  // namespace harlowen
