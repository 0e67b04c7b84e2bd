#pragma once
// The objects between libjpeg and the picture code: an error manager that only counts and
// leaves a failed library call by a jump, a file data source that reads 16 KiB blocks and undoes
// the scrambled-file wrapping, and a writer that puts decoded rows into a PictureRecord.
//
// Every library call that may fail goes through a Guarded* function: error_exit jumps back to
// it, it answers kJpegCallFailed, and the caller then only destroys the decompressor.
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <jpeglib.h>

#include "pictures/picture_record.h"
#include "pictures/scramble_reader.h"

namespace harlowen {

// Message codes the glue raises itself (the library's own codes pass through unchanged).
inline constexpr int kJpegMsgInputEmpty = 39;     // nothing in the file
inline constexpr int kJpegMsgInputEof = 40;       // premature end of input (the picture readers)
inline constexpr int kJpegMsgPrematureEnd = 114;  // warning: data ran out, end-of-image inserted
inline constexpr int kJpegMsgWrongKey = 118;      // scrambled file, wrong or missing key

// Largest picture (output width x output height) given pixel memory.
inline constexpr uint64_t kMaxPicturePixels = uint64_t{1} << 27;
// Most memory the library may take for one decompression (whole-image buffers included).
inline constexpr long kJpegMaxMemory = 1L << 30;
inline constexpr size_t kJpegFileBlock = 16384;
// A Guarded* call ended by a library error.
inline constexpr int kJpegCallFailed = -1;

struct JpegErrorManager {
  jpeg_error_mgr pub;  // first, so the library's pointer converts to this record
  int32_t errors;
  bool armed;  // a Guarded* call is running: error_exit may jump
  std::jmp_buf jump;
};

// What the glue hangs on a library record through its client_data.
struct JpegClientInfo {
  const char* imageName = nullptr;  // null: unnamed
  bool sawComment = false;          // a COM marker was met
  void* source = nullptr;           // the data source's own state
};

// Installs the counting methods over the library's defaults; counters and code at 0.
jpeg_error_mgr* jpeg_std_error(JpegErrorManager* manager);

// Counts a refusal decided by the glue, with the code the caller will see.
void CountJpegError(JpegErrorManager& manager, int code);

struct JpegFileSource;

// A decompressor with its error manager and the glue's fields. Neither copied nor moved: the
// library holds pointers into it.
class JpegDecompressor {
 public:
  JpegDecompressor();
  ~JpegDecompressor();
  JpegDecompressor(const JpegDecompressor&) = delete;
  JpegDecompressor& operator=(const JpegDecompressor&) = delete;

  // Creates the library record with the counting error manager and the COM-marker watch.
  // `imageName` (may be null) must outlive the decompressor. False after a library error.
  bool Create(const char* imageName);
  void Destroy();
  bool created() const { return created_; }

  long warnings() const { return err.pub.num_warnings; }
  int32_t errors() const { return err.errors; }
  int messageCode() const { return err.pub.msg_code; }
  // Fewer than `maxWarnings` warnings and no error.
  bool WithinThresholds(long maxWarnings) const {
    return err.pub.num_warnings < maxWarnings && err.errors < 1;
  }

  jpeg_decompress_struct cinfo;
  JpegErrorManager err;
  JpegClientInfo client;
  std::unique_ptr<JpegFileSource> fileSource;

 private:
  bool created_ = false;
};

// Library calls, each answering kJpegCallFailed when the library raised an error.
int GuardedReadHeader(JpegDecompressor& d, bool requireImage);
int GuardedCalcOutputDimensions(JpegDecompressor& d);
int GuardedStartDecompress(JpegDecompressor& d);
int GuardedReadScanlines(JpegDecompressor& d, JSAMPARRAY rows, JDIMENSION maxRows);
int GuardedFinishDecompress(JpegDecompressor& d);

// File data source. Creates it on first use and (re)sets it: file stored, not scrambled, no key,
// nothing buffered. The file stays the caller's.
void InitJpegFileSource(JpegDecompressor& d, std::FILE* file);
void SetJpegSourceKey(JpegDecompressor& d, std::string_view key);
int WasJpegSourceScrambled(const JpegDecompressor& d);

// Puts decoded rows into a PictureRecord, top-down. The input row format follows the
// decompressor's output: palette indices when quantising, grey (written three times), the
// library's BGR order (copied as is) or RGB (swapped to BGR).
class DibWriter {
 public:
  // Sets the record's output size, header and stride from `cinfo` (its output size must be
  // computed) and readies its pixel memory. `bufferRows`: rows the conversion buffer holds.
  // Answers 0, or the library code for a picture over kMaxPicturePixels or memory that is short.
  int Init(jpeg_decompress_struct& cinfo, PictureRecord& record, uint32_t bufferRows = 1);
  // Both write the colour table when quantising; finish picks up colours added meanwhile.
  void Start();
  void Finish();

  // Conversion path: the library fills Buffer(), then PutRows hands over that many rows.
  JSAMPARRAY Buffer() { return bufferRows_.data(); }
  uint32_t BufferRows() const { return static_cast<uint32_t>(bufferRows_.size()); }
  void PutRows(uint32_t count);

  // Direct path, when the library's rows are already the record's: the next rows of the record.
  bool direct() const { return input_ == Input::kBgr || input_ == Input::kIndices; }
  JSAMPARRAY RecordRows(uint32_t wanted, uint32_t& count);
  void AdvanceRows(uint32_t count) { rowCounter_ += count; }

  uint32_t rowCounter() const { return rowCounter_; }
  uint32_t rowsLeft() const { return height_ - rowCounter_; }
  PictureRecord* record() const { return record_; }

 private:
  enum class Input { kIndices, kGrey, kBgr, kRgb };
  void WriteColourTable();

  jpeg_decompress_struct* cinfo_ = nullptr;
  PictureRecord* record_ = nullptr;
  Input input_ = Input::kBgr;
  uint32_t width_ = 0;
  uint32_t height_ = 0;
  uint32_t rowCounter_ = 0;
  size_t inputRowBytes_ = 0;
  std::vector<uint8_t> buffer_;
  std::vector<JSAMPROW> bufferRows_;
  std::vector<JSAMPROW> recordRows_;
};

}  // namespace harlowen
