#pragma once
// Why a picture file could not be shown, in words for the person looking at the empty place.
#include <cstdint>
#include <string>

namespace harlowen {

// The reason for a loader's answer `code` (not 0): `fileSize` is the file's size (-1 when it is
// not known), `width` and `height` the picture's size when its header gave one (else 0).
// A short clause without a full stop, such as "the file is empty (0 bytes)".
std::string PictureFailureReason(int code, int64_t fileSize, uint32_t width, uint32_t height);

}  // namespace harlowen
