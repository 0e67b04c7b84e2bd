#pragma once
// TMsgDownloader: one of the four message workers (numbers 1-4). It takes a block of headers
// from the group table (one post, a multi-part set or a same-poster run), fetches the articles
// in turn over its own connection (the next one of the block asked for before the reply in hand
// is read), feeds every body line to its decoder and to the output file logic
// (output_files.cpp), retries failed articles with a growing pause, and reports each outcome.
// While a JPEG is written its panel shows the picture as it arrives.
//
// Threads: the worker's own thread runs everything here except requestSkip, drawPreview and
// currentFile, which the window thread calls. The preview is decoded on a thread of its own,
// which asks for the panel's repaints.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "articles/config.h"
#include "news/decoder.h"
#include "news/download_fault.h"
#include "news/file_finisher.h"
#include "news/worker.h"

namespace harlowen {

struct HeaderRecord;
class PictureRecord;
struct PreviewFrame;
class TThreadedPreview;

// The main window's panel of one message worker. Runs on the window thread.
class WorkerPanel {
 public:
  virtual ~WorkerPanel() = default;
  // The subject being fetched, or a connection step (EditUrlN).
  virtual void SetUrlText(std::string_view text) = 0;
  // The file being decoded, pauses and notices (LabelContentN).
  virtual void SetContentText(std::string_view text) = 0;
  // True: the preview paint box in place of the label and progress bar.
  virtual void SetPreviewVisible(bool visible) = 0;
  // "(Viewer Disabled)".
  virtual void SetViewerDisabledVisible(bool visible) = 0;
  virtual void SetProgress(int percent) = 0;
  // New rows of the preview are ready: paint them (through drawPreview).
  virtual void RepaintPreview() = 0;
};

class TMsgDownloader : public TWorker {
 public:
  // Less free space than this on the download disk and the worker takes no work.
  static constexpr uint64_t kMinFreeBytes = kDownloadMinFreeBytes;
  // Body lines this long or longer are ignored.
  static constexpr size_t kLongLine = 2049;
  static constexpr int kTries = 1000;

  // File state.
  enum : int32_t { kNoFile = 0, kFileContinues = 1, kFileDecoding = 2 };
  enum class FinishReason { kNormal, kExploit, kAbort, kUnterminated };
  // An article may send this many times its overview byte count (plus the slack) before it is
  // taken for an endless one; without a byte count, the fixed cap.
  static constexpr int64_t kArticleBytesFactor = 4;
  static constexpr int64_t kArticleBytesSlack = int64_t{1} << 20;
  static constexpr int64_t kArticleBytesCap = int64_t{1} << 30;
  // Finished files (with the bookkeeping after each) handed over and not yet named, at most.
  static constexpr int kMaxFinishesOutstanding = 48;
  // A worker waiting for another's claim on a cross-posted copy is woken when it is let go; the
  // bound only guards against a let-go nobody announced.
  static constexpr int64_t kClaimWaitMs = 60000;
  // The steps of a finished file off the worker's path, in their order: taken up (nothing done
  // yet), synced and named (its folder synced too), recorded (dup.lst and the received row),
  // its article let go (the group's place may pass it).
  enum class FinishStep { kTaken, kNamed, kRecorded, kLetGo };
  // Tests: runs on the finishing thread after each step of every file (`name`: the name it
  // takes). Set while no worker runs.
  static void SetFinishHookForTests(std::function<void(FinishStep, const std::string& name)> hook);

  explicit TMsgDownloader(const WorkerServices& services);
  ~TMsgDownloader() override;

  // --- Set by the main window before Start.
  void setPanel(WorkerPanel* panel) { panel_ = panel; }
  // The main window exists: previews are drawn.
  void setMainWindowReady(bool ready) { mainWindowReady_.store(ready); }

  // --- Window thread.
  // Skip menu item: abandons the article being read (nothing when no connection is open).
  void requestSkip();
  // Paints the preview picture with `paint` while holding DjprivMutex; false when no picture
  // has begun.
  bool drawPreview(const std::function<void(const PictureRecord&)>& paint);
  // The size of the preview box: the worker reduces its picture for it as rows arrive.
  void setPreviewControl(uint32_t width, uint32_t height);
  // The preview reduced for the box as of the latest rows; null: paint with drawPreview.
  std::shared_ptr<const PreviewFrame> latestPreview() const;
  // The block in work (its head) and the file being written.
  HeaderRecord* grantedBlock() const { return granted_.load(); }
  void currentFile(std::string* folder, std::string* name) const;

