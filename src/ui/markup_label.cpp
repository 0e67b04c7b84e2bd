/*
 * Lays out and paints a small tag markup. LayoutMarkup scans the text once, switching a running
 * style at each recognised tag and placing words and blanks as runs through an injected measure,
 * so it needs no widget. TMarkupLabel supplies that measure from its fonts. It recomputes the
 * layout whenever text, size, font, wrapping or alignment change, keeping the measured width, line
 * height and alignment origin, and paints the runs of a fresh layout. The two label classes differ
 * only in whether <p> and <br> count as tags and in keeping the bytes they were given.
 */
#include "ui/markup_label.h"

#include <QEvent>
#include <QFontMetrics>
#include <QMimeData>
#include <QPainter>

#include <algorithm>

#include "ui/text_conversions.h"

namespace harlowen {
namespace {

enum class TagAction { Paragraph, Break, Hyper, EndHyper, Bold, EndBold, Underline, EndUnderline, Italic, EndItalic,
                       Strike, EndStrike, Blue, EndBlue };

struct Tag {
  QLatin1StringView name;
  TagAction action;
  // When false, the tag is skipped unless options.breaks is set, so THtmlLabel shows "<p>" as
  // ordinary word text.
  bool breakTag;  // Only in the many-line label.
};

// Tested in this order at every position.
const Tag kTags[] = {
    {QLatin1StringView("<p>"), TagAction::Paragraph, true},
    {QLatin1StringView("<br>"), TagAction::Break, true},
    {QLatin1StringView("<hyper>"), TagAction::Hyper, false},
    {QLatin1StringView("</hyper>"), TagAction::EndHyper, false},
    {QLatin1StringView("<b>"), TagAction::Bold, false},
    {QLatin1StringView("</b>"), TagAction::EndBold, false},
    {QLatin1StringView("<u>"), TagAction::Underline, false},
    {QLatin1StringView("</u>"), TagAction::EndUnderline, false},
    {QLatin1StringView("<i>"), TagAction::Italic, false},
    {QLatin1StringView("</i>"), TagAction::EndItalic, false},
    {QLatin1StringView("<strike>"), TagAction::Strike, false},
    {QLatin1StringView("</strike>"), TagAction::EndStrike, false},
    {QLatin1StringView("<blue>"), TagAction::Blue, false},
    {QLatin1StringView("</blue>"), TagAction::EndBlue, false},
};

const QColor kBlue(0, 0, 255);

}  // namespace

// A blank goes between lines only when the text so far is non-empty and does not end in white
// space: {"one", "two"} gives "one two", {"one ", "two"} gives "one two", and a leading empty line
// adds no blank.
QString JoinMarkupLines(const std::vector<QString>& lines) {
  QString text;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0 && !text.isEmpty() && !text.back().isSpace()) text += QLatin1Char(' ');
    text += lines[i];
  }
  return text;
}

