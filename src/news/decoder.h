#pragma once
// The article decoder: turns the body lines of news articles into file bytes. It recognises the
// lines that start an encoded file ("begin " for UU/XX, "=ybegin " for yEnc) and the MIME
// headers of a base64 part, decodes UU, XX, base64 and yEnc lines into the open output, checks
// every decoded chunk for the JPEG comment exploit, feeds a JPEG's bytes to the live preview,
// and rolls the output back to a mark when an article is fetched again.
//
// Lines come as the download hands them: without the line end, dot-stuffing already removed.
// One decoder belongs to one download thread.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "articles/dupe_database.h"
#include "news/decoder_output.h"
#include "news/jpeg_preview.h"
#include "news/jpeg_virus_check.h"
#include "news/line_codecs.h"

namespace harlowen {

// Encoding modes (SetEncoding); any value other than 1 and 3 means UU/XX.
enum : int32_t { kModeBase64 = 1, kModeUuXx = 2, kModeYenc = 3 };

enum LineKind : int32_t {
  kLineOther = 0,
  kLineBegin = 1,              // "begin " and an octal mode
  kLineContentType = 2,        // "Content-Type:"
  kLineTransferEncoding = 3,   // "Content-Transfer-Encoding:"
  kLineDisposition = 4,        // "Content-Disposition:"
  kLineContinuation = 5,       // starts with white space
  kLineYbegin = 6,             // "=ybegin "
};

enum DecodeResult : int32_t {
  kDecodeDone = 1,     // decoded and written, or nothing to write
  kDecodeBadLine = 2,  // not data of this encoding; skipped, the file goes on
  kDecodeAbort = 3,    // write failure, over-long yEnc line, first UU/XX line of no alphabet
  kDecodeEnd = 4,      // "end", a "--" boundary, "=yend"
  kDecodeExploit = 5,  // JPEG comment exploit; nothing of the line was written
};

enum MimeHeaderState : int32_t { kMimeNone = 0, kMimeInHeaders = 1, kMimeHeadersDone = 2 };

// MIME transfer encodings; anything not listed is 0.
enum : int32_t { kTransferNone = 0, kTransferUu = 1, kTransferXx = 2, kTransferBase64 = 3 };

// Keywords of a "=ybegin " line. "part=" and "size=" count only before "name=", which is the
// last keyword and runs to the end of the line. The name comes back as a safe file name
// (empty and false when there is none); part and size are -1 when absent or not a number.
bool YencGetName(std::string_view line, std::string& name);
int64_t YencGetPart(std::string_view line);
int64_t YencGetSize(std::string_view line);

class TDecoder {
 public:
  // Longest line a decoder takes as yEnc data (the longest body line the download handles).
  static constexpr size_t kMaxYencLine = 2048;
  // Longest folder + name an output path may have.
  static constexpr size_t kMaxPathLength = 250;

  // The preview is the streaming JPEG decode, which keeps its own two picture records.
  TDecoder();
  // The same with a preview of the caller's (tests).
  explicit TDecoder(std::unique_ptr<TJpegPreview> preview);
  ~TDecoder();
  TDecoder(const TDecoder&) = delete;
  TDecoder& operator=(const TDecoder&) = delete;

  // ---- Lines
  // Kind of a line and the text after its prefix, leading white space skipped.
  static LineKind ClassifyLine(std::string_view line, std::string_view* value = nullptr);
  // Classifies the line (it becomes the current line kind) and takes in MIME header lines.
  // True when the line was a MIME header or the continuation of one.
  bool ScanHeaderLine(std::string_view line);
  // In MIME headers: the headers are done.
  void EndMimeHeaders();
  // The download starts a MIME part's file (or decides not to): the header state goes to none.
  void ClearMimeHeaderState() { mimeState_ = kMimeNone; }
  // The file name of a "begin <octal mode> <name>" line, made safe; false when there is none.
  static bool ParseBeginLine(std::string_view line, std::string& name);
  // Whether the line is data of the open file: in base64 mode, it decodes; otherwise it starts
  // with the full-line character of the UU/XX alphabet in use, or is a valid line of it.
  bool IsEncodedLine(std::string_view line);