  // --- Worker thread.
  // False (and the download stopped) when the download disk is nearly full.
  bool checkDiskSpace();
  // Stops the download for a folder that cannot be written or used, saying so once; false when
  // `error` is not the folder's. `makingFolder`: met making or reaching the folder itself.
  bool stopForFolder(const std::string& folder, int error, bool makingFolder = false);
  // The same for any fault (a disk check's with the free space found).
  void stopForFault(const DownloadFault& fault);
  void work();
  // Works the block that begins with `head` (handed out by the group table).
  void processBlock(HeaderRecord* head);
  void downloadMessage(HeaderRecord* header);
  bool tryAgain();
  void waitWhilePaused();
  void skipMessage();
  virtual void afterBlock() {}
  virtual bool viewersDisabled();

  // Output files (output_files.cpp).
  void closePreviousFile();
  // The folder a file of the group in hand goes into: the block's, or `downloadFolder` sorted
  // by `classify` (before a block is handed out, the group is the one last fetched from).
  std::string folderFor();
  std::string folderFor(std::string downloadFolder, int classify) const;
  void startUuFile(std::string_view line);
  void startYencFile(std::string_view line);
  void startMimeFile();
  void decodeStep(std::string_view line);
  void finishFile(FinishReason reason);
  std::string applyCaseConvert(std::string name) const;
  bool checkFileNameFilters(const std::string& name);
  bool duplicateName(const std::string& name);
  std::string nameMimeFile();

  // Hooks of the command layer.
  void onHeaderLine(std::string_view line) override;
  void onHeadersEnd() override;
  void onBodyLine(std::string_view line) override;
  void onMessageStart() override { messageStarted_ = true; }
  bool getMessage(int64_t number) override;
  void onMessageEnd() override;
  void onMessageFailed() override;
  void onConnecting() override;
  void onConnected() override;
  void onSelectingGroup() override;
  // Shown in the panel until the next connection or group is tried.
  void onFailure(const std::string& text) override;
  bool authenticateOnConnect() override;

  TDecoder& decoder() { return *decoder_; }
  int32_t fileState() const { return fileState_; }
  int retryPause() const { return retryPause_; }

  // For a driver without windows: times the work loop found nothing to hand out, whether a
  // block is in work, and when (worker clock) the first block began (-1: none yet).
  std::atomic<int64_t> emptyPolls{0};
  std::atomic<int64_t> blocksTaken{0};
  std::atomic<bool> inBlock{false};
  std::atomic<int64_t> firstBlockMs{-1};
  // Finished files handed over and not yet named and recorded (any thread).
  int finishesOutstanding() const { return finisher_.Outstanding(); }
  // Waits until every finished file handed over is named and recorded (or has failed).
  void drainFinishes() { finisher_.Drain(); }
  // A block in work, or files of one not yet named: its articles are not pending again.
  bool inWork() const { return inBlock.load() || finishesOutstanding() > 0; }
  // The thread's CPU time as of the end of its last block (ns).
  std::atomic<int64_t> cpuNs{0};

 protected:
  void Execute() override;

 private:
  // A file is written under a temporary name and holds its group's stored pointer below the
  // article that began it, until it is finished with.
  struct OutputTemp {
    std::string name;  // The temporary file in the file's folder; empty: none.
    int32_t groupId = -1;
    int64_t number = -1;
  };
  // Multi-part yEnc memory: the file being assembled from parts.
  struct YencMemory {
    std::string folder;
    OutputTemp temp;
    std::string nameInUse;
    std::string namePosted;
    int64_t expectedSize = -1;
    int64_t lastPart = -1;
    HeaderRecord* block = nullptr;  // Head of the block its first part came in.
    bool damaged = false;  // A part's bytes did not match its check values.
  };
  // A file finished while an article arrives is settled (recorded, deleted, ...) only when the
  // article is done with: a retry takes it back instead.
  struct Finished {
    // kDrop: deleted (a row names it when `say`); its article stays held (a hard stop, or
    // the download folder failed).
    // kLost: removed by another program before it had its name; its article stays held.
    // kDamaged: complete, but its bytes fail the check values the post gave, or a part of it
    // brought no data.
    enum Kind { kRecord, kDispose, kExploit, kEmpty, kDrop, kLost, kDamaged } kind;
    std::string folder;
    std::string name;
    HeaderRecord* header;
    bool override;
    bool aborted;
    OutputTemp temp;
    std::string digest = {};  // of the contents, when the decoder took it while writing
    bool say = false;         // kDrop: named in the message log
    bool partLost = false;    // kDamaged: a part brought no data (else its check values failed)
  };
  // What one attempt at an article changed on disk, undone before the article is fetched again.
  struct Attempt {
    bool hadOpenFile = false;  // A file continued from the previous article.
    std::string openFolder, openName;
    int32_t openMode = 0;
    int64_t openOffset = 0;
    OutputTemp openTemp;
    std::vector<std::pair<std::string, OutputTemp>> created;  // folder, file
    std::vector<std::pair<std::string, int64_t>> appended;     // path, size before
    int starts = 0;
    YencMemory yenc;
    HeaderRecord* fileHeader = nullptr;
    bool fileOverride = false;
    bool unterminated = false;
    bool partLost = false;
    bool endMarkRequired = false;
    std::string folder, name;
  };

