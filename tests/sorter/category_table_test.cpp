/*
 * Exercises the category table: loading and saving through either the settings store's registry
 * file or a separate .cat file, slot allocation and reuse, hot-key lookup and shortcut text.
 * Before each test, the fixture initialises and resets the table and points the settings store at
 * a fresh registry.ini in a temporary folder. Afterwards it resets both, so no test sees another's
 * entries. The parameterised tests write raw values into the chosen backend with Put, run CatLoad
 * or CatSave, and read the results back with Get by parsing the stored text. Further tests cover
 * damaged, unreadable and Windows-written .cat files.
 */
#include "sorter/category_table.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/atomic_file.h"
#include "platform/ini_codec.h"
#include "platform/settings_store.h"
#include "support/peak_memory.h"
#include "support/stored_values.h"
#include "support/temp_dir.h"

namespace harlowen {
namespace {

using Labels = std::vector<std::pair<int, std::string>>;

// Pairs each label's slot with its text for one bank, in the order CatCategoryLabels returns them.
// As the checks below show, the text carries the hot keys in brackets: the move key before the
// slash and the copy key after it.
Labels LabelsOf(std::string_view bank) {
  Labels out;
  for (const CategoryLabel& l : CatCategoryLabels(bank)) out.emplace_back(l.slot, l.text);
  return out;
}

class CategoryTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CatInit();
    CatReset();
    SettingsStoreReload();
    SettingsStoreSetPath(dir_.File("registry.ini"));
  }
  void TearDown() override {
    CatReset();
    SettingsStoreSetPath("");
  }
  test::TempDir dir_;
};

// The same cases against the registry key and against a .cat file.
class CategoryStorageTest : public CategoryTableTest, public ::testing::WithParamInterface<bool> {
 protected:
  bool Registry() const { return GetParam(); }
  // An empty file path makes CatLoad and CatSave use the registry backend. The registry section
  // name contains a backslash; the .cat section does not.
  std::string File() const { return Registry() ? "" : dir_.File("sorter.cat"); }
  std::string Section() const { return Registry() ? "harlowen\\viewer" : "glimmerd"; }
  // A subkey becomes a section named section\sub. For the .cat file, the whole file is read,
  // parsed, given the value and written back, so values from earlier Put calls survive.
  void Put(const std::string& sub, const std::string& name, const std::string& value) {
    const std::string section = sub.empty() ? Section() : Section() + "\\" + sub;
    if (Registry()) {
      ASSERT_TRUE(test::StoreValue(section, name, value));
      return;
    }
    std::string text;
    ReadWholeFile(File(), text);
    IniDocument doc = IniDocument::Parse(text, false);
    doc.Set(section, name, value);
    dir_.Write("sorter.cat", doc.Serialize(false));
  }
  // Registry values are flushed to the store's file first. That file is then parsed like a .cat
  // file, with Registry() as Parse's flag, and a value that is absent comes back as nullopt.
  std::optional<std::string> Get(const std::string& sub, const std::string& name) {
    const std::string section = sub.empty() ? Section() : Section() + "\\" + sub;
    std::string text;
    if (Registry()) {
      SettingsStoreFlush();
      ReadWholeFile(SettingsStorePath(), text);
    } else {
      ReadWholeFile(File(), text);
    }
    return IniDocument::Parse(text, Registry()).Get(section, name);
  }
};

TEST_P(CategoryStorageTest, AnEmptyStoreLoadsAsTheDefaultBankWithNoCategory) {
  // The .cat backend needs an existing empty file; the registry backend starts with a store that
  // holds no values.
  if (!Registry()) dir_.Write("sorter.cat", "");
  ASSERT_TRUE(CatLoad(Section(), File()));
  EXPECT_EQ(CatCount(), 1);
  EXPECT_EQ(CatBankNames(), std::vector<std::string>{"default bank"});
  EXPECT_TRUE(LabelsOf("default bank").empty());
  CatLockHold hold;
  // The default bank holds one placeholder record at slot 0 whose path reads PLACEHOLDER, and it
  // gives no label. CatLiveRecord is called here only while a CatLockHold is in scope.
  EXPECT_TRUE(CatLiveRecord(0)->IsPlaceholder());
  EXPECT_EQ(CatLiveRecord(0)->path, "PLACEHOLDER");
}

