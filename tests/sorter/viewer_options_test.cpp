/*
 * Checks the viewer option table against the ViewerOptions defaults, then loads and saves options
 * through a settings file kept in a temporary folder. One round trip stores every field with a
 * distinct value. Option names are matched without regard to case, and a value that is not a
 * number or is out of range falls back to the default. The last test covers DupeList, which keeps
 * one entry per file object, and the text DupeKindText gives each kind.
 */
#include "sorter/viewer_options.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/settings_store.h"
#include "support/stored_values.h"
#include "support/temp_dir.h"

namespace harlowen {
namespace {

class ViewerOptionsTest : public ::testing::Test {
 protected:
  // Each test gets an empty settings store, backed by its own file in a fresh temporary folder, so
  // no test reads values another one wrote.
  void SetUp() override {
    SettingsStoreReload();
    SettingsStoreSetPath(dir_.File("registry.ini"));
  }
  void TearDown() override { SettingsStoreSetPath(""); }

  ViewerOptions Load(const char* section) {
    ViewerOptions options;
    // Set to true first so that the check below shows ViewerOptionsLoad clearing it, rather than
    // finding it already false.
    options.categoriesChanged = true;
    ProfileKey key;
    ProfileOpen(nullptr, section, key, true);
    ViewerOptionsLoad(key, options);
    EXPECT_TRUE(ProfileClose(key));
    EXPECT_FALSE(options.categoriesChanged);
    return options;
  }

  test::TempDir dir_;
};

TEST_F(ViewerOptionsTest, TableCoversEveryFieldOnceWithTheDefaults) {
  auto table = ViewerOptionTable();
  ASSERT_EQ(table.size(), 46u);
  std::set<std::string_view> names;
  ViewerOptions options;
  for (const ViewerOptionSpec& row : table) {
    EXPECT_TRUE(names.insert(row.name).second) << row.name;
    // If a field were reached by two rows, the second row would see the 1000 written for the first
    // and fail this check.
    EXPECT_EQ(options.*row.field, row.defaultValue) << row.name;
    options.*row.field = 1000;  // a field reached twice would show up below
  }
  for (const ViewerOptionSpec& row : table) EXPECT_EQ(options.*row.field, 1000) << row.name;
  const ViewerOptions d;
  EXPECT_EQ(d.rightclickmode, 6);
  EXPECT_EQ(d.altclickmode, 5);
  EXPECT_EQ(d.confirmsound, 4);
  EXPECT_EQ(d.dircreate, 1);
  EXPECT_EQ(d.ratingequals, 0);
  EXPECT_FALSE(d.categoriesChanged);
}

TEST_F(ViewerOptionsTest, MissingValuesGiveDefaultsAndARoundTripKeepsEveryValue) {
  EXPECT_EQ(Load("harlowen\\viewer"), ViewerOptions());

  ViewerOptions changed;
  int32_t n = 7;
  // Each field gets its own value (7, 8, 9, ...), so a row that loaded into or saved from the
  // wrong field would show up as a mismatch at the final comparison.
  for (const ViewerOptionSpec& row : ViewerOptionTable()) changed.*row.field = n++;
  // Zero is set on purpose, so the test sees that a zero is written as "0" and not left out.
  changed.showsize = 0;
  changed.categoriesChanged = true;
  ProfileKey key;
  ProfileOpen(nullptr, "harlowen\\viewer", key, true);
  ViewerOptionsSave(key, changed);
  ASSERT_TRUE(ProfileClose(key));
  EXPECT_EQ(test::StoredValue("harlowen\\viewer", "showsize"), "0");
  // categoriesChanged is not in the table, so it is never saved.
  EXPECT_EQ(test::StoredValue("harlowen\\viewer", "categoriesChanged"), "<missing>");

  // Drops what the store holds in memory, so the load below reads the values back from the file.
  SettingsStoreReload();
  ViewerOptions back = Load("harlowen\\viewer");
  // A load always leaves categoriesChanged false, so the expected value must be false too.
  changed.categoriesChanged = false;
  EXPECT_EQ(back, changed);
}

TEST_F(ViewerOptionsTest, NamesCompareWithoutCaseAndBadNumbersTakeTheDefault) {
  ASSERT_TRUE(test::StoreValue("kvviewer", "Showsize", "0"));
  // 99999999999 does not fit in 32 bits, so the load keeps the default of 4.
  ASSERT_TRUE(test::StoreValue("kvviewer", "CONFIRMSOUND", "99999999999"));
  ASSERT_TRUE(test::StoreValue("kvviewer", "rightclickmode", "junk"));
  ViewerOptions options = Load("kvviewer");
  EXPECT_EQ(options.showsize, 0);
  EXPECT_EQ(options.confirmsound, 4);
  EXPECT_EQ(options.rightclickmode, 6);
}

TEST(DupeListTest, OneEntryPerFileObjectAndKindTexts) {
  DupeList list;
  EXPECT_TRUE(list.Add({"/a/x.jpg", 0, 10, 1, DupeKind::kSameName, 5, 100}));
  // Refused because the last two values (5, 100) name a file object already listed, even though
  // the path differs.
  EXPECT_FALSE(list.Add({"/b/link-to-x.jpg", 1, 10, 1, DupeKind::kSameSize, 5, 100}));
  EXPECT_TRUE(list.Add({"/b/y.jpg", 1, 10, 1, DupeKind::kDuplicate, 5, 101}));
  EXPECT_TRUE(list.Add({"/c/y.jpg", 2, 10, 1, DupeKind::kDuplicate, 6, 100}));
  ASSERT_EQ(list.Size(), 3u);
  EXPECT_EQ(list[0].kind, DupeKind::kSameName);
  EXPECT_TRUE(list.Contains(5, 101));
  // kDuplicate orders before kSameName here, so a kDuplicate entry comes first; "/b/y.jpg" is the
  // one expected there.
  list.Sort([](const DupeEntry& a, const DupeEntry& b) { return a.kind < b.kind; });
  EXPECT_EQ(list[0].path, "/b/y.jpg");
  list.Clear();
  EXPECT_TRUE(list.Empty());
  EXPECT_FALSE(list.Contains(5, 100));

  // Values 1 to 4 have their own texts; 0, and values outside the enum such as 5 and -1, give
  // "None".
  const std::pair<int, std::string_view> texts[] = {
      {0, "None"}, {1, "Duplicate"}, {2, "Same Contents"}, {3, "Same Name"}, {4, "Same Size"}, {5, "None"}, {-1, "None"}};
  for (auto [value, text] : texts) EXPECT_EQ(DupeKindText(static_cast<DupeKind>(value)), text) << value;
}

}  // namespace
}  // namespace harlowen
