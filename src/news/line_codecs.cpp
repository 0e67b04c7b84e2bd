#include "news/line_codecs.h"

#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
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

size_t DecodeYencData(const char* line, size_t length, uint8_t* out) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(line);
  const uint8_t* end = p + length;
  uint8_t* o = out;
#if defined(__SSE2__)
  // Sixteen characters at a time; an escape stops the block there. All sixteen results are
  // stored, but only those before the escape count: o never runs ahead of p, so the store
  // stays inside the room of `length` bytes.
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
#endif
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
    bool last = n - made < 4;
    int v[4];
    for (int k = 0; k < 4; ++k) {
      if (pos + k < length) {
        v[k] = table[p[pos + k]];
      } else {
        v[k] = last ? 0 : -2;
      }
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
