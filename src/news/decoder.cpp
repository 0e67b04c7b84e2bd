#include "news/decoder.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "news/crc32.h"
#include "articles/string_helpers.h"
#include "platform/temp_files.h"

namespace harlowen {

namespace {

constexpr size_t kFlushAt = 65536;  // decoded bytes that go to the output in one write
constexpr size_t kPendingRoom = kFlushAt + 8192;
constexpr size_t kPreviewWindow = 2048;
constexpr size_t kMaxToken = 256;
// A name parameter is never cut before its extension: it may run the whole line (a line is at
// most 16383 characters; the name is shortened keeping its extension afterwards).
constexpr size_t kMaxNameToken = 16384;
constexpr size_t kUuRoom = 66;

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && std::memcmp(text.data(), prefix.data(), prefix.size()) == 0;
}

std::string_view SkipBlanks(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && IsSpaceAscii(static_cast<unsigned char>(text[i]))) ++i;
  return text.substr(i);
}

std::string_view TrimTrailingBlanks(std::string_view text) {
  while (!text.empty() && IsSpaceAscii(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

// A name taken from encoded data: its last path component, made safe. Encoders may write names
// without an extension ("README"), so no '.' is required. A leading '.' would hide the file:
// it becomes '_' (a name of dots and blanks alone still names nothing).
std::string SafeName(std::string_view text) {
  std::string name(FileNamePart(text));
  const size_t dots = name.find_first_not_of('.');
  if (dots != 0 && dots != std::string::npos && name.find_first_not_of(". ", dots) != std::string::npos)
    name.replace(0, dots, dots, '_');
  return SanitizeFileName(name, false);
}

// A name may be joined to a folder only as one plain component.
bool IsPlainName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

// A quoted name runs to the next quote; otherwise a name with a '.' ends at the first white
// space after its last '.'.
std::string_view ExtractFileName(std::string_view text) {
  if (!text.empty() && (text[0] == '"' || text[0] == '\'')) {
    size_t i = text.find_first_not_of("\"'");
    text = SkipBlanks(i == std::string_view::npos ? std::string_view() : text.substr(i));
    return text.substr(0, text.find_first_of("\"'"));
  }
  size_t dot = text.rfind('.');
  if (dot != std::string_view::npos) {
    size_t i = dot;
    while (i < text.size() && !IsSpaceAscii(static_cast<unsigned char>(text[i]))) ++i;
    text = text.substr(0, i);
  }
  return TrimTrailingBlanks(text);
}

// After "begin": blanks, an octal file mode and a blank (or the end). Answers the text after
// the mode, or false when there is no mode ("begin the show" is text).
bool SkipOctalMode(std::string_view text, std::string_view* after) {
  text = SkipBlanks(text);
  size_t digits = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '7') ++digits;
  if (digits == 0 || digits > 6) return false;
  if (digits < text.size() && !IsSpaceAscii(static_cast<unsigned char>(text[digits]))) return false;
  if (after != nullptr) *after = SkipBlanks(text.substr(digits));
  return true;
}

// Position just after `key` where it starts the text or follows white space (so "crc32=" is
// not found inside "pcrc32="), compared without case; npos when absent.
size_t FindKeyword(std::string_view text, std::string_view key) {
  for (size_t i = 0; i + key.size() <= text.size(); ++i) {
    if ((i == 0 || IsSpaceAscii(static_cast<unsigned char>(text[i - 1]))) &&
        EqualsNoCase(text.substr(i, key.size()), key)) {
      return i + key.size();
    }
  }
  return std::string_view::npos;
}

// Decimal number after blanks; -1 when there is none or it does not fit.
int64_t ParseCount(std::string_view text) {
  text = SkipBlanks(text);
  int64_t value = 0;
  size_t i = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    if (value > (INT64_MAX - 9) / 10) return -1;
    value = value * 10 + (text[i] - '0');
  }
  return i == 0 ? -1 : value;
}

int64_t KeywordCount(std::string_view text, std::string_view key) {
  size_t at = FindKeyword(text, key);
  return at == std::string_view::npos ? -1 : ParseCount(text.substr(at));
}

// Up to eight hex digits after `key`.
bool KeywordHex32(std::string_view text, std::string_view key, uint32_t* value) {
  size_t at = FindKeyword(text, key);
  if (at == std::string_view::npos) return false;
  text = SkipBlanks(text.substr(at));
  uint32_t v = 0;
  size_t i = 0;
  for (; i < text.size(); ++i) {
    char c = ToLowerAscii(text[i]);
    int d = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : -1;
    if (d < 0) break;
    if (i == 8) return false;
    v = (v << 4) | static_cast<uint32_t>(d);
  }
  if (i == 0 || (i < text.size() && !IsSpaceAscii(static_cast<unsigned char>(text[i])))) return false;
  *value = v;
  return true;
}

bool HasHttp(std::string_view line) {
  const char* p = line.data();
  const char* end = p + line.size();
  while (end - p >= 7) {
    const void* h = std::memchr(p, 'h', static_cast<size_t>(end - p) - 6);
    if (h == nullptr) return false;
    p = static_cast<const char*>(h);
    if (std::memcmp(p, "http://", 7) == 0) return true;
    ++p;
  }
  return false;
}

std::string Hex32(uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "%08" PRIx32, v);
  return text;
}

}  // namespace

