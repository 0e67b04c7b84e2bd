#pragma once
// Reading side of the scrambled picture-file format: a header, then the picture's bytes XORed
// with a 256-byte keystream derived from a key. Version 1 scrambles the data with the caller's
// key; version 2 with a file key stored (scrambled) in the header.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace harlowen {

inline constexpr size_t kScrambleV1HeaderSize = 40;
inline constexpr size_t kScrambleV2FixedSize = 28;
inline constexpr size_t kScrambleFileKeySize = 128;
inline constexpr size_t kScrambleTextSize = 256;
// The optional text of a version-2 header is scrambled with this built-in key.
inline constexpr std::string_view kScrambleTextKey = "plumo";
// The key the viewer and the duplicate search pass.
inline constexpr std::string_view kViewerScrambleKey = "wrenk";

// ReadScrambleHeader results besides the header length.
inline constexpr int kScrambleNotScrambled = -1;
inline constexpr int kScrambleWrongKey = -2;

struct ScrambleContext {
  std::array<uint8_t, 8> magic{};
  uint32_t keyCheck = 0;
  uint32_t dataSum = 0;  // lowered by every plain byte descrambled
  std::string dataKey;   // the key (version 1) or the file key (version 2)
  std::string key;       // the caller's key
  size_t keystreamPos = 0;
  std::array<uint8_t, 256> keystream{};
  bool keystreamBuilt = false;
  std::array<uint8_t, kScrambleFileKeySize> fileKey{};
  std::array<uint8_t, kScrambleTextSize> text{};
  int version = 0;
};

// Recognises a header at the start of `buffer`. Answers kScrambleNotScrambled for a plain file
// (or a header that does not fit in `length`), kScrambleWrongKey for a missing or wrong key,
// else the header length: the data starts there and the context is ready for DescrambleBlock.
// The key counts up to its first zero byte; an empty key is a missing key.
int ReadScrambleHeader(ScrambleContext& context, std::string_view key, const uint8_t* buffer,
                       size_t length);

// Descrambles in place; successive calls continue the keystream.
void DescrambleBlock(ScrambleContext& context, uint8_t* buffer, size_t length);

// XORs a buffer with the keystream of `key` from its start (the same operation both ways).
// An empty key leaves the buffer alone.
void ScrambleWithKey(uint8_t* buffer, size_t length, std::string_view key);

// Sum of the key's bytes up to its first zero byte, modulo 256.
uint32_t KeyCheck(std::string_view key);

// The 256-byte keystream of a non-empty key.
std::array<uint8_t, 256> BuildKeystream(std::string_view dataKey);

}  // namespace harlowen
