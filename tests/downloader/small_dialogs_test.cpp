/*
 * Tests four small dialogs: the quick start box saved under a fixed settings key whatever key name
 * is set, the About box's title, version, icon and OK result, and the TLS question's Yes and No
 * results and wording. TearDown puts the key name back to harlowen because one test changes it.
 */
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>

#include <memory>
#include <string>

#include "articles/config.h"
#include "downloader/about_form.h"
#include "downloader/confirm_ssl_form.h"
#include "downloader/quick_start_form.h"
#include "platform/settings_store.h"
#include "qtsupport/qt_test_support.h"
#include "support/stored_values.h"
#include "ui/app_icon.h"

namespace harlowen {
namespace {

class SmallDialogsTest : public test::WindowTest {
 protected:
  void TearDown() override {
    SetRegKeyName("harlowen");
    WindowTest::TearDown();
  }
  // Reads a stored value under a key; a name never written reads "<missing>", as the quick start
  // test expects.
  static std::string Stored(std::string_view key, std::string_view name) { return test::StoredValue(key, name); }
};

TEST_F(SmallDialogsTest, QuickStartKeepsItsBoxUnderTheFixedKey) {
  // Set to another name so the test shows the box is stored under harlowen regardless.
  SetRegKeyName("other");
  auto quick = std::make_unique<TFormQuickStartHarlowen>();
  auto* box = quick->findChild<QCheckBox*>("CheckBoxShowForm");
  ASSERT_NE(box, nullptr);
  EXPECT_FALSE(box->isChecked());
  // Building the form already wrote the unticked default.
  EXPECT_EQ(Stored("harlowen", "showquickstart"), "0") << "read with its default";
  box->setChecked(true);
  // Destroying the form is what saves the ticked box.
  quick.reset();
  EXPECT_EQ(Stored("harlowen", "showquickstart"), "1");
  EXPECT_EQ(Stored("other", "showquickstart"), "<missing>");

  quick = std::make_unique<TFormQuickStartHarlowen>();
  EXPECT_TRUE(quick->findChild<QCheckBox*>("CheckBoxShowForm")->isChecked());
  quick->show();
  // Button1 closes the form.
  quick->findChild<QPushButton*>("Button1")->click();
  EXPECT_FALSE(quick->isVisible());
}

TEST_F(SmallDialogsTest, AboutShowsTheVersionAndOkAnswersOne) {
  TFormAboutHarlowen about;
  EXPECT_EQ(about.windowTitle(), "About Harlowen");
  EXPECT_EQ(about.findChild<QLabel*>("LabelVersion")->text(), "version 5.0");
  about.findChild<QPushButton*>("ButtonOk")->click();
  EXPECT_EQ(about.result(), 1);
}

// One icon for the program: the About box shows the one every window carries.
TEST_F(SmallDialogsTest, TheAboutBoxShowsTheProgramsIcon) {
  const QIcon icon = ApplicationIcon();
  ASSERT_FALSE(icon.isNull());
  // Each of the three sizes comes back exactly as asked.
  for (int size : {16, 32, 48}) EXPECT_EQ(icon.pixmap(size, size).size(), QSize(size, size)) << size;
  TFormAboutHarlowen about;
  const QImage shown = test::Child<QLabel>(about, "ImageIcon")->pixmap().toImage();
  EXPECT_EQ(shown, icon.pixmap(48, 48).toImage());
  EXPECT_EQ(about.windowIcon().pixmap(32, 32).toImage(), icon.pixmap(32, 32).toImage());
}

TEST_F(SmallDialogsTest, TheTlsQuestionAnswersOneForYesAndTwoForNo) {
  // A fresh dialog per button, so each result comes from one click.
  for (const auto& [button, result] : {std::pair{"ButtonYes", 1}, std::pair{"ButtonNo", 2}}) {
    TFormConfirmSSL confirm;
    confirm.findChild<QPushButton*>(button)->click();
    EXPECT_EQ(confirm.result(), result) << button;
  }
  std::string text;
  // Lines are joined with spaces so the sought sentence can span two of them.
  for (const std::string& line : TFormConfirmSSL::ExplanationLines()) text += line + " ";
  EXPECT_NE(text.find("Are you <b>sure</b> that you want to <b>enable</b> encrypted usenet access? "), std::string::npos);
  EXPECT_EQ(text.find("1.2"), std::string::npos) << "names no protocol version";
}

}  // namespace
}  // namespace harlowen