// ---------------------------------------------------------------- yEnc keywords

bool YencGetName(std::string_view line, std::string& name) {
  name.clear();
  size_t at = FindNoCase(line, "name=");
  if (at == std::string_view::npos) return false;
  std::string_view value = TrimSpaces(line.substr(at + 5));
  if (!value.empty() && (value[0] == '"' || value[0] == '\'')) value = ExtractFileName(value);
  name = SafeName(value);
  return !name.empty();
}

int64_t YencGetPart(std::string_view line) {
  return KeywordCount(line.substr(0, FindNoCase(line, "name=")), "part=");
}

int64_t YencGetSize(std::string_view line) {
  return KeywordCount(line.substr(0, FindNoCase(line, "name=")), "size=");
}

// ---------------------------------------------------------------- construction

TDecoder::TDecoder() : TDecoder(nullptr) {}

TDecoder::TDecoder(std::unique_ptr<TJpegPreview> preview)
    : pending_(kPendingRoom), staging_(kPreviewWindow) {
  preview_ = preview ? std::move(preview) : MakeJpegPreview();
}

TDecoder::~TDecoder() {
  CloseOutput();
}

// ---------------------------------------------------------------- lines and MIME headers

LineKind TDecoder::ClassifyLine(std::string_view line, std::string_view* value) {
  LineKind kind = kLineOther;
  std::string_view rest = line;
  if (!line.empty()) {
    unsigned char c = static_cast<unsigned char>(line[0]);
    if (IsSpaceAscii(c)) {
      kind = kLineContinuation;
    } else if (c == 'b') {
      if (StartsWith(line, "begin ") && SkipOctalMode(line.substr(6), nullptr)) {
        kind = kLineBegin;
        rest = line.substr(6);
      }
    } else if (c == 'C' || c == 'c') {
      static constexpr std::string_view kType = "Content-Type:";
      static constexpr std::string_view kEncoding = "Content-Transfer-Encoding:";
      static constexpr std::string_view kDisposition = "Content-Disposition:";
      if (StartsWithNoCase(line, kType)) {
        kind = kLineContentType;
        rest = line.substr(kType.size());
      } else if (StartsWithNoCase(line, kEncoding)) {
        kind = kLineTransferEncoding;
        rest = line.substr(kEncoding.size());
      } else if (StartsWithNoCase(line, kDisposition)) {
        kind = kLineDisposition;
        rest = line.substr(kDisposition.size());
      }
    } else if (c == '=') {
      if (StartsWithNoCase(line, "=ybegin ")) {
        kind = kLineYbegin;
        rest = line.substr(8);
      }
    }
  }
  if (value != nullptr) *value = SkipBlanks(rest);
  return kind;
}

bool TDecoder::ScanHeaderLine(std::string_view line) {
  std::string_view value;
  LineKind kind = ClassifyLine(line, &value);
  currentKind_ = kind;
  bool taken = false;
  switch (kind) {
    case kLineContentType:
    case kLineTransferEncoding:
    case kLineDisposition:
      ApplyHeader(kind, value);
      taken = true;
      break;
    case kLineContinuation:
      if (lastHeaderKind_ == kLineContentType || lastHeaderKind_ == kLineTransferEncoding ||
          lastHeaderKind_ == kLineDisposition) {
        ParseMimeParameters(value);
        taken = true;
      }
      break;
    case kLineYbegin:
      ybeginPart_ = YencGetPart(line);
      ybeginSize_ = YencGetSize(line);
      break;
    default:
      break;
  }
  if (kind != kLineContinuation) lastHeaderKind_ = kind;
  return taken;
}