  void setGranted(HeaderRecord* block);
  void processBlockInner(HeaderRecord* head);
  void setUrlText(const std::string& text);
  void setContentText(const std::string& text);
  void setPreviewVisible(bool visible);
  void setViewerDisabledVisible(bool visible);
  void setProgress(int percent);
  void repaintPreview();
  void refreshPanel();
  void updatePanelAfterLine();
  void showConnectionStep(const std::string& text);

  // The output file logic's shared steps.
  bool openNewFile(const std::string& folder, const std::string& name, bool base64);
  bool nameAllowed(const std::string& name);
  void setCurrentFile(const std::string& folder, const std::string& name);
  void countFileStart(int delta);
  void beginAttempt();
  void undoAttempt();
  void settleFinishedFiles();
  void settleRecord(const Finished& f);
  // A file to be made durable, named and recorded off the worker's path.
  struct FileFinish {
    std::string folder;
    std::string name;
    OutputTemp temp;
    HeaderRecord* header = nullptr;   // The article that began it.
    HeaderRecord* article = nullptr;  // The article it ended in.
    bool override = false;
    std::string digest;  // Empty: taken there when wanted.
    int lockFd = -1;     // Holds the temporary file's lock until it has its name.
    std::shared_ptr<bool> removed;  // Set when it is removed or lost: no "received" row.
    bool synced = false;            // Its bytes made durable under the temporary name.
    std::vector<std::pair<int32_t, int64_t>> copies;  // Cross-posted articles in it.
  };
  // Finishing thread.
  static void prepareRecord(FileFinish& job);
  void finishRecord(FileFinish& job);
  void settleDispose(const Finished& f);
  void settleDamaged(const Finished& f);
  // Gives a file that is not recorded its name; false (said in the log) when it cannot.
  bool keepUnrecorded(const Finished& f, std::string* shownName);
  void settleLost(const Finished& f);
  void failArticleFile();
  void releaseTemp(OutputTemp& temp);
  // Deletes the finished file's temporary file, lets its article go and logs `logCode` for it.
  void discardFile(const Finished& f, int logCode);
  // Deletes a finished file's temporary, lets its article go and says why in the message log.
  void dropTemp(const std::string& folder, OutputTemp& temp, HeaderRecord* article, const std::string& name,
                int logCode);
  // The multi-part yEnc file in memory can no longer be completed: it ends as not terminated.
  void abandonYencFile();
  // The article sends more than it may: stop reading it; it fails without a retry.
  void stopOverlongArticle(const std::string& why);
  // An article that yields no file, and why (a message-log row).
  void noFileFromArticle(int code, const std::string& name);
  // A file could not be created or written in `folder` for `error`: true when that is the
  // folder's fault (see download_fault.h), which then stops the download.
  bool folderFault(const std::string& folder, int error, bool makingFolder = false);
  // The files of the article (and of its block) that are open or waiting for parts are deleted
  // unrecorded; their articles stay held. `say` names each in the message log.
  void dropOpenFiles(bool say);
  // The stored pointer of the header's group stays below it until the next Start.
  static void holdPointerAt(HeaderRecord* header);
  // The article is finished: counted as done once no file it went into is still unfinished.
  void noteFinished(HeaderRecord* header);
  void markFinishedIfSettled();
  void writeJpegComments(const std::string& path, const std::string& name, HeaderRecord* header);
  void setHeaderBits(HeaderRecord* header, uint8_t stateOn, uint8_t extraOn);
  // The article in hand, a cross-posted copy, went into the open file: its claim lasts until
  // that file is settled, and its other copies are passed over only once the file is received.
  void holdCopyForFile();
  // The file under the temporary name `tempName` is settled: its copies' claims go.
  void settleCopies(const std::string& tempName, bool received);
  std::vector<std::pair<int32_t, int64_t>> takeCopies(const std::string& tempName);

