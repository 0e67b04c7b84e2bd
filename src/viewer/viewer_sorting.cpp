/*
 * Carries out the viewer's sorting work: filing the selected files into category folders, ratings
 * written into file names by renames, deletes, the category and options dialogs, and the keys and
 * clicks that start them. TViewerSorting is a QObject child of its TFormViewer and reads and
 * changes the window only through the viewer's methods. Key presses reach it through an
 * application-wide event filter and go to HandleKey, which tries category hot keys, then rating
 * keys, then fixed keys, then type-ahead in the category list. Category records are read and
 * changed only while a CatLockHold is held. Each filing, delete or rename ends by re-reading or
 * reselecting the file list, so the next file is shown.
 */
#include "viewer/viewer_sorting.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/file_utils.h"
#include "sorter/category_table.h"
#include "sorter/crc_table.h"
#include "sorter/dupe_lookup.h"
#include "sorter/rating_names.h"
#include "ui/prompter.h"
#include "ui/text_conversions.h"
#include "ui/window_helpers.h"
#include "ui_viewer_form.h"
#include "viewer/category_dialogs.h"
#include "viewer/key_codes.h"
#include "viewer/picture_box.h"
#include "viewer/viewer_config_form.h"
#include "viewer/viewer_form.h"

namespace harlowen {
namespace {

// The message style of every error box in this file.
constexpr MessageStyle kError{MessageButtons::Ok, MessageIcon::Error};
// Type-ahead length in bytes. It is checked before appending, so a multi-byte character can take
// the text a little past 16.
constexpr size_t kTypeAheadMax = 16;

// Copies the last path element into its own string.
std::string FileNameOf(const std::string& path) { return std::string(PathFileName(path)); }

// The bank and name of a live slot.
bool CategoryOf(int slot, std::string* bank, std::string* name, std::string* path) {
  // The lock is held while all three fields are copied, so they come from one record state. For a
  // slot that is not live (for example -1) the result is false and the outputs are left as they
  // were.
  CatLockHold hold;
  const CategoryRecord* r = CatLiveRecord(slot);
  if (r == nullptr) return false;
  if (bank != nullptr) *bank = r->bank;
  if (name != nullptr) *name = r->name;
  if (path != nullptr) *path = r->path;
  return true;
}

// Why a category folder cannot be filed into, in the system's words (empty when no reason is
// found): the folder itself when it is there, else the nearest folder above it that would
// hold it.
std::string FolderFailure(const std::string& folder, bool create) {
  // A relative path such as "pics/cats" is refused before any system call.
  if (folder.empty() || folder[0] != '/') return "not a full path (it must begin with \"/\")";
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) {
    // Any stat error other than ENOENT is reported as it is. A missing folder is reported only
    // when creating folders is off; otherwise the check goes on to FolderWritable.
    if (errno != ENOENT || !create) return std::strerror(errno);
  } else if (!S_ISDIR(st.st_mode)) {
    // The path exists but is not a folder.
    return std::strerror(ENOTDIR);
  }
  std::string reason;
  // Empty when FolderWritable finds the folder writable.
  return FolderWritable(folder, &reason) ? std::string() : reason;
}

}  // namespace