  // ---- Output
  // Opens folder/name for UU, XX and yEnc. A new file must not exist; with `append` the file is
  // continued at its end. `fd`, when given, is that file already open (a reserved name); the
  // decoder then owns it. False when the path is too long or unsafe or the open fails.
  bool OpenOutputEx(std::string_view folder, std::string_view name, bool append, int fd = -1);
  // Opens a new file for a MIME base64 part.
  bool OpenOutput(std::string_view folder, std::string_view name, int fd = -1);
  // The same over an output of the caller's; `path` names it (its extension decides whether
  // the preview runs, and a later part continues the CRC of the same path).
  bool OpenOutputStream(std::unique_ptr<TDecoderOutput> output, std::string_view path, bool append,
                        bool base64);
  void SetEncoding(int32_t mode) { mode_ = mode; }
  // Decodes one line by the encoding mode. With `checkOnly` nothing is written.
  DecodeResult DecodeLine(std::string_view line, bool checkOnly = false);
  // Remembers the current end of the output as the point to roll back to.
  void MarkPosition();
  // Cuts the output back to the mark and forgets it; answers the mark, or -1 when none.
  int64_t RewindToMark();
  // Writes what is buffered, closes the file and finishes the preview. Answers the file's
  // length, 0 when no file was open, -1 when storing the bytes failed (see OutputError).
  int64_t CloseOutput();

  // ---- State the download reads
  LineKind CurrentLineKind() const { return currentKind_; }
  int32_t MimeState() const { return mimeState_; }
  int32_t MimeTransferEncoding() const { return transferEncoding_; }
  const std::string& MimePartName() const { return partName_; }
  const std::string& MimeTypeToken() const { return typeToken_; }
  int32_t EncodingMode() const { return mode_; }
  const char* EncodingLabel() const { return label_; }
  bool IsOpen() const { return output_ != nullptr; }
  const std::string& OutputPath() const { return path_; }
  const std::string& OutputError() const { return outputError_; }
  // The errno of OutputError, 0 when none applies.
  int OutputErrorNumber() const { return outputErrorNumber_; }
  // A write to the open file failed; CloseOutput will answer -1.
  bool WriteFailed() const { return writeFailed_; }
  // Bytes written since the open (64-bit) and by the last line.
  int64_t TotalBytes() const { return total_; }
  // Bytes the open file holds now: those it had when opened and those written since.
  int64_t FileSize() const { return sizeAtOpen_ + total_; }
  int64_t LineBytes() const { return lineBytes_; }
  int64_t Mark() const { return mark_; }

  // The preview has a picture to show (stays set until cleared).
  bool PictureReady() const { return pictureReady_; }
  void ClearPictureReady() { pictureReady_ = false; }
  // New preview rows are ready; answers and clears the request.
  bool TakeRepaintRequest();
  TJpegPreview* Preview() { return preview_.get(); }

  // Digest the files opened from now on as they are written (MD5, for the duplicate database).
  void SetContentDigest(bool on) { digestWanted_ = on; }
  // DupeFileDigest of the file the last CloseOutput closed, when its every byte went through
  // this decoder in one pass (parts it appended included); empty when only reading the file
  // can tell (a rewind, a file continued from elsewhere, digesting off, a failed write).
  const std::string& ContentDigest() const { return contentDigest_; }

  // yEnc: a "=yend" line was decoded since the open, and what its check found wrong (empty
  // when its size and CRC values match the bytes written).
  bool YencEndSeen() const { return yencEndSeen_; }
  const std::string& YencError() const { return yencError_; }
  // ... and among it a size or CRC value the bytes do not match: the file is damaged.
  bool YencMismatch() const { return yencMismatch_; }

