// The message worker's output files: when a file begins, what it is called and where it goes,
// whether it may be written (file-name lists, duplicate database), multi-part yEnc files
// continued across articles, and the end of a file: size check, removal of cut-off, broken or
// duplicate files, the duplicate database, the received-files row and the JPEG comment block.
//
// New files are reserved with O_EXCL, so two workers never write one file. A file that did not
// end properly is never recorded in the duplicate database.
#include <limits.h>
#include <unistd.h>

#include <algorithm>

#include "articles/dupe_database.h"
#include "articles/filter.h"
#include "articles/group_table.h"
#include "articles/string_helpers.h"
#include "news/msg_downloader.h"
#include "news/status_reports.h"
#include "pictures/jpeg_comments.h"
#include "platform/ini_codec.h"
#include "platform/file_utils.h"

namespace harlowen {
namespace {

// Room kept in a name for the "(N)" that makes it unique.
constexpr size_t kUniqueSuffixRoom = 8;

// Cuts the part before the extension so that the name fits `limit` characters; the extension
// (from the last '.') stays. Empty when not even the extension and one character fit.
std::string FitFileName(const std::string& name, size_t limit) {
  if (name.size() <= limit) return name;
  size_t dot = name.rfind('.');
  std::string ext = dot == std::string::npos ? std::string() : name.substr(dot);
  if (ext.size() + 1 > limit) return {};
  return name.substr(0, std::min(dot == std::string::npos ? name.size() : dot, limit - ext.size())) + ext;
}

// The group name without the first of these prefixes it starts with (case-insensitive).
std::string ShortGroupName(const std::string& group) {
  static const char* const kPrefixes[] = {"alt.binaries.pictures.erotica.", "alt.binaries.pictures.",
                                          "alt.binaries.", "alt."};
  for (const char* prefix : kPrefixes) {
    std::string_view p(prefix);
    if (group.size() >= p.size() && ContainsNoCase(std::string_view(group).substr(0, p.size()), p) == 0)
      return group.substr(p.size());
  }
  return group;
}

}  // namespace

std::string TMsgDownloader::folderFor() {
  std::string folder = blockFolder_;
  AddBackslash(folder);
  if (blockFolderMode_ == 1 || blockFolderMode_ == 2) {
    const std::string& name = group().name;
    // A group name becomes a folder name: nothing in it may lead out of the download folder.
    std::string sub = SanitizeFileName(blockFolderMode_ == 1 ? name : ShortGroupName(name), false);
    if (!sub.empty()) folder += sub + "/";
  }
  return folder;
}

std::string TMsgDownloader::applyCaseConvert(std::string name) const {
  if (config_->caseConvert) StrLower(name);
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
}

bool TMsgDownloader::checkFileNameFilters(const std::string& name) {
  if (currentOverride_) return true;
  if (!FilterPassBlackFile(name)) {
    log("Black Filename match: %s", name.c_str());
    addMessageLog(current_, 7, name);
    setStatus(kStatBlackFileAborts, 1);
    return false;
  }
  if (!FilterPassWhiteFile(name)) {
    log("White Filename failure: %s", name.c_str());
    addMessageLog(current_, 6, name);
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
    addMessageLog(current_, 2, name);
    skipMessage();
    return false;
  }
  return true;
}

bool TMsgDownloader::openNewFile(const std::string& folder, const std::string& posted, bool base64) {
  size_t limit = std::min<size_t>(NAME_MAX, TDecoder::kMaxPathLength > folder.size()
                                                ? TDecoder::kMaxPathLength - folder.size()
                                                : 0);
  std::string name = FitFileName(posted, limit > kUniqueSuffixRoom ? limit - kUniqueSuffixRoom : 0);
  if (!CreateDirectoryPath(folder, true)) {
    log("Unable to access download path %s!", folder.c_str());
    return false;
  }
  ReservedFile reserved;
  if (!name.empty()) reserved = UniqueFileName(folder, name, true, true);
  if (name.empty() || reserved.status != ReservedFile::kFree) {
    log("Decode init failed");
    if (!reserved.error.empty()) log("%s", reserved.error.c_str());
    return false;
  }
  bool opened = base64 ? decoder_->OpenOutput(folder, reserved.name, reserved.fd)
                       : decoder_->OpenOutputEx(folder, reserved.name, false, reserved.fd);
  if (!opened) {
    log("Decode init failed");
    DeleteInFolder(folder, reserved.name);
    return false;
  }
  setCurrentFile(folder, reserved.name);
  countFileStart(1);
  setContentText(reserved.name);
  log("Decoding file %s%s", folder.c_str(), reserved.name.c_str());
  fileState_ = kFileDecoding;
  fileStart_ = FileStart::kNewFile;
  return true;
}

void TMsgDownloader::startUuFile(std::string_view line) {
  closePreviousFile();
  std::string folder = folderFor();
  std::string name;
  if (!TDecoder::ParseBeginLine(line, name)) {
    log("Unable to parse filename");
  } else {
    name = applyCaseConvert(std::string(FileNamePart(name)));
    if (nameAllowed(name)) openNewFile(folder, name, false);
  }
  decoder_->SetEncoding(kModeUuXx);
}

void TMsgDownloader::clearYencMemory() {
  yencFolder_.clear();
  yencNameInUse_.clear();
  yencNamePosted_.clear();
  yencExpectedSize_ = -1;
  yencLastPart_ = -1;
  yencBlock_ = nullptr;
}

void TMsgDownloader::startYencFile(std::string_view line) {
  closePreviousFile();
  std::string folder = folderFor();
  std::string name;
  if (!YencGetName(line, name)) {
    log("Unable to parse filename");
    return;
  }
  std::string posted = applyCaseConvert(std::string(FileNamePart(name)));
  int64_t part = YencGetPart(line);
  yencExpectedSize_ = YencGetSize(line);

  if (part > 1) {
    if (part != yencLastPart_ + 1) {
      log("multipart yenc: part out of sequence cur=%lld, last=%lld", static_cast<long long>(part),
          static_cast<long long>(yencLastPart_));
      return;
    }
    if (yencNamePosted_.empty() || !EqualsNoCase(posted, yencNamePosted_)) {
      log("multipart yenc: part is not current yenc file");
      return;
    }
    int64_t offset = FileSizeByFind(JoinPath(yencFolder_, yencNameInUse_));
    if (!FileExists(JoinPath(yencFolder_, yencNameInUse_)) ||
        !decoder_->OpenOutputEx(yencFolder_, yencNameInUse_, true)) {
      log("multipart yenc: unable to continue (part %lld)", static_cast<long long>(part));
      return;
    }
    // A retry of this part cuts the file back to here and takes the same part again.
    decoder_->MarkPosition();
    partStartOffset_ = offset;
    fileStart_ = FileStart::kYencContinuation;
    log("multipart yenc: continue (part=%lld) %s", static_cast<long long>(part), yencNameInUse_.c_str());
    yencLastPart_ = part;
    decoder_->SetEncoding(kModeYenc);
    setCurrentFile(yencFolder_, yencNameInUse_);
    countFileStart(1);
    setContentText(yencNameInUse_);
    log("Decoding file %s%s", yencFolder_.c_str(), yencNameInUse_.c_str());
    fileState_ = kFileDecoding;
    return;
  }

  bool opened = nameAllowed(posted) && openNewFile(folder, posted, false);
  if (opened) {
    yencLastPart_ = part;
    yencNamePosted_ = posted;
    currentFile(&yencFolder_, &yencNameInUse_);
    yencBlock_ = blockHead_;
  } else {
    // Later parts of a file that was not started must not be written on their own.
    int64_t size = yencExpectedSize_;
    clearYencMemory();
    yencExpectedSize_ = size;
  }
  decoder_->SetEncoding(kModeYenc);
}

std::string TMsgDownloader::nameMimeFile() {
  std::string name = SanitizeFileName(currentSubject_ != nullptr ? currentSubject_ : "");
  if (name.empty()) name = "u" + std::to_string(currentNumber_);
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
  if (nameAllowed(name)) openNewFile(folder, name, true);
  decoder_->SetEncoding(kModeBase64);
}

void TMsgDownloader::decodeStep(std::string_view line) {
  switch (decoder_->DecodeLine(line)) {
    case kDecodeDone:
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
  int64_t length = decoder_->CloseOutput();
  fileState_ = kNoFile;
  std::string folder, name;
  currentFile(&folder, &name);
  if (!yencError.empty()) reportError(0, "decode", "%s", yencError.c_str());
  if (length < 0 && reason != FinishReason::kExploit) {
    reportError(0, "write", "Unable to write %s%s: %s", folder.c_str(), name.c_str(), decoder_->OutputError().c_str());
    reason = FinishReason::kAbort;
  }

  if (reason == FinishReason::kExploit) {
    fileStart_ = FileStart::kNone;
    fileRemoved_ = true;
    DeleteInFolder(folder, name);
    addMessageLog(current_, 8, name);
    setStatus(kStatJpegExploits, 1);
    if (yenc) clearYencMemory();
    return;
  }

  if (yenc && reason == FinishReason::kNormal) {
    int64_t size = FileSizeByFind(JoinPath(folder, name));
    if (yencExpectedSize_ >= 0 && size < yencExpectedSize_) {
      if (yencLastPart_ >= 1) {
        log("multipart yenc: more parts to come (fs=%lld, yfs=%lld)", static_cast<long long>(size),
            static_cast<long long>(yencExpectedSize_));
        return;
      }
      // A file posted whole that is shorter than it says was cut off.
      reason = FinishReason::kUnterminated;
    } else {
      log("multipart yenc: file is complete");
    }
  }

  if (reason != FinishReason::kNormal || unterminated_) {
    disposeUnfinished(folder, name, reason == FinishReason::kAbort, yenc);
    return;
  }
  fileStart_ = FileStart::kNone;
  if (yenc) clearYencMemory();
  if (!fileOverride_ && DupeCheckContentsEnabled() && DupeFindByContents(folder, name).has_value()) {
    fileRemoved_ = true;
    DeleteInFolder(folder, name);
    addMessageLog(current_, 3, name);
    return;
  }
  addReceivedFile(folder, name, fileHeader_);
  DupeAddFile(folder, name, fileHeader_);
  writeJpegComments();
}

// A file that did not end properly: deleted when the settings say so (or when it is empty),
// otherwise left on disk; never recorded.
void TMsgDownloader::disposeUnfinished(const std::string& folder, const std::string& name, bool aborted, bool yenc) {
  fileStart_ = FileStart::kNone;
  if (yenc) clearYencMemory();
  bool remove = config_->deleteNotTerminated;
  if (remove || FileSizeByFind(JoinPath(folder, name)) == 0) {
    fileRemoved_ = true;
    if (remove && !aborted) log("Deleting previous file (%s) becuase not terminated properly", name.c_str());
    DeleteInFolder(folder, name);
    if (remove && !aborted) {
      addMessageLog(current_, 4, name);
      setStatus(kStatAbortedNotTerminated, 1);
    }
    return;
  }
  log("File %s%s not properly terminated; kept, not recorded", folder.c_str(), name.c_str());
}

// Before a retry: the article's own file start is taken back, so the repeated article starts
// or continues the file afresh.
void TMsgDownloader::undoFileStart() {
  std::string folder, name;
  currentFile(&folder, &name);
  if (decoder_->IsOpen()) decoder_->CloseOutput();
  fileState_ = kNoFile;
  std::string path = JoinPath(folder, name);
  if (fileStart_ == FileStart::kNewFile) {
    DeleteInFolder(folder, name);
    if (name == yencNameInUse_ && folder == yencFolder_) clearYencMemory();
    log("Removed the partial file %s before the retry", path.c_str());
  } else if (fileStart_ == FileStart::kYencContinuation) {
    if (::truncate(path.c_str(), partStartOffset_) != 0) log("Unable to cut %s back for the retry", path.c_str());
    --yencLastPart_;
    log("Rolled back to %lld", static_cast<long long>(partStartOffset_));
  }
  countFileStart(-1);
  fileStart_ = FileStart::kNone;
}

// The article failed for good: a file it left open, or a multi-part yEnc file of its block
// that can no longer be completed, ends as not properly terminated.
void TMsgDownloader::failArticleFile() {
  if (fileState_ != kNoFile) {
    unterminated_ = true;
    finishFile(FinishReason::kUnterminated);
    return;
  }
  if (!yencNameInUse_.empty() && yencLastPart_ >= 1 && yencBlock_ != nullptr) {
    if (yencBlock_ == blockHead_) {
      std::string folder = yencFolder_, name = yencNameInUse_;
      log("multipart yenc: part missing, %s cannot be completed", name.c_str());
      disposeUnfinished(folder, name, false, true);
    }
  }
}

void TMsgDownloader::writeJpegComments() {
  if (!config_->autoCommentEnable || fileHeader_ == nullptr) return;
  std::string folder, name;
  currentFile(&folder, &name);
  if (!FileHasExtension(name, ".jpg") && !FileHasExtension(name, ".jpeg")) return;
  std::string path = JoinPath(folder, name);
  TJpegComments comments;
  if (comments.Load(path) == 0) return;
  TNameValueList list;
  int created = 0;
  comments.GetNameValues(list, created);

  GroupLock();
  std::string subject = fileHeader_->subject != nullptr ? fileHeader_->subject : "";
  std::string from = fileHeader_->from != nullptr ? fileHeader_->from : "";
  int64_t number = fileHeader_->number;
  int64_t bytes = fileHeader_->bytes;
  int64_t lines = fileHeader_->lines;
  std::string group;
  bool haveGroup = false;
  if (GroupRecord* record = GroupFindById(fileHeader_->groupId)) {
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
