#pragma once
// Fitting and centring a picture in a view.
#include <cstdint>

namespace harlowen {

// Inclusive corners: width = right - left, and the rectangle covers right - left + 1 pixels.
struct InclusiveRect {
  int64_t left = 0;
  int64_t top = 0;
  int64_t right = 0;
  int64_t bottom = 0;
  int64_t width() const { return right - left; }
  int64_t height() const { return bottom - top; }
  bool operator==(const InclusiveRect&) const = default;
};

// Fits `source` into `target` (changed in place): with `fit` the picture keeps its aspect
// (single precision) and fills the target, with `limit` never beyond limitWidth x limitHeight;
// otherwise it is source x zoom. `centre` moves it to the middle of the target.
void FitRect(InclusiveRect& target, const InclusiveRect& source, bool fit, bool centre,
             bool limit, int64_t limitWidth, int64_t limitHeight, int64_t zoom);

}  // namespace harlowen
