#include "news/msg_downloader.h"

#include <time.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "articles/cross_posts.h"
#include "articles/dupe_database.h"
#include "articles/group_table.h"
#include "articles/header_analysis.h"
#include "articles/string_helpers.h"
#include "articles/work_handout.h"
#include "news/download_fault.h"
#include "news/posts_left.h"
#include "news/preview_thread.h"
#include "news/status_reports.h"
#include "news/worker_clock.h"
#include "pictures/jpeg_stream.h"
#include "pictures/picture_record.h"
#include "platform/file_utils.h"

namespace harlowen {

// The decoder's preview, left idle while the viewers are switched off: nobody would see the
// picture, so its bytes are not decoded.
class TMsgDownloader::SwitchablePreview final : public TJpegPreview {
 public:
  explicit SwitchablePreview(std::unique_ptr<TJpegPreview> inner) : inner_(std::move(inner)) {}
  void SetEnabled(bool on) { enabled_ = on; }
  void Start() override {
    running_ = enabled_;
    if (running_) inner_->Start();
  }
  bool Feed(uint8_t* window, size_t* length) override {
    if (!running_) {
      *length = 0;
      return false;
    }
    return inner_->Feed(window, length);
  }
  void Finish() override {
    if (running_) inner_->Finish();
    running_ = false;
  }
  bool PictureStarted() const override { return running_ && inner_->PictureStarted(); }
  JpegStreamContext* StreamContext() override { return inner_->StreamContext(); }
  void SetViewControl(uint32_t width, uint32_t height) override { inner_->SetViewControl(width, height); }
  std::shared_ptr<const PreviewFrame> LatestFrame() const override { return inner_->LatestFrame(); }

