/*
 * Runs the viewer's category dialogs on top of the category table calls. Each OK runs its checks
 * in a fixed order and returns at the first refusal, which leaves the dialog open; the
 * new-category and delete dialogs change the table only after their checks pass. The new and edit
 * dialogs share the field checks and the hot-key owner lookup, which asks before a key already
 * held elsewhere is reused. The rename dialog only searches, refreshing its list of same-named
 * category files as the new name is typed.
 */
#include "viewer/category_dialogs.h"

#include <sys/stat.h>

#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>

#include "articles/string_helpers.h"
#include "platform/file_utils.h"
#include "sorter/category_table.h"
#include "sorter/dupe_lookup.h"
#include "ui/prompter.h"
#include "ui/text_conversions.h"
#include "ui/window_helpers.h"
#include "ui_delete_cat_form.h"
#include "ui_edit_cat_form.h"
#include "ui_new_category_form.h"
#include "ui_rename_form.h"

namespace harlowen {
namespace {

// Styles for refusals (OK only) and for the hot-key questions (OK or Cancel).
constexpr MessageStyle kError{MessageButtons::Ok, MessageIcon::Error};
constexpr MessageStyle kOkCancel{MessageButtons::OkCancel, MessageIcon::Question};

// The name, path and parenthesis checks both category dialogs make, in their order.
bool CategoryFieldsPass(Prompter& prompter, QWidget* parent, const std::string& name, const std::string& path) {
  // The first failing check wins: an empty name is reported even when the path is empty too.
  const char* refusal = nullptr;
  if (name.empty()) {
    refusal = "You must fill in the category name";
  } else if (path.empty()) {
    refusal = "you must fill in the category path";
  } else if (name.find('(') != std::string::npos) {
    refusal = "Please don't use parenthesis in the category name";
  }
  if (refusal == nullptr) return true;
  prompter.Message(parent, kError, "Error", refusal);
  return false;
}

// The category holding `key`, this bank first: its bank and name, or false.
bool HotKeyOwner(const std::string& bank, uint16_t key, std::string* ownerBank, std::string* ownerName) {
  // The table stays locked while the record is looked up and its bank and name are copied out; the
  // caller gets copies, not the record.
  CatLockHold hold;
  const int slot = CatFindHotKey(bank, key, nullptr);
  // A negative slot, or one without a live record, means no category holds the key.
  const CategoryRecord* r = slot < 0 ? nullptr : CatLiveRecord(slot);
  if (r == nullptr) return false;
  *ownerBank = r->bank;
  *ownerName = r->name;
  return true;
}

void BrowseInto(Prompter& prompter, QWidget* parent, QLineEdit* edit) {
  // The folder picker starts at the edit's text; a cancelled picker returns nothing and leaves the
  // edit unchanged.
  if (auto folder = prompter.Folder(parent, GetEditTextA(edit))) SetEditTextA(edit, *folder);
}

}  // namespace

void ShowCategoryTableFull(Prompter& prompter, QWidget* parent) {
  prompter.Message(parent, kError, "Error", "No more categories can be added (1024 in use).");
}

// ---- TFormNewCategory

TFormNewCategory::TFormNewCategory(QWidget* owner, const ViewerOptions* options, const std::string& bank,
                                   Prompter& prompter, const std::string& folder)
    : QDialog(owner),
      ui_(std::make_unique<Ui::TFormNewCategory>()),
      options_(options),
      bank_(bank.empty() ? "new bank" : bank),
      prompter_(prompter) {
  ui_->setupUi(this);
  // The dialog opens on "new category"; UpdateEnabled then disables the bank panel to match.
  ui_->RadioButtonNewCat->setChecked(true);
  SetEditTextA(ui_->EditCatPath, folder.empty() ? CurrentFolder() : folder);
  UpdateEnabled();
  // toggled fires when the bank radio turns on and when it turns off, so this one connection
  // follows switches in both directions.
  connect(ui_->RadioButtonNewBank, &QRadioButton::toggled, this, &TFormNewCategory::UpdateEnabled);
  connect(ui_->ButtonBrowse, &QPushButton::clicked, this, &TFormNewCategory::ButtonBrowseClick);
  connect(ui_->ButtonOk, &QPushButton::clicked, this, &TFormNewCategory::ButtonOkClick);
  connect(ui_->ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
  CenterForm(owner, this);
}

TFormNewCategory::~TFormNewCategory() = default;

void TFormNewCategory::UpdateEnabled() {
  const bool bank = ui_->RadioButtonNewBank->isChecked();
  ui_->PanelBank->setEnabled(bank);
  ui_->PanelCat->setEnabled(!bank);
}

void TFormNewCategory::ButtonBrowseClick() { BrowseInto(prompter_, this, ui_->EditCatPath); }

bool TFormNewCategory::HotKeyPasses(uint16_t key, const char* format) {
  std::string ownerBank, ownerName;
  // Key 0 means no hot key was set, which never clashes.
  if (key == 0 || !HotKeyOwner(bank_, key, &ownerBank, &ownerName)) return true;
  // The format's two %s take the owner's bank, then its name; only OK lets the key through.
  return MessageBoxF(prompter_, this, kOkCancel, "Confirm", format, ownerBank.c_str(), ownerName.c_str()) ==
         MessageReply::Ok;
}

void TFormNewCategory::ButtonOkClick() {
  // Adding a bank reads only the bank name; the category fields and hot keys are ignored.
  if (ui_->RadioButtonNewBank->isChecked()) {
    const std::string bank = GetEditTextA(ui_->EditBankName);
    if (bank.empty()) {
      prompter_.Message(this, kError, "Error", "You must fill in the bank name");
      return;
    }
    // A negative slot means the table is full, and the dialog stays open.
    addedSlot_ = CatAddBank(bank);
    if (addedSlot_ < 0) {
      ShowCategoryTableFull(prompter_, this);
      return;
    }
    accept();
    return;
  }
  const std::string name = GetEditTextA(ui_->EditCatName);
  // The path is expanded and given its trailing separator before the checks, so the path checked
  // is the path stored.
  std::string path = ExpandHomeFolder(GetEditTextA(ui_->EditCatPath));
  AddBackslash(path);
  if (!CategoryFieldsPass(prompter_, this, name, path)) return;
  const uint16_t moveKey = ui_->HotKeyMove->ShortCut();
  const uint16_t copyKey = ui_->HotKeyCopy->ShortCut();
  // The move key is asked about first; Cancel on either question returns before anything is added.
  if (!HotKeyPasses(moveKey, "Move Hot-Key is duplicated in %s:%s. Continue anyway?")) return;
  if (!HotKeyPasses(copyKey, "Copy Hot-Key is duplicated in %s:%s. Continue anyway?")) return;
  addedSlot_ = CatAdd(bank_, name, path, moveKey, copyKey);
  if (addedSlot_ < 0) {
    ShowCategoryTableFull(prompter_, this);
    return;
  }
  // The new category's folder is scanned before the dialog reports success.
  CatScanFolder(addedSlot_);
  accept();
}

// ---- TFormEditCat

TFormEditCat::TFormEditCat(QWidget* owner, const std::string& bank, std::string* name, std::string* path,
                           uint16_t* moveKey, uint16_t* copyKey, Prompter& prompter)
    : QDialog(owner),
      ui_(std::make_unique<Ui::TFormEditCat>()),
      bank_(bank),
      name_(name),
      path_(path),
      moveKey_(moveKey),
      copyKey_(copyKey),
      prompter_(prompter) {
  ui_->setupUi(this);
  // A null pointer leaves its field at the form's default.
  if (name_ != nullptr) SetEditTextA(ui_->EditCatName, *name_);
  if (path_ != nullptr) SetEditTextA(ui_->EditCatPath, *path_);
  if (moveKey_ != nullptr) ui_->HotKeyMove->SetShortCut(*moveKey_);
  if (copyKey_ != nullptr) ui_->HotKeyCopy->SetShortCut(*copyKey_);
  connect(ui_->ButtonBrowse, &QPushButton::clicked, this, &TFormEditCat::ButtonBrowseClick);
  connect(ui_->ButtonOk, &QPushButton::clicked, this, &TFormEditCat::ButtonOkClick);
  connect(ui_->ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
  CenterForm(owner, this);
}

TFormEditCat::~TFormEditCat() = default;

void TFormEditCat::ButtonBrowseClick() { BrowseInto(prompter_, this, ui_->EditCatPath); }

bool TFormEditCat::HotKeyPasses(uint16_t key) {
  std::string ownerBank, ownerName;
  if (key == 0 || !HotKeyOwner(bank_, key, &ownerBank, &ownerName)) return true;
  // The category being edited, under the name as typed now.
  if (ownerBank == bank_ && ownerName == GetEditTextA(ui_->EditCatName)) return true;
  return MessageBoxF(prompter_, this, kOkCancel, "Confirm", "Hot-Key is duplicated in %s:%s. Continue anyway?",
                     ownerBank.c_str(), ownerName.c_str()) == MessageReply::Ok;
}

void TFormEditCat::ButtonOkClick() {
  const std::string name = GetEditTextA(ui_->EditCatName);
  const std::string path = ExpandHomeFolder(GetEditTextA(ui_->EditCatPath));
  if (name_ != nullptr) *name_ = name;
  if (path_ != nullptr) *path_ = path;
  if (moveKey_ != nullptr) *moveKey_ = ui_->HotKeyMove->ShortCut();
  if (copyKey_ != nullptr) *copyKey_ = ui_->HotKeyCopy->ShortCut();
  // The || stops at the first refusal, so after Cancel on the move key the copy key is not asked
  // about; the field checks run only after both keys pass.
  if (!HotKeyPasses(ui_->HotKeyMove->ShortCut()) || !HotKeyPasses(ui_->HotKeyCopy->ShortCut())) return;
  if (!CategoryFieldsPass(prompter_, this, name, path)) return;
  accept();
}

// ---- TFormDeleteCat

TFormDeleteCat::TFormDeleteCat(QWidget* owner, const std::string& category, const std::string& bank,
                               Prompter& prompter)
    : QDialog(owner),
      ui_(std::make_unique<Ui::TFormDeleteCat>()),
      category_(category),
      bank_(bank),
      prompter_(prompter) {
  ui_->setupUi(this);
  ui_->LabelBankName->setText(BytesToText("(Bank Name = " + bank + ")"));
  ui_->LabelCatName->setText(BytesToText("(Category Name = " + category + ")"));
  // The dialog opens set to delete just the category.
  ui_->RadioButtonCategory->setChecked(true);
  // Run once by hand because toggled fires only on later changes.
  UpdateEnabled();
  connect(ui_->RadioButtonBank, &QRadioButton::toggled, this, &TFormDeleteCat::UpdateEnabled);
  connect(ui_->ButtonOk, &QPushButton::clicked, this, &TFormDeleteCat::ButtonOkClick);
  connect(ui_->ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
  CenterForm(owner, this);
}

TFormDeleteCat::~TFormDeleteCat() = default;

void TFormDeleteCat::UpdateEnabled() {
  const bool bank = ui_->RadioButtonBank->isChecked();
  ui_->LabelBankText->setEnabled(bank);
  ui_->LabelBankName->setEnabled(bank);
  ui_->LabelCatText->setEnabled(!bank);
  ui_->LabelCatName->setEnabled(!bank);
}

void TFormDeleteCat::ButtonOkClick() {
  // A single category goes at once; deleting a whole bank needs an extra Yes.
  if (ui_->RadioButtonCategory->isChecked()) {
    CatDelete(bank_, category_);
    accept();
    return;
  }
  if (prompter_.Message(this, {MessageButtons::YesNo, MessageIcon::Warning}, "Confirm",
                        "Continuing will delete all categories in the selected bank") != MessageReply::Yes) {
    return;
  }
  CatDeleteBank(bank_);
  accept();
}

// ---- TFormRename

TFormRename::TFormRename(QWidget* owner, std::string* name, const std::string& folder)
    : QDialog(owner), ui_(std::make_unique<Ui::TFormRename>()), name_(name), folder_(folder) {
  ui_->setupUi(this);
  // A null name starts both fields empty.
  const std::string initial = name_ != nullptr ? *name_ : std::string();
  SetEditTextA(ui_->EditOldName, initial);
  SetEditTextA(ui_->EditNewName, initial);
  ui_->EditNewName->setFocus();
  // Filled once for the starting name, then again on every edit of the new name.
  FillDupes();
  connect(ui_->EditNewName, &QLineEdit::textChanged, this, &TFormRename::FillDupes);
  connect(ui_->ButtonOk, &QPushButton::clicked, this, &TFormRename::ButtonOkClick);
  connect(ui_->ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
  CenterForm(owner, this);
}

TFormRename::~TFormRename() = default;

void TFormRename::FillDupes() {
  const std::string oldName = GetEditTextA(ui_->EditOldName);
  const std::string newName = GetEditTextA(ui_->EditNewName);
  // With no new name or no folder the list is left as it was.
  if (newName.empty() || folder_.empty()) return;
  ViewerOptions byName;
  // Both size tests off and both name tests on, so matches are by name alone.
  byName.dupesamesize = 0;
  byName.dupeexactsize = 0;
  byName.dupesamename = 1;
  byName.dupeexactname = 1;
  DupeList found;
  CatFindDupes(found, JoinPath(folder_, newName), byName, "", "", 1);
  found.Sort(CompareDupeRecords);
  // The picture being renamed is left out by identity, whatever its path looks like.
  struct stat self{};
  // When the old file cannot be stat'ed nothing is excluded, and every match is listed.
  const bool haveSelf = !oldName.empty() && ::stat(JoinPath(folder_, oldName).c_str(), &self) == 0;
  ui_->ListBoxDupes->clear();
  for (const DupeEntry& e : found.Entries()) {
    if (haveSelf && e.device == self.st_dev && e.inode == self.st_ino) continue;
    ui_->ListBoxDupes->addItem(BytesToText(e.path));
  }
  // An empty search still shows a row, so the list never looks unfilled.
  if (ui_->ListBoxDupes->count() == 0) ui_->ListBoxDupes->addItem(QStringLiteral("(no duplicates)"));
}

void TFormRename::ButtonOkClick() {
  // The typed name is stored without any check.
  if (name_ != nullptr) *name_ = GetEditTextA(ui_->EditNewName);
  accept();
}

}  // namespace harlowen
