/*
 * Checks LayoutMarkup, which places words, blanks and tag-styled runs. It is called with a fake
 * measure so that every position is a small exact number. The file also checks JoinMarkupLines and
 * the two label widgets: TLargeHtmlLabel, fed lines, and THtmlLabel, fed one caption. The widget
 * tests use real fonts and compare only relations between sizes. The last test checks that
 * TListViewNoDragImage builds drags that carry data but no pixmap.
 */
#include <QMimeData>
#include <QStandardItemModel>

#include <memory>
#include <vector>

#include "qtsupport/qt_test_support.h"
#include "ui/markup_label.h"

namespace harlowen {
namespace {

// 10 pixels a character (12 in bold), 10 high (14 in bold).
QSize FakeMeasure(const QString& text, const MarkupStyle& style) {
  // For example, "ab" plain measures 20 × 10, and "A" bold measures 12 × 14.
  return {static_cast<int>(text.size()) * (style.bold ? 12 : 10), style.bold ? 14 : 10};
}

MarkupLayout Lay(const QString& text, int width = 1000, bool wrap = false) {
  MarkupOptions options;
  options.wordWrap = wrap;
  options.width = width;
  options.color = Qt::black;
  return LayoutMarkup(text, options, FakeMeasure);
}

// "text@x,y" for each run, blanks as "_".
std::vector<std::string> Placed(const MarkupLayout& layout) {
  // Runs are listed in layout order, so the expected lists also fix the order in which runs are
  // placed.
  std::vector<std::string> out;
  for (const auto& r : layout.runs) {
    out.push_back((r.text == " " ? std::string("_") : r.text.toStdString()) + "@" + std::to_string(r.x) + "," +
                  std::to_string(r.y));
  }
  return out;
}

using Runs = std::vector<std::string>;

TEST(MarkupLayoutTest, PlacesWordsBlanksAndBreaks) {
  // An unknown tag stays inside its word as text. A <br> moves down one line height (10) and a <p>
  // two (20), whatever the tag's case. A leading blank is dropped, and each further blank is a
  // 10-wide run. With wrap on and width 50, "abcdefgh" (80) goes to y 10 although it can fit
  // nowhere. Without wrap it stays at x 30. After a bold "A" (14 high), each break steps 14.
  struct Case {
    const char* text;
    int width;
    bool wrap;
    Runs runs;
  } cases[] = {
      {"a<x>b", 1000, false, {"a<x>b@0,0"}},
      {"a<br>b", 1000, false, {"a@0,0", "b@0,10"}},
      {"a<p>b", 1000, false, {"a@0,0", "b@0,20"}},
      {"a<BR>b<P>c", 1000, false, {"a@0,0", "b@0,10", "c@0,30"}},
      // No blank at the start of a line; blanks in a row each drawn.
      {" a  b", 1000, false, {"a@0,0", "_@10,0", "_@20,0", "b@30,0"}},
      {"a<br> b", 1000, false, {"a@0,0", "b@0,10"}},
      // A word that does not fit starts a new line, even as the first word of its line.
      {"ab abcdefgh", 50, true, {"ab@0,0", "_@20,0", "abcdefgh@0,10"}},
      {"ab<br>abcdefgh", 50, true, {"ab@0,0", "abcdefgh@0,20"}},
      {"ab abcdefgh", 50, false, {"ab@0,0", "_@20,0", "abcdefgh@30,0"}},
      // The line height is the tallest word so far, also after a break.
      {"<b>A</b><br>a<br>b", 1000, false, {"A@0,0", "a@0,14", "b@0,28"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Placed(Lay(c.text, c.width, c.wrap)), c.runs) << c.text;
}

TEST(MarkupLayoutTest, TagsAnyCaseSetTheStyleAndOneColourIsRemembered) {
  const MarkupLayout caps = Lay("<B>x</B>y<I>z</i><U>u</u><STRIKE>s</Strike>");
  // Closing tags match in any case. The plain "y" starts at 12, after one bold character, and the
  // width totals 12 + 4 × 10 = 52.
  ASSERT_EQ(caps.runs.size(), 5u);
  EXPECT_TRUE(caps.runs[0].style.bold);
  EXPECT_FALSE(caps.runs[1].style.bold);
  EXPECT_TRUE(caps.runs[2].style.italic);
  EXPECT_TRUE(caps.runs[3].style.underline);
  EXPECT_TRUE(caps.runs[4].style.strike);
  EXPECT_EQ(caps.runs[1].x, 12);  // After one bold character.
  EXPECT_EQ(caps.measuredWidth, 12 + 10 * 4);

  // <hyper> inside <blue>: the inner opening overwrote the remembered colour, so blue stays.
  const MarkupLayout nested = Lay("<blue>a<hyper>b</hyper>c</blue>d<hyper>e</hyper>f");
  // The test expects the colour in force before <hyper> to be kept in a single slot. Because "b"
  // and "c" stay blue and the later e and f are blue too, everything after the first <blue> keeps
  // blue. The one-tag case on the last line shows that </blue> alone does bring black back.
  const QColor blue(0, 0, 255);
  ASSERT_EQ(nested.runs.size(), 6u);
  EXPECT_EQ(nested.runs[0].style.color, blue);
  EXPECT_EQ(nested.runs[1].style.color, blue);
  EXPECT_TRUE(nested.runs[1].style.underline);
  EXPECT_EQ(nested.runs[2].style.color, blue);
  EXPECT_FALSE(nested.runs[2].style.underline);
  EXPECT_EQ(nested.runs[3].style.color, blue);
  EXPECT_EQ(nested.runs[4].style.color, blue);
  EXPECT_EQ(nested.runs[5].style.color, blue);
  EXPECT_EQ(Lay("<blue>a</blue>b").runs[1].style.color, QColor(Qt::black));

  // The one-line form takes <p> and <br> as text.
  MarkupOptions oneLine;
  // With breaks off, tags that break lines are kept as word text, so the whole input becomes one
  // run at 0,0.
  oneLine.breaks = false;
  oneLine.width = 1000;
  EXPECT_EQ(Placed(LayoutMarkup("a<br>b", oneLine, FakeMeasure)), (Runs{"a<br>b@0,0"}));
}

TEST(MarkupLayoutTest, LinesJoinWithOneBlank) {
  // Lines are joined with exactly one blank. A trailing blank is not doubled, an empty line adds
  // nothing, and no lines give an empty string.
  EXPECT_EQ(JoinMarkupLines({"abc", "def"}), "abc def");
  EXPECT_EQ(JoinMarkupLines({"abc ", "def"}), "abc def");
  EXPECT_EQ(JoinMarkupLines({"abc", "", "def"}), "abc def");
  EXPECT_EQ(JoinMarkupLines({}), "");
}

// Both labels with the same text: the many-line one from two lines, the one-text one whole.
std::vector<std::unique_ptr<TMarkupLabel>> BothLabels() {
  // The large label gets the text split across two lines and the other label gets it whole. The
  // tests expect both to produce the same five runs.
  std::vector<std::unique_ptr<TMarkupLabel>> labels;
  auto large = std::make_unique<TLargeHtmlLabel>();
  large->SetLines({"one <b>two</b>", "three"});
  labels.push_back(std::move(large));
  auto one = std::make_unique<THtmlLabel>();
  one->SetCaption("one <b>two</b> three");
  labels.push_back(std::move(one));
  return labels;
}

// Both labels start at 30 × 13. SetAutoSize(1) resizes the label to the measured width and line
// height. With 100 pixels to spare, Right puts the first run at x 100 and Center at 50. A doubled
// font must give a taller line, so the layout follows the widget's font.
TEST(MarkupLabelWidgetTest, AutoSizeAndAlignmentFollowTheMeasuredText) {
  for (auto& owned : BothLabels()) {
    TMarkupLabel& label = *owned;
    SCOPED_TRACE(label.metaObject()->className());
    EXPECT_EQ(label.size(), QSize(30, 13));
    const MarkupLayout measured = label.Layout();
    ASSERT_EQ(measured.runs.size(), 5u);
    EXPECT_TRUE(measured.runs[2].style.bold);
    label.SetAutoSize(1);
    EXPECT_EQ(label.size(), QSize(measured.measuredWidth, measured.lineHeight));

    label.SetAutoSize(0);
    label.resize(measured.measuredWidth + 100, 40);
    label.SetAlignment(MarkupAlignment::Right);
    EXPECT_EQ(label.Layout().runs.front().x, 100);
    label.SetAlignment(MarkupAlignment::Center);
    EXPECT_EQ(label.Layout().runs.front().x, 50);
    QFont big = label.font();
    big.setPointSize(big.pointSize() * 2);
    label.setFont(big);
    EXPECT_GT(label.Layout().lineHeight, measured.lineHeight);
    label.show();
    EXPECT_FALSE(label.grab().isNull());
  }
}

// The one-text label keeps <br> and <P> inside its words but still strips <b>. The large label
// breaks at both tags. Caption() gives back the text exactly as it was set.
TEST(MarkupLabelWidgetTest, TheOneTextLabelShowsBreakTagsAsText) {
  THtmlLabel one;
  one.SetCaption("a<br>b <P>c <b>d</b>");
  TLargeHtmlLabel large;
  large.SetLines({"a<br>b <P>c <b>d</b>"});
  std::vector<QString> oneWords, largeWords;
  for (const MarkupRun& r : one.Layout().runs) oneWords.push_back(r.text);
  for (const MarkupRun& r : large.Layout().runs) largeWords.push_back(r.text);
  EXPECT_EQ(oneWords, (std::vector<QString>{"a<br>b", " ", "<P>c", " ", "d"}));
  EXPECT_EQ(largeWords, (std::vector<QString>{"a", "b", " ", "c", " ", "d"}));
  EXPECT_EQ(one.Caption(), "a<br>b <P>c <b>d</b>");
}

TEST(ListViewNoDragImageTest, DragsCarryTheRowsButNoPicture) {
  QStandardItemModel model(3, 2);
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 2; ++c) model.setItem(r, c, new QStandardItem(QString("r%1c%2").arg(r).arg(c)));
  }
  TListViewNoDragImage view;
  view.setModel(&model);
  view.setSelectionBehavior(QAbstractItemView::SelectRows);
  // MakeDrag returns null when nothing is selected. With a row selected, the drag carries mime
  // data in at least one format and has a null pixmap.
  EXPECT_EQ(view.MakeDrag(), nullptr);  // Nothing selected.
  view.selectRow(1);
  std::unique_ptr<QDrag> drag = view.MakeDrag();
  ASSERT_NE(drag, nullptr);
  EXPECT_TRUE(drag->pixmap().isNull());
  ASSERT_NE(drag->mimeData(), nullptr);
  EXPECT_FALSE(drag->mimeData()->formats().isEmpty());
}

}  // namespace
}  // namespace harlowen
