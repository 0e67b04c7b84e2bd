/*
 * Tests the rating naming scheme: reading an "R<digit>" rating from a file name, as a prefix or a
 * suffix with a chosen separator, rewriting a name to a new rating while removing old ones,
 * building a rating tag from a bank and a folder, and choosing the separator from the options.
 */
#include "sorter/rating_names.h"

#include <gtest/gtest.h>

namespace harlowen {
namespace {

TEST(RatingNamesTest, ParseRating) {
  const struct {
    const char* path;
    char separator;
    int rating;
  } cases[] = {
      {"/p/R3_x.jpg", '_', 3},
      {"/p/R3=x.jpg", '=', 3},
      {"/p/R3=x.jpg", '_', -1},
      {"/p/a_R2.jpg", '_', 2},
      {"/p/a_R2", '_', 2},                 // no extension
      {"/p/R3-ABCD_x.jpg", '_', 3},        // four-character tag
      {"/p/R4-ABCDE_x.jpg", '_', 4},       // five-character tag
      {"/p/R1_x_R5.jpg", '_', 5},          // the suffix wins
      {"/p/photo_R2D2.jpg", '_', -1},      // not at the end of the name
      {"/p/x.jpg", '_', -1},
      {"/p/R_x.jpg", '_', -1},
      {"", '_', -1},
      {"R", '_', -1},
      {"/p/_R", '_', -1},
  };
  // A suffix rating wins over a prefix. The rating must stand at the end of the name, so "R2D2"
  // does not count, and "R" without a digit gives -1.
  for (const auto& c : cases) EXPECT_EQ(ParseRating(c.path, c.separator), c.rating) << c.path;
}

TEST(RatingNamesTest, RatedFileName) {
  const struct {
    const char* name;
    int rating;
    const char* tag;
    bool prefix;
    char separator;
    const char* result;
  } cases[] = {
      {"a_R2.jpg", 4, "", false, '_', "a_R4.jpg"},
      {"R2=a.jpg", 4, "", true, '=', "R4=a.jpg"},
      {"R3_x.jpg", 3, "CsRed", true, '_', "R3-CsRed_x.jpg"},
      {"x.jpg", 5, "", false, '_', "x_R5.jpg"},
      {"x.jpg", 5, "", true, '_', "R5_x.jpg"},
      {"R3-ABCD_x.jpg", 5, "", true, '_', "R5-ABCD_x.jpg"},    // the old tag stays
      {"R3-ABCDE_x.jpg", 1, "", true, '_', "R1-ABCDE_x.jpg"},
      {"R3-ABCDE_x.jpg", 1, "NewTg", true, '_', "R1-NewTg_x.jpg"},
      {"R3-ABCDE_x.jpg", 2, "", false, '_', "x_R2.jpg"},
      {"R1_R3-ABCD_x_R2.jpg", 4, "", false, '_', "x_R4.jpg"},  // every old rating goes
      {"photo", 2, "", false, '=', "photo=R2"},                // no extension
      {"photo_R2D2.jpg", 4, "", false, '_', "photo_R2D2_R4.jpg"},
      {"my.photo_R1.jpeg", 2, "", false, '_', "my.photo_R2.jpeg"},
  };
  // For example, "R3-ABCDE_x.jpg" with rating 2 as a suffix loses its prefix and tag and becomes
  // "x_R2.jpg". Only the last dot starts the extension, as "my.photo_R1.jpeg" shows.
  for (const auto& c : cases) {
    EXPECT_EQ(RatedFileName(c.name, c.rating, c.tag, c.prefix, c.separator), c.result) << c.name;
  }
}

TEST(RatingNamesTest, RatingTag) {
  const struct {
    const char* bank;
    const char* path;
    const char* tag;
  } cases[] = {
      {"Cars", "/pics/red_cars/", "Csred"},
      {"Cars", "/pics/ab", "Cs0ab"},
      {"Cars", "/pics/a_b", "Cs00a"},
      {"Cars", "/pics/abcdef", "Csabc"},
      {"C", "/pics/xyz", "CCxyz"},
      {"Cars/", "/pics/xyz/", "C_xyz"},   // a "/" would make the name a path
      {"", "/pics/xyz", ""},
      {"Boats", "D:\\Boats\\Sail\\", "BsSai"},
  };
  // The tag is the bank's first and last character, with '/' written as '_', followed by three
  // characters of the last folder name taken up to an underscore and left-padded with '0'. For
  // example, "Cars" with "/pics/ab" gives "C", "s", then "0ab".
  for (const auto& c : cases) EXPECT_EQ(RatingTag(c.bank, c.path), c.tag) << c.bank << " " << c.path;
  ViewerOptions options;
  EXPECT_EQ(RatingSeparator(options), '_');
  // Setting ratingequals switches the separator from '_' to '='.
  options.ratingequals = 1;
  EXPECT_EQ(RatingSeparator(options), '=');
}

}  // namespace
}  // namespace harlowen
