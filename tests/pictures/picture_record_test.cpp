/*
 * Checks the picture record's fixed palette, its row stride rule, and how its pixel block is
 * reused, cleared and stamped with a generation.
 */
#include "pictures/picture_record.h"

#include <gtest/gtest.h>

namespace harlowen {
namespace {

TEST(PictureRecord, FixedPalette) {
  const auto& p = FixedPalette();
  EXPECT_EQ(p[0], (PaletteEntry{0, 0, 0, 0}));
  EXPECT_EQ(p[255], (PaletteEntry{0xC0, 0xE0, 0xE0, 0}));  // blue, green, red
  EXPECT_EQ(p[0xB6], (PaletteEntry{0x80, 0xA0, 0xA0, 0}));
  EXPECT_EQ(p[0x1C], (PaletteEntry{0x00, 0xE0, 0x00, 0}));
}

// Rows pad up to a multiple of four bytes: 5 pixels at 24 bits are 15 bytes, stored in 16; 5
// pixels at 8 bits are 5 bytes, stored in 8; 65500 x 3 = 196500 already divides by four.
TEST(PictureRecord, RowStride) {
  EXPECT_EQ(RowStride(5, 24), 16u);
  EXPECT_EQ(RowStride(5, 8), 8u);
  EXPECT_EQ(RowStride(3, 24), 12u);
  EXPECT_EQ(RowStride(4, 24), 12u);
  EXPECT_EQ(RowStride(0, 24), 0u);
  EXPECT_EQ(RowStride(65500, 24), 196500u);
}

TEST(PictureRecord, PixelMemoryIsReusedAndCleared) {
  PictureRecord r;
  ASSERT_TRUE(r.PreparePixels(1000));
  uint8_t* block = r.pixels();
  std::fill(block, block + 1000, 0xAB);
  // A smaller request keeps the 1000-byte block and its capacity but zeroes the 600 bytes asked
  // for; a larger one gets a new, all-zero block of exactly the size asked.
  ASSERT_TRUE(r.PreparePixels(600));
  EXPECT_EQ(r.pixels(), block);
  EXPECT_EQ(r.pixelCapacity(), 1000u);
  EXPECT_EQ(std::count(block, block + 600, 0), 600);
  ASSERT_TRUE(r.PreparePixels(5000));
  EXPECT_EQ(r.pixelCapacity(), 5000u);
  EXPECT_EQ(std::count(r.pixels(), r.pixels() + 5000, 0), 5000);
  r.FreePixels();
  EXPECT_EQ(r.pixels(), nullptr);
}

// A view keys its cached copy on the generation; a reused block or another record that gets
// the same address must not look unchanged.
TEST(PictureRecord, GenerationChangesWithEveryPrepareAndFree) {
  PictureRecord a;
  const uint64_t start = a.generation();
  ASSERT_TRUE(a.PreparePixels(100));
  const uint64_t prepared = a.generation();
  EXPECT_NE(prepared, start);
  ASSERT_TRUE(a.PreparePixels(50));  // same block, new contents
  EXPECT_NE(a.generation(), prepared);
  const uint64_t reused = a.generation();
  a.FreePixels();
  EXPECT_NE(a.generation(), reused);
  PictureRecord b;
  ASSERT_TRUE(b.PreparePixels(100));
  EXPECT_NE(b.generation(), a.generation());
  EXPECT_NE(b.generation(), prepared);
}

}  // namespace
}  // namespace harlowen