void TDecoder::BeginMimeHeaders() {
  if (mimeState_ == kMimeInHeaders) return;
  partName_.clear();
  typeToken_ = "unknown";
  transferEncoding_ = kTransferNone;
  mimeState_ = kMimeInHeaders;
}

void TDecoder::EndMimeHeaders() {
  if (mimeState_ == kMimeInHeaders) mimeState_ = kMimeHeadersDone;
}

void TDecoder::ApplyHeader(LineKind kind, std::string_view value) {
  BeginMimeHeaders();
  std::string token;
  NextToken(token, value, kMaxToken, " ;");
  if (kind == kLineTransferEncoding) {
    if (EqualsNoCase(token, "base64")) {
      transferEncoding_ = kTransferBase64;
    } else if (EqualsNoCase(token, "x-uu")) {
      transferEncoding_ = kTransferUu;
    } else if (EqualsNoCase(token, "x-xx")) {
      transferEncoding_ = kTransferXx;
    } else {
      transferEncoding_ = kTransferNone;
    }
    return;
  }
  typeToken_ = token;
  ParseMimeParameters(value);
}

void TDecoder::ParseMimeParameters(std::string_view value) {
  while (!value.empty()) {
    value = SkipBlanks(value);
    size_t key = StartsWithNoCase(value, "name=") ? 5 : StartsWithNoCase(value, "filename=") ? 9 : 0;
    if (key != 0) {
      std::string token;
      if (NextToken(token, value.substr(key), kMaxNameToken, " ;")) {
        std::string name = SafeName(token);
        if (!name.empty()) partName_ = name;
      }
    }
    size_t semicolon = value.find(';');
    if (semicolon == std::string_view::npos) break;
    value = value.substr(semicolon + 1);
  }
}

bool TDecoder::ParseBeginLine(std::string_view line, std::string& name) {
  name.clear();
  std::string_view rest;
  if (!StartsWith(line, "begin") || line.size() == 5 || !IsSpaceAscii(static_cast<unsigned char>(line[5])) ||
      !SkipOctalMode(line.substr(5), &rest)) {
    return false;
  }
  name = SafeName(ExtractFileName(rest));
  return !name.empty();
}

bool TDecoder::IsEncodedLine(std::string_view line) {
  if (mode_ == kModeBase64) return DecodeLine(line, true) == kDecodeDone;
  if (line.empty()) return false;
  if (fullLineChar_ != 0 && line[0] == fullLineChar_) return true;
  // A part may go on with a short line (the last line of the file): any valid line of the
  // alphabet in use continues the file.
  if (mode_ != kModeYenc && table_ != nullptr && !tablePending_) {
    return DecodeUuLine(line, true) == kDecodeDone;
  }
  return false;
}

// ---------------------------------------------------------------- output

bool TDecoder::OpenOutputEx(std::string_view folder, std::string_view name, bool append, int fd) {
  return OpenPath(folder, name, append, fd, false);
}

bool TDecoder::OpenOutput(std::string_view folder, std::string_view name, int fd) {
  return OpenPath(folder, name, false, fd, true);
}

bool TDecoder::OpenPath(std::string_view folder, std::string_view name, bool append, int fd, bool base64) {
  // The file open now is closed first: its buffered bytes must be on disk before the same file
  // can be continued at its end.
  if (output_) CloseOutput();
  mark_ = -1;
  if (folder.size() + name.size() > kMaxPathLength || !IsPlainName(name)) {
    outputError_ = folder.size() + name.size() > kMaxPathLength ? "path too long" : "unsafe file name";
    outputErrorNumber_ = 0;
    if (fd >= 0) ::close(fd);
    return false;
  }
  std::string path(folder);
  AddBackslash(path);
  path += name;
  std::string error;
  int errorNumber = 0;
  std::unique_ptr<TFileOutput> output =
      fd >= 0 ? TFileOutput::Adopt(fd, &error, &errorNumber) : TFileOutput::Open(path, append, &error, &errorNumber);
  if (!output) {
    outputError_ = error;
    outputErrorNumber_ = errorNumber;
    return false;
  }
  return OpenOutputStream(std::move(output), path, append, base64);
}

