/*
 * Tests the dialog that adds a header's subject and author to the white or black filter list. Each
 * test builds a header record, opens TFormAddList over one list, ticks boxes or edits fields,
 * clicks a button, and reads the list back through Entries. The fixture resets the filter engine
 * before and after each test, so every test starts with both lists empty. The last tests go
 * through OpenAddToList, which must refresh the matching view of the filter form and store the
 * list so that a reload finds the entry.
 */
#include "downloader/add_list_dialog.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <string>
#include <vector>

#include "articles/filter.h"
#include "articles/header_record.h"
#include "articles/intern.h"
#include "downloader/window_links.h"
#include "news/engine_settings.h"
#include "qtsupport/qt_test_support.h"
#include "qtsupport/scripted_prompter.h"
#include "support/filter_state.h"

namespace harlowen {
namespace {

// The walk follows next from GetFirst while holding the filter lock, and copies each node's text
// in list order.
std::vector<std::string> Entries(TReStringManager* list) {
  std::vector<std::string> out;
  FilterLock();
  for (StringNodeHeader* e = list->GetFirst(); e != nullptr; e = e->next) out.emplace_back(e->text);
  FilterUnlock();
  return out;
}

// Takes its argument by value and sorts the copy, for comparisons where only the set of entries
// matters, not their order.
std::vector<std::string> Sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

class AddListDialogTest : public test::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    test::ResetFilterEngine();
  }
  void TearDown() override {
    test::ResetFilterEngine();
    WindowTest::TearDown();
  }
  // The record is zero-initialised; the subject goes through HeaderSetSubject, and the author is
  // interned.
  HeaderRecord Header(const std::string& subject, const std::string& from) {
    HeaderRecord h{};
    HeaderSetSubject(&h, subject);
    h.from = InternString(from);
    return h;
  }
};

TEST_F(AddListDialogTest, StartsUncheckedShowingTheHeaderAndAddsNothingUnticked) {
  HeaderRecord h = Header("pictures of boats", "Ann <ann@x>");
  TFormAddList dialog(nullptr, &h, FilterBlackList());
  EXPECT_EQ(dialog.windowTitle(), "Add to Black List");
  auto* ok = dialog.findChild<QPushButton*>("ButtonOk");
  EXPECT_EQ(ok->text(), "Add Selected Fields to Black List");
  EXPECT_FALSE(dialog.findChild<QCheckBox*>("CheckBoxSubject")->isChecked());
  EXPECT_FALSE(dialog.findChild<QCheckBox*>("CheckBoxAuthor")->isChecked());
  EXPECT_EQ(dialog.findChild<QLineEdit*>("EditSubject")->text(), "pictures of boats");
  EXPECT_EQ(dialog.findChild<QLineEdit*>("EditAuthor")->text(), "Ann <ann@x>");
  // An unchanged change count shows that OK with no box ticked left both lists untouched, not
  // merely that they stayed empty.
  const uint32_t before = FilterChangeCount();
  ok->click();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_TRUE(Entries(FilterBlackList()).empty());
  EXPECT_EQ(FilterChangeCount(), before);
}

