#pragma once
// The picture viewer and sorter window. One class serves every use; the mode flags and the
// settings sub-key given at construction set it apart: the downloader's viewer (30), the
// stand-alone sorter "Glimmerd" (257, 385) and the full-size child viewers (118, 1142).
// Each instance is a modeless top-level window that deletes itself when closed. It never
// changes the process's current folder: every file is named by its full path.
//
// Window thread only. The picture pools' threads reach it through its QtWindowTarget
// (kPictureReadyMessage), the scan thread through its "Scanning" window.
#include <QMainWindow>
#include <QPointer>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pictures/draw/picture_view.h"
#include "pictures/jpeg_comments.h"
#include "sorter/viewer_options.h"
#include "ui/window_openers.h"
#include "viewer/all_scan_form.h"
#include "viewer/viewer_dialogs.h"

namespace Ui {
class TFormViewer;
}  // namespace Ui

class QButtonGroup;
class QLabel;
class QListView;
class QListWidget;
class QModelIndex;

namespace harlowen {

class DesktopOpener;
class FileListModel;
class Prompter;
class QtUiBridge;
class QtWindowTarget;
class ShownFileFacts;
class TThreadAllScan;
class TViewerSorting;
class TViewerTools;
class ViewerPictureBox;

// Mode flags (fixed at construction).
enum ViewerMode : uint32_t {
  kViewerHideSlideShow = 1,     // slide-show group hidden unless `showslideshow`
  kViewerNoCategories = 2,      // no category column
  kViewerNoDupePanel = 4,       // duplicate panel hidden (also with `dupehide`)
  kViewerNoButtonRow = 8,       // Prev/Move/Del/Rename/Next hidden
  kViewerNoCategoryWork = 16,   // no timers, no duplicate search, categories not loaded/saved
  kViewerNoFilePanels = 32,     // no folder and file lists, no mode/slide-show/button row
  kViewerChild = 64,            // a double-click on the picture opens no further viewer
  kViewerAppTitle = 128,        // the application's display name follows the caption
  kViewerKeepMenu = 256,        // keep the main menu; title "Glimmerd"
  kViewerFillClient = 1024,     // the picture fills the client area
  kViewerNoMenu = 2048,         // remove the main menu
};
// The callers' values.
inline constexpr uint32_t kViewerModeDownloader = 30;   // 2, 4, 8, 16
inline constexpr uint32_t kViewerModeSorter = 257;      // 1, 256
inline constexpr uint32_t kViewerModeDefault = 385;     // 1, 128, 256
inline constexpr uint32_t kViewerModeDupeChild = 118;   // 2, 4, 16, 32, 64
inline constexpr uint32_t kViewerModeFullChild = 1142;  // 2, 4, 16, 32, 64, 1024

inline constexpr const char* kViewerDefaultSubKey = "kvviewer";
// The downloader's viewer key; "-regkey" does not move it.
inline constexpr const char* kViewerDownloaderSubKey = "harlowen\\viewer";
// The file list's mask.
inline constexpr const char* kViewerFileMask = "*.jpg;*.gif;*.bmp;*.jpe*;*.dl;*.wmf;*.emf";
// The descrambling key of the viewer's decodes.
inline constexpr const char* kViewerScrambleKey = "wrenk";
// Pool tags: what a kPictureReadyMessage's lParam names.
inline constexpr int64_t kViewerTagLookAhead = 0;
inline constexpr int64_t kViewerTagDupe = 1;
inline constexpr int64_t kViewerTagPicture = 2;

// What every viewer is built with; all must outlive the viewers.
struct ViewerContext {
  QtUiBridge* bridge = nullptr;   // the pools' and the scan thread's way to the window
  Prompter* prompter = nullptr;   // every question and dialog
  DesktopOpener* opener = nullptr;  // documentation
};

class TFormViewer : public QMainWindow {
  Q_OBJECT

