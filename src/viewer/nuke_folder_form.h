#pragma once
// "Delete Files and Folder - Confirmation": empties a folder the viewer was asked to delete,
// into the Trash or permanently (sub-folders only when asked), and then removes the folder
// itself when told to. Its two boxes are remembered under the viewer's settings sub-key.
#include <QDialog>

#include <string>

class QCheckBox;
class QLineEdit;

namespace harlowen {

class Prompter;

class TFormNukeFolder : public QDialog {
  Q_OBJECT

 public:
  // An empty `subKey` reads and stores nothing.
  TFormNukeFolder(QWidget* owner, Prompter& prompter, std::string subKey, std::string folder);

  // Remove the folder itself after emptying it (the viewer sets it).
  void SetRemoveFolder(bool remove) { removeFolder_ = remove; }
  bool RemoveFolder() const { return removeFolder_; }

 private:
  void ApplyRecycleRule();
  void ButtonDeleteClick();
  void ButtonCancelClick();
  void SaveOptions();

  Prompter& prompter_;
  const std::string subKey_;
  const std::string folder_;
  bool removeFolder_ = false;
  QLineEdit* editFolder_ = nullptr;
  QCheckBox* checkRecycle_ = nullptr;
  QCheckBox* checkRecurse_ = nullptr;
};

}  // namespace harlowen
