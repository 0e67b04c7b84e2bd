/*
 * Forwards the Find Headers dialog's buttons to the headers window that owns it: each search press
 * hands that window the box's text, restarts the search when asked to or when none is under way,
 * then moves to the next match.
 */
#include "downloader/find_headers_form.h"

#include "downloader/headers_window.h"
#include "ui/text_conversions.h"
#include "ui_find_headers_form.h"

namespace harlowen {

TFormFindHeaders::TFormFindHeaders(TFormHeaders* headers)
    : QDialog(headers), ui_(std::make_unique<Ui::TFormFindHeaders>()), headers_(headers) {
  ui_->setupUi(this);
  connect(ui_->ButtonFindFirst, &QPushButton::clicked, this, [this] { Find(true); });
  connect(ui_->Button2, &QPushButton::clicked, this, [this] { Find(false); });
  connect(ui_->ButtonHide, &QPushButton::clicked, this, &QWidget::hide);
}

TFormFindHeaders::~TFormFindHeaders() = default;

void TFormFindHeaders::Find(bool first) {
  headers_->SetFindText(GetEditTextA(ui_->EditFindText, 1024));
  // Find First always restarts, while Button2 continues a search already begun and starts one only
  // if none has.
  if (first || !headers_->FindStarted()) headers_->FindStart();
  headers_->FindNext();
}

}  // namespace harlowen
