/*
 * Recognises the scrambled-file header, derives the keystream and undoes the XOR in place.
 * ReadScrambleHeader parses the header and fills a ScrambleContext with the check values, the
 * caller's key and the key the data is scrambled with. It also clears keystreamBuilt, so the first
 * DescrambleBlock builds the keystream. Later DescrambleBlock calls carry the keystream position
 * and the running sum forward, so successive buffers of one file can be passed in order.
 */
#include "pictures/scramble_reader.h"

#include <cstring>

#include "articles/hash_table.h"

namespace harlowen {

namespace {

constexpr uint8_t kMagicV1[7] = {'K', 'V', 'E', 'N', 'C', '\n', 0};
constexpr uint8_t kMagicV2[7] = {'K', 'V', 'E', 'N', '1', '\n', 0};

std::string_view UpToZero(std::string_view text) {
  size_t zero = text.find('\0');
  return zero == std::string_view::npos ? text : text.substr(0, zero);
}

uint32_t ReadLe32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// Rotates the byte left by r bits; BuildKeystream only passes rotations 0 to 6.
uint8_t RotateLeft8(uint8_t c, unsigned r) {
  return r == 0 ? c : static_cast<uint8_t>((c << r) | (c >> (8 - r)));
}

}  // namespace

// Example: "ab" gives 97 + 98 = 195; a sum of 300 would give 44.
uint32_t KeyCheck(std::string_view key) {
  uint32_t sum = 0;
  for (unsigned char c : UpToZero(key)) sum += c;
  return sum & 0xFF;
}

// Each of the 128 steps takes one key byte, rotates it and looks it up in kHashTableT, storing the
// entry's low byte then its next byte. After each full pass over the key the rotation goes up by
// one, wrapping from 7 back to 0. Example: with key "ab" the first four bytes come from 'a' and
// 'b' unrotated, the next four from both rotated by one.
std::array<uint8_t, 256> BuildKeystream(std::string_view dataKey) {
  std::array<uint8_t, 256> stream{};
  if (dataKey.empty()) return stream;
  size_t next = 0;
  unsigned rotation = 0;
  for (size_t pair = 0; pair < 128; ++pair) {
    auto c = static_cast<uint8_t>(dataKey[next]);
    uint32_t entry = static_cast<uint32_t>(kHashTableT[RotateLeft8(c, rotation)]);
    stream[2 * pair] = static_cast<uint8_t>(entry);
    stream[2 * pair + 1] = static_cast<uint8_t>(entry >> 8);
    if (++next == dataKey.size()) {
      next = 0;
      if (++rotation == 7) rotation = 0;
    }
  }
  return stream;
}

// Restarts at keystream byte 0 on every call and repeats the stream every 256 bytes, so one call
// on buffer[0..length) both scrambles and unscrambles.
void ScrambleWithKey(uint8_t* buffer, size_t length, std::string_view key) {
  key = UpToZero(key);
  if (key.empty()) return;
  const std::array<uint8_t, 256> stream = BuildKeystream(key);
  for (size_t i = 0; i < length; ++i) buffer[i] ^= stream[i & 0xFF];
}

// The keystream position wraps at 256 and is kept across calls. dataSum is lowered by each byte
// after it has been descrambled.
void DescrambleBlock(ScrambleContext& context, uint8_t* buffer, size_t length) {
  if (!context.keystreamBuilt) {
    context.keystream = BuildKeystream(context.dataKey);
    context.keystreamPos = 0;
    context.keystreamBuilt = true;
  }
  size_t pos = context.keystreamPos;
  uint32_t sum = context.dataSum;
  for (size_t i = 0; i < length; ++i) {
    buffer[i] ^= context.keystream[pos];
    pos = (pos + 1) & 0xFF;
    sum -= buffer[i];
  }
  context.keystreamPos = pos;
  context.dataSum = sum;
}

int ReadScrambleHeader(ScrambleContext& context, std::string_view key, const uint8_t* buffer,
                       size_t length) {
  // Eight bytes are needed for the seven-byte magic plus the byte after it that the header copies.
  if (length < 8) return kScrambleNotScrambled;
  int version = 0;
  if (std::memcmp(buffer, kMagicV1, sizeof kMagicV1) == 0) {
    version = 1;
  } else if (std::memcmp(buffer, kMagicV2, sizeof kMagicV2) == 0) {
    version = 2;
  } else {
    return kScrambleNotScrambled;
  }
  // The key is checked as empty before the version 1 length test, so a short version 1 header with
  // no key answers kScrambleWrongKey.
  key = UpToZero(key);
  if (key.empty()) return kScrambleWrongKey;

  if (version == 1) {
    // A buffer that matches the magic but is shorter than the 40-byte header is treated as a plain
    // file.
    if (length < kScrambleV1HeaderSize) return kScrambleNotScrambled;
    std::memcpy(context.magic.data(), buffer, 8);
    context.keyCheck = ReadLe32(buffer + 8);
    context.dataSum = ReadLe32(buffer + 12);
    context.key.assign(key);
    context.dataKey.assign(key);
    context.version = 1;
    context.keystreamBuilt = false;
    // The context is filled before the key is compared, so it is set even when this returns
    // kScrambleWrongKey.
    if (KeyCheck(key) != context.keyCheck) return kScrambleWrongKey;
    return static_cast<int>(kScrambleV1HeaderSize);
  }

  // Version 2: every length is checked against what the buffer holds, in 64-bit.
  if (length < kScrambleV2FixedSize) return kScrambleNotScrambled;
  // The 28 fixed bytes are the 8-byte magic and five 32-bit fields: key check, data sum, file key
  // length, text length and extra length.
  const uint64_t fileKeyLength = ReadLe32(buffer + 16);
  if (fileKeyLength > kScrambleFileKeySize || kScrambleV2FixedSize + fileKeyLength > length)
    return kScrambleNotScrambled;
  const uint8_t* p = buffer + 20 + fileKeyLength;
  const uint64_t textLength = ReadLe32(p);
  // This bound also covers the 4-byte extra field read next, because the 28 fixed bytes include
  // it.
  if (textLength > kScrambleTextSize || kScrambleV2FixedSize + fileKeyLength + textLength > length)
    return kScrambleNotScrambled;
  const uint64_t extra = ReadLe32(p + 4 + textLength);
  const uint64_t headerLength = kScrambleV2FixedSize + fileKeyLength + textLength + extra;
  // The data must start inside what was read, or the reader would skip data it never held.
  if (headerLength > length || headerLength > INT32_MAX) return kScrambleNotScrambled;

  std::memcpy(context.magic.data(), buffer, 8);
  context.keyCheck = ReadLe32(buffer + 8);
  context.dataSum = ReadLe32(buffer + 12);
  context.key.assign(key);
  // Zeroing first leaves zeros after the copied bytes, so the UpToZero below always ends inside
  // the 128-byte field.
  context.fileKey.fill(0);
  std::memcpy(context.fileKey.data(), buffer + 20, fileKeyLength);
  // The stored file key is descrambled with the caller's key.
  ScrambleWithKey(context.fileKey.data(), fileKeyLength, key);
  // The data key is the file key up to its zero byte, never beyond its field.
  const auto* fk = reinterpret_cast<const char*>(context.fileKey.data());
  context.dataKey.assign(UpToZero(std::string_view(fk, kScrambleFileKeySize)));
  context.text.fill(0);
  if (textLength > 0) {
    std::memcpy(context.text.data(), p + 4, textLength);
    ScrambleWithKey(context.text.data(), textLength, kScrambleTextKey);
  }
  context.version = 2;
  context.keystreamBuilt = false;
  if (KeyCheck(key) != context.keyCheck) return kScrambleWrongKey;
  // A file key that descrambles to nothing has no keystream.
  if (context.dataKey.empty()) return kScrambleWrongKey;
  return static_cast<int>(headerLength);
}

}  // namespace harlowen
