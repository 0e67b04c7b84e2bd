#include "platform/ascii.h"

#include <gtest/gtest.h>

namespace harlowen {
namespace {

int Sign(int value) { return (value > 0) - (value < 0); }

TEST(Ascii, CompareNoCaseOrdersByLowerCaseBytes) {
  struct Case {
    const char* a;
    const char* b;
    int sign;
  } cases[] = {
      {"abc", "ABC", 0},   {"", "", 0},        {"abc", "abd", -1}, {"Abd", "abC", 1},
      {"ab", "abc", -1},   {"abc", "ab", 1},   {"", "a", -1},
      // Bytes past ASCII compare unsigned and are not folded: "\xC9" is not "\xE9".
      {"\xE9", "z", 1},    {"\xC9", "\xE9", -1}, {"[", "a", -1},  {"[", "A", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(Sign(CompareNoCase(c.a, c.b)), c.sign) << c.a << " ~ " << c.b;
}

}  // namespace
}  // namespace harlowen