 private:
  std::unique_ptr<TJpegPreview> inner_;
  bool enabled_ = true;
  bool running_ = false;
};

TMsgDownloader::TMsgDownloader(const WorkerServices& services) : TWorker(services) {
  // Decoded on a thread of its own, which asks for the repaints: the worker never waits for it.
  auto threaded = std::make_unique<TThreadedPreview>(MakeJpegPreview(), [this] { repaintPreview(); });
  previewThread_ = threaded.get();
  auto preview = std::make_unique<SwitchablePreview>(std::move(threaded));
  preview_ = preview.get();
  decoder_ = std::make_unique<TDecoder>(std::move(preview));
  config_ = ConfigSnapshot();
}

TMsgDownloader::~TMsgDownloader() {
  Terminate();
  // Its repaint requests reach this worker's members.
  previewThread_->Stop();
}

// ---------------------------------------------------------------- window thread

void TMsgDownloader::requestSkip() {
  if (!socket().IsOpen()) return;
  log("Skipping message");
  skip.store(true);
  interruptConnection();
  wakeWorkers();
}

void TMsgDownloader::skipMessage() {
  if (!socket().IsOpen()) return;
  log("Skipping message");
  skip.store(true);
  // Ends the read in hand at once, buffered lines included; the next article reconnects.
  interruptConnection();
}

bool TMsgDownloader::drawPreview(const std::function<void(const PictureRecord&)>& paint) {
  if (!mainWindowReady_.load()) return false;
  JpegStreamContext* context = decoder_->Preview() ? decoder_->Preview()->StreamContext() : nullptr;
  if (context == nullptr) return false;
  std::lock_guard hold(DjprivMutex());
  if (context->front == nullptr || context->front->outputWidth == 0) return false;
  paint(*context->front);
  return true;
}

void TMsgDownloader::setPreviewControl(uint32_t width, uint32_t height) {
  preview_->SetViewControl(width, height);
}

std::shared_ptr<const PreviewFrame> TMsgDownloader::latestPreview() const {
  if (!mainWindowReady_.load()) return nullptr;
  return preview_->LatestFrame();
}

void TMsgDownloader::currentFile(std::string* folder, std::string* name) const {
  std::lock_guard hold(fileMutex_);
  if (folder != nullptr) *folder = currentFolder_;
  if (name != nullptr) *name = currentFileName_;
}

void TMsgDownloader::setCurrentFile(const std::string& folder, const std::string& name) {
  std::lock_guard hold(fileMutex_);
  currentFolder_ = folder;
  currentFileName_ = name;
}

// ---------------------------------------------------------------- panel

// A text the panel already shows is not sent again: the window would lay it out and paint it
// again for every article.
void TMsgDownloader::setUrlText(const std::string& text) {
  WorkerPanel* panel = panel_;
  if (panel == nullptr || urlText_ == text) return;
  urlText_ = text;
  postToWindow([panel, text] { panel->SetUrlText(text); }, false);
}

void TMsgDownloader::setContentText(const std::string& text) {
  WorkerPanel* panel = panel_;
  if (panel == nullptr || contentText_ == text) return;
  contentText_ = text;
  postToWindow([panel, text] { panel->SetContentText(text); }, false);
}

void TMsgDownloader::setPreviewVisible(bool visible) {
  if (previewVisible_ == static_cast<int>(visible)) return;
  previewVisible_ = visible;
  if (WorkerPanel* panel = panel_) postToWindow([panel, visible] { panel->SetPreviewVisible(visible); }, false);
}

void TMsgDownloader::setViewerDisabledVisible(bool visible) {
  if (viewerDisabledVisible_ == static_cast<int>(visible)) return;
  viewerDisabledVisible_ = visible;
  if (WorkerPanel* panel = panel_)
    postToWindow([panel, visible] { panel->SetViewerDisabledVisible(visible); }, false);
}

void TMsgDownloader::setProgress(int percent) {
  if (progress_ == percent) return;
  progress_ = percent;
  if (WorkerPanel* panel = panel_) postToWindow([panel, percent] { panel->SetProgress(percent); }, false);
}

void TMsgDownloader::repaintPreview() {
  WorkerPanel* panel = panel_;
  if (panel == nullptr || repaintQueued_->exchange(true)) return;
  postToWindow([panel, queued = repaintQueued_] {
    queued->store(false);
    panel->RepaintPreview();
  }, false);
}

void TMsgDownloader::refreshPanel() {
  setViewerDisabledVisible(viewersDisabled());
  setPreviewVisible(false);
  // "(idle)" would say that everything new was fetched.
  std::optional<std::string> left = state.load() == kStateIdle ? PostsLeftFailure() : std::nullopt;
  if (left) {
    setContentText(failure_.empty() ? *left : failure_);
    setUrlText(kPostsLeftAdvice);
  } else {
    setContentText(failure_.empty() ? std::string(stateText()) : failure_);
    setUrlText(stateText());
  }
  setProgress(0);
}

void TMsgDownloader::updatePanelAfterLine() {
  bool disabled = config_->disableViewers;
  setViewerDisabledVisible(disabled);
  if (disabled) {
    setPreviewVisible(false);
  } else if (decoder_->PictureReady()) {
    setPreviewVisible(true);
    previewShown_ = true;
    return;
  }
  if (articleBodyLines_ > 25 && !previewShown_) setPreviewVisible(false);
}

void TMsgDownloader::showConnectionStep(const std::string& text) {
  setPreviewVisible(false);
  setContentText(text);
  setUrlText(text);
}

void TMsgDownloader::onConnecting() {
  failure_.clear();
  showConnectionStep("Connecting to " + group().server + "...");
}
void TMsgDownloader::onConnected() { showConnectionStep("Connected to " + group().server); }
void TMsgDownloader::onSelectingGroup() {
  failure_.clear();
  showConnectionStep("Selecting newsgroup " + group().name);
}
void TMsgDownloader::onFailure(const std::string& text) {
  failure_ = text;
  showConnectionStep(text);
}

bool TMsgDownloader::authenticateOnConnect() { return ConfigSnapshot()->forceAuth; }
bool TMsgDownloader::viewersDisabled() { return ConfigSnapshot()->disableViewers; }

// ---------------------------------------------------------------- the loop

void TMsgDownloader::setGranted(HeaderRecord* block) {
  granted_.store(block);
  inBlock.store(block != nullptr);
}

void TMsgDownloader::Execute() {
  setGranted(nullptr);
  while (!Terminated()) {
    // Noted before looking: work handed out from here on ends the wait below at once.
    uint64_t mark = wakeMark();
    blockTaken_ = false;
    bool headersWaiting = false;
    if (!threadMayRun(threadCount(), &headersWaiting)) {
      state.store(headersWaiting ? kStateDisabledForHeaders : kStateDisabled);
      closeConnection();
    } else if (stopped.load()) {
      state.store(kStateStopped);
      closeConnection();
    } else if (paused.load()) {
      state.store(kStatePaused);
    } else if (!checkDiskSpace()) {
      // The download has been stopped (checkDiskSpace): this cycle ends as a stopping one.
      setContentText("(low disk space -- check download disk)");
      setUrlText("(low disk space -- check download disk)");
    } else {
      state.store(kStateWorking);
      work();
      state.store(kStateIdle);
    }
    if (!blockTaken_) setStatus(kStatThroughputBase + workerNumber, 0);
    bool wasStopped = stopped.load();
    checkStopRequest();
    refreshPanel();
    // A stop that came during this cycle is carried out (the connection closed) at once.
    if (!wasStopped && stopped.load()) continue;
    if (!waitForWake(500, mark)) break;
  }
  // A multi-part yEnc file still waiting for parts after its block was done with will not get
  // them from this process: it ends as not properly terminated. One of a block cut short stays
  // under its temporary name and keeps the stored pointer below it for the next run.
  if (!blockCutShort_ && fileState_ == kNoFile) {
    abandonYencFile();
    settleFinishedFiles();
  }
  // The thread's end comes before the final saves: the files handed over are named by then.
  finisher_.Drain();
}

bool TMsgDownloader::checkDiskSpace() {
  // Where the next file goes as configured now: the last block's folder would keep a download
  // stopped on a full disk after the folder was changed.
  std::shared_ptr<const ConfigRecord> config = ConfigSnapshot();
  std::string folder = folderFor(config->downloadFolder, config->classify);
  if (folder.empty()) folder = ".";
  uint64_t free = 0;
  if (!DiskFreeBytes(folder, free)) return true;
  if (free >= kMinFreeBytes) return true;
  log("Low disk space (%1.0f bytes) on download drive", static_cast<double>(free));
  // Waiting for space would leave every worker idle with work pending, for ever when nobody
  // frees any: the download stops as on a full disk and says so once.
  stopForFault(DownloadFault{folder, ENOSPC, free});
  return false;
}

bool TMsgDownloader::stopForFolder(const std::string& folder, int error, bool makingFolder) {
  if (!(makingFolder ? IsFolderPathError(error) : IsDownloadFolderError(error))) return false;
  stopForFault(DownloadFault{folder, error, std::nullopt});
  return true;
}

void TMsgDownloader::stopForFault(const DownloadFault& fault) {
  if (RaiseDownloadFault(fault)) {
    std::string text = DownloadFaultText(fault);
    log("%s", text.c_str());
    reportStopReason(0, "write", text);
  }
  stopRequested.store(true);
  wakeWorkers();
}

bool TMsgDownloader::folderFault(const std::string& folder, int error, bool makingFolder) {
  if (!stopForFolder(folder, error, makingFolder)) return false;
  folderFault_ = true;
  // The rest of the article would be written nowhere.
  if (socket().IsOpen()) interruptConnection();
  return true;
}

void TMsgDownloader::holdPointerAt(HeaderRecord* header) {
  if (header == nullptr) return;
  GroupLock();
  const int32_t groupId = header->groupId;
  const int64_t number = header->number;
  GroupUnlock();
  GroupHoldArticle(groupId, number);
}

void TMsgDownloader::noteFinished(HeaderRecord* header) {
  GroupLock();
  finishedArticles_.emplace_back(header->groupId, header->number);
  GroupUnlock();
  markFinishedIfSettled();
}

void TMsgDownloader::markFinishedIfSettled() {
  // A part of a file still open or waiting for parts is fetched again with the file's first
  // article when that file is lost.
  if (fileState_ != kNoFile || !openTemp_.name.empty() || !yenc_.temp.name.empty() || !finished_.empty()) return;
  if (finishedArticles_.empty()) return;
  // After the files handed over before: an article is done only once its files are named.
  finisher_.Post([this, articles = std::move(finishedArticles_)] {
    // A file lost meanwhile is fetched again with the article that began it, and with it the
    // articles finished since (they may be its parts).
    if (std::exchange(lostSinceMark_, false)) return;
    for (const auto& [groupId, number] : articles) GroupMarkDone(groupId, number);
  });
  finishedArticles_.clear();
}

void TMsgDownloader::work() {
  // A repaint dropped while the worker was stopped would otherwise hold back every later one.
  repaintQueued_->store(false);
  while (!stopped.load() && !Terminated() && !paused.load()) {
    if (DownloadFaultRaised()) {
      stopRequested.store(true);
      break;
    }
    if (!threadMayRun(threadCount(), nullptr) || !checkDiskSpace()) break;
    HeaderRecord* block = GroupNextToDownload(ConfigSnapshot()->downloadMode);
    if (block == nullptr) {
      emptyPolls.fetch_add(1);
      break;
    }
    blocksTaken.fetch_add(1);
    processBlock(block);
    afterBlock();
    checkStopRequest();
  }
}

namespace {

struct HeaderFacts {
  int64_t number = 0;
  int64_t bytes = 0;
  int part = 0;   // m of the subject's "(m/n)"; 0 without one
  int total = 0;  // n
  const char* base = nullptr;  // the subject's base name (interned)
  std::string subject;
  int32_t groupId = -1;
  bool override = false;
  HeaderRecord* next = nullptr;
};

// The subject is composed (and copied) only for the callers that show it.
HeaderFacts FactsOf(HeaderRecord* h, bool withSubject = false) {
  HeaderFacts f;
  GroupLock();
  f.number = h->number;
  f.bytes = h->bytes;
  f.part = h->part;
  f.total = h->total;
  f.base = h->baseName;
  if (withSubject) f.subject = HeaderSubjectString(h);
  f.groupId = h->groupId;
  f.override = (h->userFlags & kHeaderUserOverride) != 0;
  f.next = h->workChain;
  GroupUnlock();
  return f;
}

// dup.lst names the article's own group (an earlier run received this very copy): it is not
// passed over as one fetched elsewhere; what happens to it is the group's place's to say.
bool FetchedHere(int32_t groupId, int32_t fetchedIn, const std::string& fetchedInName) {
  if (fetchedIn >= 0 || fetchedInName.empty()) return false;
  std::string own;
  return GroupNameById(groupId, own) && own == fetchedInName;
}

}  // namespace

void TMsgDownloader::processBlock(HeaderRecord* head) {
  int64_t none = -1;
  firstBlockMs.compare_exchange_strong(none, clock().NowMs());
  setGranted(head);
  // The copies of cross-posted articles in the block, claimed while it is worked: a worker
  // whose block holds another copy waits, then passes over those fetched here.
  std::vector<CrossPostCopy> copies;
  for (HeaderRecord* h = head; h != nullptr;) {
    HeaderFacts f = FactsOf(h);
    if (CrossPostIsCopy(f.groupId, f.number)) copies.emplace_back(f.groupId, f.number);
    h = f.next;
  }
  // A copy in a file of this worker's that is being named: whether it was received decides
  // whether these are fetched.
  if (!copies.empty() && CrossPostHeldByOwnFile(copies, this)) finisher_.Drain();
  for (;;) {
    uint64_t mark = wakeMark();
    if (copies.empty() || CrossPostClaim(copies, this, [this] { wakeWorkers(); })) break;
    // Woken when a claim is let go, or by a Stop: the block is then left as one cut short.
    bool woken = false;
    if (stopped.load() || !waitForWake(kClaimWaitMs, mark, &woken)) break;
    // A file of this worker's own still open holds a copy too: two workers could wait for each
    // other. Not woken for so long, it goes on unclaimed.
    if (!woken && !fileCopies_.empty()) break;
  }
  CrossPostStopWaiting(this);
  processBlockInner(head);
  if (!copies.empty()) CrossPostReleaseClaims(copies, this);
  // A block left early (a stop, a failed part) leaves the next article asked for: not ours now.
  dropArticleAhead();
  timespec cpu{};
  if (::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu) == 0) cpuNs.store(int64_t{cpu.tv_sec} * 1000000000 + cpu.tv_nsec);
  setGranted(nullptr);
}

