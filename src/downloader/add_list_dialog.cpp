/*
 * Builds and runs the dialog that puts a header's subject and poster on a keyword list. The
 * constructor copies both strings into the two edits. OK adds each ticked, non-empty field to the
 * list it was given and records it in added_. It then saves the filter lists once if anything was
 * added. OpenAddToList picks the white or black list, retitles the dialog for white, runs it
 * through the prompter, and has the filter window reload that list.
 */
#include "downloader/add_list_dialog.h"

#include <vector>

#include "articles/filter.h"
#include "articles/group_table.h"
#include "articles/header_record.h"
#include "articles/string_helpers.h"
#include "downloader/window_links.h"
#include "news/engine_settings.h"
#include "news/filter_list_files.h"
#include "ui/prompter.h"
#include "ui/text_conversions.h"
#include "ui_add_list_dialog.h"

namespace harlowen {

namespace {
// The longest keyword entry the dialog adds, in bytes.
constexpr size_t kEntryLimit = 255;
}  // namespace

TFormAddList::TFormAddList(QWidget* owner, const HeaderRecord* header, TReStringManager* list)
    : QDialog(owner), ui_(std::make_unique<Ui::TFormAddList>()), list_(list) {
  ui_->setupUi(this);
  std::string subject, poster;
  if (header != nullptr) {
    // The hold lasts to the end of this block, so the subject and the poster are read from the
    // same state of the record.
    GroupHold hold;
    subject = HeaderSubjectString(header);
    if (header->from != nullptr) poster = header->from;
  }
  SetEditTextA(ui_->EditSubject, subject);
  SetEditTextA(ui_->EditAuthor, poster);
  // A long subject shows its beginning.
  ui_->EditSubject->setCursorPosition(0);
  ui_->EditAuthor->setCursorPosition(0);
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
    // Cut before the empty test: a 300-byte subject is added as at most its first 255 bytes, never
    // ending inside a character; a ticked field left blank adds nothing.
    std::string text = CutOnCharBoundary(GetEditTextA(field.edit), kEntryLimit);
    if (text.empty()) continue;
    FilterAdd(list_, text);
    added_.push_back(std::move(text));
  }
  // Saved now, so a crash before exit does not lose the entries.
  if (!added_.empty()) FilterListsSave(nullptr);
  accept();
}

int OpenAddToList(QWidget* owner, Prompter& prompter, const HeaderRecord* header, bool white,
                  FilterFormLink* filterForm) {
  TFormAddList dialog(owner, header, white ? FilterWhiteList() : FilterBlackList());
  if (white) {
    dialog.setWindowTitle("Add to White List");
    dialog.SetOkText("Add Selected Fields to White List");
  }
  const int result = prompter.Exec(dialog);
  // The list is reloaded whatever the dialog answered, Cancel included; without a filter window
  // nothing is reloaded.
  if (filterForm != nullptr) {
    if (white) {
      filterForm->RefreshWhiteList();
    } else {
      filterForm->RefreshBlackList();
    }
  }
  return result;
}

}  // namespace harlowen
