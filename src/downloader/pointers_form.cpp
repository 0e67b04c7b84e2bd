/*
 * Shows one group's name and its pointer for editing. SetGroup fills both fields, and OK stays
 * enabled only while Number() can read the pointer field as a whole number of at least 1, checked
 * again on every text change.
 */
#include "downloader/pointers_form.h"

#include <QPushButton>
#include <QRegularExpressionValidator>

#include <charconv>
#include <string>

#include "ui/text_conversions.h"
#include "ui_pointers_form.h"

namespace harlowen {

TFormPointers::TFormPointers(QWidget* owner) : QDialog(owner), ui_(std::make_unique<Ui::TFormPointers>()) {
  ui_->setupUi(this);
  // Digits only: a text the conversion could not read would have become a pointer of -1.
  ui_->EditPointer->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]{1,18}"), ui_->EditPointer));
  connect(ui_->EditPointer, &QLineEdit::textChanged, this, &TFormPointers::EditChanged);
  connect(ui_->ButtonOk, &QPushButton::clicked, this, &QDialog::accept);
  connect(ui_->ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
  // Run once, so the button matches the field before any text has arrived.
  EditChanged();
}

TFormPointers::~TFormPointers() = default;

void TFormPointers::SetGroup(std::string_view name, int64_t shownPointer) {
  SetEditTextA(ui_->EditGroupName, name);
  ui_->EditPointer->setText(QString::number(shownPointer));
  ui_->ButtonOk->setFocus();
}

std::optional<int64_t> TFormPointers::Number() const {
  const std::string text = ui_->EditPointer->text().toStdString();
  int64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Empty text, out-of-range numbers, trailing characters and 0 all give nullopt: "0" gives
  // nullopt, "42" gives 42.
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < 1) return std::nullopt;
  return value;
}

void TFormPointers::EditChanged() { ui_->ButtonOk->setEnabled(Number().has_value()); }

void TFormPointers::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Focus goes to OK only when it can be pressed.
  if (ui_->ButtonOk->isEnabled()) ui_->ButtonOk->setFocus();
}

}  // namespace harlowen