 public:
  // `pictureWidth`/`pictureHeight`: the picture box wanted (0, 0: the design size). An empty
  // `subKey` means kViewerDefaultSubKey. Loads the settings; the caller then sets the subject
  // callback, shows the window and calls OpenPath.
  TFormViewer(QWidget* owner, const ViewerContext& context, int pictureWidth = 0, int pictureHeight = 0,
              uint32_t modeFlags = kViewerModeDefault, std::string subKey = {});
  // Stops the scan, saves the settings, releases the category indexes when this was the last
  // viewer without flag 16.
  ~TFormViewer() override;

  // The number of live viewers, and of those without flag 16.
  static int LiveViewers();
  static int LiveCategoryViewers();
  // Tests: the start-up (1250 ms) and scan (500 ms) timers of viewers made later.
  static void SetStartTimerIntervals(int startupMs, int scanMs);
  // Whether a file name's extension matches one of kViewerFileMask's entries (without case;
  // "*.jpe*" is a pattern, so ".jpeg" matches).
  static bool MatchesFileMask(const std::string& fileName);

  uint32_t ModeFlags() const { return mode_; }
  bool HasMode(uint32_t flag) const { return (mode_ & flag) != 0; }
  const std::string& SubKey() const { return subKey_; }
  const std::string& StartFolder() const { return startFolder_; }
  ViewerOptions& Options() { return options_; }
  Prompter& GetPrompter() { return *context_.prompter; }
  DesktopOpener& GetDesktopOpener() { return *context_.opener; }
  const ViewerContext& Context() const { return context_; }

  // The subject of a file (the duplicate database's lookup by contents); empty: none.
  void SetSubjectCallback(WindowOpeners::SubjectByContents callback) { subject_ = std::move(callback); }

  // Browsing. OpenPath moves the lists to the path's folder and shows that file (the exact
  // name first, then one equal without case); without file panels the path is shown alone.
  void OpenPath(const std::string& path);
  // Moves the lists to `folder` and shows its first file.
  void ShowFolder(const std::string& folder);
  // The folder the file list shows (empty without file panels).
  std::string CurrentFolder() const;
  // The single selected file's full path. False with fewer or more than one selected: unless
  // `quiet`, says "Select a file in the left-hand list first!" or "Please only select one item
  // at a time when using this command!".
  bool GetCurrentFilePath(std::string& path, bool quiet);
  // The path shown (empty: none).
  const std::string& CurrentPath() const { return currentPath_; }
  // Full paths of the selected files, in list order.
  std::vector<std::string> SelectedPaths() const;
  // Rows of the file list: their count, the current row (-1: none), the names.
  int64_t FileCount() const;
  int64_t CurrentRow() const;
  std::string FileNameAt(int64_t row) const;
  // Makes `row` the current and only selected item and shows it.
  void SelectOnly(int64_t row);
  // Shows the list's current file again (after a move, copy, rename or delete).
  void ShowCurrentFile();
  // Re-reads the folder and file lists ("Refresh File / Dir Panels"), keeping the current
  // file when it is still there.
  void RefreshPanels();
  // Lists `folder` among its parent's sub-folders in the folder list and selects it; the file
  // list stays where it is. False, and the list back at the current folder, when it is not
  // listed (a hidden folder, or one that is gone).
  bool SelectFolderEntry(const std::string& folder);
  void PrevPicture();
  void NextPicture();

  // Size modes 0 "Default", 1 "Shrink", 2 "FullSize", 3 "Stretch".
  int SizeMode() const;
  void SetSizeMode(int mode);
  // Numpad "*": "FullSize" from any other mode, "Default" from "FullSize".
  void ToggleFullSize();
  uint32_t DecodeFlags() const;

  // Slide show.
  void StartSlideShow();
  void StopSlideShow();
  bool SlideShowRunning() const;
  int SlideShowInterval() const;
  // The delay text as an interval: seconds above 0 times 1000 truncated, else 1 ms.
  static int DelayInterval(const std::string& text);

  // Caption: "<title>: <path><size text>" and a subject or comment after a blank.
  void UpdateCaption(bool commentLookup);
  std::string BaseTitle() const { return baseTitle_; }
  // The comment text a caption shows for a file's first comment.
  static std::string CaptionCommentText(const std::string& comment);
  static std::string FormatFileTime(int64_t unixSeconds);
  // " (%d x %d, %d %s)".
  static std::string SizeText(int64_t width, int64_t height, int64_t fileSize, bool kilobytes);

