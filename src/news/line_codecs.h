#pragma once
// The data decoders of one encoded line, without any file or state: yEnc, base64, UU and XX.
#include <array>
#include <cstddef>
#include <cstdint>

namespace harlowen {

// Character values of an alphabet: 0..63, or -2 for a character outside it.
using DecodeTable = std::array<int8_t, 256>;

// "ABC...xyz0123456789+/" (RFC 2045).
const DecodeTable& Base64Table();
// The back quote and 0x21..0x5F; lower-case letters decode like upper-case, blank like '`'.
const DecodeTable& UuTable();
// "+-0123456789ABC...xyz".
const DecodeTable& XxTable();

// yEnc: every character c gives c - 42, "=" escapes the next character e to e - 106, an "="
// at the end of the line gives nothing. `out` has room for `length` bytes. Answers the bytes made.
size_t DecodeYencData(const char* line, size_t length, uint8_t* out);

// The implementations DecodeYencData picks from (the best the processor has); for tests.
enum class YencKernel { kScalar, kSse2, kAvx512 };
bool YencKernelSupported(YencKernel kernel);
size_t DecodeYencDataWith(YencKernel kernel, const char* line, size_t length, uint8_t* out);

// Base64 groups of four characters ("=" padding in the third and fourth place). `out` has room
// for length / 4 * 3 bytes. False when a group is incomplete or holds a character that is not
// base64; *produced is then meaningless.
bool DecodeBase64Data(const char* line, size_t length, uint8_t* out, size_t* produced);

// One UU or XX line: the first character is the byte count n, then groups of four characters
// give three bytes each until n bytes are made; characters missing at the end of the line count
// as zero in the last group, and one trailing check character is allowed. `out` has room for 66
// bytes. False when the line is not data of this alphabet.
bool DecodeUuData(const char* line, size_t length, const DecodeTable& table, uint8_t* out,
                  size_t* produced);

}  // namespace harlowen