// The Move button always moves and Setup opens options page 0. Changing the bank clears the
// type-ahead, because that prefix was matched against the previous bank's categories. The
// application-wide filter is needed because key presses go to whichever child has focus;
// eventFilter keeps only this viewer's window.
TViewerSorting::TViewerSorting(TFormViewer& viewer) : QObject(&viewer), viewer_(viewer) {
  Ui::TFormViewer& ui = viewer_.Form();
  connect(ui.ButtonMove, &QPushButton::clicked, this, [this] { MoveCopyToCurrentCategory(true); });
  connect(ui.ButtonDel, &QPushButton::clicked, this, &TViewerSorting::DeleteSelected);
  connect(ui.ButtonRename, &QPushButton::clicked, this, &TViewerSorting::RenameCurrent);
  connect(ui.ButtonNewCat, &QPushButton::clicked, this, &TViewerSorting::NewCategory);
  connect(ui.ButtonEditCat, &QPushButton::clicked, this, &TViewerSorting::EditCategory);
  connect(ui.ButtonDelCat, &QPushButton::clicked, this, &TViewerSorting::DeleteCategory);
  connect(ui.ButtonSetup, &QPushButton::clicked, this, [this] { OpenOptions(0); });
  connect(ui.ComboBoxBank, &QComboBox::currentIndexChanged, this, [this] {
    viewer_.TypeAhead().clear();
    viewer_.UpdateTypeAheadLabel();
  });
  ui.ListBoxCategory->viewport()->installEventFilter(this);
  qApp->installEventFilter(this);
}

// Refuses names that are empty, would name a folder, or would leave the folder. An embedded NUL
// would cut the C string handed to the system calls.
bool TViewerSorting::IsPlainFileName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

// ---- filing

void TViewerSorting::MoveCopyToCurrentCategory(bool move) {
  // -1 means no category is selected or current.
  const int slot = viewer_.CurrentCategorySlot();
  if (slot < 0) {
    viewer_.GetPrompter().Message(&viewer_, kError, "Error", "Select a category from the right-hand list first!");
    return;
  }
  MoveCopySelected(move, slot);
}