 private:
  void PrimeVirusCheck(const std::string& path, int64_t size);
  bool OpenPath(std::string_view folder, std::string_view name, bool append, int fd, bool base64);
  DecodeResult DecodeUuLine(std::string_view line, bool checkOnly);
  DecodeResult DecodeBase64Line(std::string_view line, bool checkOnly);
  DecodeResult DecodeYencLine(std::string_view line, bool checkOnly);
  bool ChooseTable(std::string_view line);
  uint8_t* Room(size_t need, bool checkOnly);
  DecodeResult Commit(size_t length);
  bool FlushPending();
  void UpdateCrc();
  void StageJpegBytes(const uint8_t* bytes, size_t length);
  void FeedPreview();
  void FinishPreview();
  void ApplyHeader(LineKind kind, std::string_view value);
  void BeginMimeHeaders();
  void ParseMimeParameters(std::string_view value);
  void CheckYencEnd(std::string_view line);
  void CheckYencPart(std::string_view line);
  std::string YencErrorText(const std::string& problems) const;
  bool FileCrcBeforeOpen(uint32_t* crc);

  // Lines and MIME headers.
  LineKind currentKind_ = kLineOther;
  LineKind lastHeaderKind_ = kLineOther;
  int32_t mimeState_ = kMimeNone;
  int32_t transferEncoding_ = kTransferNone;
  std::string partName_;
  std::string typeToken_;

  // Encoding.
  int32_t mode_ = 0;
  const char* label_ = "";
  bool tablePending_ = false;
  const DecodeTable* table_ = nullptr;  // UU/XX alphabet in use
  char fullLineChar_ = 0;

  // Output: decoded bytes gather in `pending_` and go to the output in large writes.
  std::unique_ptr<TDecoderOutput> output_;
  std::string path_;
  std::string outputError_;
  int outputErrorNumber_ = 0;
  bool writeFailed_ = false;
  std::vector<uint8_t> pending_;
  size_t pendingLength_ = 0;
  int64_t sizeAtOpen_ = 0;
  int64_t total_ = 0;
  int64_t lineBytes_ = 0;
  JpegVirusState virus_;

  // Roll-back point.
  int64_t mark_ = -1;
  int64_t totalAtMark_ = 0;
  uint32_t crcAtMark_ = 0;
  bool crcValidAtMark_ = false;
  JpegVirusState virusAtMark_;
  size_t stagedAtMark_ = 0;
  int64_t feedsAtMark_ = 0;

  // yEnc checks: CRC-32 of the bytes since the open, computed in large pieces as they leave
  // `pending_` (crcDone_ of them so far).
  uint32_t partCrc_ = 0;
  bool crcValid_ = false;
  size_t crcDone_ = 0;
  int64_t ybeginPart_ = -1;  // of the last "=ybegin " line seen
  int64_t ybeginSize_ = -1;
  int64_t filePart_ = -1;    // of the file open now
  int64_t fileSize_ = -1;
  bool yencEndSeen_ = false;
  std::string yencError_;
  bool yencMismatch_ = false;
  std::string ypartProblem_;  // the part's "=ypart" line did not fit the file
  // CRC of the file's bytes before the open: 0 unknown (read the file when needed), 1 known,
  // 2 not to be had.
  int crcBeforeOpenState_ = 1;
  uint32_t crcBeforeOpen_ = 0;
  // The CRC of the file as the last close left it, to continue it when the next part appends.
  std::string closedPath_;
  int64_t closedSize_ = -1;
  uint32_t closedCrc_ = 0;
  bool closedCrcValid_ = false;

  // Contents digest of the open file, going on across the parts appended to it.
  TContentDigest digest_;
  bool digestWanted_ = false;
  bool digestValid_ = false;
  bool closedDigestValid_ = false;
  std::string contentDigest_;

  // Preview.
  std::unique_ptr<TJpegPreview> preview_;
  std::vector<uint8_t> staging_;
  size_t stagedLength_ = 0;
  int64_t previewFeeds_ = 0;
  bool jpeg_ = false;
  bool previewEnded_ = false;
  bool pictureReady_ = false;
  bool repaintRequest_ = false;
};

}  // namespace harlowen