TEST_P(CategoryStorageTest, LoadSkipsEmptyEntriesAndSaveRenumbersDensely) {
  // Of the four stored entries, cat1 has neither a bank nor a category and is dropped. The three
  // others take slots 0 to 2, and cat0, which has no bank, goes under the empty bank name.
  Put("", "catcount", "4");
  Put("cat0", "category", "no bank");
  Put("cat0", "path", "/p/nobank/");
  Put("cat1", "path", "/p/skipped/");  // neither bank nor category
  Put("cat2", "bank", "B");
  Put("cat2", "category", "middle");
  Put("cat3", "bank", "B");
  Put("cat3", "category", "last");
  Put("cat3", "path", "/p/" + std::string(600, 'l') + "/");
  Put("cat3", "shortcut", "98369");  // only the low 16 bits: 0x8041, Alt+A
  Put("cat3", "shortcutcopy", "-24455");  // 0xA079, Shift+Alt+F10
  ASSERT_TRUE(CatLoad(Section(), File()));
  ASSERT_EQ(CatCount(), 3);
  EXPECT_EQ(LabelsOf(""), (Labels{{0, "no bank"}}));
  EXPECT_EQ(LabelsOf("B"), (Labels{{1, "middle"}, {2, "last (Alt+A/Shift+Alt+F10)"}}));
  {
    CatLockHold hold;
    EXPECT_EQ(CatLiveRecord(2)->path.size(), 604u);  // read whole
  }

  // Deleting "middle" frees slot 1. The save renumbers densely, so "last" moves from cat3 to cat1
  // and catcount becomes 2.
  CatDelete("B", "middle");
  EXPECT_EQ(CatFind("B", "middle"), -1);
  ASSERT_TRUE(CatSave(Section(), File()));
  EXPECT_EQ(Get("", "catcount"), "2");
  EXPECT_EQ(Get("cat0", "category"), "no bank");
  EXPECT_EQ(Get("cat1", "category"), "last");
  // 98369 minus 65536 is 32833, and -24455 plus 65536 is 41081. Shortcuts are therefore saved as
  // unsigned 16-bit numbers.
  EXPECT_EQ(Get("cat1", "shortcut"), "32833");
  EXPECT_EQ(Get("cat1", "shortcutcopy"), "41081");
  EXPECT_EQ(Get("cat3", "category"), "last");  // stale, ignored through catcount

  // An add reuses the freed slot; the count stays.
  EXPECT_EQ(CatAdd("B", "again", "/p/again/", 0, 0), 1);
  EXPECT_EQ(CatCount(), 3);
  // Reloading from the save discards the unsaved add, so the count is back to 2 and "again" is
  // gone.
  ASSERT_TRUE(CatLoad(Section(), File()));
  EXPECT_EQ(CatCount(), 2);
  EXPECT_EQ(CatFind("B", "last"), 1);
  EXPECT_EQ(CatFind("B", "again"), -1);
}

TEST_P(CategoryStorageTest, ACatalogueCountOutsideTheTableIsBounded) {
  // A negative or non-numeric count loads no entry and falls back to the default bank. A count
  // larger than the table still reads cat0, as the bank "kept" shows.
  for (const char* count : {"-5", "junk", "999999999999"}) {
    Put("", "catcount", count);
    Put("cat0", "bank", "kept");
    ASSERT_TRUE(CatLoad(Section(), File())) << count;
    EXPECT_EQ(CatBankNames(), std::vector<std::string>{count[0] == '9' ? "kept" : "default bank"}) << count;
  }
  // Entries the count names but the store lacks are not created by reading them.
  EXPECT_FALSE(Get("cat1", "bank").has_value());
}

