/*
 * Builds two sample windows, each a plain QWidget holding one markup label with word wrap on, fed
 * text that mixes the b, i, u, strike, blue, hyper, br and p tags so the shots show how each is
 * drawn. TLargeHtmlLabel takes its text as a list of lines, THtmlLabel as one caption.
 */
#include <QVBoxLayout>

#include "ui/markup_label.h"
#include "window_shots/window_shots.h"

namespace harlowen::shots {

HARLOWEN_WINDOW_SHOT(TLargeHtmlLabel) {
  auto window = std::make_unique<QWidget>();
  window->setWindowTitle("TLargeHtmlLabel");
  window->resize(420, 170);
  // Parented to the window, which deletes it; the 400 by 150 box at (10, 10) leaves 10 pixels on
  // each side.
  auto* label = new TLargeHtmlLabel(window.get());
  label->setGeometry(10, 10, 400, 150);
  label->SetWordWrap(1);
  label->SetLines({
      "<b>Secure connection</b><br>",
      "The server <blue>news.example.com</blue> offered a certificate that could not be verified.",
      "<p>Connect <i>anyway</i>, or <u>change the server</u> in the <hyper>configuration</hyper>?",
      "<strike>Plain text</strike> is never used for the password.",
  });
  return window;
}

HARLOWEN_WINDOW_SHOT(THtmlLabel) {
  auto window = std::make_unique<QWidget>();
  window->setWindowTitle("THtmlLabel");
  window->resize(420, 80);
  auto* label = new THtmlLabel(window.get());
  label->setGeometry(10, 10, 400, 60);
  label->SetWordWrap(1);
  label->SetCaption(
      "Pictures are saved in <b>~/Pictures/news</b>; open the <hyper>download folder</hyper> or "
      "<i>change</i> it in the <blue>configuration</blue>. <strike>Nothing</strike> <u>is lost</u> "
      "when the <br> tag is shown as it stands.");
  return window;
}

}  // namespace harlowen::shots
