#include "news/jpeg_preview.h"

#include "pictures/jpeg_stream.h"
#include "pictures/preview_frame.h"

namespace harlowen {

namespace {

// The streaming JPEG decode of the pictures library; its context holds its own two records.
class TJpegStreamPreview final : public TJpegPreview {
 public:
  void Start() override {
    JpegStreamStart(context_);
    started_ = false;
    frontAtStart_ = context_.front;
  }
  bool Feed(uint8_t* window, size_t* length) override {
    uint8_t* end = window + *length;
    int fed = JpegStreamFeed(context_, window, end);
    *length = static_cast<size_t>(end - window);
    // Only this thread writes the front record: it is read here without the lock.
    if (context_.front != nullptr) reduction_.Update(*context_.front, context_.rowsDone);
    // A new picture began when the header was read (the records were swapped), even if the
    // stream ended later in the same feed.
    uint32_t state = context_.state;
    if (state == kStreamStarting || state == kStreamReadingRows || state == kStreamDone ||
        context_.front != frontAtStart_) {
      started_ = true;
    }
    return fed != 0;
  }
  void Finish() override { JpegStreamFinish(context_); }
  bool PictureStarted() const override { return started_; }
  JpegStreamContext* StreamContext() override { return &context_; }
  void SetViewControl(uint32_t width, uint32_t height) override { reduction_.SetControl(width, height); }
  std::shared_ptr<const PreviewFrame> LatestFrame() const override { return reduction_.Latest(); }

 private:
  JpegStreamContext context_;
  PreviewReduction reduction_{kPreviewDrawFlags};
  PictureRecord* frontAtStart_ = nullptr;
  bool started_ = false;
};

}  // namespace

std::unique_ptr<TJpegPreview> MakeJpegPreview() {
  return std::make_unique<TJpegStreamPreview>();
}

}  // namespace harlowen