// Runs each storage case twice: true gives the registry backend, false the .cat file, named
// Registry and CatFile.
INSTANTIATE_TEST_SUITE_P(Backends, CategoryStorageTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Registry" : "CatFile"; });

TEST_F(CategoryTableTest, AWindowsCatFileLoadsWithItsLabelsAndSavesTheSameNumbers) {
  // Byte for byte as Windows writes it: CRLF, drive letters, Ctrl+A (16449) and Shift+F1 (8304).
  const std::string windows =
      "[glimmerd]\r\n"
      "catcount=3\r\n"
      "\r\n"
      "[glimmerd\\cat0]\r\n"
      "bank=Cars\r\n"
      "category=Red\r\n"
      "path=C:\\Pics\\Cars\\Red\\\r\n"
      "shortcut=16449\r\n"
      "shortcutcopy=8304\r\n"
      "\r\n"
      "[glimmerd\\cat1]\r\n"
      "bank=Cars\r\n"
      "category=PLACEHOLDER\r\n"
      "path=PLACEHOLDER\r\n"
      "shortcut=0\r\n"
      "shortcutcopy=0\r\n"
      "\r\n"
      "[glimmerd\\cat2]\r\n"
      "bank=Boats\r\n"
      "category=Sail\r\n"
      "path=D:\\Boats\\Sail\\\r\n"
      "shortcut=0\r\n"
      "shortcutcopy=113\r\n";
  dir_.Write("win.cat", windows);
  // The PLACEHOLDER record in Cars gives no label, but it still holds slot 1, so Sail in Boats
  // keeps slot 2. Sail has no move key, so nothing comes before the slash in its label.
  ASSERT_TRUE(CatLoad("glimmerd", dir_.File("win.cat")));
  EXPECT_EQ(CatBankNames(), (std::vector<std::string>{"Cars", "Boats"}));
  EXPECT_EQ(LabelsOf("Cars"), (Labels{{0, "Red (Ctrl+A/Shift+F1)"}}));
  EXPECT_EQ(LabelsOf("Boats"), (Labels{{2, "Sail (/F2)"}}));
  // isCopy starts true, so the check shows that the lookup itself clears it when the key found is
  // a move key.
  bool isCopy = true;
  EXPECT_EQ(CatFindHotKey("Cars", 16449, &isCopy), 0);
  EXPECT_FALSE(isCopy);

  // Every value in the input must read back unchanged from the save, placeholder included; extra
  // keys in the save are not checked.
  ASSERT_TRUE(CatSave("glimmerd", dir_.File("back.cat")));
  IniDocument a = IniDocument::Parse(windows, false);
  IniDocument b = IniDocument::Parse(dir_.Read("back.cat"), false);
  for (const auto& section : a.Sections()) {
    for (const auto& value : section.values) {
      EXPECT_EQ(b.Get(section.name, value.name), value.text) << section.name << " " << value.name;
    }
  }
  // A drive-letter path is kept, but nothing is filed through it.
  dir_.Write("pic.jpg", "x");
  EXPECT_EQ(CatMoveCopyFile(0, dir_.File("pic.jpg"), false, ViewerOptions(), {}), -5);
}

TEST_F(CategoryTableTest, AFileThatCannotBeReadLeavesTheTableAsItWas) {
  // A failed load must not change the table: the entry added here stays at slot 0 after each
  // failure.
  CatAdd("mine", "kept", "/p/", 0, 0);
  EXPECT_FALSE(CatLoad("glimmerd", dir_.File("missing.cat")));
  EXPECT_EQ(CatFind("mine", "kept"), 0);
  const struct {
    const char* what;
    std::function<void(const std::string&)> make;
    const char* reason;
  } cases[] = {
      {"missing", [](const std::string&) {}, "(No such file or directory)"},
      {"a folder", [](const std::string& path) { ASSERT_EQ(0, mkdir(path.c_str(), 0700)); }, "(Is a directory)"},
      {"unreadable", [](const std::string& path) { ASSERT_EQ(0, symlink("/proc/self/mem", path.c_str())); },
       "(Input/output error)"},
  };
  const std::string path = dir_.File("glimrd.cat");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(path);
    c.make(path);
    std::string fault;
    EXPECT_FALSE(CatLoad("glimmerd", path, &fault));
    // The message names the path and the system's reason. Only a file that exists also gets the
    // note that it is left as it is.
    EXPECT_EQ(fault, path + " could not be read " + c.reason + (c.what[0] == 'm' ? "" : "; it is left as it is"));
    EXPECT_EQ(CatFind("mine", "kept"), 0);
  }
}

// Lines of a damaged .cat are passed over, the over-long one without being held; what is
// around them loads, and the load says what was passed over.
TEST_F(CategoryTableTest, ADamagedFileLoadsWhatItCanAndSaysWhatWasPassedOver) {
  const std::string path = dir_.File("glimrd.cat");
  test::WriteFileWithLongLine(path, "[glimmerd]\ncatcount=2\n[glimmerd\\cat0]\nbank=Animals\ncategory=Cats\n",
                              uint64_t{256} << 20, "\n[glimmerd\\cat1]\nbank=Cars\ncategory=Red\n");
  std::string fault;
  bool loaded = false;
  // PeakMemoryGrowth measures how much the load raised peak memory. The bound is checked only for
  // a non-negative measurement.
  const int64_t growth = test::PeakMemoryGrowth([&] { loaded = CatLoad("glimmerd", path, &fault); });
  EXPECT_TRUE(loaded);
  EXPECT_EQ(fault, path + " could not be read (line 6 is longer than 16777216 bytes); it is left as it is");
  EXPECT_EQ(CatBankNames(), (std::vector<std::string>{"Animals", "Cars"}));
  if (growth >= 0) {
    // As for the registry: under ThreadSanitizer the shadow of the bounded reads needs room.
    EXPECT_LT(growth, test::kThreadSanitizer ? int64_t{256} << 20 : int64_t{128} << 20);
  }
  // Saved back, the long line would be gone.
  struct stat before {};
  ASSERT_EQ(0, stat(path.c_str(), &before));
  // CatSave refuses to overwrite a file whose load passed lines over, and it reports the same
  // fault through SettingsStoreLastError. The unchanged inode and size show the file was neither
  // replaced nor rewritten.
  EXPECT_FALSE(CatSave("glimmerd", path));
  EXPECT_EQ(SettingsStoreLastError(), fault);
  struct stat after {};
  ASSERT_EQ(0, stat(path.c_str(), &after));
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_size, before.st_size);
}