void TMsgDownloader::processBlockInner(HeaderRecord* head) {
  blockHead_ = head;
  config_ = ConfigSnapshot();
  blockFolder_ = config_->downloadFolder;
  blockFolderMode_ = config_->classify;
  blockTaken_ = true;
  blockCutShort_ = false;
  preview_->SetEnabled(!config_->disableViewers);

  if (logEnabled() && FactsOf(head).next != nullptr) {
    log("Granted the following block of messages:");
    for (HeaderRecord* h = head; h != nullptr;) {
      HeaderFacts f = FactsOf(h, true);
      log("  ... %6lld %s", static_cast<long long>(f.number), f.subject.c_str());
      h = f.next;
    }
  }

  GroupLock();
  bool incomplete = HeaderIsIncomplete(head);
  // Parts posted again form a set of their own beside the post they repeat.
  const bool repeated = head->repost > 0;
  GroupUnlock();
  HeaderFacts facts = FactsOf(head, true);
  if (config_->skipMissingPieces && config_->downloadMode == 1 && incomplete) {
    if (repeated) {
      log("Parts posted again; skipping messages [%lld] %s", static_cast<long long>(facts.number),
          facts.subject.c_str());
      addMessageLog(head, kLogDuplicatePart, "");
    } else {
      setStatus(kStatSkippedMissingPieces, 1);
      log("Missing pieces; skipping messages [%lld] %s", static_cast<long long>(facts.number), facts.subject.c_str());
      addMessageLog(head, kLogMissingPieces, "");
    }
    HeaderChainMarkProcessed(head, true);
    for (HeaderRecord* h = head; h != nullptr; h = FactsOf(h).next) noteFinished(h);
    return;
  }

  GroupLock();
  HeaderUpdateFilterFlags(head);
  HeaderUpdateDupFlag(head);
  HeaderUpdateRejectFlag(head);
  bool rejected = (head->stateFlags & kHeaderRejected) != 0;
  int64_t totalLines = std::max<int64_t>(head->setLines, head->lines);
  GroupUnlock();
  if (rejected) {
    log("Rejected messages: [%lld] %s", static_cast<long long>(facts.number), facts.subject.c_str());
    addMessageLog(head, kLogRejected, "");
    HeaderChainMarkProcessed(head, true);
    for (HeaderRecord* h = head; h != nullptr; h = FactsOf(h).next) noteFinished(h);
    return;
  }

  blockTotalLines_ = totalLines;
  blockLineCounter_ = 0;
  HeaderRecord* h = head;
  while (h != nullptr && !stopped.load() && !Terminated() && !DownloadFaultRaised()) {
    downloadMessage(h);
    HeaderMarkProcessed(h);
    HeaderRecord* next = FactsOf(h).next;
    // A copy passed over asked nothing: the connection's state is not its answer.
    if (!passedOver_ && (!connected || articleRefused) && config_->deleteFailedPart && next != nullptr) {
      setStatus(kStatAbortedFailedPieces, 1);
      log("Aborting block because a part could not be retrieved");
      HeaderChainMarkProcessed(h, true);
      return;
    }
    if (paused.load() && next != nullptr) waitWhilePaused();
    h = next;
  }
  if (h != nullptr) {
    // Not fetched, so not passed: the next run fetches the rest of the block.
    holdPointerAt(h);
    blockCutShort_ = true;
    HeaderChainMarkProcessed(h, true);
    // Stopped: a file the block began goes, and the next Start fetches it whole with the article
    // that began it. Kept here, it would hold its parts from any other thread.
    if (!Terminated()) dropOpenFiles(false);
    return;
  }
  // A block hands out a whole set: a file begun in it and still waiting for parts will never
  // get them.
  if (yenc_.block == head) {
    abandonYencFile();
    settleFinishedFiles();
    markFinishedIfSettled();
  }
}