bool TDecoder::OpenOutputStream(std::unique_ptr<TDecoderOutput> output, std::string_view path, bool append,
                                bool base64) {
  if (output_) CloseOutput();
  mark_ = -1;
  if (!output) return false;
  output_ = std::move(output);
  path_ = path;
  outputError_.clear();
  outputErrorNumber_ = 0;
  writeFailed_ = false;
  pendingLength_ = 0;
  sizeAtOpen_ = output_->Size();
  total_ = 0;
  lineBytes_ = 0;
  JpegVirusReset(virus_);

  partCrc_ = 0;
  crcValid_ = true;
  crcDone_ = 0;
  if (sizeAtOpen_ == 0) {
    crcBeforeOpenState_ = 1;
    crcBeforeOpen_ = 0;
  } else if (path_ == closedPath_ && sizeAtOpen_ == closedSize_ && closedCrcValid_) {
    crcBeforeOpenState_ = 1;
    crcBeforeOpen_ = closedCrc_;
  } else {
    crcBeforeOpenState_ = 0;
  }
  // The digest goes on only from where this decoder left the same file.
  bool continues = sizeAtOpen_ > 0 && path_ == closedPath_ && sizeAtOpen_ == closedSize_ && closedDigestValid_;
  if (!continues) digest_.Reset();
  digestValid_ = digestWanted_ && (sizeAtOpen_ == 0 || continues);
  closedDigestValid_ = false;
  contentDigest_.clear();
  filePart_ = ybeginPart_;
  fileSize_ = ybeginSize_;
  yencEndSeen_ = false;
  yencError_.clear();
  yencMismatch_ = false;
  ypartProblem_.clear();
  if (append && sizeAtOpen_ > 0) PrimeVirusCheck(path_, sizeAtOpen_);

  if (base64) {
    label_ = "base64";
  } else {
    tablePending_ = true;
  }
  pictureReady_ = false;
  // A file written under a temporary name is a picture by the name it will have.
  std::string_view name = TempTargetName(FileNamePart(path));
  jpeg_ = !append && (FileHasExtension(name, ".jpg") || FileHasExtension(name, ".jpeg") ||
                      FileHasExtension(name, ".jpe"));
  if (jpeg_) {
    stagedLength_ = 0;
    previewFeeds_ = 0;
    previewEnded_ = false;
    preview_->Start();
  }
  return true;
}

// A part appended to a file continues that file's exploit check: its first two bytes say
// whether it is a JPEG, and its last bytes may hold the start of a marker.
void TDecoder::PrimeVirusCheck(const std::string& path, int64_t size) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  uint8_t head[2];
  uint8_t tail[4];
  int64_t tailStart = std::max<int64_t>(2, size - 4);
  ssize_t headRead = ::pread(fd, head, 2, 0);
  ssize_t tailRead = size > 2 ? ::pread(fd, tail, static_cast<size_t>(size - tailStart), tailStart) : 0;
  ::close(fd);
  if (headRead != std::min<int64_t>(2, size) || tailRead < 0) return;
  JpegVirusCheckBuffer(virus_, head, static_cast<size_t>(headRead));
  JpegVirusCheckBuffer(virus_, tail, static_cast<size_t>(tailRead));
}

int64_t TDecoder::CloseOutput() {
  int64_t length = 0;
  bool ok = true;
  contentDigest_.clear();
  if (output_) {
    ok = FlushPending();
    length = output_->Size();
    if (!output_->Close()) {
      if (ok) {
        outputError_ = output_->Error();
        outputErrorNumber_ = output_->ErrorNumber();
      }
      ok = false;
    }
    closedPath_ = path_;
    closedSize_ = length;
    closedCrcValid_ = ok && crcValid_ && crcBeforeOpenState_ == 1;
    closedCrc_ = Crc32Combine(crcBeforeOpen_, partCrc_, total_);
    closedDigestValid_ = ok && digestValid_;
    if (closedDigestValid_) contentDigest_ = digest_.Hex();
    output_.reset();
  }
  FinishPreview();
  return ok ? length : -1;
}