// A damaged .cat's entry whose bank and name a save would write as blanks (NUL, CR) reads back
// as no entry at all: it adds nothing now either, so the table loads as its save would.
TEST_F(CategoryTableTest, AnEntryOnlyASaveWouldEmptyAddsNothing) {
  const std::string path = dir_.File("glimrd.cat");
  const std::string saved = dir_.File("saved.cat");
  const struct {
    const char* what;
    std::string bank, name;
    std::vector<std::string> banks;
  } cases[] = {
      {"NULs", std::string(3, '\0'), std::string("\0 \0", 3), {std::string(kDefaultBank)}},
      {"a CR and blanks", "\r", std::string(" \0", 2), {std::string(kDefaultBank)}},
      {"a bank around NULs", std::string("\0Cars\0", 6), "", {std::string("\0Cars\0", 6)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case writes one entry whose bank and category hold only NULs, a CR or blanks. The load
    // reports a fault and adds nothing, so the default bank is left, except where the bank has
    // text around its NULs. Saving and reloading must give the same count.
    WriteFileAtomic(path, "[glimmerd]\ncatcount=1\n[glimmerd\\cat0]\nbank=" + c.bank + "\ncategory=" + c.name +
                              "\npath=/p/\n");
    std::string fault;
    ASSERT_TRUE(CatLoad("glimmerd", path, &fault));
    EXPECT_NE(fault, "");
    EXPECT_EQ(CatBankNames(), c.banks);
    const int count = CatCount();
    ASSERT_TRUE(CatSave("glimmerd", saved));
    ASSERT_TRUE(CatLoad("glimmerd", saved));
    EXPECT_EQ(CatCount(), count);
  }
}

TEST_F(CategoryTableTest, SlotsAreReusedHighestFirstAndTheTableHasABound) {
  EXPECT_EQ(CatAdd("b", "x0", "/0/", 0, 0), 0);
  EXPECT_EQ(CatAdd("b", "x1", "/1/", 0, 0), 1);
  EXPECT_EQ(CatAdd("b", "x2", "/2/", 0, 0), 2);
  {
    CatLockHold hold;
    // A stale index entry is planted in slot 1 to show when it gets cleared.
    CatLiveRecord(1)->indexes.byName["a.jpg"].push_back({"a.jpg", 1, 1});
  }
  const uint64_t serial = CatRecordAt(1)->serial;
  // Removing slots 0 and 1 frees both. The next bank takes slot 1, the higher one, with fresh
  // indexes and a new serial, and the category after it takes slot 0.
  CatRemoveAt(0);
  CatRemoveAt(1);
  EXPECT_FALSE(CatRecordAt(1)->indexes.Empty());  // until the slot is reused
  EXPECT_EQ(CatAddBank("c"), 1);
  EXPECT_TRUE(CatRecordAt(1)->indexes.Empty());
  EXPECT_NE(CatRecordAt(1)->serial, serial);
  EXPECT_EQ(CatAdd("c", "y", "/y/", 0, 0), 0);
  EXPECT_EQ(CatCount(), 3);
  // Deleting bank c also frees its category and its placeholder, which leaves only b.
  CatDeleteBank("c");
  EXPECT_EQ(CatBankNames(), std::vector<std::string>{"b"});
  EXPECT_EQ(CatFind("c", "PLACEHOLDER"), -1);

  CatReset();
  // With every one of the kCategorySlots slots filled, both a category and a bank return -1.
  // Freeing slot 500 lets the next add take exactly that slot.
  for (int i = 0; i < kCategorySlots; ++i) ASSERT_EQ(CatAdd("b", std::to_string(i), "/p/", 0, 0), i);
  EXPECT_EQ(CatAdd("b", "one more", "/p/", 0, 0), -1);
  EXPECT_EQ(CatAddBank("one more"), -1);
  CatRemoveAt(500);
  EXPECT_EQ(CatAdd("b", "one more", "/p/", 0, 0), 500);
}

TEST_F(CategoryTableTest, HotKeysFindTheCurrentBankFirstThenSlotsInOrder) {
  const uint16_t f2 = 113, f3 = 114, ctrlA = kShortCutCtrl | 'A';
  ASSERT_EQ(CatAdd("A", "zero", "/z/", ctrlA, 0), 0);
  ASSERT_EQ(CatAdd("B", "other", "/o/", f2, 0), 1);
  ASSERT_EQ(CatAdd("A", "copy only", "/c/", 0, f2), 2);
  ASSERT_EQ(CatAdd("A", "same", "/s/", f3, f3), 3);
  ASSERT_EQ(CatAddBank("A"), 4);
  struct Case {
    const char* bank;
    uint16_t code, modifiers;
    int slot;
    bool copy;
  } cases[] = {
      {"A", 113, 0, 2, true},               // the bank's own copy key beats B's move key
      {"B", 113, 0, 1, false},
      {"C", 113, 0, 1, false},              // no own: every bank, lower slot first
      {"A", 'A', kShortCutCtrl, 0, false},  // slot 0 is a result
      {"A", 'A', 0, -1, false},             // modifiers compare exactly
      {"A", 'A', kShortCutCtrl | kShortCutShift, -1, false},
      {"A", 114, 0, 3, false},              // move before copy
      {"A", 0, 0, -1, false},               // unset keys never match
  };
  for (const Case& c : cases) {
    // isCopy starts at the opposite of the expected value, so a match must set it. The second
    // lookup passes code and modifiers merged into one 16-bit value and must find the same slot.
    bool isCopy = !c.copy;
    EXPECT_EQ(CatFindHotKeyByKey(c.bank, c.code, c.modifiers, &isCopy), c.slot) << c.bank << " " << c.code;
    if (c.slot >= 0) {
      EXPECT_EQ(isCopy, c.copy) << c.bank << " " << c.code;
    }
    EXPECT_EQ(CatFindHotKey(c.bank, static_cast<uint16_t>(c.code | c.modifiers), &isCopy), c.slot);
  }
  // Slot 4, added by CatAddBank, has no label. A label with no copy key has no slash.
  EXPECT_EQ(LabelsOf("A"), (Labels{{0, "zero (Ctrl+A)"}, {2, "copy only (/F2)"}, {3, "same (F3/F3)"}}));
  // With slot 2 freed, bank A has no F2 key of its own, so the search falls through to B's move
  // key at slot 1.
  CatRemoveAt(2);
  bool isCopy = false;
  EXPECT_EQ(CatFindHotKeyByKey("A", 113, 0, &isCopy), 1);  // a freed record holds no key
}

TEST(ShortCutTextTest, ModifiersAndKeyNames) {
  // Modifier names come in the order Shift, Ctrl, Alt, before the key name. A code with no name
  // gives an empty key name, so a modifier with such a code leaves its trailing plus.
  const std::pair<uint16_t, std::string_view> cases[] = {
      {kShortCutCtrl | 'A', "Ctrl+A"},
      {kShortCutShift | 112, "Shift+F1"},
      {kShortCutModifiers | 135, "Shift+Ctrl+Alt+F24"},
      {kShortCutAlt | '7', "Alt+7"},
      {8, "BkSp"}, {9, "Tab"}, {13, "Enter"}, {27, "Esc"}, {32, "Space"}, {33, "PgUp"}, {34, "PgDn"},
      {35, "End"}, {36, "Home"}, {37, "Left"}, {38, "Up"}, {39, "Right"}, {40, "Down"}, {45, "Ins"},
      {46, "Del"}, {96, "0"}, {105, "9"}, {106, "Num *"}, {107, "Num +"}, {109, "Num -"}, {111, "Num /"},
      {186, ";"}, {187, "="}, {188, ","}, {189, "-"}, {190, "."}, {191, "/"}, {192, "`"}, {219, "["},
      {220, "\\"}, {221, "]"}, {222, "'"},
      {136, ""}, {255, ""}, {kShortCutCtrl | 255, "Ctrl+"},
  };
  for (auto [code, text] : cases) EXPECT_EQ(ShortCutText(code), text) << code;
}

}  // namespace
}  // namespace harlowen
