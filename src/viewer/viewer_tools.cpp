/*
 * Builds the viewer window's main menu and the folder list's pop-up menu, and carries out the tool
 * commands behind them: printing, the JPEG comment editor, the duplicate search, making and
 * removing folders, and help. Window commands and sorting commands are wired straight to the
 * window or its sorting part, while tool commands run here. Every command reads the window's state
 * (current file, folder, options, prompter) through `viewer_` at the time it runs. The constructor
 * builds both menus, hooks the Help button and registers the window with the close server.
 */
#include "viewer/viewer_tools.h"

#include <cstring>
#include <filesystem>

#include <QAction>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>

#include "ui_viewer_form.h"

#include "articles/string_helpers.h"
#include "pictures/draw/metafile_view.h"
#include "pictures/draw/picture_printing.h"
#include "pictures/picture_loader.h"
#include "pictures/picture_loading.h"
#include "platform/file_utils.h"
#include "sorter/auto_dupe.h"
#include "sorter/folder_commands.h"
#include "ui/desktop_opener.h"
#include "ui/prompter.h"
#include "ui/qt_ui_bridge.h"
#include "ui/text_conversions.h"
#include "ui/window_helpers.h"
#include "viewer/auto_dupe_form.h"
#include "viewer/jpeg_comments_form.h"
#include "viewer/nuke_folder_form.h"
#include "viewer/viewer_close_server.h"
#include "viewer/viewer_form.h"
#include "viewer/viewer_sorting.h"