  // Categories: the bank combo's text, the selected category's name, its slot (-1: none),
  // and refilling both lists from the table. The current category is the selected item, or the
  // list's current item when none is selected (one reached with the keyboard).
  std::string CurrentBank() const;
  std::string CurrentCategory() const;
  int CurrentCategorySlot() const;
  // Keeps the bank shown, or shows `bank` when it is given and exists.
  void FillBankList(const std::string& bank = {});
  void FillCategoryList();
  // The click panel's five labels from the options.
  void WriteClickLabels();
  static const char* ClickModeText(int mode);
  // Type-ahead text and ratings (the sorting keys use them); UpdateTypeAheadLabel shows them.
  std::string& TypeAhead() { return typeAhead_; }
  int CurrentRating() const { return currentRating_; }
  int PendingRating() const { return pendingRating_; }
  void SetPendingRating(int rating) { pendingRating_ = rating; }
  void UpdateTypeAheadLabel();

  // Duplicates of the shown file, and the panel.
  void FindDuplicates();
  void ShowDupePanel();
  const DupeList& Dupes() const { return dupes_; }
  size_t DupeIndex() const { return dupeIndex_; }
  // The lookup needs files read and runs on the facts thread; the panel fills when it answers.
  bool DupesPending() const { return dupesPending_; }
  const std::string& DupePath() const { return dupePath_; }
  void SetDupeDetector(bool on);

  // Starts the scan of all category folders (the "Scanning" window over this one).
  void RequestCategoryScan();

  // The confirmation dialog: 1 for OK, 2 for Cancel.
  int Confirm(const std::string& text, int beepType);
  void ShowQuickStart();
  TFormQuickStart* QuickStart() const { return quickStart_; }
  void ShowAbout();

  // Settings under the sub-key (inside one SettingsBatch).
  void LoadSettings();
  void SaveSettings();
  // What a dialog ended with Ok changed, written to the store at once (a crash keeps it): the
  // categories (never with flag 16), or the options with the category font. A store that cannot
  // be written is said.
  void StoreCategories();
  void StoreOptions();

  // Opens a child viewer (its sub-key "<own>\fullviewer") on `path`.
  TFormViewer* OpenChildViewer(uint32_t modeFlags, const std::string& path, int width, int height);

  // Painting, called by the picture boxes.
  void PaintPicture(QPainter& painter, QSize size);
  void PaintDupePicture(QPainter& painter, QSize size);
  bool PicturePending() const { return picturePending_; }
  // Full size of the shown picture and of the duplicate (0 until decoded).
  QSize PictureSize() const { return {pictureWidth_, pictureHeight_}; }
  QSize DupePictureSize() const { return {dupeWidth_, dupeHeight_}; }
  // What the picture box says in place of a file that cannot be shown ("" while none).
  const std::string& PictureFailure() const { return pictureFailure_; }
  PictureView& ViewA() { return viewA_; }
  ViewerPictureBox* PictureBox() const { return pictureBox_; }
  ViewerPictureBox* DupePictureBox() const { return dupeBox_; }
  QListView* FileList() const;
  QListWidget* FolderList() const;
  QListWidget* CategoryList() const;
  QMenuBar* MainMenu() const;
  Ui::TFormViewer& Form() { return *ui_; }
  // Filing, ratings, renames, deletes, the category commands, options and the keyboard.
  TViewerSorting& Sorting() { return *sorting_; }
  // The main menu, the folder pop-up menu and the tool commands.
  TViewerTools& Tools() { return *tools_; }
  // Drops the comments read for the caption (the file was rewritten).
  void DropComments() { comments_.Forget(); }

  // Mouse on the picture box (panning, child viewers).
  void PictureMousePress(QPoint position);
  void PictureMouseMove(QPoint position);
  void PictureMouseRelease();
  void PictureDoubleClick();
  void DupePictureClick();

 signals:
  // A picture (or metafile) of `path` was painted into the picture box.
  void pictureShown(const QString& path);

