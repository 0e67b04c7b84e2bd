#pragma once
// Finds the malformed JPEG comment segment (FF FE with a length field of 0 or 1) that crafted
// files use against picture readers, in a byte stream that arrives in chunks.
#include <cstddef>
#include <cstdint>

namespace harlowen {

struct JpegVirusState {
  uint32_t window = 0x11111111;  // Last four bytes after the first two, newest in the low byte.
  uint32_t firstWord = 0;        // First two bytes of the file, big-endian.
  uint32_t count = 0;            // How many of the first two bytes were seen.
};

void JpegVirusReset(JpegVirusState& state);
// One byte; true on a hit.
bool JpegVirusCheckByte(JpegVirusState& state, uint8_t byte);
// True when a byte of the chunk hits; the bytes after the hit are not looked at.
bool JpegVirusCheckBuffer(JpegVirusState& state, const uint8_t* bytes, size_t length);

}  // namespace harlowen