void TViewerSorting::MoveCopySelected(bool move, int slot) {
  ViewerOptions& o = viewer_.Options();
  Prompter& prompter = viewer_.GetPrompter();
  // Confirming moves and confirming copies are separate options.
  const bool confirm = (move ? o.confirmmove : o.confirmcopy) != 0;
  // With dupecheckmove set, the duplicate panel is refreshed for the shown file before filing
  // starts.
  if (o.dupecheckmove != 0) {
    viewer_.FindDuplicates();
    viewer_.ShowDupePanel();
  }
  // The selection as full paths before anything moves.
  const std::vector<std::string> paths = viewer_.SelectedPaths();
  if (paths.empty()) {
    prompter.Message(&viewer_, kError, "Error", "Select an item in the list before using move/copy");
    return;
  }
  // The row to come back to after filing, measured in the list before it is re-read.
  const int64_t firstRow = RowOf(paths.front());
  std::string bank, name;
  // The result is ignored: for a dead slot, bank and name stay empty in the question.
  CategoryOf(slot, &bank, &name, nullptr);
  const char* verb = move ? "Move" : "Copy";
  // snprintf cuts overlong names at 2048 bytes instead of overrunning the buffer.
  char question[2048];
  if (paths.size() == 1) {
    std::snprintf(question, sizeof question, "%s %s to %s:%s ?", verb, FileNameOf(paths[0]).c_str(), bank.c_str(),
                  name.c_str());
  } else {
    std::snprintf(question, sizeof question, "%s %d files to %s:%s ?", verb, static_cast<int>(paths.size()),
                  bank.c_str(), name.c_str());
  }
  bool changed = false;
  // The question is asked when confirm is on, or when confirmmulti is on and two or more files are
  // selected. Example: confirmmove 0, confirmmulti 1 and 3 files asks "Move 3 files to bank:name
  // ?". Only reply 1 (OK) goes on.
  if ((!confirm && !(o.confirmmulti != 0 && paths.size() >= 2)) || viewer_.Confirm(question, o.confirmsound) == 1) {
    // Handed to CatMoveCopyFile; it is true only when the user answers OK.
    const ConfirmOverwrite overwrite = [&](const std::string& caption, const std::string& text) {
      return prompter.Message(&viewer_, {MessageButtons::OkCancel, MessageIcon::Question}, caption, text) ==
             MessageReply::Ok;
    };
    for (const std::string& path : paths) {
      std::string why, kept;
      const int result = CatMoveCopyFile(slot, path, move, o, overwrite, &why, &kept);
      // The copy reached the category but the original was not removed. This still counts as a
      // change and the copy is indexed, but the loop stops, so later files are left alone. An
      // empty `kept` means the original is no longer at its path either.
      if (result == kCatCopiedOriginalKept) {
        // The copy is a category file now; the picture stays in the list too.
        changed = true;
        if (o.dupedisable == 0) CatIndexOneFile(slot, FileNameOf(path));
        prompter.Message(&viewer_, kError, "Error",
                         "Unable to move file\nThe picture was copied into " + bank + ":" + name +
                             ", but the original could not be removed" +
                             (kept.empty() ? ", and it is no longer at " + path : ": it is kept as " + kept) + "." +
                             (why.empty() ? "" : "\n" + why));
        break;
      }
      // Only these three results get a message. Any other result gets none.
      std::string failure = result == kCatNoFolder     ? "Unable to access destination dir"
                            : result == kCatCopyFailed ? "Unable to copy file"
                            : result == kCatMoveFailed ? "Unable to move file"
                                                       : "";
      if (!failure.empty()) {
        std::string folder;
        CategoryOf(slot, nullptr, nullptr, &folder);
        // For a folder that cannot be reached, FolderFailure gives the reason, treating the folder
        // as one that may be created when dircreate is on.
        if (result == kCatNoFolder) {
          const std::string reason = FolderFailure(folder, o.dircreate != 0);
          failure += "\n" + folder + (reason.empty() ? "" : ": " + reason);
        } else {
          failure += " into " + folder + (why.empty() ? "" : "\n" + why);
        }
      }
      if (!failure.empty()) {
        prompter.Message(&viewer_, kError, "Error", failure);
        break;
      }
      // Results without a message other than kCatFiled skip the file silently.
      if (result != kCatFiled) continue;
      changed = true;
      // The new category file enters the duplicate index unless dupedisable is set.
      if (o.dupedisable == 0) CatIndexOneFile(slot, FileNameOf(path));
    }
  }
  // After a move, the lists are re-read and the first row is selected again. The file after the
  // moved one slides into its row: for a, b, c, moving b (row 1) shows c. A copy or an unchanged
  // list only reselects that row without re-reading.
  if (changed && move) {
    ListChanged(firstRow);
  } else if (firstRow >= 0 && firstRow < viewer_.FileCount()) {
    viewer_.SelectOnly(firstRow);
  } else {
    viewer_.ShowCurrentFile();
  }
}

// Example: with 3 files, moving the last one (row 2) leaves 2 rows. Row 2 is then out of range and
// the current file is shown again instead.
void TViewerSorting::ListChanged(int64_t row) {
  viewer_.RefreshPanels();
  if (row >= 0 && row < viewer_.FileCount()) {
    viewer_.SelectOnly(row);
  } else {
    viewer_.ShowCurrentFile();
  }
}

// A linear search by exact name only. The folder part is ignored because the list shows a single
// folder. The result is -1 when the name is absent.
int64_t TViewerSorting::RowOf(const std::string& path) const {
  const std::string name = FileNameOf(path);
  for (int64_t row = 0; row < viewer_.FileCount(); ++row) {
    if (viewer_.FileNameAt(row) == name) return row;
  }
  return -1;
}

// Re-reads first so that a newly renamed file is listed. RowOf takes only the name part of its
// argument.
void TViewerSorting::SelectName(const std::string& name) {
  viewer_.RefreshPanels();
  const int64_t row = RowOf(name);
  if (row >= 0) {
    viewer_.SelectOnly(row);
  } else {
    viewer_.ShowCurrentFile();
  }
}

// ---- clicks and ratings

