#pragma once
// The tool side of a viewer window: its main menu, the folder list's pop-up menu and the
// commands behind them (printing, the JPEG comment editor, the duplicate search, creating and
// deleting folders, help), and its place among the viewers another program can ask to close.
// Made by the window (a child of it); window thread only.
#include <QObject>

#include <string>

class QAction;
class QMenu;

namespace harlowen {

class TFormViewer;

class TViewerTools : public QObject {
  Q_OBJECT

 public:
  explicit TViewerTools(TFormViewer& viewer);

  // "Print Actual Size" (false) and "Print Scaled to Paper" (true).
  void Print(bool scaledToPaper);
  void EditJpegComments();
  void SearchForDuplicates();
  void CreateFolder();
  void DeleteFolder();
  void ShowManual();
  void ShowTutorial();

  // The folder list's pop-up menu ("Create Folder", "Delete Folder").
  QMenu* FolderMenu() const { return folderMenu_; }
  // A main-menu action by its text (tests); null when there is none.
  QAction* MenuAction(const QString& menu, const QString& item) const;

 private:
  void BuildMainMenu();
  std::string SelectedFolder() const;
  void ClimbAndRefresh();

  TFormViewer& viewer_;
  QMenu* folderMenu_ = nullptr;
};

}  // namespace harlowen
