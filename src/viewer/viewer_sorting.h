#pragma once
// The sorting side of a viewer window: filing the selected pictures into categories by hot key,
// click or button, ratings in file names, renaming, deleting, the category commands, the
// options dialog and the window's keyboard handler with the type-ahead category selection.
// Made by the window (a child of it); window thread only. Every file is named by full path
// and none is ever replaced: renames go through FileMove, filing through CatMoveCopyFile.
#include <QObject>

#include <cstdint>
#include <string>

class QKeyEvent;
class QMouseEvent;
class QWidget;

namespace harlowen {

class TFormViewer;

class TViewerSorting : public QObject {
  Q_OBJECT

 public:
  // Hooks the viewer's buttons ("&Move", "&Del", "&Rename", "&New", "&Edit", "Del", "Setup"),
  // the category list's clicks, the bank box and every key press of the window.
  explicit TViewerSorting(TFormViewer& viewer);

  // Moves or copies the selected files into the category of `slot`.
  void MoveCopySelected(bool move, int slot);
  void MoveCopyToCurrentCategory(bool move);
  // The click modes 1-6 with their rating rules.
  void DoClickAction(int mode);
  // Renames the shown file to carry `rating` (and `tag` in the prefix form). A failed rename
  // changes and says nothing.
  void SetRating(int rating, const std::string& tag);
  // The current category's tag (RatingTag), "" without one.
  std::string CurrentRatingTag() const;
  void RenameCurrent();
  void DeleteSelected();
  void NewCategory();
  void EditCategory();
  void DeleteCategory();
  // The options dialog on `page` (TFormViewerConfig::SetPage numbers).
  void OpenOptions(int page);

  // The keyboard handler: true when the key was taken.
  bool HandleKey(QKeyEvent& event, QWidget* receiver);

  // A new name for a file in its own folder: not empty, ".", ".." and without "/".
  static bool IsPlainFileName(const std::string& name);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The slot whose hot key in the current bank `event` is, -1 for none.
  int HotKeySlot(const QKeyEvent& event, bool* isCopy) const;
  bool TypeAhead(QKeyEvent& event);
  bool CategoryMousePress(QMouseEvent& event);
  void ShowCategoryMenu();
  // Re-reads the file list and selects the row now at `row` (or the file named `name`).
  void ListChanged(int64_t row);
  void SelectName(const std::string& name);
  int64_t RowOf(const std::string& path) const;
  bool RenameShown(const std::string& path, const std::string& newName);

  TFormViewer& viewer_;
};

}  // namespace harlowen