void TMsgDownloader::waitWhilePaused() {
  if (!paused.load()) return;
  state.store(kStatePaused);
  for (;;) {
    uint64_t mark = wakeMark();
    if (!paused.load() || Terminated() || stopped.load()) break;
    refreshPanel();
    if (!waitForWake(500, mark)) break;
  }
  setContentText("(resume)");
  state.store(kStateWorking);
}

void TMsgDownloader::setHeaderBits(HeaderRecord* header, uint8_t stateOn, uint8_t extraOn) {
  GroupLock();
  HeaderTouch(header);
  header->stateFlags |= stateOn;
  header->extraFlags |= extraOn;
  GroupUnlock();
}

void TMsgDownloader::downloadMessage(HeaderRecord* header) {
  current_ = header;
  granted_.store(header);
  HeaderFacts facts = FactsOf(header, true);
  currentNumber_ = facts.number;
  currentSubject_ = facts.subject;
  currentOverride_ = facts.override;
  skip.store(false);
  fileRemoved_ = false;
  noFile_ = false;
  noFileMayPass_ = false;
  passedOver_ = false;
  folderFault_ = false;
  overrun_ = false;
  articleByteLimit_ = facts.bytes > 0 ? facts.bytes * kArticleBytesFactor + kArticleBytesSlack : kArticleBytesCap;
  retryPause_ = 0;
  retriesLeft = kTries;

  // One article posted to several groups is fetched in one of them.
  int32_t fetchedIn = -1;
  std::string group;
  currentIsCopy_ = CrossPostIsCopy(facts.groupId, facts.number);
  if (currentIsCopy_ && CrossPostFetchedElsewhere(facts.groupId, facts.number, &fetchedIn, &group) &&
      !FetchedHere(facts.groupId, fetchedIn, group)) {
    if (group.empty()) GroupNameById(fetchedIn, group);
    log("Cross-posted, fetched in %s: [%lld] %s", group.c_str(), static_cast<long long>(currentNumber_),
        currentSubject_.c_str());
    addCrossPostLog(header, group);
    GroupLock();
    HeaderSetDownloaded(header, true);
    HeaderSetOverride(header, false);
    GroupUnlock();
    noteFinished(header);
    passedOver_ = true;
    return;
  }
  // Let go when the article is done with; a file it went into holds it until that file is
  // received or given up (holdCopyForFile).
  struct ClaimRelease {
    TMsgDownloader* worker;
    int32_t groupId;
    int64_t number;
    ~ClaimRelease() { CrossPostRelease(groupId, number, worker); }
  } claim{this, facts.groupId, facts.number};

  // The digest of a file is taken where it is finished, unless the comments written before it
  // is named would change what it is taken of.
  {
    DupeOptions dupe = DupeDatabase().Options();
    decoder_->SetContentDigest((dupe.enabled || dupe.byContents) && config_->autoCommentEnable);
  }
  handedOver_ = false;
  handedRemoved_.reset();
  for (;;) {
    beginAttempt();
    articleEnded_ = false;
    retryWanted = false;
    articleRefused = false;
    postingHost_.clear();
    articleBodyLines_ = 0;
    articleHadText_ = false;
    articleBytes_ = 0;
    boundarySeen_ = false;
    WorkerGroup group;
    if (WorkerGroupById(facts.groupId, &group) && ensureConnected(group, 0)) {
      previewShown_ = false;
      setUrlText(currentSubject_.c_str());
      if (facts.next != nullptr) {
        HeaderFacts next = FactsOf(facts.next);
        // A copy of a cross-posted article may be passed over: not asked for ahead.
        if (next.groupId == facts.groupId && !CrossPostIsCopy(next.groupId, next.number))
          setNextArticle(next.number);
      }
      getMessage(currentNumber_);
    }
    decoder_->ClearPictureReady();
    if (folderFault_ || !tryAgain()) break;
  }
  if (folderFault_) {
    // Said once (stopForFolder); the article is fetched again by the next run. A file it cut
    // short is named, as every file not received whole is.
    dropOpenFiles(true);
    holdPointerAt(header);
    setHeaderBits(header, kHeaderFailed, 0);
    return;
  }
  settleFinishedFiles();

  // Only an article that came in whole, or that was given up on purpose, counts as received.
  if (articleEnded_ || skip.load()) {
    if (skip.load()) failArticleFile();
    if (!skip.load() && !fileRemoved_) {
      if (handedOver_) {
        // Said once its files have their names.
        finisher_.Post([this, header, removed = handedRemoved_] {
          if (!*removed) addMessageLog(header, kLogReceived, "");
        });
      } else {
        addMessageLog(header, kLogReceived, "");
      }
    }
    GroupLock();
    HeaderSetDownloaded(header, true);
    HeaderSetOverride(header, false);
    bool noFile = header->filesReceived == 0;
    GroupUnlock();
    // A post whose file could not be begun is not done with: fetched again, it may yet give it.
    // One whose file could not be created keeps the place below it for the next Start or run.
    if (noFile_) {
      if (noFileMayPass_) holdPointerAt(header);
      return;
    }
    if (noFile) DupeAddPost(header);
    noteFinished(header);
    return;
  }
  if (Terminated()) {
    // Cut short by the end of the program, not failed: the open file stays under its temporary
    // name and keeps the stored pointer below it, so the next run fetches the article again;
    // so does the article itself when no file of it had begun.
    if (decoder_->IsOpen()) decoder_->CloseOutput();
    fileState_ = kNoFile;
    blockCutShort_ = true;
    holdPointerAt(header);
    return;
  }
  if (articleRefused || overrun_) {
    // Gone from the server, or longer than it may be: fetching it again would change nothing.
    failArticleFile();
    noteFinished(header);
  } else {
    // A passing failure (the connection, a time-out, a refusal of the moment, a hard stop):
    // the article may still be fetched, so its files go unrecorded and the pointer stays below.
    dropOpenFiles(true);
    holdPointerAt(header);
    if (!failure_.empty()) NotePostsLeft(failure_);
  }
  setHeaderBits(header, kHeaderFailed, 0);
  reportError(0, "downloadMessage", "Article %lld (%s) was not received", static_cast<long long>(currentNumber_),
              currentSubject_.c_str());
}

