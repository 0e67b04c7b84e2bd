#include "articles/checksum.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace harlowen {
namespace {

TEST(Checksum, Vectors) {
  EXPECT_EQ(CrcBuffer("abc", 3, 0), 0x9738u);
  EXPECT_EQ(CrcBuffer("123456789", 9, 0), 0x7EFCu);  // CRC-16/ARC would give 0xBB3D.
  EXPECT_EQ(CrcBuffer("abc", 0, 77), 77u);
  EXPECT_EQ(CrcBuffer("abc", -1, 77), 77u);
  // Chained updates equal one pass.
  EXPECT_EQ(CrcBuffer("456789", 6, CrcBuffer("123", 3, 0)), 0x7EFCu);
}

TEST(Checksum, Files) {
  test::TempDir dir;
  dir.Write("empty", "");
  EXPECT_EQ(CrcFile(dir.File("empty")), 0u);
  EXPECT_EQ(CrcFile(dir.File("missing")), 0u);
  dir.Write("digits", "123456789");
  EXPECT_EQ(CrcFile(dir.File("digits")), 0x7EFCu);

  // Bytes 16-23 of a scrambled file do not count; a "KVEN1" file is summed as it is.
  std::string a = "KVENC\n" + std::string(10, 'h') + "ABCDEFGH" + std::string(40000, 'p');
  std::string b = a;
  b.replace(16, 8, "12345678");
  dir.Write("a", a);
  dir.Write("b", b);
  EXPECT_EQ(CrcFile(dir.File("a")), CrcFile(dir.File("b")));
  std::string zeroed = a;
  zeroed.replace(16, 8, std::string(8, '\0'));
  EXPECT_EQ(CrcFile(dir.File("a")), CrcBuffer(zeroed.data(), static_cast<int64_t>(zeroed.size()), 0));
  a[4] = '1';
  b[4] = '1';
  dir.Write("a1", a);
  dir.Write("b1", b);
  EXPECT_NE(CrcFile(dir.File("a1")), CrcFile(dir.File("b1")));
  // A short "KVENC" file: only the bytes that exist are zeroed.
  dir.Write("short", "KVENC\n0123456789ab");
  std::string shortZeroed = std::string("KVENC\n0123456789") + std::string(2, '\0');
  EXPECT_EQ(CrcFile(dir.File("short")), CrcBuffer(shortZeroed.data(), 18, 0));
}

}  // namespace
}  // namespace harlowen