namespace harlowen {

namespace {

// Every error box here uses this style: one OK button and the error icon.
constexpr MessageStyle kError{MessageButtons::Ok, MessageIcon::Error};

}  // namespace

// As a child of the window, this object is deleted with it. The folder pop-up is made only when
// both the folder list and the file list exist, so `folderMenu_` stays null otherwise.
TViewerTools::TViewerTools(TFormViewer& viewer) : QObject(&viewer), viewer_(viewer) {
  setObjectName("ViewerTools");
  BuildMainMenu();
  if (QListWidget* folders = viewer_.FolderList(); folders != nullptr && viewer_.FileList() != nullptr) {
    folderMenu_ = new QMenu(&viewer_);
    folderMenu_->setObjectName("PopupMenuFolder");
    folderMenu_->addAction("Create Folder", this, &TViewerTools::CreateFolder);
    folderMenu_->addAction("Delete Folder", this, &TViewerTools::DeleteFolder);
    folders->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(folders, &QWidget::customContextMenuRequested, this, [this, folders](const QPoint& at) {
      // A right-click first makes the row under the pointer current, because Delete Folder acts on
      // the current, selected row (SelectedFolder). A click on empty space keeps the old current
      // row.
      if (QListWidgetItem* item = folders->itemAt(at)) folders->setCurrentItem(item);
      folderMenu_->popup(folders->viewport()->mapToGlobal(at));
    });
  }
  connect(viewer_.Form().ButtonHelp, &QPushButton::clicked, this, &TViewerTools::ShowManual);
  TFormViewer* window = &viewer_;
  // The close server gets two callbacks: one reports the shown file's path and one closes this
  // window.
  ViewerCloseServer::Register(
      window, [window](std::string& path) { return window->GetCurrentFilePath(path, true); },
      [window] { window->close(); });
}

// Without a menu bar, nothing is added. Actions that call the window use it as their context and
// tool actions use this object, so each action stops calling once its receiver is destroyed.
void TViewerTools::BuildMainMenu() {
  QMenuBar* bar = viewer_.MainMenu();
  if (bar == nullptr) return;
  TFormViewer* v = &viewer_;
  QMenu* file = bar->addMenu("File");
  file->addAction("&Next Picture", QKeySequence("Ctrl+N"), v, [v] { v->NextPicture(); });
  file->addAction("&Previous Picture", QKeySequence("Ctrl+P"), v, [v] { v->PrevPicture(); });
  file->addAction("Refresh File / Dir Panels", v, [v] { v->RefreshPanels(); });
  file->addAction("Print Actual Size", this, [this] { Print(false); });
  file->addAction("Print Scaled to Paper", this, [this] { Print(true); });
  file->addAction("Rename", v, [v] { v->Sorting().RenameCurrent(); });
  QMenu* settings = bar->addMenu("Settings");
  const std::pair<const char*, int> pages[] = {{"&User Interface", 0}, {"&Display", 1},     {"C&onfirmation", 2},
                                               {"&Categorization", 3}, {"Du&p Checker", 4}, {"&Advanced", 6}};
  for (const auto& [text, page] : pages) settings->addAction(text, v, [v, page] { v->Sorting().OpenOptions(page); });
  QMenu* categories = bar->addMenu("Categories");
  categories->addAction("Add &New Category", v, [v] { v->Sorting().NewCategory(); });
  categories->addAction("&Edit Category", v, [v] { v->Sorting().EditCategory(); });
  categories->addAction("&Delete Category", v, [v] { v->Sorting().DeleteCategory(); });
  categories->addAction("&Move current image to Category", v, [v] { v->Sorting().MoveCopyToCurrentCategory(true); });
  QMenu* tools = bar->addMenu("Tools");
  tools->addAction("Search For Duplicates", this, &TViewerTools::SearchForDuplicates);
  tools->addAction("View / Edit JPEG Comments", this, &TViewerTools::EditJpegComments);
  QMenu* help = bar->addMenu("Help");
  help->addAction("&User's Manual", this, &TViewerTools::ShowManual);
  help->addAction("&Tutorial", this, &TViewerTools::ShowTutorial);
  help->addAction("&Quick Start Tips", v, [v] { v->ShowQuickStart(); });
  help->addAction("About", v, [v] { v->ShowAbout(); });
}

// Texts must match exactly, mnemonic '&' included. For example, ("Categories", "&Edit Category")
// finds its action but ("Categories", "Edit Category") returns null. The first match wins.
QAction* TViewerTools::MenuAction(const QString& menu, const QString& item) const {
  QMenuBar* bar = viewer_.MainMenu();
  if (bar == nullptr) return nullptr;
  for (QAction* top : bar->actions()) {
    if (top->text() != menu || top->menu() == nullptr) continue;
    for (QAction* action : top->menu()->actions())
      if (action->text() == item) return action;
  }
  return nullptr;
}

// Metafiles are printed straight from their path. Other pictures are decoded first, and the
// printer is asked for only after the decode works, so a load error appears before any printer
// choice. A null printer ends the print without a message.
void TViewerTools::Print(bool scaledToPaper) {
  Prompter& prompter = viewer_.GetPrompter();
  std::string path;
  if (!viewer_.GetCurrentFilePath(path, true) || path.empty()) {
    prompter.Message(&viewer_, kError, "Error", "Please choose a file to print");
    return;
  }
  PrintRequest request;
  request.fitToPage = scaledToPaper;
  if (IsMetafilePath(path)) {
    std::unique_ptr<QPrinter> printer = prompter.Printer(&viewer_);
    if (printer == nullptr) return;
    if (PrintMetafileOnDevice(*printer, BytesToText(path), request) != kPrintDone)
      MessageBoxF(prompter, &viewer_, kError, "Error", "Unable to print %s", path.c_str());
    return;
  }
  // Full size: the viewer's decode without fitting.
  PictureRecord record;
  // The viewer's own decode flags are used with kDecodeFit cleared, so the picture is printed at
  // its full decoded size rather than fitted to the window.
  const int loaded = LoadPictureInBackground(path, 0, 0, record, viewer_.DecodeFlags() & ~kDecodeFit, kViewerScrambleKey);
  if (loaded != kPictureOk) {
    MessageBoxF(prompter, &viewer_, kError, "Error", "Unable to load %s for printing", path.c_str());
    return;
  }
  std::unique_ptr<QPrinter> printer = prompter.Printer(&viewer_);
  if (printer == nullptr) return;
  if (PrintPictureOnDevice(*printer, record, request) != kPrintDone)
    MessageBoxF(prompter, &viewer_, kError, "Error", "Unable to print %s", path.c_str());
}

// Only the extension is checked here. Whether the file really holds JPEG data shows up in
// LoadFile, whose 0 means failure; the comment reader's last error, when there is one, is added on
// its own line.
void TViewerTools::EditJpegComments() {
  Prompter& prompter = viewer_.GetPrompter();
  const std::string path = viewer_.CurrentPath();
  if (!FileHasExtension(path, ".jpg") && !FileHasExtension(path, ".jpeg")) {
    prompter.Message(&viewer_, kError, "Error", "File does not have .jpg/.jpeg extension");
    return;
  }
  TFormJpegComments form(&viewer_, prompter);
  CenterForm(&viewer_, &form);
  if (form.LoadFile(path) == 0) {
    std::string text = "Failed to open the jpeg file's comment section";
    if (!form.Comments().lastError().empty()) text += "\n" + form.Comments().lastError();
    prompter.Message(&viewer_, kError, "Error", text);
    return;
  }
  if (prompter.Exec(form) != QDialog::Accepted) return;
  // After an accepted edit, the window drops its held comments and shows the file again, so the
  // new comments are read from disk.
  viewer_.DropComments();
  viewer_.ShowCurrentFile();
}

void TViewerTools::SearchForDuplicates() {
  // Nothing happens without the file list or the bridge the duplicate form needs.
  if (viewer_.FileList() == nullptr || viewer_.Context().bridge == nullptr) return;
  std::vector<std::string> paths;
  const std::string folder = viewer_.CurrentFolder();
  for (int64_t row = 0; row < viewer_.FileCount(); ++row) paths.push_back(JoinPath(folder, viewer_.FileNameAt(row)));
  const ViewerOptions& options = viewer_.Options();
  std::string bank, category;
  // The bank is filled when either restriction is on, but the category only with duperestrictcat,
  // so a category restriction always comes with its bank.
  if (options.duperestrictbank != 0 || options.duperestrictcat != 0) bank = viewer_.CurrentBank();
  if (options.duperestrictcat != 0) category = viewer_.CurrentCategory();
  TFormAutoDupe form(&viewer_, *viewer_.Context().bridge, viewer_.GetPrompter(), options.userecyclebin != 0);
  form.StartScan(std::move(paths), TThreadAutoDupe::Categories(options, bank, category));
  viewer_.GetPrompter().Exec(form);
  // The panels are refreshed whatever the dialog's result, since the scan may have moved or
  // deleted files.
  viewer_.RefreshPanels();
}

std::string TViewerTools::SelectedFolder() const {
  QListWidget* folders = viewer_.FolderList();
  QListWidgetItem* item = folders != nullptr ? folders->currentItem() : nullptr;
  // The current row counts only while it is also selected. The path is taken from the row's
  // UserRole bytes, and "" means no folder.
  if (item == nullptr || !item->isSelected()) return {};
  return item->data(Qt::UserRole).toByteArray().toStdString();
}

void TViewerTools::CreateFolder() {
  Prompter& prompter = viewer_.GetPrompter();
  const std::optional<std::string> name =
      prompter.Input(&viewer_, "Create Folder", "Enter the name of the new folder to create:", "");
  // Cancel and an empty name both do nothing.
  if (!name || name->empty()) return;
  std::string parent = SelectedFolder();
  // The new folder goes into the selected folder, or into the current one when none is selected.
  if (parent.empty()) parent = viewer_.CurrentFolder();
  int error = 0;
  switch (CreateFolderIn(parent, *name, &error)) {
    case FolderResult::kDone: {
      viewer_.RefreshPanels();
      // The new folder is shown and selected, also when it was made beside or above the
      // current one, where the folder list would not show it.
      std::string made = std::filesystem::path(JoinPath(parent, *name)).lexically_normal().string();
      while (made.size() > 1 && made.back() == '/') made.pop_back();
      // For example, a join giving "/a/b/../c/" normalizes to "/a/c/" and is trimmed to "/a/c". A
      // lone "/" is kept because the loop stops at size 1.
      viewer_.SelectFolderEntry(made);
      break;
    }
    case FolderResult::kExists:
      prompter.Message(&viewer_, kError, "Error", "The folder already exists.");
      break;
    default:
      // `error` is the errno-style code filled in by CreateFolderIn, shown with its system text.
      MessageBoxF(prompter, &viewer_, kError, "Error", "An error (%d) occurred while trying to create the folder.\n%s", error,
                  std::strerror(error));
      break;
  }
}

// After a removal the current folder may be gone. ClimbToExistingFolder yields the nearest
// existing folder: when it differs, the window moves there, otherwise the panels are refreshed in
// place.
void TViewerTools::ClimbAndRefresh() {
  const std::string current = viewer_.CurrentFolder();
  const std::string existing = ClimbToExistingFolder(current);
  if (existing != current) {
    viewer_.ShowFolder(existing);
  } else {
    viewer_.RefreshPanels();
  }
}

void TViewerTools::DeleteFolder() {
  Prompter& prompter = viewer_.GetPrompter();
  const std::string folder = SelectedFolder();
  if (folder.empty()) return;
  // Protected folders are refused before the confirmation is asked.
  if (FolderIsProtected(folder)) {
    MessageBoxF(prompter, &viewer_, kError, "Error", "The folder %s cannot be deleted.", folder.c_str());
    return;
  }
  if (MessageBoxF(prompter, &viewer_, {MessageButtons::YesNo, MessageIcon::Question}, "Confirm",
                  "Confirm: delete folder %s ?", folder.c_str()) != MessageReply::Yes)
    return;
  int error = 0;
  switch (DeleteFolderEntry(folder, &error)) {
    case FolderResult::kDone:
      ClimbAndRefresh();
      break;
    // A folder with contents goes to the nuke form, set to remove the folder itself too. Panels
    // change only when that form is accepted.
    case FolderResult::kNotEmpty: {
      TFormNukeFolder form(&viewer_, prompter, viewer_.SubKey(), folder);
      form.SetRemoveFolder(true);
      CenterForm(&viewer_, &form);
      if (prompter.Exec(form) == QDialog::Accepted) ClimbAndRefresh();
      break;
    }
    case FolderResult::kRefused:
      MessageBoxF(prompter, &viewer_, kError, "Error", "The folder %s cannot be deleted.", folder.c_str());
      break;
    default:
      MessageBoxF(prompter, &viewer_, kError, "Error", "An error (%d) occurred while trying to delete the folder.\n%s", error,
                  std::strerror(error));
      break;
  }
}

void TViewerTools::ShowManual() {
  // The first document found is the manual: when the desktop cannot open it, the opener has
  // said why, and neither the next one nor "unable to find" would be true.
  bool found = false;
  // `found` is set before the open, so a document that the desktop fails to open still ends the
  // search.
  auto open = [this, &found](const std::string& target) {
    found = true;
    return OpenOnDesktop(viewer_.GetPrompter(), viewer_.GetDesktopOpener(), &viewer_, target);
  };
  // Names are tried in this order, and the first one ViewDocumentation hands to `open` stops the
  // loop.
  for (const char* name : {"glimmerd", "quorvel", "harlowen", "tessivar"}) {
    ViewDocumentation(name, viewer_.StartFolder(), true, {}, open);
    if (found) return;
  }
  // This is reached only when no name produced a document.
  viewer_.GetPrompter().Message(&viewer_, kError, "Error", "Unable to find the viewer documentation");
}

void TViewerTools::ShowTutorial() {
  ViewDocumentation(viewer_.GetPrompter(), viewer_.GetDesktopOpener(), &viewer_, "glimmerd_tutorial",
                    viewer_.StartFolder(), false);
}

}  // namespace harlowen