void TViewerSorting::DoClickAction(int mode) {
  // Mode numbers from the click options: 1 moves, 2 copies, 3 shows the category's folder, 5
  // edits, 6 opens the category menu. Other values file nothing, but a pending rating is still
  // applied.
  const ViewerOptions& o = viewer_.Options();
  // With ratingrequire set, a move needs a rating, either pending or already in the name. Without
  // one it is refused with beep 16.
  if (o.ratingrequire != 0 && mode == 1 && viewer_.PendingRating() < 0 && viewer_.CurrentRating() < 0) {
    ViewerBeep(16);
    return;
  }
  // With ratingcat set, a move re-applies the file's present rating so that its name gains the
  // category's tag.
  if (viewer_.PendingRating() < 0 && viewer_.CurrentRating() >= 0 && mode == 1 && o.ratingcat != 0) {
    viewer_.SetPendingRating(viewer_.CurrentRating());
  }
  // The rating is cleared before renaming, so a failed rename does not leave it pending. The
  // rename reselects the file under its new name, so the move that follows files the renamed file.
  // Example: pending 3, mode 1 and ratingcat on gives SetRating(3, tag) and then a move.
  if (viewer_.PendingRating() >= 0) {
    const std::string tag = mode == 1 && o.ratingcat != 0 ? CurrentRatingTag() : std::string();
    const int rating = viewer_.PendingRating();
    viewer_.SetPendingRating(-1);
    SetRating(rating, tag);
  }
  switch (mode) {
    case 1: MoveCopyToCurrentCategory(true); break;
    case 2: MoveCopyToCurrentCategory(false); break;
    case 3: {
      std::string path;
      if (CategoryOf(viewer_.CurrentCategorySlot(), nullptr, nullptr, &path)) viewer_.ShowFolder(path);
      break;
    }
    case 5: EditCategory(); break;
    case 6: ShowCategoryMenu(); break;
    default: break;
  }
  viewer_.UpdateTypeAheadLabel();
}

// The tag is empty when no live category is current.
std::string TViewerSorting::CurrentRatingTag() const {
  std::string bank, path;
  if (!CategoryOf(viewer_.CurrentCategorySlot(), &bank, nullptr, &path)) return {};
  return RatingTag(bank, path);
}

bool TViewerSorting::RenameShown(const std::string& path, const std::string& newName) {
  // An unchanged name or no current row renames nothing and returns false.
  if (newName == FileNameOf(path) || viewer_.CurrentRow() < 0) return false;
  const std::string newPath = JoinPath(ParentFolder(path), newName);
  std::string why;
  struct stat st {};
  if (!IsPlainFileName(newName)) {
    why = "The new name must be a file name: not empty, without \"/\", not \".\" or \"..\".";
  } else if (::lstat(newPath.c_str(), &st) == 0) {
    why = newPath + " already exists.";
  } else if (!RenameNoReplace(path, newPath)) {
    // EEXIST here covers a file that appeared between the lstat check and the rename.
    why = errno == EEXIST ? newPath + " already exists." : std::string(std::strerror(errno));
  }
  if (!why.empty()) {
    viewer_.GetPrompter().Message(&viewer_, kError, "Error",
                                  "Unable to rename " + FileNameOf(path) + " to " + newName + "\n" + why);
    return false;
  }
  // Both names' CRC table entries are dropped, because the old path is gone and the new one holds
  // different contents.
  CrcTableForget(path);
  CrcTableForget(newPath);
  SelectName(newName);
  return true;
}

void TViewerSorting::SetRating(int rating, const std::string& tag) {
  std::string path;
  // Needs exactly one selected file; GetCurrentFilePath says why otherwise.
  if (!viewer_.GetCurrentFilePath(path, false)) return;
  const ViewerOptions& o = viewer_.Options();
  // When RatedFileName returns the same name, RenameShown does nothing.
  RenameShown(path, RatedFileName(FileNameOf(path), rating, tag, o.ratingprefix != 0, RatingSeparator(o)));
}

