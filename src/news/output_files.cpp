// The message worker's output files: when a file begins, what it is called and where it goes,
// whether it may be written (file-name lists, duplicate database), multi-part yEnc files
// continued across articles, and the end of a file: size check, removal of cut-off, broken or
// duplicate files, the duplicate database, the received-files row and the JPEG comment block.
//
// A file is written under a temporary name of its own (O_EXCL) and takes its name only when it
// is finished with, so a kill at any moment never leaves a part of a file under a picture's
// name. A file that did not end properly is never recorded in the duplicate database.
#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <memory>
#include <utility>

#include "articles/cross_posts.h"
#include "articles/dupe_database.h"
#include "articles/filter.h"
#include "articles/group_table.h"
#include "articles/string_helpers.h"
#include "news/group_folder.h"
#include "news/msg_downloader.h"
#include "news/status_reports.h"
#include "pictures/jpeg_comments.h"
#include "platform/ini_codec.h"
#include "platform/file_utils.h"
#include "platform/temp_files.h"

namespace harlowen {
namespace {

// Room kept in a name for the "(N)" that makes it unique and for what the temporary name adds.
constexpr size_t kUniqueSuffixRoom = 11;

}  // namespace

std::string TMsgDownloader::folderFor() { return folderFor(blockFolder_, blockFolderMode_); }

std::string TMsgDownloader::folderFor(std::string folder, int classify) const {
  AddBackslash(folder);
  if (classify == 1 || classify == 2) {
    const std::string& name = group().name;
    // A group name becomes a folder name: nothing in it may lead out of the download folder.
    std::string sub = SanitizeFileName(classify == 1 ? name : ShortGroupName(name), false);
    if (!sub.empty()) folder += sub + "/";
  }
  return folder;
}

std::string TMsgDownloader::applyCaseConvert(std::string name) const {
  if (config_->caseConvert) StrLowerName(name);
  return name;
}

void TMsgDownloader::countFileStart(int delta) {
  if (current_ == nullptr) return;
  GroupLock();
  int count = current_->filesReceived + delta;
  current_->filesReceived = static_cast<uint8_t>(std::clamp(count, 0, 255));
  HeaderTouch(current_);
  GroupUnlock();
}

void TMsgDownloader::noFileFromArticle(int code, const std::string& name) {
  fileRemoved_ = true;  // The row says why; no "received" row after it.
  addMessageLog(current_, code, name);
  noFile_ = true;
  noFileMayPass_ = noFileMayPass_ || code == kLogNotCreated;
  // Parts whose first part never came are common; a post that has a file and gives none is not.
  if (code == kLogEarlierPartsMissing) return;
  reportError(0, "decode", "Article %lld (%s) gave no file: %s", static_cast<long long>(currentNumber_),
              currentSubject_.c_str(),
              code == kLogNoFileName ? "no file name in the post" : ("the file " + name + " could not be created").c_str());
}

void TMsgDownloader::stopOverlongArticle(const std::string& why) {
  overrun_ = true;
  log("Article %lld goes on past %s; stopped", static_cast<long long>(currentNumber_), why.c_str());
  reportError(0, "getMessage", "Article %lld (%s) goes on past %s; stopped", static_cast<long long>(currentNumber_),
              currentSubject_.c_str(), why.c_str());
  // Ends the read at once; the article fails without a retry (tryAgain) and its file is not
  // terminated.
  interruptConnection();
}

void TMsgDownloader::closePreviousFile() {
  if (fileState_ != kNoFile) {
    std::string name;
    currentFile(nullptr, &name);
    log("Previous file (%s) incomplete", name.c_str());
    unterminated_ = true;
    finishFile(FinishReason::kNormal);
  }
  fileHeader_ = current_;
  fileOverride_ = currentOverride_;
  unterminated_ = false;
  partLost_ = false;
}

bool TMsgDownloader::checkFileNameFilters(const std::string& name) {
  if (currentOverride_) return true;
  if (!FilterPassBlackFile(name)) {
    log("Black Filename match: %s", name.c_str());
    addMessageLog(current_, kLogBlackFilename, name);
    setStatus(kStatBlackFileAborts, 1);
    return false;
  }
  if (!FilterPassWhiteFile(name)) {
    log("White Filename failure: %s", name.c_str());
    addMessageLog(current_, kLogNotWhiteFilename, name);
    setStatus(kStatWhiteFileAborts, 1);
    return false;
  }
  return true;
}

bool TMsgDownloader::duplicateName(const std::string& name) {
  return !currentOverride_ && DupeCheckNameEnabled() && DupeFindByName(name, current_).has_value();
}

// The file-name lists and the duplicate-name check; a refused name skips the article.
bool TMsgDownloader::nameAllowed(const std::string& name) {
  if (!checkFileNameFilters(name)) {
    log("Abort: Filename filters not matched");
    skipMessage();
    return false;
  }
  if (duplicateName(name)) {
    log("Abort: Duplicate filename detected");
    addMessageLog(current_, kLogDupFilename, name);
    skipMessage();
    return false;
  }
  return true;
}

namespace {

// The longest name the folder's file system takes (some take fewer bytes than NAME_MAX).
size_t NameMaxOf(const std::string& folder) {
  const long most = ::pathconf(folder.c_str(), _PC_NAME_MAX);
  return most > 0 ? std::min<size_t>(NAME_MAX, static_cast<size_t>(most)) : NAME_MAX;
}

// Errors with which a file system refuses a name itself, not the folder.
bool IsNameRefused(int error) { return error == EINVAL || error == EILSEQ || error == ENAMETOOLONG; }

// A name a stricter file system refused is tried once more this short.
constexpr size_t kPlainNameLimit = 64;

}  // namespace

bool TMsgDownloader::openNewFile(const std::string& folder, const std::string& posted, bool base64) {
  // A folder that cannot be written or used stops the download (folderFault) instead of
  // skipping every post one by one: so does one whose path leaves no room for any name.
  const bool made = CreateDirectoryPath(folder, true);
  const int madeError = errno;
  size_t limit = std::min<size_t>(made ? NameMaxOf(folder) : NAME_MAX, TDecoder::kMaxPathLength > folder.size()
                                                                       ? TDecoder::kMaxPathLength - folder.size()
                                                                       : 0);
  std::string name = FitFileName(posted, limit > kUniqueSuffixRoom ? limit - kUniqueSuffixRoom : 0);
  // A leading "." would hide the file, and such names are the temporary files'.
  for (size_t i = 0; i < name.size() && name[i] == '.'; ++i) name[i] = '_';
  const int error = !made ? madeError : limit <= kUniqueSuffixRoom ? ENAMETOOLONG : 0;
  if (error != 0) {
    log("Unable to access download path %s!", folder.c_str());
    if (!folderFault(folder, error, true)) noFileFromArticle(kLogNotCreated, posted);
    return false;
  }
  TempFile temp;
  if (!name.empty()) temp = CreateTempBeside(folder, name);
  if (temp.fd < 0 && IsNameRefused(temp.errorNumber)) {
    // Refused for what the name holds (a FAT or strict UTF-8 file system): the post is saved
    // under a plainer name, or it would be fetched again and refused again for ever.
    std::string plain = PlainFileName(name, std::min(kPlainNameLimit, name.size()));
    if (plain != name && !plain.empty()) {
      log("The file system refuses the name %s; saved as %s", name.c_str(), plain.c_str());
      name = std::move(plain);
      temp = CreateTempBeside(folder, name);
    }
  }
  if (name.empty() || temp.fd < 0) {
    log("Decode init failed");
    if (!temp.error.empty()) log("%s", temp.error.c_str());
    if (!folderFault(folder, temp.errorNumber)) noFileFromArticle(kLogNotCreated, posted);
    return false;
  }
  bool opened = base64 ? decoder_->OpenOutput(folder, temp.name, temp.fd)
                       : decoder_->OpenOutputEx(folder, temp.name, false, temp.fd);
  if (!opened) {
    int error = decoder_->OutputErrorNumber();
    log("Decode init failed");
    DeleteInFolder(folder, temp.name);
    if (!folderFault(folder, error)) noFileFromArticle(kLogNotCreated, posted);
    return false;
  }
  // The name it is shown under; the "(N)" that keeps it apart from an older file comes when it
  // takes that name.
  openTemp_ = OutputTemp{temp.name, group().id, currentNumber_};
  GroupHoldPointer(openTemp_.groupId, openTemp_.number);
  setCurrentFile(folder, name);
  countFileStart(1);
  setContentText(name);
  log("Decoding file %s%s", folder.c_str(), name.c_str());
  fileState_ = kFileDecoding;
  endMarkRequired_ = false;
  attempt_.created.emplace_back(folder, openTemp_);
  ++attempt_.starts;
  holdCopyForFile();
  return true;
}

void TMsgDownloader::startUuFile(std::string_view line) {
  closePreviousFile();
  std::string folder = folderFor();
  std::string name;
  if (!TDecoder::ParseBeginLine(line, name)) {
    log("Unable to parse filename");
    noFileFromArticle(kLogNoFileName, "");
  } else {
    name = applyCaseConvert(std::string(FileNamePart(name)));
    if (nameAllowed(name) && openNewFile(folder, name, false)) endMarkRequired_ = true;
  }
  decoder_->SetEncoding(kModeUuXx);
}

void TMsgDownloader::startYencFile(std::string_view line) {
  closePreviousFile();
  std::string folder = folderFor();
  std::string name;
  if (!YencGetName(line, name)) {
    log("Unable to parse filename");
    noFileFromArticle(kLogNoFileName, "");
    return;
  }
  std::string posted = applyCaseConvert(std::string(FileNamePart(name)));
  int64_t part = YencGetPart(line);
  const int64_t size = YencGetSize(line);
  const int64_t fileSize = yenc_.expectedSize;
  yenc_.expectedSize = size;

  if (part > 1) {
    bool current = !yenc_.namePosted.empty() && EqualsNoCase(posted, yenc_.namePosted);
    if (part != yenc_.lastPart + 1) {
      log("multipart yenc: part out of sequence cur=%lld, last=%lld", static_cast<long long>(part),
          static_cast<long long>(yenc_.lastPart));
      // A part of the file in hand came after a gap: the file can never be completed.
      if (current && part > yenc_.lastPart + 1) {
        abandonYencFile();
        fileRemoved_ = true;
      } else {
        noFileFromArticle(kLogEarlierPartsMissing, posted);
      }
      return;
    }
    if (!current) {
      log("multipart yenc: part is not current yenc file");
      noFileFromArticle(kLogEarlierPartsMissing, posted);
      return;
    }
    const std::string path = JoinPath(yenc_.folder, yenc_.temp.name);
    int64_t offset = FileSizeByFind(path);
    // A part continues only the file its first part began, never a new one of that name.
    if (yenc_.temp.name.empty() || !FileExists(path) || !decoder_->OpenOutputEx(yenc_.folder, yenc_.temp.name, true)) {
      log("multipart yenc: unable to continue (part %lld)", static_cast<long long>(part));
      noFileFromArticle(kLogEarlierPartsMissing, posted);
      return;
    }
    attempt_.appended.emplace_back(path, offset);
    ++attempt_.starts;
    if (fileSize >= 0 && size >= 0 && size != fileSize) {
      // A part of another file of that name: what comes of it is not the file posted.
      log("multipart yenc: part %lld is of a file of %lld bytes, not %lld", static_cast<long long>(part),
          static_cast<long long>(size), static_cast<long long>(fileSize));
      yenc_.damaged = true;
      yenc_.expectedSize = fileSize;
    }
    log("multipart yenc: continue (part=%lld) %s", static_cast<long long>(part), yenc_.nameInUse.c_str());
    yenc_.lastPart = part;
    openTemp_ = yenc_.temp;
    holdCopyForFile();
    // Logged as the later parts of the other encodings are.
    setHeaderBits(current_, 0, kHeaderContinuation);
    decoder_->SetEncoding(kModeYenc);
    setCurrentFile(yenc_.folder, yenc_.nameInUse);
    countFileStart(1);
    setContentText(yenc_.nameInUse);
    log("Decoding file %s%s", yenc_.folder.c_str(), yenc_.nameInUse.c_str());
    fileState_ = kFileDecoding;
    endMarkRequired_ = false;
    return;
  }

  // A new file begins: one still waiting for its later parts will not get them.
  abandonYencFile();
  yenc_.expectedSize = size;  // the abandoned file's memory went, the new file's size with it
  if (nameAllowed(posted) && openNewFile(folder, posted, false)) {
    yenc_.lastPart = part;
    yenc_.namePosted = posted;
    yenc_.damaged = false;
    currentFile(&yenc_.folder, &yenc_.nameInUse);
    yenc_.temp = openTemp_;
    yenc_.block = blockHead_;
  } else {
    // Later parts of a file that was not started must not be written on their own.
    yenc_ = YencMemory{};
    yenc_.expectedSize = size;
  }
  decoder_->SetEncoding(kModeYenc);
}

std::string TMsgDownloader::nameMimeFile() {
  std::string name = SanitizeFileName(currentSubject_.c_str());
  if (name.empty()) name = std::string("u").append(std::to_string(currentNumber_));
  if (name.find('.') == std::string::npos) {
    const std::string& type = decoder_->MimeTypeToken();
    if (EqualsNoCase(type, "image/jpeg")) {
      name += ".jpg";
    } else if (EqualsNoCase(type, "image/gif")) {
      name += ".gif";
    }
  }
  return name;
}

void TMsgDownloader::startMimeFile() {
  decoder_->ClearMimeHeaderState();
  if (decoder_->MimeTransferEncoding() != kTransferBase64) return;
  closePreviousFile();
  std::string name = decoder_->MimePartName();
  if (name.empty()) name = nameMimeFile();
  std::string folder = folderFor();
  name = applyCaseConvert(std::string(FileNamePart(name)));
  // A part of a multipart body ends at its closing boundary; a body that is the file ends with
  // the article.
  if (nameAllowed(name) && openNewFile(folder, name, true)) endMarkRequired_ = boundarySeen_;
  decoder_->SetEncoding(kModeBase64);
}

void TMsgDownloader::decodeStep(std::string_view line) {
  DecodeResult result = decoder_->DecodeLine(line);
  if (decoder_->WriteFailed()) {
    std::string folder;
    currentFile(&folder, nullptr);
    // The download stops at once; the file is dropped with the article (downloadMessage).
    if (folderFault(folder, decoder_->OutputErrorNumber())) return;
  }
  switch (result) {
    case kDecodeDone:
      if (decoder_->EncodingMode() == kModeYenc && yenc_.expectedSize >= 0 &&
          decoder_->FileSize() > yenc_.expectedSize) {
        stopOverlongArticle("its declared size of " + std::to_string(yenc_.expectedSize) + " bytes");
      }
      break;
    case kDecodeBadLine:
      log("Decode bogus line (%.*s)", static_cast<int>(line.size()), line.data());
      break;
    case kDecodeAbort:
      finishFile(FinishReason::kAbort);
      log("Decode aborted (%.*s)", static_cast<int>(line.size()), line.data());
      break;
    case kDecodeEnd:
      finishFile(FinishReason::kNormal);
      log("\"end\" received. Decode completed.");
      break;
    case kDecodeExploit:
      finishFile(FinishReason::kExploit);
      log("Decode Aborted -- Jpeg Virus Detected");
      break;
  }
}

void TMsgDownloader::finishFile(FinishReason reason) {
  const bool yenc = decoder_->EncodingMode() == kModeYenc;
  std::string yencError = decoder_->YencError();
  if (yenc && decoder_->YencMismatch()) yenc_.damaged = true;
  const bool damaged = yenc && yenc_.damaged;
  int64_t length = decoder_->CloseOutput();
  fileState_ = kNoFile;
  std::string folder, name;
  currentFile(&folder, &name);
  if (!yencError.empty()) reportError(0, "decode", "%s", yencError.c_str());
  if (length < 0 && reason != FinishReason::kExploit && folderFault(folder, decoder_->OutputErrorNumber())) {
    finished_.push_back(
        Finished{Finished::kDrop, folder, name, fileHeader_, fileOverride_, false, openTemp_, {}, true});
    if (yenc_.temp.name == openTemp_.name) yenc_ = YencMemory{};
    openTemp_ = OutputTemp{};
    return;
  }
  if (length < 0 && reason != FinishReason::kExploit) {
    log("Unable to write %s%s: %s", folder.c_str(), name.c_str(), decoder_->OutputError().c_str());
    reportError(0, "write", "Unable to write %s%s: %s", folder.c_str(), name.c_str(), decoder_->OutputError().c_str());
    reason = FinishReason::kAbort;
  }
  Finished f{Finished::kRecord, folder, name, fileHeader_, fileOverride_, false, openTemp_, decoder_->ContentDigest()};
  openTemp_ = OutputTemp{};

  if (!f.temp.name.empty() && !FileExists(JoinPath(folder, f.temp.name))) {
    f.kind = Finished::kLost;
  } else if (reason == FinishReason::kExploit) {
    f.kind = Finished::kExploit;
  } else {
    if (yenc && reason == FinishReason::kNormal) {
      int64_t size = FileSizeByFind(JoinPath(folder, f.temp.name));
      if (yenc_.expectedSize >= 0 && size < yenc_.expectedSize) {
        if (yenc_.lastPart >= 1) {
          log("multipart yenc: more parts to come (fs=%lld, yfs=%lld)", static_cast<long long>(size),
              static_cast<long long>(yenc_.expectedSize));
          return;
        }
        // A file posted whole that is shorter than it says was cut off.
        reason = FinishReason::kUnterminated;
      } else {
        log("multipart yenc: file is complete");
      }
    }
    if (reason != FinishReason::kNormal || unterminated_) {
      f.kind = Finished::kDispose;
      f.aborted = reason == FinishReason::kAbort;
    } else if (length == 0) {
      f.kind = Finished::kEmpty;  // Nothing decoded: no picture was received.
    } else if (damaged || partLost_) {
      f.kind = Finished::kDamaged;
      f.partLost = partLost_;
    }
  }
  partLost_ = false;
  // The file is done with: no later part may continue it.
  if (yenc) yenc_ = YencMemory{};
  finished_.push_back(std::move(f));
}

void TMsgDownloader::holdCopyForFile() {
  if (!currentIsCopy_ || openTemp_.name.empty() || current_ == nullptr) return;
  const std::pair<int32_t, int64_t> copy{group().id, currentNumber_};
  auto& copies = fileCopies_[openTemp_.name];
  if (std::find(copies.begin(), copies.end(), copy) != copies.end()) return;
  copies.push_back(copy);
  CrossPostHoldForFile(copy.first, copy.second, this);
}

std::vector<std::pair<int32_t, int64_t>> TMsgDownloader::takeCopies(const std::string& tempName) {
  auto found = fileCopies_.find(tempName);
  if (found == fileCopies_.end()) return {};
  std::vector<std::pair<int32_t, int64_t>> copies = std::move(found->second);
  fileCopies_.erase(found);
  return copies;
}

void TMsgDownloader::settleCopies(const std::string& tempName, bool received) {
  std::vector<std::pair<int32_t, int64_t>> copies = takeCopies(tempName);
  if (!copies.empty()) CrossPostFileSettled(copies, this, received);
}

void TMsgDownloader::settleFinishedFiles() {
  std::vector<Finished> finished;
  finished.swap(finished_);
  for (const Finished& f : finished) {
    // Not received: the copies in other groups of its cross-posted articles may give it.
    if (f.kind != Finished::kRecord) settleCopies(f.temp.name, false);
    switch (f.kind) {
      case Finished::kRecord:
        settleRecord(f);
        break;
      case Finished::kDispose:
        settleDispose(f);
        break;
      case Finished::kDamaged:
        settleDamaged(f);
        break;
      case Finished::kLost:
        settleLost(f);
        break;
      case Finished::kEmpty:
        discardFile(f, kLogEmptyFile);
        break;
      case Finished::kExploit:
        discardFile(f, kLogJpegExploit);
        setStatus(kStatJpegExploits, 1);
        break;
      case Finished::kDrop: {
        // The article that began it is held: the next Start or run fetches it again.
        DeleteInFolder(f.folder, f.temp.name);
        OutputTemp temp = f.temp;
        if (temp.number >= 0) GroupHoldArticle(temp.groupId, temp.number);
        releaseTemp(temp);
        if (f.say) {
          log("Deleted the partial file %s%s; it is fetched again", f.folder.c_str(), f.name.c_str());
          addMessageLog(current_, kLogNotTerminated, f.name);
        }
        break;
      }
    }
  }
}

void TMsgDownloader::releaseTemp(OutputTemp& temp) {
  if (temp.number >= 0) GroupReleasePointer(temp.groupId, temp.number);
  temp = OutputTemp{};
}

void TMsgDownloader::dropTemp(const std::string& folder, OutputTemp& temp, HeaderRecord* article,
                              const std::string& name, int logCode) {
  DeleteInFolder(folder, temp.name);
  releaseTemp(temp);
  addMessageLog(article, logCode, name);
}

void TMsgDownloader::discardFile(const Finished& f, int logCode) {
  fileRemoved_ = true;
  OutputTemp temp = f.temp;
  dropTemp(f.folder, temp, current_, f.name, logCode);
}

void TMsgDownloader::abandonYencFile() {
  if (yenc_.temp.name.empty() || yenc_.lastPart < 1 || yenc_.temp.name == openTemp_.name) return;
  log("multipart yenc: a part is missing; %s cannot be completed", yenc_.nameInUse.c_str());
  finished_.push_back(Finished{Finished::kDispose, yenc_.folder, yenc_.nameInUse, fileHeader_, fileOverride_, false,
                               yenc_.temp});
  yenc_ = YencMemory{};
}

namespace {

std::function<void(TMsgDownloader::FinishStep, const std::string&)>& FinishHook() {
  static std::function<void(TMsgDownloader::FinishStep, const std::string&)> hook;
  return hook;
}

void RunFinishHook(TMsgDownloader::FinishStep step, const std::string& name) {
  if (FinishHook()) FinishHook()(step, name);
}

}  // namespace

void TMsgDownloader::SetFinishHookForTests(std::function<void(FinishStep, const std::string& name)> hook) {
  FinishHook() = std::move(hook);
}

void TMsgDownloader::settleRecord(const Finished& f) {
  FileFinish job{f.folder, f.name, f.temp, f.header, current_, f.override, f.digest, -1, nullptr, false, {}};
  const std::string tempPath = JoinPath(f.folder, f.temp.name);
  if (config_->autoCommentEnable) {
    // The comments go in before the file takes its name: the same post fetched again after an
    // interruption then matches the file already there byte for byte. The record keeps the
    // digest of the file as it came (taken while writing, else read here once), so a
    // duplicate by contents is known before the comments are written.
    if (job.digest.empty()) job.digest = DupeFileDigest(tempPath);
    if (!f.override && DupeCheckContentsEnabled() && DupeFindByDigest(job.digest).has_value()) {
      // The picture is here already: another copy would be the same duplicate.
      settleCopies(f.temp.name, true);
      discardFile(f, kLogDupContents);
      return;
    }
    writeJpegComments(tempPath, f.name, f.header);
  }
  // Its lock keeps the sweeps of temporary files away until it has its name.
  job.lockFd = ::open(tempPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (job.lockFd >= 0) ::flock(job.lockFd, LOCK_EX | LOCK_NB);
  if (!handedRemoved_) handedRemoved_ = std::make_shared<bool>(false);
  job.removed = handedRemoved_;
  job.copies = takeCopies(f.temp.name);
  handedOver_ = true;
  // A disk slower than the line: the worker waits rather than leave ever more files unnamed.
  finisher_.WaitBelow(kMaxFinishesOutstanding);
  auto shared = std::make_shared<FileFinish>(std::move(job));
  finisher_.Post([shared] { prepareRecord(*shared); }, [this, shared] { finishRecord(*shared); });
}

// Ahead of the naming, while the file before is named and recorded: the file's bytes made
// durable, and its digest when it will be wanted, read while the file is still in the cache.
void TMsgDownloader::prepareRecord(FileFinish& job) {
  const std::string tempPath = JoinPath(job.folder, job.temp.name);
  job.synced = SyncPath(tempPath, O_NOFOLLOW);
  const bool wanted = (!job.override && DupeCheckContentsEnabled()) || DupeDatabase().Options().enabled;
  if (job.synced && job.digest.empty() && wanted) job.digest = DupeFileDigest(tempPath);
}

// On the finishing thread: what a finished file needs before anything may count it, in this
// order: the duplicate check by contents, its bytes and name on the disk, its record, and
// only then the hold of its article let go.
void TMsgDownloader::finishRecord(FileFinish& job) {
  struct LockRelease {
    int& fd;
    ~LockRelease() {
      if (fd >= 0) ::close(fd);
    }
  } lockRelease{job.lockFd};
  RunFinishHook(FinishStep::kTaken, job.name);
  OutputTemp& temp = job.temp;
  const std::string tempPath = JoinPath(job.folder, temp.name);
  // The digest taken while writing, else the file read once: it serves the contents check,
  // the new record and a file found already under the name.
  std::string digest = job.digest;
  if (!job.override && DupeCheckContentsEnabled()) {
    if (digest.empty()) digest = DupeFileDigest(tempPath);
    if (DupeFindByDigest(digest).has_value()) {
      *job.removed = true;
      dropTemp(job.folder, temp, job.article, job.name, kLogDupContents);
      if (!job.copies.empty()) CrossPostFileSettled(job.copies, this, true);
      return;
    }
  }
  PublishedFile published = PublishFile(job.folder, temp.name, job.name, job.synced);
  if (!published.ok) {
    if (!job.copies.empty()) CrossPostFileSettled(job.copies, this, false);
    // Kept under its temporary name (the next start removes it); neither its article nor the
    // file's later parts are done with: fetched again with the article that began the file
    // (held for the next Start or run), they give it whole.
    *job.removed = true;
    lostSinceMark_ = true;
    if (temp.number >= 0) GroupHoldArticle(temp.groupId, temp.number);
    releaseTemp(temp);
    log("Unable to name %s%s: %s", job.folder.c_str(), job.name.c_str(), published.error.c_str());
    reportError(0, "write", "Unable to name %s%s: %s", job.folder.c_str(), job.name.c_str(),
                published.error.c_str());
    return;
  }
  RunFinishHook(FinishStep::kNamed, published.name);
  // The same post fetched again (the run before was cut short after naming its file): one
  // record is enough.
  bool recorded = false;
  if (published.existed) {
    log("%s%s was already there", job.folder.c_str(), published.name.c_str());
    if (digest.empty()) digest = DupeFileDigest(JoinPath(job.folder, published.name));
    GroupLock();
    const int64_t number = job.header != nullptr ? job.header->number : -1;
    GroupUnlock();
    std::optional<DupeRecord> record = DupeFindByDigest(digest);
    recorded = record && record->folder != nullptr && record->fileName != nullptr && record->number == number &&
               job.folder == record->folder && published.name == record->fileName;
  }
  if (published.name != job.name) {
    // Shown under the name it took, while the worker still shows it.
    std::lock_guard hold(fileMutex_);
    if (currentFolder_ == job.folder && currentFileName_ == job.name) currentFileName_ = published.name;
  }
  // The same bytes were there already: this fetch wrote nothing, so it received no file.
  if (!published.existed) addReceivedFile(job.folder, published.name, job.header);
  if (!recorded) DupeAddFile(job.folder, published.name, job.header, digest.empty() ? nullptr : &digest);
  // Received: the other copies of its cross-posted articles are passed over from now on.
  if (!job.copies.empty()) CrossPostFileSettled(job.copies, this, true);
  RunFinishHook(FinishStep::kRecorded, published.name);
  releaseTemp(temp);
  RunFinishHook(FinishStep::kLetGo, published.name);
}

// A file that did not end properly: deleted when the settings say so (or when it is empty),
// otherwise left on disk; never recorded. Either way one row names it and says why.
void TMsgDownloader::settleDispose(const Finished& f) {
  if (!FileExists(JoinPath(f.folder, f.temp.name))) {
    settleLost(f);
    return;
  }
  fileRemoved_ = true;  // Removed or given up: not a received file either way.
  if (config_->deleteNotTerminated || FileSizeByFind(JoinPath(f.folder, f.temp.name)) == 0) {
    if (!f.aborted) log("Deleting previous file (%s) becuase not terminated properly", f.name.c_str());
    discardFile(f, f.aborted ? kLogDecodeAborted : kLogNotTerminated);
    if (!f.aborted) setStatus(kStatAbortedNotTerminated, 1);
    return;
  }
  std::string name;
  if (!keepUnrecorded(f, &name)) return;
  log("File %s%s not properly terminated; kept, not recorded", f.folder.c_str(), name.c_str());
  addMessageLog(current_, f.aborted ? kLogKeptDecodeAborted : kLogKeptNotTerminated, name);
}

bool TMsgDownloader::keepUnrecorded(const Finished& f, std::string* shownName) {
  OutputTemp temp = f.temp;
  // Kept: it takes its name like a finished file.
  PublishedFile published = PublishFile(f.folder, temp.name, f.name);
  if (!published.ok) {
    log("Unable to name %s%s: %s", f.folder.c_str(), f.name.c_str(), published.error.c_str());
    return false;
  }
  releaseTemp(temp);
  *shownName = published.name;
  return true;
}

// A file whose bytes are not those posted is neither received nor recorded, so a repost of it
// is fetched; the setting for failed parts decides whether it stays.
void TMsgDownloader::settleDamaged(const Finished& f) {
  fileRemoved_ = true;
  const char* why = f.partLost ? "a part of it brought no data" : "it failed its yEnc check";
  if (config_->deleteFailedPart) {
    log("Deleting %s: %s", f.name.c_str(), why);
    discardFile(f, f.partLost ? kLogPartLost : kLogFailedCheck);
    return;
  }
  std::string name;
  if (!keepUnrecorded(f, &name)) return;
  log("File %s%s kept, not recorded: %s", f.folder.c_str(), name.c_str(), why);
  addMessageLog(current_, f.partLost ? kLogKeptPartLost : kLogKeptFailedCheck, name);
}

// Its temporary file went before it had its name (another program removed it): neither the
// article that began it nor the articles finished since (its parts among them) are done with;
// the next Start or run fetches them again.
void TMsgDownloader::settleLost(const Finished& f) {
  fileRemoved_ = true;
  noFile_ = true;
  finishedArticles_.clear();
  OutputTemp temp = f.temp;
  if (temp.number >= 0) GroupHoldArticle(temp.groupId, temp.number);
  releaseTemp(temp);
  log("%s%s was removed before it was finished; it is fetched again", f.folder.c_str(), f.name.c_str());
  reportError(0, "write", "%s%s was removed before it was finished; it is fetched again", f.folder.c_str(),
              f.name.c_str());
}

void TMsgDownloader::beginAttempt() {
  attempt_ = Attempt{};
  attempt_.yenc = yenc_;
  attempt_.fileHeader = fileHeader_;
  attempt_.fileOverride = fileOverride_;
  attempt_.unterminated = unterminated_;
  attempt_.partLost = partLost_;
  attempt_.endMarkRequired = endMarkRequired_;
  currentFile(&attempt_.folder, &attempt_.name);
  if (fileState_ != kNoFile && decoder_->IsOpen()) {
    decoder_->MarkPosition();
    attempt_.hadOpenFile = true;
    attempt_.openFolder = attempt_.folder;
    attempt_.openName = openTemp_.name;
    attempt_.openTemp = openTemp_;
    attempt_.openMode = decoder_->EncodingMode();
    attempt_.openOffset = decoder_->Mark();
  }
}

// Before a retry: the files the attempt began are removed, the parts it appended cut off, the
// file it continued cut back and opened again, so the repeated article finds things as the
// first attempt did.
void TMsgDownloader::undoAttempt() {
  if (decoder_->IsOpen()) decoder_->CloseOutput();
  fileState_ = kNoFile;
  finished_.clear();
  for (auto& [folder, temp] : attempt_.created) {
    DeleteInFolder(folder, temp.name);
    settleCopies(temp.name, false);
    std::string_view shown = TempTargetName(temp.name);
    log("Removed the partial file %s%.*s before the retry", folder.c_str(), static_cast<int>(shown.size()), shown.data());
    releaseTemp(temp);
  }
  openTemp_ = OutputTemp{};
  for (const auto& [path, offset] : attempt_.appended) {
    if (::truncate(path.c_str(), offset) != 0) log("Unable to cut %s back for the retry", path.c_str());
    log("Rolled back to %lld", static_cast<long long>(offset));
  }
  countFileStart(-attempt_.starts);
  yenc_ = attempt_.yenc;
  fileHeader_ = attempt_.fileHeader;
  fileOverride_ = attempt_.fileOverride;
  unterminated_ = attempt_.unterminated;
  partLost_ = attempt_.partLost;
  endMarkRequired_ = attempt_.endMarkRequired;
  setCurrentFile(attempt_.folder, attempt_.name);
  if (!attempt_.hadOpenFile) return;
  openTemp_ = attempt_.openTemp;
  const std::string& folder = attempt_.openFolder;
  const std::string& name = attempt_.openName;
  const std::string path = JoinPath(folder, name);
  bool reopened = false;
  if (::truncate(path.c_str(), attempt_.openOffset) == 0) {
    if (attempt_.openMode == kModeBase64) {
      int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW);
      reopened = fd >= 0 && decoder_->OpenOutput(folder, name, fd);
    } else {
      reopened = decoder_->OpenOutputEx(folder, name, true);
    }
  }
  if (!reopened) {
    log("Unable to continue %s after the retry", path.c_str());
    return;
  }
  decoder_->SetEncoding(attempt_.openMode);
  fileState_ = kFileContinues;
  log("Rolled back to %lld", static_cast<long long>(attempt_.openOffset));
}

void TMsgDownloader::dropOpenFiles(bool say) {
  if (decoder_->IsOpen()) decoder_->CloseOutput();
  fileState_ = kNoFile;
  std::string folder, name;
  currentFile(&folder, &name);
  if (!openTemp_.name.empty())
    finished_.push_back(Finished{Finished::kDrop, folder, name, fileHeader_, fileOverride_, false, openTemp_, {}, say});
  if (!yenc_.temp.name.empty() && yenc_.temp.name != openTemp_.name)
    finished_.push_back(Finished{Finished::kDrop, yenc_.folder, yenc_.nameInUse, fileHeader_, fileOverride_, false,
                                 yenc_.temp, {}, say});
  openTemp_ = OutputTemp{};
  yenc_ = YencMemory{};
  settleFinishedFiles();
  // Their parts come again with the articles that began them.
  finishedArticles_.clear();
}

// The article failed for good (or was skipped): a file it left open, or a multi-part yEnc file
// of its block that can no longer be completed, ends as not properly terminated.
void TMsgDownloader::failArticleFile() {
  if (fileState_ != kNoFile) {
    unterminated_ = true;
    finishFile(FinishReason::kUnterminated);
  } else if (yenc_.block == blockHead_) {
    abandonYencFile();
  }
  settleFinishedFiles();
}

void TMsgDownloader::writeJpegComments(const std::string& path, const std::string& name, HeaderRecord* header) {
  if (!config_->autoCommentEnable || header == nullptr) return;
  if (!FileHasExtension(name, ".jpg") && !FileHasExtension(name, ".jpeg")) return;
  TJpegComments comments;
  if (comments.Load(path) == 0) return;
  TNameValueList list;
  int created = 0;
  comments.GetNameValues(list, created);

  GroupLock();
  std::string subject = HeaderSubjectString(header);
  std::string from = header->from != nullptr ? header->from : "";
  int64_t number = header->number;
  int64_t bytes = header->bytes;
  int64_t lines = header->lines;
  std::string group;
  bool haveGroup = false;
  if (GroupRecord* record = GroupFindById(header->groupId)) {
    group = record->name != nullptr ? record->name : "";
    haveGroup = true;
  }
  GroupUnlock();

  if (config_->autoCommentSubject) comments.SetNameValue(list, "Subject", subject);
  if (config_->autoCommentFrom) comments.SetNameValue(list, "From", from);
  if (config_->autoCommentPostingHost) comments.SetNameValue(list, "PostingHost", postingHost_);
  if (config_->autoCommentNumber) comments.SetNameValueInt(list, "Number", number);
  if (config_->autoCommentBytes) comments.SetNameValueInt(list, "Bytes", bytes);
  if (config_->autoCommentLines) comments.SetNameValueInt(list, "Lines", lines);
  if (config_->autoCommentNewsgroup && haveGroup) comments.SetNameValue(list, "Newsgroup", group);
  comments.MoveSegmentLast(list);
  comments.StoreNameValues(list);
  if (comments.changed() && comments.Save(path) == 0)
    log("Unable to write the comments of %s: %s", path.c_str(), comments.lastError().c_str());
}

}  // namespace harlowen