bool TMsgDownloader::getMessage(int64_t number) {
  messageStarted_ = false;
  bool ok = TWorker::getMessage(number);
  // The connection broke before the article began (a server that dropped an idle connection,
  // a cut in the reply line): fetch it again like an article cut off halfway.
  if (!ok && !messageStarted_ && !socket().IsAlive() && !skip.load() && !stopped.load() && !Terminated())
    scheduleRetry(receiveFailureRetryLimit());
  return ok;
}

bool TMsgDownloader::tryAgain() {
  retryPause_ = std::clamp(retryPause_ + 5, 5, 60);
  if (!retryWanted || overrun_ || retriesLeft <= 0 || skip.load() || Terminated() || connected || stopRequested.load() ||
      stopped.load() || DownloadFaultRaised())
    return false;
  setContentText("TryAgain: pausing " + std::to_string(retryPause_) + " seconds");
  log("TryAgain: pausing %d seconds", retryPause_);
  setStatus(kStatTryAgain, 1);
  --retriesLeft;
  undoAttempt();
  // In steps of at most a second; a Stop ends the pause at once, other wake-ups do not shorten it.
  // A download stopped by another worker's download folder fault ends it too, without the
  // retry: that worker set only its own stop request.
  const int64_t end = clock().NowMs() + static_cast<int64_t>(retryPause_) * 1000;
  for (;;) {
    uint64_t mark = wakeMark();
    if (DownloadFaultRaised()) return false;
    if (stopRequested.load() || stopped.load()) break;
    int64_t left = end - clock().NowMs();
    if (left <= 0 || !waitForWake(std::min<int64_t>(left, 1000), mark)) break;
  }
  return true;
}

