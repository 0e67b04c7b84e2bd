/*
 * Prints a list as a table. PrintTheListView gets a printer from the Prompter, reads the paper and
 * printable-area geometry and the visible header columns in the order shown, then passes these
 * numbers to LayoutListPrint. LayoutListPrint returns each page's cells and rules in printer
 * device units without touching the printer. The painting loop then fills each cell with header or
 * model text, draws the rules, and starts a new page between pages.
 */
#include "ui/list_printing.h"

#include <QAbstractItemModel>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHeaderView>
#include <QPainter>
#include <QPrinter>
#include <QScreen>

#include "ui/prompter.h"

namespace harlowen {
namespace {

// Gaps in printer device units, added without scaling: between columns, below the head rule, and
// between rows.
constexpr int kColumnGap = 12;
constexpr int kHeadGap = 12;
constexpr int kRowGap = 6;

}  // namespace

// Multiplies in 64 bits before dividing, so wide columns at high printer resolutions do not
// overflow; 100 screen pixels at 600 dpi on a 96 ppi screen give 100 * 600 / 96 = 625. A
// non-positive screen density returns the value unchanged.
int ScaleToPrinter(int screenPixels, int printerDpi, int screenPpi) {
  if (screenPpi <= 0) return screenPixels;
  return static_cast<int>(static_cast<int64_t>(screenPixels) * printerDpi / screenPpi);
}

std::vector<PrintedPage> LayoutListPrint(const PrintPageInfo& page, int screenPpi, const std::vector<int>& columnWidths,
                                         int64_t rows, int headHeight, int rowHeight) {
  // One inch from each paper edge, in printable-area coordinates: with dpiX 600 and offsetX 100,
  // text starts at x 500; with paperHeight 6600, dpiY 600 and offsetY 100, no row starts at or
  // below y 5900.
  const int left = page.dpiX - page.offsetX;
  const int top = page.dpiY - page.offsetY;
  const int bottom = page.paperHeight - page.dpiY - page.offsetY;
  std::vector<int> widths;
  for (int w : columnWidths) widths.push_back(ScaleToPrinter(w, page.dpiX, screenPpi));

  std::vector<PrintedPage> pages;
  int y = top;
  // Opens a page and places the bold heads at its top. The rule runs from the left margin to the
  // end of the last column and is two screen pixels thick, scaled to the printer.
  auto heads = [&] {
    pages.emplace_back();
    y = top;
    int x = left;
    int right = left;
    for (size_t c = 0; c < widths.size(); ++c) {
      pages.back().cells.push_back({QRect(x, y, widths[c], headHeight), -1, static_cast<int>(c)});
      right = x + widths[c];
      x += widths[c] + kColumnGap;
    }
    pages.back().rules.push_back({left, right, y + headHeight, ScaleToPrinter(2, page.dpiX, screenPpi)});
    y += headHeight + kHeadGap;
  };
  heads();
  for (int64_t r = 0; r < rows; ++r) {
    // A row that would start at or below the bottom margin opens a new page first, so every page
    // repeats the heads.
    if (y >= bottom) heads();
    int x = left;
    for (size_t c = 0; c < widths.size(); ++c) {
      pages.back().cells.push_back({QRect(x, y, widths[c], rowHeight), r, static_cast<int>(c)});
      x += widths[c] + kColumnGap;
    }
    y += rowHeight + kRowGap;
  }
  return pages;
}

bool PrintTheListView(Prompter& prompter, QWidget* parent, const QAbstractItemModel& model, const QHeaderView& header,
                      const QFont& font) {
  std::unique_ptr<QPrinter> printer = prompter.Printer(parent);
  if (!printer) return false;

  const QRect paper = printer->paperRect(QPrinter::DevicePixel).toRect();
  const QRect printable = printer->pageRect(QPrinter::DevicePixel).toRect();
  PrintPageInfo page;
  page.paperWidth = paper.width();
  page.paperHeight = paper.height();
  page.offsetX = printable.left() - paper.left();
  page.offsetY = printable.top() - paper.top();
  page.dpiX = printer->logicalDpiX();
  page.dpiY = printer->logicalDpiY();
  const QScreen* screen = parent && parent->screen() ? parent->screen() : QGuiApplication::primaryScreen();
  const int screenPpi = screen ? static_cast<int>(screen->logicalDotsPerInchX()) : 96;

  std::vector<int> columns;  // Logical indexes in the order shown.
  std::vector<int> widths;
  // Walks visual positions so the printout keeps the user's column order; a cell's column is an
  // index into this vector, and columns maps it back to the model's logical column.
  for (int visual = 0; visual < header.count(); ++visual) {
    const int logical = header.logicalIndex(visual);
    if (logical < 0 || header.isSectionHidden(logical)) continue;
    columns.push_back(logical);
    widths.push_back(header.sectionSize(logical));
  }

  QPainter painter;
  if (!painter.begin(printer.get())) return false;
  QFont bold = font;
  bold.setBold(true);
  const QString probe = QString::fromUtf8("\xc3\x84y");
  const int headHeight = QFontMetrics(bold, printer.get()).size(Qt::TextSingleLine, probe).height();
  const int rowHeight = QFontMetrics(font, printer.get()).size(Qt::TextSingleLine, probe).height();
  const std::vector<PrintedPage> pages =
      LayoutListPrint(page, screenPpi, widths, model.rowCount(), headHeight, rowHeight);

  bool ok = true;
  for (size_t p = 0; p < pages.size() && ok; ++p) {
    if (p > 0) ok = printer->newPage();
    if (!ok) break;
    for (const PrintCell& cell : pages[p].cells) {
      const int logical = columns[static_cast<size_t>(cell.column)];
      QString text;
      if (cell.row < 0) {
        painter.setFont(bold);
        text = model.headerData(logical, Qt::Horizontal).toString();
      } else {
        painter.setFont(font);
        text = model.data(model.index(static_cast<int>(cell.row), logical)).toString();
      }
      painter.save();
      // The clip keeps long text inside its column; save and restore undo the clip before the next
      // cell.
      painter.setClipRect(cell.rect);
      painter.drawText(cell.rect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
      painter.restore();
    }
    painter.setFont(font);
    for (const PrintRule& rule : pages[p].rules) {
      painter.setPen(QPen(Qt::black, rule.width));
      painter.drawLine(rule.x1, rule.y, rule.x2, rule.y);
    }
  }
  // Ends the document whatever happened above.
  return painter.end() && ok;
}

}  // namespace harlowen
