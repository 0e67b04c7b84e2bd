#pragma once
// Telling the two metafile formats apart by their first bytes (the converter program uses it).
#include <cstddef>
#include <cstdint>

namespace harlowen {

enum class MetafileKind { Unknown, Wmf, Emf };

// WMF: the placeable header's key, or a standard header (type 1 or 2, 9 words long).
// EMF: record 1 (the header) carrying the " EMF" signature at byte 40.
MetafileKind DetectMetafileKind(const uint8_t* data, size_t size);

}  // namespace harlowen
