/*
 * Tests the scrambled-picture reader: the keystream built from a key, the key check, the header
 * parser's return codes and descrambling of the data after the header. Files come from the support
 * makers, and each test passes them to ReadScrambleHeader through Header, which fills a fresh
 * ScrambleContext. That context then carries the descrambling state across DescrambleBlock calls,
 * so a file split into blocks of any size must come out the same as one whole pass.
 */
#include "pictures/scramble_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "articles/hash_table.h"
#include "support/scramble_maker.h"

namespace harlowen {
namespace {

std::vector<uint8_t> Bytes(const std::string& s) {
  return std::vector<uint8_t>(s.begin(), s.end());
}

// Deterministic bytes spread over many values, so a wrong keystream byte shows: n = 3 gives 7, 138
// and 269 & 0xFF = 13.
std::string Plain(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += static_cast<char>((i * 131 + 7) & 0xFF);
  return s;
}

// Writes v little-endian over four bytes already in s, so at + 3 must lie inside s.
void PutLe32At(std::string& s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Returns the parser's code: -1 for a buffer it does not read as a scrambled file or finds cut
// short, -2 for a missing or wrong key, and otherwise the header's length, where the data begins.
// The context is copied out only when asked for.
int Header(const std::string& file, std::string_view key, ScrambleContext* out = nullptr) {
  ScrambleContext context;
  int r =
      ReadScrambleHeader(context, key, reinterpret_cast<const uint8_t*>(file.data()), file.size());
  if (out != nullptr) *out = context;
  return r;
}

TEST(ScrambleReader, KeystreamOfOneLetterKey) {
  // Pair j comes from table index "a" rotated left by j mod 7, low byte first.
  const std::array<uint8_t, 256> ks = BuildKeystream("a");
  auto pair = [&](int j) { return uint16_t(ks[2 * j] | ks[2 * j + 1] << 8); };
  // "a" is 0x61. Rotating its eight bits left by 1, 2 and 6 gives 0xC2, 0x85 and 0x58, and pair 7
  // wraps back to 0x61.
  EXPECT_EQ(pair(0), uint16_t(kHashTableT[0x61]));
  EXPECT_EQ(pair(1), uint16_t(kHashTableT[0xC2]));
  EXPECT_EQ(pair(2), uint16_t(kHashTableT[0x85]));
  EXPECT_EQ(pair(6), uint16_t(kHashTableT[0x58]));
  EXPECT_EQ(pair(7), uint16_t(kHashTableT[0x61]));
  EXPECT_EQ(pair(127), uint16_t(kHashTableT[0xC2]));  // 127 = 18 x 7 + 1
}

TEST(ScrambleReader, KeyCheck) {
  // The check is the byte sum kept to its low eight bits, and a zero byte ends the key, so
  // "ab\0zz" checks the same as "ab".
  EXPECT_EQ(KeyCheck("wrenk"), (119u + 114 + 101 + 110 + 107) & 0xFF);
  EXPECT_EQ(KeyCheck(std::string_view("ab\0zz", 5)), KeyCheck("ab"));
  EXPECT_EQ(KeyCheck(""), 0u);
}

TEST(ScrambleReader, HeaderTable) {
  const std::string plain = Plain(100);
  const std::string v1 = test::MakeScrambledV1(plain, "wrenk");
  const std::string fileKey = test::TypicalFileKey();
  const std::string v2 =
      test::MakeScrambledV2(plain, "wrenk", fileKey, std::string("note\0", 5), 3);
  // Each copy breaks one length field of the v2 header: the file key length at offset 16, the text
  // length at 20 + 128, and the field at 24 + 128 + 5 that moves the data start.
  std::string v2LongKey = v2;
  PutLe32At(v2LongKey, 16, 129);
  std::string v2LongText = v2;
  PutLe32At(v2LongText, 20 + 128, 257);
  std::string v2FarData = v2;
  PutLe32At(v2FarData, 24 + 128 + 5, 0xFFFFFFF0u);  // T: the data would start far beyond

  struct Case {
    const char* what;
    std::string file;
    std::string_view key;
    int expected;
  };
  // The v1 header is 40 bytes. The v2 length adds 28 + 128 to the five-byte text and the 3 given
  // to the maker, 164 in all. An empty key gives -2 before any length check, even on 8 bytes. v1
  // takes "wrkne" because it compares only the byte sum.
  const Case cases[] = {
      {"plain JPEG", std::string("\xFF\xD8\xFF\xE0 some jpeg bytes", 20), "wrenk", -1},
      {"shorter than 8", "KVENC\n", "wrenk", -1},
      {"v1", v1, "wrenk", 40},
      {"v1 of 39 bytes", v1.substr(0, 39), "wrenk", -1},
      {"v1 without key", v1.substr(0, 8), "", -2},
      {"v1 wrong key", v1, "wronk", -2},
      {"v1 key with the same byte sum", v1, "wrkne", 40},
      {"v2", v2, "wrenk", 28 + 128 + 5 + 3},
      {"v2 without key", v2, "", -2},
      {"v2 wrong key", v2, "other", -2},
      {"v2 shorter than 28", v2.substr(0, 27), "wrenk", -1},
      {"v2 file key of 129", v2LongKey, "wrenk", -1},
      {"v2 text of 257", v2LongText, "wrenk", -1},
      {"v2 data beyond the buffer", v2FarData, "wrenk", -1},
      {"v2 header cut", v2.substr(0, 28 + 128 + 5 + 2), "wrenk", -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Header(c.file, c.key), c.expected) << c.what;
  }
}

// Blocks of 16384, 4096, 1 and the whole data must all give the plain bytes, so the keystream
// position and the running sum have to live in the context between calls.
TEST(ScrambleReader, RoundTripsInBlocks) {
  const std::string plain = Plain(50000);
  struct Case {
    std::string file;
    int version;
  };
  const Case files[] = {
      {test::MakeScrambledV1(plain, "wrenk"), 1},
      {test::MakeScrambledV2(plain, "wrenk", test::TypicalFileKey(3), "", 0), 2},
      // A short file key without its zero byte: the data key is exactly those bytes.
      {test::MakeScrambledV2(plain, "wrenk", "0123456789", std::string("x\0", 2), 17), 2},
  };
  for (const Case& f : files) {
    for (size_t block : {size_t{16384}, size_t{4096}, size_t{1}, plain.size()}) {
      SCOPED_TRACE(testing::Message() << "version " << f.version << " block " << block);
      ScrambleContext context;
      const int header = Header(f.file, "wrenk", &context);
      // A positive length also shows that the key matched, and the data is cut from exactly that
      // offset.
      ASSERT_GT(header, 0);
      EXPECT_EQ(context.version, f.version);
      std::vector<uint8_t> data(f.file.begin() + header, f.file.end());
      for (size_t at = 0; at < data.size(); at += block)
        DescrambleBlock(context, data.data() + at, std::min(block, data.size() - at));
      EXPECT_EQ(data, Bytes(plain));
      EXPECT_EQ(context.dataSum, 0u);  // every plain byte taken off the stored sum
    }
  }
}

TEST(ScrambleReader, FileKeyThatIsEmptyIsAWrongKey) {
  // A file key whose first plain byte is zero leaves no key to build a keystream from.
  const std::string file = test::MakeScrambledV2("data", "wrenk", std::string("\0abc", 4), "", 0);
  EXPECT_EQ(Header(file, "wrenk"), -2);
}

TEST(ScrambleReader, OptionalTextIsDescrambled) {
  const std::string file = test::MakeScrambledV2("data", "wrenk", test::TypicalFileKey(),
                                                 std::string("posted by me\0", 13), 0);
  ScrambleContext context;
  ASSERT_GT(Header(file, "wrenk", &context), 0);
  // The descrambled text is held zero-ended in the context, so it reads as a C string.
  EXPECT_STREQ(reinterpret_cast<const char*>(context.text.data()), "posted by me");
}

}  // namespace
}  // namespace harlowen
