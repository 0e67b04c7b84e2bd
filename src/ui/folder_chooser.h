#pragma once
// The program's folder chooser ("Select Directory") and its new-folder dialog. Folder names are
// bytes: each row of the list keeps the bytes of its folder, so a name that is not UTF-8 comes
// back exactly.
#include <QDialog>

#include <memory>
#include <string>

class QTreeWidgetItem;

namespace Ui {
class TFormBrowse;
class TFormMkdir;
}  // namespace Ui

namespace harlowen {

class Prompter;

// A byte count as "%0.0f MB" (above 1048576), "%0.0f KB" (above 1024) or "%0.0f B".
std::string FormatByteSize(double value);

class TFormMkdir : public QDialog {
  Q_OBJECT

 public:
  // Placed over `owner`. Accepted: `name` (when given) holds the typed name.
  TFormMkdir(QWidget* owner, std::string* name);
  ~TFormMkdir() override;

 private:
  void ButtonOkClick();
  std::unique_ptr<Ui::TFormMkdir> ui_;
  std::string* name_;
};

class TFormBrowse : public QDialog {
  Q_OBJECT

 public:
  // Opens on `path` when it names an existing folder, else on the current folder. Accepted:
  // `path` (when given) holds the path field's text; Cancel leaves it as it was. The new-folder
  // dialog and its errors are asked through `prompter`.
  TFormBrowse(QWidget* owner, std::string* path, Prompter& prompter);
  ~TFormBrowse() override;

  // The folder the list shows (absolute, no trailing "/" except for the root).
  const std::string& CurrentFolder() const { return folder_; }
  // Moves the list to `folder`; false (and the list stays) when it is not a readable folder.
  bool SetFolder(const std::string& folder);

 private:
  void Fill();
  void RowActivated(QTreeWidgetItem* item);
  void ButtonCreateDirClick();
  void ButtonOkClick();

  std::unique_ptr<Ui::TFormBrowse> ui_;
  std::string* path_;
  Prompter& prompter_;
  std::string folder_;
};

}  // namespace harlowen