uint8_t* TDecoder::Room(size_t need, bool checkOnly) {
  if (pendingLength_ + need > pending_.size()) {
    if (!checkOnly && output_ && pendingLength_ > 0 && !FlushPending()) return nullptr;
    if (pendingLength_ + need > pending_.size()) pending_.resize(pendingLength_ + need);
  }
  return pending_.data() + pendingLength_;
}

DecodeResult TDecoder::Commit(size_t length) {
  if (length == 0) return kDecodeDone;
  if (!output_ || writeFailed_) return kDecodeAbort;
  const uint8_t* bytes = pending_.data() + pendingLength_;
  if (JpegVirusCheckBuffer(virus_, bytes, length)) return kDecodeExploit;
  if (jpeg_ && !previewEnded_) StageJpegBytes(bytes, length);
  pendingLength_ += length;
  total_ += static_cast<int64_t>(length);
  lineBytes_ = static_cast<int64_t>(length);
  if (pendingLength_ >= kFlushAt && !FlushPending()) return kDecodeAbort;
  return kDecodeDone;
}

void TDecoder::UpdateCrc() {
  if (crcDone_ >= pendingLength_) return;
  if (mode_ == kModeYenc && crcValid_) {
    partCrc_ = Crc32Update(partCrc_, pending_.data() + crcDone_, pendingLength_ - crcDone_);
  } else {
    crcValid_ = false;  // bytes of another encoding: the yEnc sums cannot be checked
  }
  crcDone_ = pendingLength_;
}

bool TDecoder::FlushPending() {
  if (pendingLength_ == 0) return !writeFailed_;
  UpdateCrc();
  bool ok = !writeFailed_ && output_ && output_->Write(pending_.data(), pendingLength_);
  if (ok && digestValid_) digest_.Update(pending_.data(), pendingLength_);
  pendingLength_ = 0;
  crcDone_ = 0;
  if (!ok) {
    if (!writeFailed_) {
      outputError_ = output_ ? output_->Error() : "no output";
      outputErrorNumber_ = output_ ? output_->ErrorNumber() : 0;
    }
    writeFailed_ = true;
  }
  return ok;
}

void TDecoder::MarkPosition() {
  if (!output_) return;
  FlushPending();
  mark_ = output_->Size();
  totalAtMark_ = total_;
  crcAtMark_ = partCrc_;
  crcValidAtMark_ = crcValid_;
  virusAtMark_ = virus_;
  stagedAtMark_ = stagedLength_;
  feedsAtMark_ = previewFeeds_;
}

int64_t TDecoder::RewindToMark() {
  if (mark_ < 0) return -1;
  int64_t mark = mark_;
  mark_ = -1;
  if (output_) {
    // Bytes of the failed attempt must not survive behind the repeated ones.
    pendingLength_ = 0;
    crcDone_ = 0;
    digestValid_ = false;  // what was digested past the mark cannot be taken back
    if (!output_->Truncate(mark)) {
      if (!writeFailed_) {
        outputError_ = output_->Error();
        outputErrorNumber_ = output_->ErrorNumber();
      }
      writeFailed_ = true;
    }
    if (jpeg_ && total_ != totalAtMark_) {
      // The preview can lose what it was not yet fed; what it ate cannot be taken back.
      if (previewFeeds_ == feedsAtMark_) {
        stagedLength_ = stagedAtMark_;
      } else {
        previewEnded_ = true;
      }
    }
    total_ = totalAtMark_;
    partCrc_ = crcAtMark_;
    crcValid_ = crcValidAtMark_;
    virus_ = virusAtMark_;
    lineBytes_ = 0;
    yencEndSeen_ = false;
    yencError_.clear();
    yencMismatch_ = false;
    ypartProblem_.clear();
  }
  return mark;
}

// ---------------------------------------------------------------- decoding

DecodeResult TDecoder::DecodeLine(std::string_view line, bool checkOnly) {
  lineBytes_ = 0;
  switch (mode_) {
    case kModeBase64:
      return DecodeBase64Line(line, checkOnly);
    case kModeYenc:
      return DecodeYencLine(line, checkOnly);
    default:
      return DecodeUuLine(line, checkOnly);
  }
}

