#include "news/line_codecs.h"

#include <string_view>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace harlowen {

namespace {

constexpr std::string_view kBase64Alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kXxAlphabet =
    "+-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

constexpr DecodeTable MakeTable(std::string_view alphabet, bool uu) {
  DecodeTable table{};
  for (auto& v : table) v = -2;
  for (size_t i = 0; i < alphabet.size(); ++i) table[static_cast<unsigned char>(alphabet[i])] = static_cast<int8_t>(i);
  if (uu) {
    for (int c = 'a'; c <= 'z'; ++c) {
      if (table[c] < 0) table[c] = table[c - 32];
    }
    table[' '] = table['`'];
  }
  return table;
}

constexpr DecodeTable MakeUuTable() {
  char alphabet[64] = {};
  alphabet[0] = '`';
  for (int i = 1; i < 64; ++i) alphabet[i] = static_cast<char>(0x20 + i);
  return MakeTable(std::string_view(alphabet, 64), true);
}

constexpr DecodeTable kBase64 = MakeTable(kBase64Alphabet, false);
constexpr DecodeTable kUu = MakeUuTable();
constexpr DecodeTable kXx = MakeTable(kXxAlphabet, false);

inline bool IsBlank(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

const DecodeTable& Base64Table() { return kBase64; }
const DecodeTable& UuTable() { return kUu; }
const DecodeTable& XxTable() { return kXx; }

namespace {

// Decodes what is left after the vector loops: escapes one by one.
inline size_t DecodeYencTail(const uint8_t* p, const uint8_t* end, uint8_t* o, uint8_t* out) {
  while (p < end) {
    uint8_t c = *p++;
    if (c == '=') {
      if (p == end) break;
      c = static_cast<uint8_t>(*p++ - 64);
    }
    *o++ = static_cast<uint8_t>(c - 42);
  }
  return static_cast<size_t>(o - out);
}

#if defined(__SSE2__)
// Sixteen characters at a time; an escape stops the block there. All results of the block
// are stored, but only those before the escape count: o never runs ahead of p, so the store
// stays inside the room of `length` bytes.
__attribute__((always_inline)) inline size_t DecodeYencBlocks16(const uint8_t* p, const uint8_t* end, uint8_t* o,
                                                               uint8_t* out) {
  const __m128i equals = _mm_set1_epi8('=');
  const __m128i offset = _mm_set1_epi8(42);
  while (end - p >= 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, equals)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_sub_epi8(v, offset));
    if (mask == 0) {
      p += 16;
      o += 16;
      continue;
    }
    unsigned k = static_cast<unsigned>(__builtin_ctz(mask));
    p += k + 1;
    o += k;
    if (p == end) return static_cast<size_t>(o - out);
    *o++ = static_cast<uint8_t>(*p++ - 106);
  }
  return DecodeYencTail(p, end, o, out);
}

size_t DecodeYencSse2(const char* line, size_t length, uint8_t* out) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(line);
  return DecodeYencBlocks16(p, p + length, out, out);
}

// 64 characters at a time with the escapes resolved in registers: the escaped characters get
// 64 more taken off, the "=" characters are squeezed out. A block where an escape follows an
// escape ("==", which no encoder writes) goes the slow way.
__attribute__((target("avx512f,avx512bw,avx512vbmi2,popcnt"))) size_t DecodeYencAvx512(const char* line,
                                                                                       size_t length,
                                                                                       uint8_t* out) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(line);
  const uint8_t* end = p + length;
  uint8_t* o = out;
  const __m512i equals = _mm512_set1_epi8('=');
  const __m512i offset = _mm512_set1_epi8(42);
  const __m512i escapeOffset = _mm512_set1_epi8(64);
  uint64_t carry = 0;  // the last block ended with an escape
  while (end - p >= 64) {
    __m512i v = _mm512_loadu_si512(p);
    uint64_t eq = _mm512_cmpeq_epi8_mask(v, equals);
    uint64_t escaped = (eq << 1) | carry;
    if ((eq & escaped) != 0) {
      // Chained escapes: one by one up to the end of the block (an escape on its last
      // character takes the next block's first).
      const uint8_t* blockEnd = p + 64;
      if (carry != 0) *o++ = static_cast<uint8_t>(*p++ - 106);
      while (p < blockEnd) {
        uint8_t c = *p++;
        if (c == '=') {
          if (p == end) return static_cast<size_t>(o - out);
          c = static_cast<uint8_t>(*p++ - 64);
        }
        *o++ = static_cast<uint8_t>(c - 42);
      }
      carry = 0;
      continue;
    }
    __m512i bytes = _mm512_sub_epi8(v, offset);
    bytes = _mm512_mask_sub_epi8(bytes, escaped, bytes, escapeOffset);
    _mm512_storeu_si512(o, _mm512_maskz_compress_epi8(~eq, bytes));
    o += _mm_popcnt_u64(~eq);
    carry = eq >> 63;
    p += 64;
  }
  if (carry != 0) {
    if (p == end) return static_cast<size_t>(o - out);
    *o++ = static_cast<uint8_t>(*p++ - 106);
  }
  return DecodeYencBlocks16(p, end, o, out);
}
#endif