  std::unique_ptr<TDecoder> decoder_;
  class SwitchablePreview;
  SwitchablePreview* preview_ = nullptr;  // Owned by the decoder.
  TThreadedPreview* previewThread_ = nullptr;  // Inside preview_.
  // A repaint of the preview waits in the window's queue: it will paint the latest rows, so
  // no other is queued. Cleared by the window when it runs, and at each start of work.
  std::shared_ptr<std::atomic<bool>> repaintQueued_ = std::make_shared<std::atomic<bool>>(false);
  WorkerPanel* panel_ = nullptr;
  std::atomic<bool> mainWindowReady_{false};
  std::shared_ptr<const ConfigRecord> config_;

  std::atomic<HeaderRecord*> granted_{nullptr};
  HeaderRecord* blockHead_ = nullptr;    // The block in work.
  HeaderRecord* current_ = nullptr;      // The article being fetched.
  HeaderRecord* fileHeader_ = nullptr;   // The article whose data began the open file.
  int64_t currentNumber_ = 0;
  std::string currentSubject_;
  bool currentOverride_ = false;
  bool fileOverride_ = false;            // The file header's override bit when the file began.
  std::string postingHost_;              // "NNTP-Posting-Host:" of the article in hand.

  bool unterminated_ = false;
  bool partLost_ = false;  // A part of the open file brought no data.
  // The open file needs its own end mark ("end", a closing boundary); the end of the article
  // alone leaves it not terminated.
  bool endMarkRequired_ = false;
  bool boundarySeen_ = false;  // A "--" line came in this article's body: its MIME parts are delimited.
  bool overrun_ = false;
  int64_t articleBytes_ = 0;
  int64_t articleByteLimit_ = 0;
  int32_t fileState_ = kNoFile;
  bool previewShown_ = false;
  bool fileRemoved_ = false;
  bool noFile_ = false;  // The article's file could not be begun or named (a row or an error says why).
  bool noFileMayPass_ = false;  // ... for a reason that may pass: the article is fetched again.
  bool passedOver_ = false;     // The article was not asked for: a copy fetched in another group.
  bool currentIsCopy_ = false;  // The article in hand is cross-posted to another group of the table.
  // The cross-posted articles in each file not yet settled, by its temporary name.
  std::map<std::string, std::vector<std::pair<int32_t, int64_t>>> fileCopies_;
  // Articles finished whose files are not finished yet (group id, number).
  std::vector<std::pair<int32_t, int64_t>> finishedArticles_;
  bool blockTaken_ = false;
  bool blockCutShort_ = false;  // A block was left unfinished when the thread was ended.
  bool articleEnded_ = false;
  bool folderFault_ = false;  // The article in hand met a download folder that cannot be written.
  bool messageStarted_ = false;
  int64_t blockTotalLines_ = 0;
  int64_t blockLineCounter_ = 0;
  int64_t articleBodyLines_ = 0;
  bool articleHadText_ = false;  // A body line of the article in hand was not empty.
  int retryPause_ = 0;

  Attempt attempt_;
  std::vector<Finished> finished_;

  // The file being written, read by the window thread (currentFile).
  mutable std::mutex fileMutex_;
  std::string currentFolder_;
  std::string currentFileName_;
  // The block's folder settings: the worker thread's own.
  std::string blockFolder_;
  int blockFolderMode_ = 0;

  // What the panel was last sent.
  std::optional<std::string> urlText_;
  std::optional<std::string> contentText_;
  std::string failure_;  // the last connection step that failed, in words
  int previewVisible_ = -123;
  int viewerDisabledVisible_ = -123;
  int progress_ = -123;

  YencMemory yenc_;
  OutputTemp openTemp_;  // The open file's.
  bool handedOver_ = false;  // The article in hand handed a finished file over.
  // Set on the finishing thread when a file the article handed over was removed or lost.
  std::shared_ptr<bool> handedRemoved_;
  // Finishing thread only: a file handed over was lost (not named) since the last articles were
  // marked done.
  bool lostSinceMark_ = false;
  // Last: its jobs use the members above, so it runs them to their end before they go.
  TFileFinisher finisher_;
};

}  // namespace harlowen
