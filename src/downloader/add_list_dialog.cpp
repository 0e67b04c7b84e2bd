#include "downloader/add_list_dialog.h"

#include <vector>

#include "articles/filter.h"
#include "articles/group_table.h"
#include "articles/header_record.h"
#include "news/engine_settings.h"
#include "ui/text_conversions.h"
#include "ui_add_list_dialog.h"

namespace harlowen {

namespace {
constexpr size_t kEntryLimit = 255;
}  // namespace

std::string KeywordEntryText(std::string text) {
  if (text.size() <= kEntryLimit) return text;
  size_t end = kEntryLimit;
  if (IsValidUtf8(text)) {
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  }
  text.resize(end);
  return text;
}

TFormAddList::TFormAddList(QWidget* owner, const HeaderRecord* header, TReStringManager* list)
    : QDialog(owner), ui_(std::make_unique<Ui::TFormAddList>()), list_(list) {
  ui_->setupUi(this);
  std::string subject, poster;
  if (header != nullptr) {
    GroupHold hold;
    if (header->subject != nullptr) subject = header->subject;
    if (header->from != nullptr) poster = header->from;
  }
  SetEditTextA(ui_->EditSubject, subject);
  SetEditTextA(ui_->EditAuthor, poster);
  connect(ui_->ButtonOk, &QPushButton::clicked, this, &TFormAddList::ButtonOkClick);
  connect(ui_->ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
}

TFormAddList::~TFormAddList() = default;

void TFormAddList::SetOkText(const QString& text) { ui_->ButtonOk->setText(text); }

void TFormAddList::ButtonOkClick() {
  const struct {
    QCheckBox* box;
    QLineEdit* edit;
  } fields[] = {{ui_->CheckBoxSubject, ui_->EditSubject}, {ui_->CheckBoxAuthor, ui_->EditAuthor}};
  for (const auto& field : fields) {
    if (!field.box->isChecked()) continue;
    std::string text = KeywordEntryText(GetEditTextA(field.edit));
    if (text.empty()) continue;
    FilterAdd(list_, text);
    added_.push_back(std::move(text));
  }
  // Saved now, so a crash before exit does not lose the entries.
  if (!added_.empty()) FilterListsSave(nullptr);
  accept();
}

}  // namespace harlowen
