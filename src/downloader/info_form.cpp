/*
 * Shows one header's fields in a dialog that does not block the rest of the program, copying them
 * while the group hold is held. The set-total controls are enabled only when the header heads its
 * set. ShowHeaderInfo creates the dialog, marks it for deletion when closed and shows it.
 */
#include "downloader/info_form.h"

#include "articles/group_table.h"
#include "articles/header_analysis.h"
#include "articles/header_record.h"
#include "articles/string_helpers.h"
#include "ui/text_conversions.h"
#include "ui/window_helpers.h"
#include "ui_info_form.h"

namespace harlowen {

TFormInfo::TFormInfo(QWidget* owner, const HeaderRecord* header)
    : QDialog(owner), ui_(std::make_unique<Ui::TFormInfo>()) {
  ui_->setupUi(this);
  connect(ui_->ButtonOk, &QPushButton::clicked, this, &QDialog::close);
  CenterForm(owner, this);
  // Returning here also skips the enabling loop below, so the set-total controls keep the state
  // the form file gives them.
  if (header == nullptr) return;
  bool head = false;
  {
    // Workers write these fields under the group lock.
    GroupHold hold;
    SetEditHeaderText(ui_->EditSubject, HeaderSubjectString(header));
    SetEditHeaderText(ui_->EditAuthor, header->from != nullptr ? header->from : "");
    ui_->EditNumber->setText(QString::number(header->number));
    std::string date = DateText(header->date);
    // Only the first line of the date text is kept, so "a\nb" shows as "a".
    if (const size_t end = date.find('\n'); end != std::string::npos) date.resize(end);
    ui_->EditDate->setText(BytesToText(date));
    ui_->EditLines->setText(BytesToText(FormatThousands(header->lines)));
    ui_->EditBytes->setText(BytesToText(FormatThousands(header->bytes)));
    ui_->EditMultiLines->setText(BytesToText(FormatThousands(header->setLines)));
    ui_->EditMultiBytes->setText(BytesToText(FormatThousands(header->setBytes)));
    std::string parts;
    HeaderPartText(header, true, parts);
    ui_->EditMultiParts->setText(BytesToText(parts));
    if (const GroupRecord* group = GroupFindById(header->groupId); group != nullptr && group->name != nullptr) {
      SetEditTextA(ui_->EditGroup, group->name);
    }
    // A header with no set head, or one that is its own head, counts as the head. For other parts
    // of a set, the set totals are shown disabled.
    head = header->setHead == nullptr || header->setHead == header;
  }
  // This runs after the hold has ended and uses only the copied flag.
  for (QWidget* w : {static_cast<QWidget*>(ui_->EditMultiLines), static_cast<QWidget*>(ui_->EditMultiBytes),
                     static_cast<QWidget*>(ui_->LabelMultiLines), static_cast<QWidget*>(ui_->LabelMultiBytes)}) {
    w->setEnabled(head);
  }
}

TFormInfo::~TFormInfo() = default;

TFormInfo* ShowHeaderInfo(QWidget* owner, const HeaderRecord* header) {
  auto* info = new TFormInfo(owner, header);
  // Qt deletes the dialog when it closes, so the returned pointer goes stale from then on.
  info->setAttribute(Qt::WA_DeleteOnClose);
  info->show();
  return info;
}

}  // namespace harlowen
