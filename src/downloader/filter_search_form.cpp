/*
 * A small dialog for one search string. OK accepts and Cancel rejects. Clear empties the edit and
 * then accepts, so the caller receives an empty Text() as a cleared search.
 */
#include "downloader/filter_search_form.h"

#include "ui/text_conversions.h"
#include "ui_filter_search_form.h"

namespace harlowen {

TFormFilterSearch::TFormFilterSearch(QWidget* owner)
    : QDialog(owner), ui_(std::make_unique<Ui::TFormFilterSearch>()) {
  ui_->setupUi(this);
  connect(ui_->ButtonOk, &QPushButton::clicked, this, &QDialog::accept);
  connect(ui_->ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(ui_->ButtonClear, &QPushButton::clicked, this, [this] {
    ui_->EditSearchString->clear();
    accept();
  });
}

TFormFilterSearch::~TFormFilterSearch() = default;

void TFormFilterSearch::SetText(const std::string& text) { SetEditTextA(ui_->EditSearchString, text); }

// Reads the edit through GetEditTextA with 1024 as its limit.
std::string TFormFilterSearch::Text() const { return GetEditTextA(ui_->EditSearchString, 1024); }

}  // namespace harlowen