void TViewerSorting::RenameCurrent() {
  std::string path;
  if (!viewer_.GetCurrentFilePath(path, false)) return;
  std::string name = FileNameOf(path);
  // The dialog edits `name` in place; Accepted then renames to the edited name.
  TFormRename form(&viewer_, &name, ParentFolder(path));
  if (viewer_.GetPrompter().Exec(form) != QDialog::Accepted) return;
  RenameShown(path, name);
}

void TViewerSorting::DeleteSelected() {
  // Without file panels there is no list to delete from.
  if (viewer_.HasMode(kViewerNoFilePanels)) return;
  const ViewerOptions& o = viewer_.Options();
  const std::vector<std::string> paths = viewer_.SelectedPaths();
  if (paths.empty()) {
    viewer_.GetPrompter().Message(&viewer_, kError, "Error", "Select an item in the list before using delete");
    return;
  }
  const int64_t firstRow = RowOf(paths.front());
  const bool one = paths.size() == 1;
  std::string question = one ? "Delete " + paths[0] + " ?" : "Delete " + std::to_string(paths.size()) + " files ?";
  // Where the files go, so that nobody removes a picture for good thinking it can come back.
  question += one ? "\nIt " : "\nThey ";
  question += o.userecyclebin != 0 ? (one ? "goes to the Trash." : "go to the Trash.")
                                   : (one ? "is removed for good, not put in the Trash."
                                          : "are removed for good, not put in the Trash.");
  // The question is asked when confirmdelete is on, or when confirmmulti is on and two or more
  // files are selected. Only reply 1 deletes.
  if ((o.confirmdelete != 0 || (o.confirmmulti != 0 && paths.size() >= 2)) &&
      viewer_.Confirm(question, o.confirmsound) != 1) {
    return;
  }
  std::string failures;
  // Unlike filing, a failure does not stop the loop: every file is tried and the failures are
  // gathered.
  for (const std::string& path : paths) {
    std::string why;
    bool gone;
    if (o.userecyclebin != 0) {
      gone = RecycleFile(path, &why);
    } else {
      gone = ::unlink(path.c_str()) == 0;
      if (!gone) why = std::strerror(errno);
    }
    if (gone) {
      CrcTableForget(path);
    } else {
      failures += "\n" + path + ": " + why;
    }
  }
  // The lists are re-read before the message, so the list already shows which files remain.
  ListChanged(firstRow);
  if (!failures.empty()) {
    // Files that stayed keep their items; one message names them all.
    viewer_.GetPrompter().Message(&viewer_, kError, "Error", "Unable to delete:" + failures);
  }
}

// ---- category commands

void TViewerSorting::NewCategory() {
  // The dialog adds the category to the table itself and reports the slot through AddedSlot.
  TFormNewCategory form(&viewer_, &viewer_.Options(), viewer_.CurrentBank(), viewer_.GetPrompter(),
                        viewer_.CurrentFolder());
  if (viewer_.GetPrompter().Exec(form) != QDialog::Accepted) return;
  viewer_.StoreCategories();
  // A new bank is where the next category goes.
  std::string bank;
  // If the added slot is not live, bank stays empty and FillBankList keeps the bank shown.
  CategoryOf(form.AddedSlot(), &bank, nullptr, nullptr);
  viewer_.FillBankList(bank);
}

