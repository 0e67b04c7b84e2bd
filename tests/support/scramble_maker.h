#pragma once
// Scrambled picture files for tests: the writing side the program itself does not have.
#include <cstdint>
#include <string>

namespace harlowen::test {

std::string MakeScrambledV1(const std::string& plain, const std::string& key);

// `fileKey` is the plain file key (normally 127 bytes 1-255 and a zero); `text` includes its
// terminating zero (empty: none); `extra` bytes of padding follow as part of the header.
std::string MakeScrambledV2(const std::string& plain, const std::string& key,
                            const std::string& fileKey, const std::string& text,
                            uint32_t extra = 0);

// A typical version-2 file key: 127 bytes in 1-255 and a zero byte.
std::string TypicalFileKey(uint32_t seed = 7);

}  // namespace harlowen::test
