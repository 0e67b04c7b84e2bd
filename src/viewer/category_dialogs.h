#pragma once
// The category dialogs of the viewer: a new bank or category, a category's details, deleting a
// category or a bank, and the new name of a picture with the category files it would duplicate.
// Checks and questions go through the Prompter; each dialog leaves the table alone on Cancel.
#include <QDialog>

#include <cstdint>
#include <memory>
#include <string>

#include "sorter/viewer_options.h"

namespace Ui {
class TFormNewCategory;
class TFormEditCat;
class TFormDeleteCat;
class TFormRename;
}  // namespace Ui

namespace harlowen {

class Prompter;

// "No more categories can be added (1024 in use)." when the table is full.
void ShowCategoryTableFull(Prompter& prompter, QWidget* parent);

class TFormNewCategory : public QDialog {
  Q_OBJECT

 public:
  // `bank` empty: "new bank". The path field starts at `folder`, the folder the viewer shows
  // (where a new category's files usually are); empty: the process's current folder.
  // Accepted: the bank or the category was added (and scanned).
  TFormNewCategory(QWidget* owner, const ViewerOptions* options, const std::string& bank, Prompter& prompter,
                   const std::string& folder = {});
  ~TFormNewCategory() override;
  // The slot of the category or bank placeholder added on OK, else -1.
  int AddedSlot() const { return addedSlot_; }

 private:
  void UpdateEnabled();
  void ButtonBrowseClick();
  void ButtonOkClick();
  // False when a category holding `key` was found and the answer was not OK.
  bool HotKeyPasses(uint16_t key, const char* format);

  std::unique_ptr<Ui::TFormNewCategory> ui_;
  const ViewerOptions* options_;
  std::string bank_;
  Prompter& prompter_;
  int addedSlot_ = -1;
};

class TFormEditCat : public QDialog {
  Q_OBJECT

 public:
  // Each pointer may be null; OK writes the fields into the given ones before its checks, so a
  // refused OK leaves them holding the edited values.
  TFormEditCat(QWidget* owner, const std::string& bank, std::string* name, std::string* path, uint16_t* moveKey,
               uint16_t* copyKey, Prompter& prompter);
  ~TFormEditCat() override;

 private:
  void ButtonBrowseClick();
  void ButtonOkClick();
  bool HotKeyPasses(uint16_t key);

  std::unique_ptr<Ui::TFormEditCat> ui_;
  std::string bank_;
  std::string* name_;
  std::string* path_;
  uint16_t* moveKey_;
  uint16_t* copyKey_;
  Prompter& prompter_;
};

class TFormDeleteCat : public QDialog {
  Q_OBJECT

 public:
  TFormDeleteCat(QWidget* owner, const std::string& category, const std::string& bank, Prompter& prompter);
  ~TFormDeleteCat() override;

 private:
  void UpdateEnabled();
  void ButtonOkClick();

  std::unique_ptr<Ui::TFormDeleteCat> ui_;
  std::string category_;
  std::string bank_;
  Prompter& prompter_;
};

class TFormRename : public QDialog {
  Q_OBJECT

 public:
  // `name` in and out (the file name, no folder); `folder` holds the picture. Accepted: `name`
  // holds the new name as typed (the viewer checks it).
  TFormRename(QWidget* owner, std::string* name, const std::string& folder);
  ~TFormRename() override;

 private:
  void FillDupes();
  void ButtonOkClick();

  std::unique_ptr<Ui::TFormRename> ui_;
  std::string* name_;
  std::string folder_;
};

}  // namespace harlowen