TEST_F(AddListDialogTest, OkAddsEachTickedNonEmptyFieldCutTo255Bytes) {
  // 254 'a' bytes plus the two-byte é fill bytes 255 and 256. A cut at 255 would split the
  // character, so the expected entry stops at 254 bytes.
  const std::string utf8Long = std::string(254, 'a') + "\xC3\xA9" + "tail";  // é straddles byte 255
  // The bytes E9 and A9 on their own are not valid UTF-8; an unedited field must store them
  // unchanged.
  const std::string latin1 = "caf\xE9 \xA9 photos";                          // not UTF-8
  // 254 + 2 + 1 = 257 bytes. The cut is made by bytes, keeping 254 'b' and one A9, because these
  // bytes do not form UTF-8 characters.
  const std::string latin1Long = std::string(254, 'b') + "\xA9\xA9z";
  struct Case {
    const char* name;
    std::string subject, from;
    bool tickSubject, tickAuthor;
    const char* typedSubject;  // replaces the subject's text when set
    // Expected in the order Added reports them: the subject before the author.
    std::vector<std::string> want;
  } cases[] = {
      {"subject only", "s1", "a1", true, false, nullptr, {"s1"}},
      {"author only", "s1", "a1", false, true, nullptr, {"a1"}},
      {"both, subject first", "s1", "a1", true, true, nullptr, {"s1", "a1"}},
      {"300 characters cut", std::string(300, 'x'), "a", true, false, nullptr, {std::string(255, 'x')}},
      {"cut before a split character", utf8Long, "a", true, false, nullptr, {std::string(254, 'a')}},
      {"unedited Latin-1 keeps its bytes", latin1, "a", true, false, nullptr, {latin1}},
      {"long Latin-1 cut by bytes", latin1Long, "a", true, false, nullptr, {std::string(254, 'b') + "\xA9"}},
      {"edited text goes as typed", latin1, "a", true, false, "caf\u00e9", {"caf\xC3\xA9"}},
      {"ticked but empty adds nothing", "", "a1", true, true, nullptr, {"a1"}},
      {"emptied edit adds nothing", "s1", "", true, true, "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets fresh lists, so entries from earlier cases cannot show up in this one.
    test::ResetFilterEngine();
    HeaderRecord h = Header(c.subject, c.from);
    TFormAddList dialog(nullptr, &h, FilterWhiteList());
    dialog.findChild<QCheckBox*>("CheckBoxSubject")->setChecked(c.tickSubject);
    dialog.findChild<QCheckBox*>("CheckBoxAuthor")->setChecked(c.tickAuthor);
    if (c.typedSubject != nullptr) {
      auto* edit = dialog.findChild<QLineEdit*>("EditSubject");
      // Selecting all and then inserting replaces the whole text, as a user typing over it would;
      // an empty insert leaves the field blank.
      edit->selectAll();
      edit->insert(QString::fromUtf8(c.typedSubject));
    }
    dialog.findChild<QPushButton*>("ButtonOk")->click();
    // Added is compared in its own order, while the stored list is compared sorted.
    EXPECT_EQ(dialog.Added(), c.want);
    EXPECT_EQ(Sorted(Entries(FilterWhiteList())), Sorted(c.want));
    // The dialog was opened on the white list, so the black list must stay empty.
    EXPECT_TRUE(Entries(FilterBlackList()).empty());
  }
}

TEST_F(AddListDialogTest, CancelAddsNothing) {
  HeaderRecord h = Header("s", "a");
  TFormAddList dialog(nullptr, &h, FilterBlackList());
  dialog.findChild<QCheckBox*>("CheckBoxSubject")->setChecked(true);
  dialog.findChild<QPushButton*>("ButtonCancel")->click();
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
  EXPECT_TRUE(Entries(FilterBlackList()).empty());
}

// Appends a word for each refresh call, so the test can check which view was refreshed and how
// many times.
class RecordingFilterForm : public FilterFormLink {
 public:
  void RefreshWhiteList() override { refreshed += "white "; }
  void RefreshBlackList() override { refreshed += "black "; }
  std::string refreshed;
};

TEST_F(AddListDialogTest, OpenedForEitherListThenItsViewIsRefreshedAndTheListStored) {
  HeaderRecord h = Header("sunsets", "Bo <bo@x>");
  const struct {
    bool white;
    const char* caption;
    const char* okText;
    TReStringManager* (*list)();
    const char* refreshed;
  } cases[] = {
      {true, "Add to White List", "Add Selected Fields to White List", FilterWhiteList, "white "},
      {false, "Add to Black List", "Add Selected Fields to Black List", FilterBlackList, "black "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.caption);
    test::ResetFilterEngine();
    RecordingFilterForm form;
    test::ScriptedPrompter prompter;
    // The prompter runs this callback in place of a real modal exec when a dialog with this
    // caption is shown.
    prompter.ExpectExec(c.caption, [&](QDialog& d) {
      auto* ok = d.findChild<QPushButton*>("ButtonOk");
      EXPECT_EQ(ok->text(), c.okText);
      d.findChild<QCheckBox*>("CheckBoxAuthor")->setChecked(true);
      ok->click();
    });
    // OpenAddToList returns the dialog's exec result.
    EXPECT_EQ(OpenAddToList(nullptr, prompter, &h, c.white, &form), QDialog::Accepted);
    EXPECT_EQ(form.refreshed, c.refreshed);
    EXPECT_EQ(Entries(c.list()), std::vector<std::string>{"Bo <bo@x>"});
    // Stored already: a crash now would not lose it.
    test::ResetFilterEngine();
    // The reset empties the lists in memory, so the entry can only come back from what the store
    // holds.
    ASSERT_TRUE(FilterListsLoad());
    EXPECT_EQ(Entries(c.list()), std::vector<std::string>{"Bo <bo@x>"});
  }
}

TEST_F(AddListDialogTest, NullHeaderLeavesTheFieldsEmpty) {
  // With a null header both fields stay empty, so a ticked subject adds nothing, as in the "ticked
  // but empty" case.
  TFormAddList dialog(nullptr, nullptr, FilterBlackList());
  dialog.findChild<QCheckBox*>("CheckBoxSubject")->setChecked(true);
  dialog.findChild<QPushButton*>("ButtonOk")->click();
  EXPECT_TRUE(Entries(FilterBlackList()).empty());
}

}  // namespace
}  // namespace harlowen