bool TDecoder::ChooseTable(std::string_view line) {
  // 'M' and 'h' are the full-line characters of UU and XX. A file shorter than one full line
  // has only a short line, valid in one of the alphabets; and a short XX line can start with
  // 'M' (24 bytes), a short UU line with 'h' never does.
  uint8_t scratch[kUuRoom];
  size_t n;
  bool uuValid = DecodeUuData(line.data(), line.size(), UuTable(), scratch, &n);
  bool xxValid = DecodeUuData(line.data(), line.size(), XxTable(), scratch, &n);
  bool uu;
  if (line[0] == 'M') {
    uu = uuValid || !xxValid;
  } else if (line[0] == 'h') {
    uu = uuValid && !xxValid;
  } else if (uuValid || xxValid) {
    uu = uuValid;
  } else {
    return false;
  }
  table_ = uu ? &UuTable() : &XxTable();
  label_ = uu ? "UUdecode" : "XXdecode";
  fullLineChar_ = uu ? 'M' : 'h';
  tablePending_ = false;
  return true;
}

DecodeResult TDecoder::DecodeUuLine(std::string_view line, bool checkOnly) {
  if (line.empty() || HasHttp(line)) return kDecodeBadLine;
  if (StartsWith(line, "end")) {
    // Unless it is a data line that happens to start so (an XX line of 42 bytes can).
    uint8_t scratch[kUuRoom];
    size_t n;
    if (tablePending_ || table_ == nullptr || !DecodeUuData(line.data(), line.size(), *table_, scratch, &n)) {
      return kDecodeEnd;
    }
  }
  if (tablePending_ || table_ == nullptr) {
    if (!ChooseTable(line)) return kDecodeAbort;
  }
  uint8_t* out = Room(kUuRoom, checkOnly);
  if (out == nullptr) return kDecodeAbort;
  size_t n;
  if (!DecodeUuData(line.data(), line.size(), *table_, out, &n)) return kDecodeBadLine;
  if (checkOnly) return kDecodeDone;
  return Commit(n);
}

DecodeResult TDecoder::DecodeBase64Line(std::string_view line, bool checkOnly) {
  if (StartsWith(line, "--")) return kDecodeEnd;
  line = TrimTrailingBlanks(line);
  if (line.empty()) return kDecodeDone;
  uint8_t* out = Room(line.size() / 4 * 3, checkOnly);
  if (out == nullptr) return kDecodeAbort;
  size_t n;
  if (!DecodeBase64Data(line.data(), line.size(), out, &n)) return kDecodeBadLine;
  if (checkOnly) return kDecodeDone;
  return Commit(n);
}

DecodeResult TDecoder::DecodeYencLine(std::string_view line, bool checkOnly) {
  if (line.size() > kMaxYencLine) return kDecodeAbort;
  if (StartsWith(line, "=yend")) {
    if (!checkOnly) CheckYencEnd(line);
    return kDecodeEnd;
  }
  if (StartsWith(line, "=ypart")) {
    if (!checkOnly) CheckYencPart(line);
    return kDecodeDone;
  }
  uint8_t* out = Room(line.size(), checkOnly);
  if (out == nullptr) return kDecodeAbort;
  size_t n = DecodeYencData(line.data(), line.size(), out);
  if (checkOnly) return kDecodeDone;
  return Commit(n);
}

// ---------------------------------------------------------------- yEnc checks

bool TDecoder::FileCrcBeforeOpen(uint32_t* crc) {
  if (crcBeforeOpenState_ == 0) {
    // The part continues a file this decoder did not close last: sum what is on disk.
    crcBeforeOpenState_ = 2;
    int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd >= 0) {
      std::vector<uint8_t> buffer(1 << 16);
      uint32_t sum = 0;
      int64_t left = sizeAtOpen_;
      while (left > 0) {
        ssize_t n = ::read(fd, buffer.data(), static_cast<size_t>(std::min<int64_t>(left, 1 << 16)));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        sum = Crc32Update(sum, buffer.data(), static_cast<size_t>(n));
        left -= n;
      }
      ::close(fd);
      if (left == 0) {
        crcBeforeOpen_ = sum;
        crcBeforeOpenState_ = 1;
      }
    }
  }
  *crc = crcBeforeOpen_;
  return crcBeforeOpenState_ == 1;
}

