#include <QVBoxLayout>

#include "ui/markup_label.h"
#include "window_shots/window_shots.h"

namespace harlowen::shots {

HARLOWEN_WINDOW_SHOT(TLargeHtmlLabel) {
  auto window = std::make_unique<QWidget>();
  window->setWindowTitle("TLargeHtmlLabel");
  window->resize(420, 170);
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

}  // namespace harlowen::shots
