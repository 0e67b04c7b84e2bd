#pragma once
// The live preview of a JPEG file while the decoder writes it: the decoder hands the file's bytes
// over in chunks of at most 2048 bytes and asks whether a picture has begun.
#include <cstddef>
#include <cstdint>
#include <memory>

namespace harlowen {

struct JpegStreamContext;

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
};

// The preview each decoder gets: the streaming JPEG decode, with its own two picture records.
std::unique_ptr<TJpegPreview> MakeJpegPreview();

}  // namespace harlowen