// ---------------------------------------------------------------- article lines

void TMsgDownloader::onHeaderLine(std::string_view line) {
  articleBytes_ += static_cast<int64_t>(line.size()) + 2;
  if (overrun_) return;
  if (articleBytes_ > articleByteLimit_) {
    stopOverlongArticle("its byte count");
    return;
  }
  decoder_->ScanHeaderLine(line);
  static constexpr std::string_view kPostingHost = "NNTP-Posting-Host:";
  if (line.size() > kPostingHost.size() && ContainsNoCase(line.substr(0, kPostingHost.size()), "nntp-posting-host:") == 0)
    postingHost_.assign(TrimSpaces(line.substr(kPostingHost.size())));
}

void TMsgDownloader::onHeadersEnd() { decoder_->EndMimeHeaders(); }

void TMsgDownloader::onBodyLine(std::string_view line) {
  if (folderFault_) return;
  // The data of a yEnc file with a declared size is held to that size instead (decodeStep).
  bool sized = fileState_ == kFileDecoding && decoder_->EncodingMode() == kModeYenc && yenc_.expectedSize >= 0;
  if (!sized) articleBytes_ += static_cast<int64_t>(line.size()) + (lineIsContinuation() ? 0 : 2);
  if (overrun_) return;
  if (articleBytes_ > articleByteLimit_) {
    stopOverlongArticle("its byte count");
    return;
  }
  // A line longer than the socket's buffer comes in pieces: the first is logged, the rest go.
  if (lineIsContinuation()) return;
  // A line that long carries no data; one that names a file (a begin line, a MIME header) is
  // taken all the same, its name cut to fit: a long name never costs the post.
  const bool longLine = line.size() >= kLongLine;
  if (longLine && TDecoder::ClassifyLine(line) == kLineOther) {
    log("Long line; ignored");
    return;
  }
  ++blockLineCounter_;
  ++articleBodyLines_;
  if (line.size() >= 2 && line[0] == '-' && line[1] == '-') boundarySeen_ = true;
  if (!decoder_->ScanHeaderLine(line)) {
    LineKind kind = decoder_->CurrentLineKind();
    if (longLine && kind != kLineBegin && kind != kLineYbegin) {
      log("Long line; ignored");
    } else if (kind == kLineBegin) {
      startUuFile(line);
    } else if (kind == kLineYbegin) {
      startYencFile(line);
    } else if (!line.empty()) {
      articleHadText_ = true;
      if (decoder_->MimeState() == kMimeHeadersDone) startMimeFile();
      if (fileState_ == kFileContinues && decoder_->IsEncodedLine(line)) {
        decoder_->MarkPosition();
        setHeaderBits(current_, 0, kHeaderContinuation);
        fileState_ = kFileDecoding;
        holdCopyForFile();
      }
      if (fileState_ == kFileDecoding) decodeStep(line);
    } else {
      decoder_->EndMimeHeaders();
    }
  }
  updatePanelAfterLine();
  if (blockTotalLines_ > 0) setProgress(static_cast<int>(blockLineCounter_ * 100 / blockTotalLines_));
}