MarkupLayout LayoutMarkup(const QString& text, const MarkupOptions& options, const TextMeasure& measure) {
  MarkupLayout out;
  MarkupStyle style;
  style.color = options.color;
  // A single saved slot: nesting <blue> inside <hyper> saves blue, so the closing tags restore
  // blue, not the starting colour.
  QColor remembered = options.color;  // One for <blue> and <hyper> alike.
  int x = options.originX;
  int y = options.originY;
  QString word;

  // Places the pending word at x, or at the start of the next line when wrapping is on and it
  // would pass the width. The line step is the tallest word seen so far in the whole pass.
  auto flush = [&] {
    if (word.isEmpty()) return;
    const QSize size = measure(word, style);
    if (options.wordWrap && x + size.width() > options.width) {
      x = options.originX;
      y += out.lineHeight;
    }
    out.runs.push_back({word, x, y, style});
    x += size.width();
    out.measuredWidth += size.width();
    out.lineHeight = std::max(out.lineHeight, size.height());
    word.clear();
  };

  const qsizetype n = text.size();
  for (qsizetype i = 0; i < n;) {
    const Tag* found = nullptr;
    if (text[i] == QLatin1Char('<')) {
      for (const Tag& tag : kTags) {
        if (tag.breakTag && !options.breaks) continue;
        // A slice running past the end comes back shorter and does not compare equal, so a cut-off
        // tag near the end stays text; an unmatched '<' also becomes part of a word.
        if (QStringView(text).mid(i, tag.name.size()).compare(tag.name, Qt::CaseInsensitive) == 0) {
          found = &tag;
          break;
        }
      }
    }
    if (found) {
      flush();
      switch (found->action) {
        case TagAction::Paragraph:
          x = options.originX;
          // Leaves one empty line: with a tallest word of 13, y moves by 26. Before any word,
          // lineHeight is 0 and neither break moves y.
          y += 2 * out.lineHeight;
          break;
        case TagAction::Break:
          x = options.originX;
          y += out.lineHeight;
          break;
        case TagAction::Hyper:
          remembered = style.color;
          style.color = kBlue;
          style.underline = true;
          break;
        case TagAction::EndHyper:
          style.color = remembered;
          style.underline = false;
          break;
        case TagAction::Bold: style.bold = true; break;
        case TagAction::EndBold: style.bold = false; break;
        case TagAction::Underline: style.underline = true; break;
        case TagAction::EndUnderline: style.underline = false; break;
        case TagAction::Italic: style.italic = true; break;
        case TagAction::EndItalic: style.italic = false; break;
        case TagAction::Strike: style.strike = true; break;
        case TagAction::EndStrike: style.strike = false; break;
        case TagAction::Blue:
          remembered = style.color;
          style.color = kBlue;
          break;
        case TagAction::EndBlue: style.color = remembered; break;
      }
      i += found->name.size();
      continue;
    }
    if (text[i] == QLatin1Char(' ')) {
      flush();
      // No blank at the start of a line; a blank's width is not measured.
      if (x != options.originX) {
        // Each blank in a run of blanks adds its own run. Every other character, including tabs
        // and line ends, becomes part of a word.
        out.runs.push_back({QStringLiteral(" "), x, y, style});
        x += measure(QStringLiteral(" "), style).width();
      }
    } else {
      word += text[i];
    }
    ++i;
  }
  flush();
  return out;
}

// Starts at 30 x 13, the same size sizeHint reports when auto-size is off.
TMarkupLabel::TMarkupLabel(QWidget* parent, bool breaks) : QWidget(parent), breaks_(breaks) {
  color_ = palette().color(QPalette::Window);
  resize(30, 13);
}

void TMarkupLabel::SetMarkupText(QString text) {
  text_ = std::move(text);
  Relayout();
}

void TMarkupLabel::SetAutoSize(int autoSize) {
  autoSize_ = autoSize;
  Relayout();
}

void TMarkupLabel::SetWordWrap(int wordWrap) {
  wordWrap_ = wordWrap;
  Relayout();
}

void TMarkupLabel::SetAlignment(MarkupAlignment alignment) {
  alignment_ = alignment;
  Relayout();
}

void TMarkupLabel::SetColor(const QColor& color) {
  color_ = color;
  update();
}

void TMarkupLabel::SetPaintsParentBackground(bool parentBackground) {
  parentBackground_ = parentBackground;
  update();
}

// ORs each flag with the widget font, so a bold widget font stays bold after </b>.
QFont TMarkupLabel::FontFor(const MarkupStyle& style) const {
  QFont f = font();
  f.setBold(style.bold || f.bold());
  f.setItalic(style.italic || f.italic());
  f.setUnderline(style.underline || f.underline());
  f.setStrikeOut(style.strike || f.strikeOut());
  return f;
}

// originX_ comes from the last Relayout, so a layout made here is shifted for the alignment.
MarkupOptions TMarkupLabel::Options() const {
  MarkupOptions options;
  options.breaks = breaks_;
  options.wordWrap = wordWrap_ != 0;
  options.width = width();
  options.originX = originX_;
  options.originY = 0;
  options.color = palette().color(QPalette::WindowText);
  return options;
}