void TViewerSorting::EditCategory() {
  const int slot = viewer_.CurrentCategorySlot();
  std::string bank, name, path;
  uint16_t moveKey = 0, copyKey = 0;
  uint64_t serial = 0;
  {
    CatLockHold hold;
    const CategoryRecord* r = slot < 0 ? nullptr : CatLiveRecord(slot);
    if (r == nullptr) {
      viewer_.GetPrompter().Message(&viewer_, kError, "Error", "Select a category from the right-hand list first!");
      return;
    }
    bank = r->bank;
    name = r->name;
    path = r->path;
    moveKey = r->moveKey;
    copyKey = r->copyKey;
    serial = r->serial;
  }
  TFormEditCat form(&viewer_, bank, &name, &path, &moveKey, &copyKey, viewer_.GetPrompter());
  if (viewer_.GetPrompter().Exec(form) != QDialog::Accepted) return;
  // With addbackslash on, "/pics/cats" becomes "/pics/cats/".
  if (viewer_.Options().addbackslash != 0 && !path.empty() && path.back() != '/') path += '/';
  {
    CatLockHold hold;
    CategoryRecord* r = CatLiveRecord(slot);
    if (r == nullptr || r->serial != serial) return;  // deleted or replaced meanwhile
    r->name = name;
    r->path = path;
    r->moveKey = moveKey;
    r->copyKey = copyKey;
  }
  viewer_.StoreCategories();
  // The folder may have changed, so its duplicate index is rebuilt unless dupedisable is set.
  if (viewer_.Options().dupedisable == 0) CatScanFolder(slot);
  viewer_.FillBankList();
}

void TViewerSorting::DeleteCategory() {
  // The dialog gets the current category and bank; the table is stored and the lists refilled only
  // after OK.
  TFormDeleteCat form(&viewer_, viewer_.CurrentCategory(), viewer_.CurrentBank(), viewer_.GetPrompter());
  if (viewer_.GetPrompter().Exec(form) != QDialog::Accepted) return;
  viewer_.StoreCategories();
  viewer_.FillBankList();
}

void TViewerSorting::ShowCategoryMenu() {
  // The menu deletes itself when closed. popup() returns at once; the chosen action runs later.
  auto* menu = new QMenu(&viewer_);
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->addAction("New Category", this, &TViewerSorting::NewCategory);
  menu->addAction("Edit Category", this, &TViewerSorting::EditCategory);
  menu->addAction("Delete Category", this, &TViewerSorting::DeleteCategory);
  menu->setObjectName("PopupMenuCategory");
  menu->popup(QCursor::pos());
}

void TViewerSorting::OpenOptions(int page) {
  ViewerOptions& o = viewer_.Options();
  QListWidget* list = viewer_.CategoryList();
  // The dialog edits a copy of the category list's font. The copy is set back on the list whether
  // or not OK was pressed.
  QFont font = list->font();
  TFormViewerConfig form(&viewer_, &o, &font, viewer_.GetPrompter());
  form.SetPage(page);
  const bool ok = viewer_.GetPrompter().Exec(form) == QDialog::Accepted;
  list->setFont(font);
  if (ok) viewer_.StoreOptions();
  // Loaded from disk (even when Cancel followed): kept at once.
  if (o.categoriesChanged) viewer_.StoreCategories();
  // On OK the picture cache is emptied and both boxes repainted, so the new options apply to what
  // is on screen.
  if (ok) {
    viewer_.ViewA().cache.Clear();
    viewer_.ViewA().clearRequested = true;
    if (viewer_.PictureBox() != nullptr) viewer_.PictureBox()->update();
    if (viewer_.DupePictureBox() != nullptr) viewer_.DupePictureBox()->update();
    viewer_.ShowDupePanel();
  }
  // The flag is reset here after its store above. Then the bank list is refilled and all category
  // folders are rescanned.
  if (o.categoriesChanged) {
    o.categoriesChanged = false;
    viewer_.FillBankList();
    viewer_.RequestCategoryScan();
  }
  viewer_.WriteClickLabels();
}

// ---- keys and clicks