void TMsgDownloader::onMessageEnd() {
  repaintPreview();
  articleEnded_ = true;
  if (fileState_ == kNoFile) return;
  HeaderFacts facts = FactsOf(current_);
  HeaderFacts next = facts.next != nullptr ? FactsOf(facts.next) : HeaderFacts{};
  // Only the next part of the same post continues the file; a block of several posts (a run)
  // goes on with another post, and a post alone ends with its article.
  const bool inSet = facts.part > 0 && facts.total > 1;
  const bool nextPart = inSet && facts.next != nullptr && next.part == facts.part + 1 && next.total == facts.total &&
                        next.base == facts.base;
  // The file went on into this part, and no data line came: the file misses its bytes. A
  // last part may hold only the file's end mark.
  if (fileState_ == kFileContinues && inSet && !partLost_ && (facts.part < facts.total || !articleHadText_)) {
    log("Part %d brought no data; the file is not the one posted", facts.part);
    partLost_ = true;
  }
  if (nextPart) {
    log("EOM reached; attempting to continue with next part");
    fileState_ = kFileContinues;
  } else if (inSet && facts.part < facts.total) {
    // The next part is not in the block: the file cannot be completed.
    log("Part %d is missing; the file cannot be completed", facts.part + 1);
    unterminated_ = true;
    finishFile(FinishReason::kUnterminated);
  } else {
    log("No more parts to this message!");
    // A UU file without its "end", or a MIME part without its closing boundary, was cut off.
    finishFile(endMarkRequired_ ? FinishReason::kUnterminated : FinishReason::kNormal);
  }
}

void TMsgDownloader::onMessageFailed() {
  if (fileState_ == kFileDecoding && retryWanted) fileState_ = kFileContinues;
}

}  // namespace harlowen
