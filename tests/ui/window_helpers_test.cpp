/*
 * Tests the shared window helpers. These cover placing a form centred over its owner, formatting
 * byte sizes, and converting between QString and byte strings that are either UTF-8 or Latin-1.
 * They also cover printf-style message boxes, saving combo histories, list views and column widths
 * to the settings store, and copying a list box to the clipboard. The fixture reads back single
 * stored values, or the whole flushed settings file, so tests can check exactly which keys were
 * written.
 */
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>
#include <QWindow>

#include "platform/atomic_file.h"
#include "platform/settings_store.h"
#include "qtsupport/qt_test_support.h"
#include "qtsupport/scripted_prompter.h"
#include "support/stored_values.h"
#include "ui/folder_chooser.h"
#include "ui/text_conversions.h"
#include "ui/window_helpers.h"

namespace harlowen {
namespace {

class WindowHelpersTest : public test::WindowTest {
 protected:
  static std::string Stored(std::string_view key, std::string_view name) { return test::StoredValue(key, name); }
  // Flushes the store before reading the file, so the text returned includes what the test has
  // just saved; a failed flush or read fails the test.
  std::string StoreFile() {
    EXPECT_TRUE(SettingsStoreFlush());
    std::string text;
    EXPECT_TRUE(ReadWholeFile(SettingsPath(), text));
    return text;
  }
};

// Worked case "centred": x = 100 + (800 − 400) / 2 = 300, y = 100 + (600 − 300) / 2 = 250. In
// "halves round toward zero", (100 − 301) / 2 is −100, so x = 500 − 100 = 400.
TEST(CenterFormTest, PlacesOverTheOwnerAndKeepsOnScreen) {
  const QRect screen(0, 0, 1920, 1080);
  struct Case {
    const char* what;
    QRect owner;
    QSize size;
    QRect screen;
    QPoint expected;
  } cases[] = {
      {"centred", {100, 100, 800, 600}, {400, 300}, screen, {300, 250}},
      {"halves round toward zero", {500, 500, 100, 100}, {301, 301}, screen, {400, 400}},
      {"same size is offset 15/15", {100, 100, 400, 300}, {400, 300}, screen, {115, 115}},
      {"nearly the same size", {100, 100, 405, 309}, {400, 300}, screen, {117, 119}},
      {"negative becomes the screen edge", {0, 0, 100, 100}, {400, 300}, screen, {0, 0}},
      {"lifted 50 above the bottom", {100, 800, 400, 300}, {200, 200}, screen, {200, 830}},
      {"kept left of the right edge", {1800, 100, 400, 300}, {200, 100}, screen, {1720, 200}},
      {"taller than the screen keeps its top", {100, 100, 400, 300}, {300, 1200}, screen, {150, 0}},
      {"wider than the screen keeps its left", {100, 100, 400, 300}, {2400, 100}, screen, {0, 200}},
      {"on the owner's second screen", {3100, 100, 400, 300}, {200, 100}, {1920, 0, 1280, 1024}, {3000, 200}},
      {"second screen's bottom", {2000, 900, 400, 300}, {200, 200}, {1920, 0, 1280, 1024}, {2100, 774}},
  };
  // "nearly the same size": 100 + 5/2 = 102 and 100 + 9/2 = 104, plus the 15 offset, gives
  // 117,119. "lifted 50 above the bottom": y = 850, but 850 + 200 > 1080 − 50, so y = 830. "kept
  // left of the right edge": x = 1900 is cut back to 1920 − 200 = 1720.
  for (const auto& c : cases) {
    EXPECT_EQ(CenterFormPosition(c.owner, c.size, c.screen), c.expected) << c.what;
  }
}

// A dialog centred before it is first shown is centred at the size it shows with (give or take
// the frame, unknown until then).
TEST_F(WindowHelpersTest, ADialogCentredBeforeItIsShownIsCentredAtItsShownSize) {
  QWidget owner;
  owner.resize(700, 500);
  owner.move(100, 80);
  owner.show();
  ASSERT_TRUE(test::SpinUntil([&] { return owner.windowHandle()->isExposed(); }));
  QDialog dialog(&owner);
  auto* layout = new QVBoxLayout(&dialog);
  auto* text = new QLabel("Delete 3 files ?");
  text->setMinimumSize(400, 200);
  layout->addWidget(text);
  layout->addWidget(new QPushButton("Ok"));
  // The dialog is centred before its first show, while it has not yet taken the size its 400x200
  // label and button will give it.
  CenterForm(&owner, &dialog);
  dialog.show();
  ASSERT_TRUE(test::SpinUntil([&] { return dialog.windowHandle()->isExposed(); }));
  const QPoint off = dialog.frameGeometry().center() - owner.frameGeometry().center();
  // A tolerance of 8 pixels in all allows for the frame, which is unknown until the dialog is
  // shown.
  EXPECT_LE(off.manhattanLength(), 8) << off.x() << "," << off.y() << " " << dialog.width() << "x" << dialog.height();
}

TEST(FormatByteSizeTest, UnitsAndStrictLimits) {
  // Each unit holds up to and including 1024, so 1024 stays in bytes and 1025 moves up. Values
  // round to the nearest whole: 1843 / 1024 ≈ 1.8 gives "2 KB", and 5.5 MB gives "6 MB".
  const std::pair<double, const char*> cases[] = {
      {0, "0 B"},          {1024, "1024 B"},       {1025, "1 KB"},     {1843, "2 KB"},
      {1048576, "1024 KB"}, {1048577, "1 MB"}, {5.5 * 1048576, "6 MB"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(FormatByteSize(value), text) << value;
}

TEST(TextConversionsTest, BoundedConversionsCutOnCharacterBoundaries) {
  const QString mixed = QString::fromUtf8("a\xc3\xa9\xe2\x82\xac");  // a, e-acute (2 bytes), euro sign (3 bytes)
  // The size includes room for a terminator, so size n keeps at most n − 1 bytes. Size 3 keeps
  // only "a" because e-acute needs 2 more bytes, and the euro sign first fits at size 7 (6 bytes
  // plus 1).
  const std::pair<size_t, std::string> cases[] = {
      {0, ""}, {1, ""}, {2, "a"}, {3, "a"}, {4, "a\xc3\xa9"}, {6, "a\xc3\xa9"}, {7, "a\xc3\xa9\xe2\x82\xac"}, {100, "a\xc3\xa9\xe2\x82\xac"},
  };
  for (const auto& [size, bytes] : cases) EXPECT_EQ(UnicodeToAnsiBufN(mixed, size), bytes) << size;

  std::string buffer = "xy";
  // The cut still falls on a character boundary, so e-acute is left out whole.
  AppendUnicodeToAnsiBuf(mixed, buffer, 5);  // Room for two more bytes: "a" and half of e-acute.
  EXPECT_EQ(buffer, "xya");
  // The length counts the UTF-8 bytes 1 + 2 + 3, with no terminator.
  EXPECT_EQ(UnicodeAnsiLength(mixed), 6u);
  EXPECT_EQ(UnicodeToAnsiBufN(QString(), 10), "");
}

TEST(TextConversionsTest, BytesShowAsUtf8OrLatin1AndComeBackUnchangedUntilEdited) {
  EXPECT_EQ(BytesToText("caf\xc3\xa9"), QString::fromUtf8("caf\xc3\xa9"));
  EXPECT_EQ(BytesToText("caf\xe9"), QString::fromUtf8("caf\xc3\xa9"));  // Not UTF-8: Latin-1.

  QLineEdit edit;
  const std::string latin1 = "Sch\xf6ne Bilder";
  // Latin-1 bytes shown in an edit come back as the same bytes, as long as the text has not been
  // changed.
  SetEditTextA(&edit, latin1);
  EXPECT_EQ(GetEditTextA(&edit), latin1);  // Shown as text, back as the same bytes.
  EXPECT_EQ(GetEditTextA(&edit, 5), "Sch\xf6");
  SetEditTextA(&edit, "\xa9\xa9\xa9\xa9");  // Latin-1 bytes that look like UTF-8 continuations
  // A limit of 3 keeps two of the Latin-1 bytes, each a whole character, even though in UTF-8 they
  // would read as continuation bytes.
  EXPECT_EQ(GetEditTextA(&edit, 3), "\xa9\xa9");
  SetEditTextA(&edit, latin1);
  // Changing the text ends the round trip: the edit then gives its text back as UTF-8.
  edit.setText(edit.text() + "!");
  EXPECT_EQ(GetEditTextA(&edit), "Sch\xc3\xb6ne Bilder!");  // Typed: UTF-8.
  std::string appended = ">";
  // AppendEditTextA adds to the string it is given and keeps what was already there.
  AppendEditTextA(&edit, appended);
  EXPECT_EQ(appended, ">Sch\xc3\xb6ne Bilder!");

  QComboBox combo;
  combo.setEditable(true);
  AddComboItemA(&combo, "gr\xfc\xdf");
  AddComboItemA(&combo, "plain");
  combo.setCurrentIndex(0);
  EXPECT_EQ(GetComboTextA(&combo), "gr\xfc\xdf");
  SetComboTextA(&combo, "\xe9t\xe9");
  EXPECT_EQ(GetComboTextA(&combo), "\xe9t\xe9");
  // Text typed into the combo, as opposed to set through the helpers, comes back as UTF-8 bytes.
  combo.setEditText("typed \xc3\xa9");
  EXPECT_EQ(GetComboTextA(&combo), "typed \xc3\xa9");
}

TEST_F(WindowHelpersTest, MessageBoxFNeverTakesUserTextAsAFormat) {
  test::ScriptedPrompter prompter;
  // The scripted prompter expects this exact text, so a %s inside the subject must show up
  // literally and not be expanded again.
  prompter.ExpectMessage("Error", "Cannot open 100%s done.jpg (code 5)", MessageReply::Ok);
  const std::string subject = "100%s done.jpg";
  EXPECT_EQ(MessageBoxF(prompter, nullptr, {MessageButtons::Ok, MessageIcon::Error}, "Error", "Cannot open %s (code %d)",
                        subject.c_str(), 5),
            MessageReply::Ok);
  EXPECT_EQ(prompter.LastStyle().icon, MessageIcon::Error);
}

TEST_F(WindowHelpersTest, ComboHistoryIsMostRecentFirstAndBounded) {
  const std::string key = "harlowen";
  struct Case {
    const char* what;
    std::string current;
    std::vector<std::string> items;
    int64_t maximum;
    std::vector<std::string> loaded;
  } cases[] = {
      {"current text stored once, first", "b", {"a", "b", "c"}, 10, {"b", "a", "c"}},
      {"maximum counts the current text", "x", {"a", "b", "c"}, 2, {"x", "a"}},
      {"current text kept even with maximum 0", "x", {"a"}, 0, {"x"}},
      {"empty current text", "", {"a", "b", "c"}, 2, {"a", "b"}},
  };
  for (const auto& c : cases) {
    SaveComboHistory(key, "write_subj_combo", c.current, c.items, c.maximum);
    EXPECT_EQ(LoadComboHistory(key, "write_subj_combo"), c.loaded) << c.what;
    // Each history is stored as a count plus item0, item1 and so on, under the key and the
    // control's name joined by a backslash.
    EXPECT_EQ(Stored("harlowen\\write_subj_combo", "count"), std::to_string(c.loaded.size())) << c.what;
    EXPECT_EQ(Stored("harlowen\\write_subj_combo", "item0"), c.loaded[0]) << c.what;
  }

  // Empty entries are skipped without a gap.
  ProfileKey k;
  ProfileOpen(nullptr, "harlowen\\writer_from_combo", k, true);
  ProfileWriteInt(k, "count", 3);
  ProfileWriteString(k, "item0", "x");
  ProfileWriteString(k, "item1", "");
  ProfileWriteString(k, "item2", "y");
  ProfileClose(k);
  QComboBox combo;
  combo.setEditable(true);
  LoadComboHistory(&combo, key, "writer_from_combo", 1);
  ASSERT_EQ(combo.count(), 2);
  EXPECT_EQ(combo.itemText(1), "y");
  EXPECT_EQ(combo.currentIndex(), 0);

  // Through the control, bytes that are not UTF-8 survive the round trip.
  SetComboTextA(&combo, "Gr\xfc\xdf" "e");
  SaveComboHistory(&combo, key, "writer_from_combo", 10);
  EXPECT_EQ(LoadComboHistory(key, "writer_from_combo"), (std::vector<std::string>{"Gr\xfc\xdf" "e", "x", "y"}));
}

TEST_F(WindowHelpersTest, ListViewStoreRoundTrips) {
  const std::vector<StoredListItem> items = {
      {"news.example.com", {"119", "user"}, "secret data"},
      {"ssl.example.org", {}, ""},
      {"third", {"a", "b", "c"}, "d\xe9j\xe0"},
  };
  // With the data flag set, each item keeps its caption, its subitems and a data string. Keys are
  // numbered by item, so subitem2_1 is item 2's second subitem, "b".
  SaveListViewToRegistry("harlowen", "servers", items, 1);
  EXPECT_EQ(LoadListViewFromRegistry("harlowen", "servers", 1), items);
  EXPECT_EQ(Stored("harlowen\\servers", "subitem2_1"), "b");
  EXPECT_EQ(Stored("harlowen\\servers", "subItemCount0"), "2");
  EXPECT_EQ(Stored("harlowen\\servers", "dataString0"), "secret data");

  // Without the data flag no data is written or read.
  SaveListViewToRegistry("harlowen\\plain", std::nullopt, items, 0);
  EXPECT_EQ(Stored("harlowen\\plain", "dataString0"), "<missing>");
  auto loaded = LoadListViewFromRegistry("harlowen\\plain", std::nullopt, 0);
  ASSERT_EQ(loaded.size(), 3u);
  EXPECT_EQ(loaded[0].data, "");
  EXPECT_EQ(loaded[2].subItems, items[2].subItems);

  SaveListViewToRegistry("harlowen", "empty", {}, 1);
  EXPECT_TRUE(LoadListViewFromRegistry("harlowen", "empty", 1).empty());
  const std::string file = StoreFile();
  // The search runs from the empty list's section header to the next '[', so the check covers only
  // that section: it must hold no caption key.
  const size_t section = file.find("[harlowen\\empty]");
  ASSERT_NE(section, std::string::npos);
  const size_t next = file.find('[', section + 1);
  EXPECT_EQ(file.substr(section, next == std::string::npos ? std::string::npos : next - section)
                .find("caption"),
            std::string::npos);
}

TEST_F(WindowHelpersTest, ColumnWidthsByCaptionWithRepeatsToldApart) {
  // A caption that repeats gets a numeric suffix, so the two Subject columns keep separate widths.
  EXPECT_EQ(ColumnWidthNames({"Subject", "Size", "Subject"}),
            (std::vector<std::string>{"width_Subject", "width_Size", "width_Subject_2"}));

  QStandardItemModel model(0, 3);
  model.setHorizontalHeaderLabels({"Subject", "Size", "Subject"});
  QTableView view;
  view.setModel(&model);
  view.horizontalHeader()->resizeSection(0, 210);
  view.horizontalHeader()->resizeSection(1, 60);
  view.horizontalHeader()->resizeSection(2, 90);
  SaveColumnWidths(view.horizontalHeader(), "harlowen\\status");
  EXPECT_EQ(Stored("harlowen\\status", "width_Subject"), "210");
  EXPECT_EQ(Stored("harlowen\\status", "width_Subject_2"), "90");

  QTableView other;
  other.setModel(&model);
  // A second view on the same model gets the widths back by caption, not by position.
  LoadColumnWidths(other.horizontalHeader(), "harlowen\\status");
  EXPECT_EQ(other.horizontalHeader()->sectionSize(0), 210);
  EXPECT_EQ(other.horizontalHeader()->sectionSize(1), 60);
  EXPECT_EQ(other.horizontalHeader()->sectionSize(2), 90);
  // A missing value keeps the current width.
  EXPECT_EQ(LoadColumnWidths("harlowen\\status", {"Lines"}, {77}), (std::vector<int64_t>{77}));
}

TEST_F(WindowHelpersTest, ListBoxCopiesEveryOrOnlySelectedLinesWithCrLf) {
  QListWidget list;
  list.setSelectionMode(QAbstractItemView::ExtendedSelection);
  list.addItems({"first", "second", "third"});
  // When only the selection is asked for and nothing is selected, the clipboard is left empty.
  CopyListBoxToClipboard(&list, true);
  EXPECT_EQ(QApplication::clipboard()->text(), "");
  CopyListBoxToClipboard(&list, false);
  // Every line, including the last, ends with CR LF.
  EXPECT_EQ(QApplication::clipboard()->text(), "first\r\nsecond\r\nthird\r\n");
  list.item(2)->setSelected(true);
  list.item(0)->setSelected(true);
  CopyListBoxToClipboard(&list, true);
  // Rows 2 and 0 are selected in that order, but they are copied in list order.
  EXPECT_EQ(QApplication::clipboard()->text(), "first\r\nthird\r\n");
}

}  // namespace
}  // namespace harlowen