bool TViewerSorting::eventFilter(QObject* watched, QEvent* event) {
  // Returning true stops the list's own press handling; CategoryMousePress selects the item
  // itself.
  if (event->type() == QEvent::MouseButtonPress && watched == viewer_.CategoryList()->viewport()) {
    return CategoryMousePress(static_cast<QMouseEvent&>(*event));
  }
  const bool press = event->type() == QEvent::KeyPress;
  // Only key presses and shortcut overrides on widgets are considered; everything else passes on
  // untouched.
  if ((!press && event->type() != QEvent::ShortcutOverride) || !watched->isWidgetType()) return false;
  auto* widget = static_cast<QWidget*>(watched);
  // The filter sees every window of the application. Only this viewer's window is handled, so
  // dialogs and child viewers keep their keys.
  if (widget->window() != &viewer_) return false;
  auto& key = static_cast<QKeyEvent&>(*event);
  if (!press) {
    // Asked before a shortcut of the window (a button's underlined letter, a menu's key) may
    // take the key: a category hot key comes first, so it is claimed as a plain key press.
    // The delay field keeps its keys (HandleKey files nothing from there).
    bool isCopy = false;
    if (widget == viewer_.Form().EditDelay || HotKeySlot(key, &isCopy) < 0) return false;
    event->accept();
    return true;
  }
  // A key a control left unused travels on to its parents and comes by again: harmless, as
  // a key this handler leaves has changed nothing.
  return HandleKey(key, widget);
}

// Code 0 means a key KeyCodeOf does not map. Hot keys are looked up in the current bank only, and
// the lookup sets `isCopy`.
int TViewerSorting::HotKeySlot(const QKeyEvent& event, bool* isCopy) const {
  const KeyCode key = KeyCodeOf(event);
  return key.code == 0 ? -1 : CatFindHotKeyByKey(viewer_.CurrentBank(), key.code, key.modifiers, isCopy);
}

// Left-click modifiers are checked in order Shift, Control, Alt: a Ctrl+Shift click uses
// shiftclickmode. The item under the pointer becomes current and selected before the action, so
// CurrentCategorySlot sees it. A right-click beside the items still acts on the current category.
// Other buttons pass through.
bool TViewerSorting::CategoryMousePress(QMouseEvent& event) {
  QListWidget* list = viewer_.CategoryList();
  QListWidgetItem* item = list->itemAt(event.position().toPoint());
  const ViewerOptions& o = viewer_.Options();
  int mode;
  if (event.button() == Qt::RightButton) {
    mode = o.rightclickmode;
  } else if (event.button() == Qt::LeftButton) {
    const Qt::KeyboardModifiers mods = event.modifiers();
    mode = (mods & Qt::ShiftModifier)     ? o.shiftclickmode
           : (mods & Qt::ControlModifier) ? o.controlclickmode
           : (mods & Qt::AltModifier)     ? o.altclickmode
                                          : o.singleclickmode;
  } else {
    return false;
  }
  if (item != nullptr) {
    list->setCurrentItem(item);
    item->setSelected(true);
  } else if (event.button() == Qt::LeftButton) {
    return false;  // a click beside the items
  }
  DoClickAction(mode);
  return true;
}

