#pragma once
// The live preview of a JPEG file while the decoder writes it: the decoder hands the file's bytes
// over in chunks of at most 2048 bytes and asks whether a picture has begun.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "pictures/picture_record.h"

namespace harlowen {

struct JpegStreamContext;
struct PreviewFrame;

// How a worker's panel draws its preview: fitted with one step back, never enlarged, centred.
inline constexpr uint32_t kPreviewDrawFlags = kDecodeFit | kDecodeFitStepBack | kDrawNoEnlarge | kDrawCentre;

class TJpegPreview {
 public:
  virtual ~TJpegPreview() = default;
  // A new file begins.
  virtual void Start() = 0;
  // Offers window[0, *length). What is not consumed is moved to the front of the window and
  // *length becomes its count. False once the stream has ended (the bytes were discarded).
  virtual bool Feed(uint8_t* window, size_t* length) = 0;
  // The file is complete (or abandoned); releases what the stream holds.
  virtual void Finish() = 0;
  // The stream has moved on from reading the header: there is a picture to show.
  virtual bool PictureStarted() const = 0;
  // The stream whose front record the worker's panel paints (under DjprivMutex); null when
  // the preview is not a streaming decode.
  virtual JpegStreamContext* StreamContext() { return nullptr; }
  // The size of the box that shows the preview (any thread); the decoding thread then reduces
  // the picture for it as rows arrive. Zero: no box.
  virtual void SetViewControl(uint32_t /*width*/, uint32_t /*height*/) {}
  // The picture reduced for the box, as of the latest rows (any thread); null when there is
  // none and the box draws the stream's front record itself.
  virtual std::shared_ptr<const PreviewFrame> LatestFrame() const { return nullptr; }
};

// The preview each decoder gets: the streaming JPEG decode, with its own two picture records.
std::unique_ptr<TJpegPreview> MakeJpegPreview();

}  // namespace harlowen