using YencDecoder = size_t (*)(const char*, size_t, uint8_t*);

size_t DecodeYencScalar(const char* line, size_t length, uint8_t* out) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(line);
  return DecodeYencTail(p, p + length, out, out);
}

YencDecoder YencKernelFunction(YencKernel kernel) {
  switch (kernel) {
#if defined(__SSE2__)
    case YencKernel::kSse2:
      return DecodeYencSse2;
    case YencKernel::kAvx512:
      return DecodeYencAvx512;
#endif
    default:
      return DecodeYencScalar;
  }
}

YencKernel BestYencKernel() {
#if defined(__SSE2__)
  __builtin_cpu_init();  // runs before the library's own constructors may have
#endif
  for (YencKernel kernel : {YencKernel::kAvx512, YencKernel::kSse2}) {
    if (YencKernelSupported(kernel)) return kernel;
  }
  return YencKernel::kScalar;
}

const YencDecoder kYencDecoder = YencKernelFunction(BestYencKernel());

}  // namespace

bool YencKernelSupported(YencKernel kernel) {
  switch (kernel) {
#if defined(__SSE2__)
    case YencKernel::kSse2:
      return true;
    case YencKernel::kAvx512:
      return __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi2");
#endif
    case YencKernel::kScalar:
      return true;
    default:
      return false;
  }
}

size_t DecodeYencDataWith(YencKernel kernel, const char* line, size_t length, uint8_t* out) {
  return YencKernelFunction(YencKernelSupported(kernel) ? kernel : YencKernel::kScalar)(line, length, out);
}

size_t DecodeYencData(const char* line, size_t length, uint8_t* out) {
  return kYencDecoder(line, length, out);
}

bool DecodeBase64Data(const char* line, size_t length, uint8_t* out, size_t* produced) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(line);
  const unsigned char* end = p + length;
  uint8_t* o = out;
  while (p < end) {
    if (end - p < 4) return false;
    int a = kBase64[p[0]], b = kBase64[p[1]], c = kBase64[p[2]], d = kBase64[p[3]];
    if ((a | b | c | d) >= 0) {
      uint32_t v = (uint32_t(a) << 18) | (uint32_t(b) << 12) | (uint32_t(c) << 6) | uint32_t(d);
      o[0] = static_cast<uint8_t>(v >> 16);
      o[1] = static_cast<uint8_t>(v >> 8);
      o[2] = static_cast<uint8_t>(v);
      o += 3;
      p += 4;
      continue;
    }
    // Padding: "xx==" gives one byte, "xxx=" two; anything else is not base64.
    if (a < 0 || b < 0) return false;
    *o++ = static_cast<uint8_t>((a << 2) | (b >> 4));
    if (p[2] == '=') {
      if (p[3] != '=') return false;
    } else {
      if (c < 0 || p[3] != '=') return false;
      *o++ = static_cast<uint8_t>((b << 4) | (c >> 2));
    }
    p += 4;
  }
  *produced = static_cast<size_t>(o - out);
  return true;
}

bool DecodeUuData(const char* line, size_t length, const DecodeTable& table, uint8_t* out,
                  size_t* produced) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(line);
  if (length == 0) return false;
  int n = table[p[0]];
  if (n < 0) return false;
  size_t pos = 1;
  int made = 0;
  while (made < n) {
    int v[4];
    if (pos + 4 <= length) {
      v[0] = table[p[pos]];
      v[1] = table[p[pos + 1]];
      v[2] = table[p[pos + 2]];
      v[3] = table[p[pos + 3]];
    } else {
      // The line ends inside the group: what is missing counts as zero in the last group only.
      bool last = n - made < 4;
      for (size_t k = 0; k < 4; ++k) v[k] = pos + k < length ? table[p[pos + k]] : (last ? 0 : -2);
    }
    if ((v[0] | v[1] | v[2] | v[3]) < 0) return false;
    out[made] = static_cast<uint8_t>((v[0] << 2) | (v[1] >> 4));
    out[made + 1] = static_cast<uint8_t>((v[1] << 4) | (v[2] >> 2));
    out[made + 2] = static_cast<uint8_t>((v[2] << 6) | v[3]);
    made += 3;
    pos += 4;
  }
  int trailing = 0;
  for (; pos < length; ++pos) {
    if (!IsBlank(p[pos]) && ++trailing >= 2) return false;
  }
  *produced = static_cast<size_t>(n);
  return true;
}

}  // namespace harlowen