bool TViewerSorting::HandleKey(QKeyEvent& event, QWidget* receiver) {
  const ViewerOptions& o = viewer_.Options();
  // The full-size window of a double-click has nothing else to do with Escape.
  if (event.key() == Qt::Key_Escape && viewer_.HasMode(kViewerChild)) {
    viewer_.close();
    return true;
  }
  const KeyCode key = KeyCodeOf(event);
  const bool arrowsTaken = o.arrowsselectpicture != 0;
  // Codes 37 and 38 step back and 39 and 40 step forward, but only when arrowsselectpicture is on.
  const bool prev = key.code == 37 || key.code == 38;
  const bool next = key.code == 39 || key.code == 40;
  // In the delay field only the picture arrows act: digits and Delete are its own.
  if (receiver == viewer_.Form().EditDelay) {
    if (!arrowsTaken || !(prev || next)) return false;
    prev ? viewer_.PrevPicture() : viewer_.NextPicture();
    return true;
  }
  bool taken = false;
  bool isCopy = false;
  // A hot key moves, or copies when the lookup marks it as a copy key. It files the whole
  // selection into that slot.
  if (const int slot = HotKeySlot(event, &isCopy); slot >= 0) {
    MoveCopySelected(!isCopy, slot);
    taken = true;
  }
  // Codes 112 to 116 give ratings 1 to 5: 114 gives 3. With ratingdelay on, the rating waits for
  // the next click action.
  if (!taken && o.ratingenable != 0 && key.code >= 112 && key.code <= 116) {
    const int rating = key.code - 111;
    if (o.ratingdelay != 0) {
      viewer_.SetPendingRating(rating);
    } else {
      SetRating(rating, "");
    }
    taken = true;
  }
  if (!taken) {
    taken = true;
    // Code 106 acts only with the keypad modifier; the same code without it goes on to type-ahead.
    if (key.code == 106 && (event.modifiers() & Qt::KeypadModifier)) {
      viewer_.ToggleFullSize();
    } else if (arrowsTaken && prev) {
      viewer_.PrevPicture();
    } else if (arrowsTaken && next) {
      viewer_.NextPicture();
    } else if (key.code == 46) {
      DeleteSelected();
    } else if (key.code == 113) {
      RenameCurrent();
    } else if (key.code == 120) {
      // F9: consumed
    } else if (receiver == viewer_.FolderList()) {
      // Enter opens a folder and letters find one by name: the folder list's own keys. The list
      // lets Enter travel on to its parents, where it would reach the type-ahead: opened here.
      QListWidget* folders = viewer_.FolderList();
      // Only Return and Enter are taken here. Other keys return false and stay with the list.
      // Emitting activated opens the folder through whatever is connected to it.
      taken = event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter;
      if (taken && folders->currentIndex().isValid()) emit folders->activated(folders->currentIndex());
    } else {
      // With progkey off, remaining keys are left to the focused control.
      taken = o.progkey != 0 && TypeAhead(event);
    }
  }
  // The label is refreshed after every key press that reaches this point, taken or not.
  viewer_.UpdateTypeAheadLabel();
  return taken;
}

bool TViewerSorting::TypeAhead(QKeyEvent& event) {
  std::string& text = viewer_.TypeAhead();
  QListWidget* list = viewer_.CategoryList();
  bool added = false;
  // Modifier keys and Pause are left alone, so holding Shift does not disturb the typed text.
  switch (event.key()) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_Meta:
    case Qt::Key_Pause:
      return false;
    case Qt::Key_Backspace:
      if (!text.empty()) text.pop_back();
      break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      text.clear();
      // Enter files like a click in mode 1 (move) on the category type-ahead found.
      DoClickAction(1);
      return true;
    case Qt::Key_Escape:
      text.clear();
      list->clearSelection();
      list->setCurrentRow(-1);
      return true;
    default: {
      const QString typed = event.text();
      // Only one printable character is added. Anything else is left to the control.
      if (typed.size() != 1 || !typed.at(0).isPrint()) return false;
      if (text.size() < kTypeAheadMax) {
        text += TextToBytes(typed);
        added = true;
      }
    }
  }
  // After Backspace empties the text, the key is taken and nothing is searched.
  if (text.empty()) return true;
  const QString wanted = BytesToText(text);
  // The first category, in list order, whose text starts with the typed text, ignoring case.
  for (int row = 0; row < list->count(); ++row) {
    if (list->item(row)->text().startsWith(wanted, Qt::CaseInsensitive)) {
      list->setCurrentRow(row);
      list->item(row)->setSelected(true);
      return true;
    }
  }
  // With no match, the character just added is removed again and a beep follows. For example,
  // "cat" followed by "x" stays "cat". Text left unchanged, at the cap or after Backspace, gets no
  // beep.
  if (added) {
    text.resize(text.size() - TextToBytes(event.text()).size());
    ViewerBeep(16);
  }
  return true;
}

}  // namespace harlowen
