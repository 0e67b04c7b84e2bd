/*
 * Builds the confirmation dialog shown before encrypted news connections are enabled. The
 * marked-up explanation lines go into a label that is added to the form's text layout. The Yes and
 * No buttons end the dialog with result 1 or 2, so the caller reads the user's choice from the
 * dialog's result code.
 */
#include "downloader/confirm_ssl_form.h"

#include "ui/markup_label.h"
#include "ui/prompter.h"
#include "ui_confirm_ssl_form.h"

namespace harlowen {

// Returns one function-local static vector, built on the first call. Every caller shares the same
// lines by reference, and that reference stays valid for the rest of the program.
const std::vector<std::string>& TFormConfirmSSL::ExplanationLines() {
  static const std::vector<std::string> lines = {
      "<b>Encrypted usenet</b> encrypts the connection between Harlowen and your news server, so that",
      "nobody on the way can read your password or what you download.<p>",
      "Not every news server offers encrypted access, and some charge extra for it: please check with",
      "your news server first. If you enable it for a server that does not offer it, Harlowen stops",
      "working until you switch it off again.<p>",
      "Harlowen checks the server's certificate and refuses a server that fails the check; the reason",
      "is written to the error log.<p>",
      "Are you <b>sure</b> that you want to <b>enable</b> encrypted usenet access?",
  };
  return lines;
}

TFormConfirmSSL::TFormConfirmSSL(QWidget* owner) : QDialog(owner), ui_(std::make_unique<Ui::TFormConfirmSSL>()) {
  ui_->setupUi(this);
  auto* label = new TLargeHtmlLabel(ui_->PanelText);
  label->SetWordWrap(1);
  label->SetLines(ExplanationLines());
  label->setObjectName("LabelText");
  ui_->textLayout->addWidget(label);
  ui_->ButtonYes->setText(ReplyButtonText(MessageReply::Yes));
  ui_->ButtonNo->setText(ReplyButtonText(MessageReply::No));
  // done(1) and done(2) end the dialog with those result codes. Closing it any other way gives
  // Qt's reject result 0, which matches neither answer.
  connect(ui_->ButtonYes, &QPushButton::clicked, this, [this] { done(1); });
  connect(ui_->ButtonNo, &QPushButton::clicked, this, [this] { done(2); });
}

TFormConfirmSSL::~TFormConfirmSSL() = default;

}  // namespace harlowen
