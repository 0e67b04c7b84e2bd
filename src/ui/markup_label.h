#pragma once
// TLargeHtmlLabel: lines of text with a tiny markup (<b>, <u>, <i>, <strike>, <blue>, <hyper>,
// <p>, <br>, any case), wrapped at the control's width. The layout is a pure function over an
// injected text measure; the widget measures with its fonts and paints what the layout placed.
// TListViewNoDragImage: a table view whose drags show no picture of the rows.
#include <QColor>
#include <QDrag>
#include <QSize>
#include <QString>
#include <QTableView>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace harlowen {

struct MarkupStyle {
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool strike = false;
  QColor color;
  bool operator==(const MarkupStyle&) const = default;
};

// One word or blank placed by a pass, its top-left corner at (x, y).
struct MarkupRun {
  QString text;
  int x = 0;
  int y = 0;
  MarkupStyle style;
};

struct MarkupLayout {
  std::vector<MarkupRun> runs;
  int measuredWidth = 0;  // Sum of the words' widths (blanks not counted).
  int lineHeight = 0;     // Tallest word of the pass.
};

struct MarkupOptions {
  bool breaks = true;  // <p> and <br> are tags (the many-line label).
  bool wordWrap = false;
  int width = 0;
  int originX = 0;
  int originY = 0;
  QColor color;  // The starting colour.
};

using TextMeasure = std::function<QSize(const QString& text, const MarkupStyle& style)>;

MarkupLayout LayoutMarkup(const QString& text, const MarkupOptions& options, const TextMeasure& measure);
// The lines joined with one blank, except after a line that ends in white space.
QString JoinMarkupLines(const std::vector<QString>& lines);

enum class MarkupAlignment { Left, Right, Center };

class TLargeHtmlLabel : public QWidget {
  Q_OBJECT

 public:
  explicit TLargeHtmlLabel(QWidget* parent = nullptr);

  // The marked-up lines, as bytes (UTF-8 where valid, else Latin-1).
  void SetLines(const std::vector<std::string>& lines);
  const std::vector<std::string>& Lines() const { return lines_; }
  void SetAutoSize(int autoSize);
  int AutoSize() const { return autoSize_; }
  void SetWordWrap(int wordWrap);
  int WordWrap() const { return wordWrap_; }
  void SetAlignment(MarkupAlignment alignment);
  MarkupAlignment Alignment() const { return alignment_; }
  // The background; with ParentBackground the parent's shows through instead.
  void SetColor(const QColor& color);
  void SetParentBackground(bool parentBackground);

  // The layout of the current text at the current width, as the next paint will draw it.
  MarkupLayout Layout() const;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void Relayout();
  QFont FontFor(const MarkupStyle& style) const;
  MarkupOptions Options() const;

  std::vector<std::string> lines_;
  QString text_;
  int autoSize_ = 0;
  int wordWrap_ = 0;
  MarkupAlignment alignment_ = MarkupAlignment::Left;
  QColor color_;
  bool parentBackground_ = false;
  int originX_ = 0;
  int measuredWidth_ = 0;
  int lineHeight_ = 0;
  bool relayingOut_ = false;
};

class TListViewNoDragImage : public QTableView {
  Q_OBJECT

 public:
  explicit TListViewNoDragImage(QWidget* parent = nullptr);
  // The drag of the selected rows: their data, no picture.
  std::unique_ptr<QDrag> MakeDrag();

 protected:
  void startDrag(Qt::DropActions supportedActions) override;
};

}  // namespace harlowen
