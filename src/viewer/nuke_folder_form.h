#pragma once
// "Delete Files and Folder - Confirmation": empties a folder the viewer was asked to delete,
// into the Trash or permanently (sub-folders only when asked), and then removes the folder
// itself when told to. Its two boxes are remembered under the viewer's settings sub-key.
#include <QDialog>

#include <memory>
#include <string>

namespace Ui {
class TFormNukeFolder;
}  // namespace Ui

namespace harlowen {

class Prompter;

class TFormNukeFolder : public QDialog {
  Q_OBJECT

 public:
  // An empty `subKey` reads and stores nothing.
  TFormNukeFolder(QWidget* owner, Prompter& prompter, std::string subKey, std::string folder);
  ~TFormNukeFolder() override;

  // Remove the folder itself after emptying it (the viewer sets it).
  void SetRemoveFolder(bool remove) { removeFolder_ = remove; }
  bool RemoveFolder() const { return removeFolder_; }

 private:
  void ApplyRecycleRule();
  void ButtonDeleteClick();
  void ButtonCancelClick();
  void SaveOptions();

  std::unique_ptr<Ui::TFormNukeFolder> ui_;
  Prompter& prompter_;
  const std::string subKey_;
  const std::string folder_;
  bool removeFolder_ = false;
};

}  // namespace harlowen