 protected:
  bool event(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void BuildControls();
  // The window title and, with kViewerAppTitle, the application's display name.
  void SetCaption(const std::string& caption);
  // "Low Quality Color Mode"; its check box is stored in `nocolornotice` at once.
  void ShowColourNotice();
  void ApplyModeFlags();
  void PlaceWindow(int pictureWidth, int pictureHeight);
  void LoadFont(const std::string& key);
  void SaveFont(const std::string& key);
  bool MoveListsTo(const std::string& folder);
  void FillFolderList(const std::string& folder);
  void FolderActivated(const QModelIndex& index);
  void StoreFailed();
  void FileCurrentChanged();
  void StartupTimerFired();
  void ScanTimerFired();
  void SlideShowTick();
  void ApplyDelay();
  void StepDelay(int step);
  void LookAhead();
  void LookAheadFacts(const std::string& next);
  // Asks the facts thread for what the shown file still needs; TakeFacts applies its answer.
  void AskFacts();
  void TakeFacts(uint64_t serial);
  void StepDupe(int step);
  std::string CommentText();

  std::unique_ptr<Ui::TFormViewer> ui_;
  const ViewerContext context_;
  const uint32_t mode_;
  std::string subKey_;
  std::string startFolder_;
  std::string baseTitle_;
  std::string currentPath_;
  std::string sizeText_;
  std::string pictureFailure_;
  std::string dupePath_;
  int64_t dupeFileSize_ = 0;
  int currentRating_ = -1;
  int pendingRating_ = -1;
  std::string typeAhead_;
  int pictureWidth_ = 0;
  int pictureHeight_ = 0;
  int dupeWidth_ = 0;
  int dupeHeight_ = 0;
  QSize wantedPicture_;
  QPoint panStart_;
  int panStartX_ = 0;
  int panStartY_ = 0;
  bool panning_ = false;
  bool closing_ = false;
  bool panelsReady_ = false;
  bool picturePending_ = false;
  bool countedForCategories_ = false;
  // The screen shows at most 256 colours: pictures are reduced to a palette.
  bool lowColour_ = false;
  bool tookDisplayName_ = false;
  PictureView viewA_;
  PictureView viewB_;
  WindowOpeners::SubjectByContents subject_;
  DupeList dupes_;
  size_t dupeIndex_ = 0;
  // What the facts thread was asked for the shown file, and the subject it answered.
  bool dupesPending_ = false;
  std::string pendingBank_;
  std::string pendingCategory_;
  bool subjectPending_ = false;
  bool subjectFound_ = false;
  std::string subjectText_;
  bool showingFile_ = false;
  bool shownHadComment_ = false;
  uint64_t factsSerial_ = 0;
  std::string lookAheadFacts_;
  TJpegComments comments_;
  ViewerOptions options_;

  std::shared_ptr<QtWindowTarget> target_;
  std::unique_ptr<ShownFileFacts> facts_;
  ViewerPictureBox* pictureBox_ = nullptr;
  ViewerPictureBox* dupeBox_ = nullptr;
  QLabel* bigDupeLabel_ = nullptr;
  QButtonGroup* modeGroup_ = nullptr;
  FileListModel* files_ = nullptr;
  QTimer startupTimer_;
  QTimer scanTimer_;
  QTimer slideTimer_;
  QPointer<TFormAllScan> scanForm_;
  std::unique_ptr<TThreadAllScan> scanThread_;
  QPointer<TFormQuickStart> quickStart_;
  TViewerSorting* sorting_ = nullptr;
  TViewerTools* tools_ = nullptr;
};

// Opens a viewer as the downloader's windows do (the WindowOpeners::viewer hook): a new window
// with `modeFlags` under `subKey` (empty: the default), the subject callback set, shown, and
// `path` opened when not empty. False (the viewer closed again) when the path does not match
// the file mask.
bool OpenViewerWindow(const ViewerContext& context, int modeFlags, const std::string& subKey,
                      const WindowOpeners::SubjectByContents& lookup, const std::string& path);

// The system beep of a confirmation or a refused key; tests record it instead.
void ViewerBeep(int type);
void SetViewerBeepHook(std::function<void(int type)> hook);

}  // namespace harlowen
