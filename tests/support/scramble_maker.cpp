/*
 * Writes scrambled picture files in two layouts, using the reader's ScrambleWithKey and KeyCheck.
 * Version 1 holds a magic, the key check, the byte sum of the plain data, 24 zero bytes and the
 * data scrambled with the key. Version 2 instead holds the scrambled file key, text scrambled with
 * kScrambleTextKey and padding, and scrambles the data with the file key.
 */
#include "support/scramble_maker.h"

#include "pictures/scramble_reader.h"

namespace harlowen::test {

namespace {

void PutLe32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Byte sum, wrapping modulo 2^32.
uint32_t Sum(const std::string& bytes) {
  uint32_t sum = 0;
  for (unsigned char c : bytes) sum += c;
  return sum;
}

// Scrambles a copy, as `bytes` comes by value.
std::string Scrambled(std::string bytes, std::string_view key) {
  ScrambleWithKey(reinterpret_cast<uint8_t*>(bytes.data()), bytes.size(), key);
  return bytes;
}

}  // namespace

std::string MakeScrambledV1(const std::string& plain, const std::string& key) {
  std::string out("KVENC\n\0\0", 8);
  PutLe32(out, KeyCheck(key));
  PutLe32(out, Sum(plain));
  out.append(24, '\0');
  return out + Scrambled(plain, key);
}

std::string MakeScrambledV2(const std::string& plain, const std::string& key,
                            const std::string& fileKey, const std::string& text, uint32_t extra) {
  std::string out("KVEN1\n\0\0", 8);
  PutLe32(out, KeyCheck(key));
  PutLe32(out, Sum(plain));
  PutLe32(out, static_cast<uint32_t>(fileKey.size()));
  out += Scrambled(fileKey, key);
  PutLe32(out, static_cast<uint32_t>(text.size()));
  out += Scrambled(text, kScrambleTextKey);
  PutLe32(out, extra);
  out.append(extra, '\x5A');
  // The data key is the file key up to its first zero byte, or all of it when there is none.
  std::string dataKey = fileKey.substr(0, fileKey.find('\0'));
  return out + Scrambled(plain, dataKey);
}

std::string TypicalFileKey(uint32_t seed) {
  std::string key;
  uint32_t v = seed;
  for (int i = 0; i < 127; ++i) {
    // Linear congruential steps; 1 + x % 255 keeps each byte in 1-255, never zero.
    v = v * 1103515245u + 12345u;
    key += static_cast<char>(1 + (v >> 16) % 255);
  }
  key += '\0';
  return key;
}

}  // namespace harlowen::test