std::string TDecoder::YencErrorText(const std::string& problems) const {
  std::string text = "yEnc check failed for " + std::string(TempTargetName(FileNamePart(path_)));
  if (filePart_ >= 0) text += " part " + std::to_string(filePart_);
  return text + ": " + problems;
}

// A part that does not begin where the file's bytes end is another file's (a post of the same
// name), or comes after a gap: the file is not the one posted. An offset that cannot be read
// proves nothing.
void TDecoder::CheckYencPart(std::string_view line) {
  const int64_t begin = KeywordCount(line, "begin=");
  if (begin < 1 || begin - 1 == FileSize()) return;
  yencMismatch_ = true;
  ypartProblem_ = "begin=" + std::to_string(begin) + " but the file holds " + std::to_string(FileSize()) + " bytes";
  yencError_ = YencErrorText(ypartProblem_);
}

void TDecoder::CheckYencEnd(std::string_view line) {
  yencEndSeen_ = true;
  UpdateCrc();
  std::string problems;
  auto add = [&problems](const std::string& text) {
    if (!problems.empty()) problems += ", ";
    problems += text;
  };
  // The bytes differ from what the poster sent; a field that cannot be read proves nothing.
  auto differs = [&](const std::string& text) {
    yencMismatch_ = true;
    add(text);
  };
  if (!ypartProblem_.empty()) differs(ypartProblem_);
  int64_t size = KeywordCount(line, "size=");
  if (size >= 0 && size != total_) {
    differs("size=" + std::to_string(size) + " but " + std::to_string(total_) + " bytes decoded");
  }
  // A sum that is there but cannot be read is said so, never taken as no sum at all.
  auto readSum = [&](std::string_view key, uint32_t* value) {
    if (FindKeyword(line, key) == std::string_view::npos) return false;
    if (KeywordHex32(line, key, value)) return true;
    add(std::string(key) + " field unreadable");
    return false;
  };
  uint32_t expected;
  if (readSum("pcrc32=", &expected) && crcValid_ && expected != partCrc_) {
    differs("pcrc32=" + Hex32(expected) + " but the part sums to " + Hex32(partCrc_));
  }
  // The whole file's sum can be checked once the file is complete.
  bool complete = filePart_ < 0 || (fileSize_ >= 0 && sizeAtOpen_ + total_ == fileSize_);
  uint32_t before;
  if (readSum("crc32=", &expected) && crcValid_ && complete && FileCrcBeforeOpen(&before)) {
    uint32_t file = Crc32Combine(before, partCrc_, total_);
    if (file != expected) differs("crc32=" + Hex32(expected) + " but the file sums to " + Hex32(file));
  }
  if (!problems.empty()) yencError_ = YencErrorText(problems);
}

// ---------------------------------------------------------------- preview

void TDecoder::StageJpegBytes(const uint8_t* bytes, size_t length) {
  while (length > 0) {
    if (stagedLength_ == kPreviewWindow) {
      FeedPreview();
      if (previewEnded_) return;
      if (stagedLength_ == kPreviewWindow) {
        // A full window the stream takes nothing from: it never will.
        previewEnded_ = true;
        return;
      }
    }
    size_t take = std::min(length, kPreviewWindow - stagedLength_);
    std::memcpy(staging_.data() + stagedLength_, bytes, take);
    stagedLength_ += take;
    bytes += take;
    length -= take;
  }
}

void TDecoder::FeedPreview() {
  size_t left = stagedLength_;
  bool fed = preview_->Feed(staging_.data(), &left);
  ++previewFeeds_;
  stagedLength_ = std::min(left, stagedLength_);
  if (!fed) {
    previewEnded_ = true;
    stagedLength_ = 0;
  }
  if (preview_->PictureStarted()) pictureReady_ = true;
  repaintRequest_ = true;
}

void TDecoder::FinishPreview() {
  if (!jpeg_) return;
  if (stagedLength_ > 0 && !previewEnded_) FeedPreview();
  preview_->Finish();
  repaintRequest_ = true;
  jpeg_ = false;
}

bool TDecoder::TakeRepaintRequest() {
  bool request = repaintRequest_;
  repaintRequest_ = false;
  return request;
}

}  // namespace harlowen
