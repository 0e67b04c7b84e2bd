/*
 * Computes where a picture lands in a view: scaled to fit with its aspect kept, or drawn at source
 * size times zoom, and then optionally centred.
 */
#include "pictures/fit_rect.h"

#include <algorithm>

namespace harlowen {

void FitRect(InclusiveRect& target, const InclusiveRect& source, bool fit, bool centre,
             bool limit, int64_t limitWidth, int64_t limitHeight, int64_t zoom) {
  const int64_t sw = source.width();
  const int64_t sh = source.height();
  const int64_t tw = target.width();
  const int64_t th = target.height();
  const float aspect = sh == 0 ? 1.0f : static_cast<float>(sw) / static_cast<float>(sh);
  int64_t w = tw;
  int64_t h = th;
  if (limit) {
    // The limits count pixels, while InclusiveRect widths are one less than the pixel count, hence
    // the minus one.
    w = std::min(limitWidth - 1, tw);
    h = std::min(limitHeight - 1, th);
  }
  const int64_t heightForWidth =
      aspect == 0.0f ? 0 : static_cast<int64_t>(static_cast<float>(w) / aspect);
  const int64_t widthForHeight = static_cast<int64_t>(static_cast<float>(h) * aspect);
  int64_t newWidth = 0;
  int64_t newHeight = 0;
  // A target already the source's exact size takes the zoom branch instead. Example: source
  // 400x200 (aspect 2) into 100x100 gives heightForWidth 50, so the result is 100x50.
  if (fit && (w != sw || h != sh)) {
    if (h >= heightForWidth) {
      newWidth = w;
      newHeight = heightForWidth;
    } else {
      newWidth = widthForHeight;
      newHeight = h;
    }
  } else {
    newWidth = sw * zoom;
    newHeight = sh * zoom;
  }
  target.right = target.left + newWidth;
  target.bottom = target.top + newHeight;
  if (centre) {
    // A picture larger than the target is never shifted left or up; it stays at the target's
    // corner.
    const int64_t dx = std::max<int64_t>((tw - newWidth) / 2, 0);
    const int64_t dy = std::max<int64_t>((th - newHeight) / 2, 0);
    target.left += dx;
    target.right += dx;
    target.top += dy;
    target.bottom += dy;
  }
}

}  // namespace harlowen
