/*
 * Checks LayoutListPrint, which turns screen column widths and row counts into page cells and
 * heading rules in printer dots. It also checks PrintTheListView, which prints a table view
 * through the printer that ScriptedPrompter supplies. With the Letter page below, the numbers can
 * be worked out by hand: screen pixels at 96 dpi scale by 600/96, and the margin is one inch less
 * the unprintable sixth. Heading cells carry row -1, and row cells carry the model row.
 */
#include <QHeaderView>
#include <QStandardItemModel>
#include <QTableView>

#include <fstream>
#include <regex>
#include <sstream>

#include "qtsupport/qt_test_support.h"
#include "qtsupport/scripted_prompter.h"
#include "ui/list_printing.h"

namespace harlowen {
namespace {

// Letter paper at 600 dpi with a sixth of an inch unprintable on each side.
const PrintPageInfo kLetter{5100, 6600, 100, 100, 600, 600};

// Counts only cells with row >= 0 and column 0, which is one per printed row, so heading cells
// never count.
size_t Rows(const PrintedPage& page) {
  size_t n = 0;
  for (const auto& c : page.cells) n += c.row >= 0 && c.column == 0;
  return n;
}

// ScaleToPrinter gives 80 × 600 / 96 = 500. For 2 pixels it gives 12.5, which comes out as 12.
// With widths 500 and 250 and a gap of 12, column two starts at 500 + 500 + 12 = 1012, and the
// rule ends at 1012 + 250 = 1262. The rule sits under the 50-high heads at y 550.
TEST(ListPrintLayoutTest, ScalesWidthsAndPlacesHeadsRuleAndRows) {
  EXPECT_EQ(ScaleToPrinter(80, 600, 96), 500);
  EXPECT_EQ(ScaleToPrinter(2, 600, 96), 12);
  const auto pages = LayoutListPrint(kLetter, 96, {80, 40}, 2, 50, 40);
  ASSERT_EQ(pages.size(), 1u);
  const auto& cells = pages[0].cells;
  ASSERT_EQ(cells.size(), 6u);
  // One inch from the paper's edge is 500 dots into the printable area.
  EXPECT_EQ(cells[0].rect, QRect(500, 500, 500, 50));
  EXPECT_EQ(cells[1].rect, QRect(1012, 500, 250, 50));
  ASSERT_EQ(pages[0].rules.size(), 1u);
  EXPECT_EQ(pages[0].rules[0].x1, 500);
  EXPECT_EQ(pages[0].rules[0].x2, 1262);
  EXPECT_EQ(pages[0].rules[0].y, 550);
  EXPECT_EQ(pages[0].rules[0].width, 12);
  EXPECT_EQ(cells[2].rect, QRect(500, 562, 500, 40));  // Heads + 12.
  EXPECT_EQ(cells[4].rect, QRect(500, 608, 500, 40));  // Rows + 6.
  EXPECT_EQ(cells[4].row, 1);
}

TEST(ListPrintLayoutTest, NoRowsGiveOnePageOfHeadsAndOverflowRepeatsThem) {
  const auto empty = LayoutListPrint(kLetter, 96, {80, 40, 60}, 0, 50, 40);
  ASSERT_EQ(empty.size(), 1u);
  EXPECT_EQ(empty[0].cells.size(), 3u);
  EXPECT_EQ(Rows(empty[0]), 0u);

  // Rows start at 562 and step 46 while above the bottom limit 6600 - 600 - 100 = 5900.
  const auto pages = LayoutListPrint(kLetter, 96, {80, 40}, 200, 50, 40);
  // A row is placed while its top is above 5900. The last one fits at 562 + 46 × 116 = 5898, which
  // gives 117 rows, and the remaining 83 go on page two. Page two repeats the heads at top 500,
  // its first row is 117, and it gets its own rule.
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(Rows(pages[0]), 117u);
  EXPECT_EQ(Rows(pages[1]), 83u);
  EXPECT_EQ(pages[1].cells[0].row, -1);
  EXPECT_EQ(pages[1].cells[0].rect.top(), 500);
  EXPECT_EQ(pages[1].cells[2].row, 117);
  EXPECT_EQ(pages[1].rules.size(), 1u);
}

class ListPrintingTest : public test::WindowTest {};

// The first ExpectPrinter supplies a 600-dpi PDF printer writing to a file. The second supplies
// nullptr, which stands for a cancelled chooser: the call returns false and no file is written.
// The page count matches "/Type /Page" not followed by "s", so the "/Pages" tree entry is not
// counted.
TEST_F(ListPrintingTest, PrintsToPdfThroughTheChosenPrinterAndNothingWhenCancelled) {
  QStandardItemModel model(150, 3);
  model.setHorizontalHeaderLabels({"Subject", "From", "Lines"});
  for (int r = 0; r < 150; ++r) {
    model.setItem(r, 0, new QStandardItem(QString("Holiday picture %1 of 150 - a long subject cut at its column").arg(r)));
    model.setItem(r, 1, new QStandardItem("poster@example.com"));
    model.setItem(r, 2, new QStandardItem(QString::number(r * 10)));
  }
  QTableView view;
  view.setModel(&model);
  const std::string pdf = StartFolder() + "/list.pdf";

  test::ScriptedPrompter prompter;
  prompter.ExpectPrinter([&] {
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    printer->setOutputFormat(QPrinter::PdfFormat);
    printer->setOutputFileName(QString::fromStdString(pdf));
    printer->setResolution(600);
    return printer;
  });
  prompter.ExpectPrinter(nullptr);
  ASSERT_TRUE(PrintTheListView(prompter, &view, model, *view.horizontalHeader(), view.font()));

  std::ifstream in(pdf, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  const std::string text = bytes.str();
  ASSERT_EQ(text.rfind("%PDF", 0), 0u);
  const std::regex page("/Type /Page[^s]");
  const auto pages = std::distance(std::sregex_iterator(text.begin(), text.end(), page), std::sregex_iterator());
  EXPECT_GE(pages, 2);

  std::remove(pdf.c_str());
  EXPECT_FALSE(PrintTheListView(prompter, &view, model, *view.horizontalHeader(), view.font()));
  EXPECT_FALSE(std::ifstream(pdf).good());

  // A printer that cannot start its document is a failure, not a print.
  prompter.ExpectPrinter([&] {
    auto printer = std::make_unique<QPrinter>();
    printer->setOutputFormat(QPrinter::PdfFormat);
    printer->setOutputFileName(QString::fromStdString(StartFolder() + "/no such folder/list.pdf"));
    return printer;
  });
  // The output folder does not exist, so the printer cannot begin its document, and the call must
  // return false.
  EXPECT_FALSE(PrintTheListView(prompter, &view, model, *view.horizontalHeader(), view.font()));
}

}  // namespace
}  // namespace harlowen
