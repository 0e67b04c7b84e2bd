#pragma once
// "Confirm File Delete": lists the files the duplicate search is about to delete and deletes
// them at "Yes". A file goes only while the duplicate it was listed with still exists, is
// another file object with the same bytes, and is not itself about to go; so of two copies one
// always stays. Files follow `userecyclebin` as the viewer's Del does.
#include <QDialog>

#include <memory>
#include <string>
#include <vector>

namespace Ui {
class TFormDeleteFiles;
}  // namespace Ui

namespace harlowen {

class Prompter;

struct DeleteFileItem {
  std::string path;
  std::string duplicate;  // the copy that must stay
};

class TFormDeleteFiles : public QDialog {
  Q_OBJECT

 public:
  TFormDeleteFiles(QWidget* owner, Prompter& prompter, bool useRecycleBin);
  ~TFormDeleteFiles() override;

  // Sorts the list by path and fills the rows.
  void Setup(std::vector<DeleteFileItem> items);
  bool SpecialFolder() const { return special_; }
  // The files kept at the last "Yes" (their duplicate gone or changed, or the delete failed).
  const std::vector<std::string>& Kept() const { return kept_; }

 private:
  void ButtonYesClick();

  std::unique_ptr<Ui::TFormDeleteFiles> ui_;
  Prompter& prompter_;
  const bool useRecycleBin_;
  std::vector<DeleteFileItem> items_;
  std::vector<std::string> kept_;
  bool special_ = false;
};

}  // namespace harlowen
