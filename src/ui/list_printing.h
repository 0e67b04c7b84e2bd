#pragma once
// Prints a list as a table: one-inch margins, column heads in bold over a rule on every page,
// the rows under them. The layout is worked out apart from the printer so it can be checked.
#include <QFont>
#include <QRect>

#include <cstdint>
#include <vector>

class QAbstractItemModel;
class QHeaderView;
class QWidget;

namespace harlowen {

class Prompter;

// What the printer reports, in its device units.
struct PrintPageInfo {
  int paperWidth = 0;   // Physical page.
  int paperHeight = 0;
  int offsetX = 0;      // Of the printable area on the paper.
  int offsetY = 0;
  int dpiX = 0;
  int dpiY = 0;
};

struct PrintCell {
  QRect rect;      // In printable-area coordinates; the text is clipped to it.
  int64_t row;     // -1 for a column head.
  int column;
};

struct PrintRule {
  int x1, x2, y;
  int width;
};

struct PrintedPage {
  std::vector<PrintCell> cells;
  std::vector<PrintRule> rules;
};

// A width in screen pixels on paper.
int ScaleToPrinter(int screenPixels, int printerDpi, int screenPpi);

// `columnWidths` in screen pixels; `headHeight` and `rowHeight` are the heights of "Äy" in the
// bold and the normal font on the printer.
std::vector<PrintedPage> LayoutListPrint(const PrintPageInfo& page, int screenPpi, const std::vector<int>& columnWidths,
                                         int64_t rows, int headHeight, int rowHeight);

// Asks for a printer and prints every row of `model` under the heads of `header` (its column
// widths and order) in `font`. False when cancelled or when the printer failed; the document is
// ended either way.
bool PrintTheListView(Prompter& prompter, QWidget* parent, const QAbstractItemModel& model, const QHeaderView& header,
                      const QFont& font);

}  // namespace harlowen
