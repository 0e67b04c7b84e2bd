#pragma once
// TLargeHtmlLabel: lines of text with a tiny markup (<b>, <u>, <i>, <strike>, <blue>, <hyper>,
// <p>, <br>, any case), wrapped at the control's width; THtmlLabel: one text, without <p> and
// <br>. The layout is a pure function over an injected text measure; the widget measures with
// its fonts and paints what the layout placed.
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

// What both labels share: the text's layout, size, alignment and painting.
class TMarkupLabel : public QWidget {
  Q_OBJECT

 public:
  void SetAutoSize(int autoSize);
  int AutoSize() const { return autoSize_; }
  void SetWordWrap(int wordWrap);
  int WordWrap() const { return wordWrap_; }
  void SetAlignment(MarkupAlignment alignment);
  MarkupAlignment Alignment() const { return alignment_; }
  // The background.
  void SetColor(const QColor& color);

  // The layout of the current text at the current width, as the next paint will draw it.
  MarkupLayout Layout() const;
  QSize sizeHint() const override;

 protected:
  // `breaks`: <p> and <br> are tags.
  TMarkupLabel(QWidget* parent, bool breaks);
  void SetMarkupText(QString text);
  // The parent's background shows through instead of the colour.
  void SetPaintsParentBackground(bool parentBackground);

  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void Relayout();
  QFont FontFor(const MarkupStyle& style) const;
  MarkupOptions Options() const;

  const bool breaks_;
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

// Many lines, joined with blanks; <p> and <br> break them.
class TLargeHtmlLabel : public TMarkupLabel {
  Q_OBJECT

 public:
  explicit TLargeHtmlLabel(QWidget* parent = nullptr);

  // The marked-up lines, as bytes (UTF-8 where valid, else Latin-1).
  void SetLines(const std::vector<std::string>& lines);
  const std::vector<std::string>& Lines() const { return lines_; }
  void SetParentBackground(bool parentBackground) { SetPaintsParentBackground(parentBackground); }

 private:
  std::vector<std::string> lines_;
};

// One text; "<p>" and "<br>" are shown as they stand.
class THtmlLabel : public TMarkupLabel {
  Q_OBJECT

 public:
  explicit THtmlLabel(QWidget* parent = nullptr);

  // The marked-up text, as bytes (UTF-8 where valid, else Latin-1).
  void SetCaption(const std::string& caption);
  const std::string& Caption() const { return caption_; }

 private:
  std::string caption_;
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
