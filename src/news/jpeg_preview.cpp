#include "news/jpeg_preview.h"

namespace harlowen {

namespace {

// Takes every byte and never shows a picture.
class TNoJpegPreview final : public TJpegPreview {
 public:
  void Start() override {}
  bool Feed(uint8_t*, size_t* length) override {
    *length = 0;
    return true;
  }
  void Finish() override {}
  bool PictureStarted() const override { return false; }
};

}  // namespace

std::unique_ptr<TJpegPreview> MakeJpegPreview(void*, void*, size_t) {
  return std::make_unique<TNoJpegPreview>();
}

}  // namespace harlowen