MarkupLayout TMarkupLabel::Layout() const {
  return LayoutMarkup(text_, Options(), [this](const QString& t, const MarkupStyle& s) {
    const QFontMetrics fm(FontFor(s));
    return QSize(fm.horizontalAdvance(t), fm.height());
  });
}

void TMarkupLabel::Relayout() {
  // resize() below can deliver a resizeEvent that calls Relayout again; the flag ends that inner
  // call at once.
  if (relayingOut_) return;
  relayingOut_ = true;
  const MarkupLayout measured = Layout();
  measuredWidth_ = measured.measuredWidth;
  lineHeight_ = measured.lineHeight;
  if (autoSize_) resize(measuredWidth_, lineHeight_);
  // Origin from the measured width (blanks not counted): with width 100 and measured 60, Right
  // gives 40 and Center gives 20.
  switch (alignment_) {
    case MarkupAlignment::Left: originX_ = 0; break;
    case MarkupAlignment::Right: originX_ = width() - measuredWidth_; break;
    case MarkupAlignment::Center: originX_ = (width() - measuredWidth_) / 2; break;
  }
  updateGeometry();
  update();
  relayingOut_ = false;
}

QSize TMarkupLabel::sizeHint() const {
  if (autoSize_) return {measuredWidth_, lineHeight_};
  return {30, 13};
}

void TMarkupLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (!parentBackground_) painter.fillRect(rect(), color_);
  for (const MarkupRun& run : Layout().runs) {
    const QFont f = FontFor(run.style);
    painter.setFont(f);
    painter.setPen(run.style.color);
    // Runs hold their top edge, but drawText takes a baseline, so the font's ascent is added.
    painter.drawText(QPoint(run.x, run.y + QFontMetrics(f).ascent()), run.text);
  }
}

void TMarkupLabel::changeEvent(QEvent* event) {
  // Word sizes come from the font, so a font change needs a new layout.
  if (event->type() == QEvent::FontChange) Relayout();
  QWidget::changeEvent(event);
}

void TMarkupLabel::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // A new width moves right or centred text and changes where words wrap.
  Relayout();
}

TLargeHtmlLabel::TLargeHtmlLabel(QWidget* parent) : TMarkupLabel(parent, true) {}

void TLargeHtmlLabel::SetLines(const std::vector<std::string>& lines) {
  lines_ = lines;
  std::vector<QString> shown;
  // lines_ keeps the bytes for Lines(); only the converted copies are joined and laid out.
  for (const auto& line : lines_) shown.push_back(BytesToText(line));
  SetMarkupText(JoinMarkupLines(shown));
}

THtmlLabel::THtmlLabel(QWidget* parent) : TMarkupLabel(parent, false) {}

void THtmlLabel::SetCaption(const std::string& caption) {
  caption_ = caption;
  SetMarkupText(BytesToText(caption_));
}

TListViewNoDragImage::TListViewNoDragImage(QWidget* parent) : QTableView(parent) {}

// Keeps only the selected indexes the model marks as drag-enabled. It returns null when there is
// no model, nothing can be dragged, or the model gives no MIME data. No pixmap is set, which is
// why no image of the rows shows.
std::unique_ptr<QDrag> TListViewNoDragImage::MakeDrag() {
  if (!model() || !selectionModel()) return nullptr;
  QModelIndexList indexes;
  for (const QModelIndex& index : selectionModel()->selectedIndexes()) {
    if (model()->flags(index) & Qt::ItemIsDragEnabled) indexes.push_back(index);
  }
  if (indexes.isEmpty()) return nullptr;
  QMimeData* data = model()->mimeData(indexes);
  if (!data) return nullptr;
  auto drag = std::make_unique<QDrag>(this);
  drag->setMimeData(data);
  return drag;
}

void TListViewNoDragImage::startDrag(Qt::DropActions supportedActions) {
  // Only the mouse cursor shows while dragging; the window that takes the drop moves the rows.
  if (std::unique_ptr<QDrag> drag = MakeDrag()) drag->exec(supportedActions, defaultDropAction());
}

}  // namespace harlowen
