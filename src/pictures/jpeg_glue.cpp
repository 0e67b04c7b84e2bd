/*
 * Binds the C JPEG library to the program's error handling, file reading and bitmap records.
 * Library errors go to JpegErrorExit, which counts them and longjmps back into the Guarded wrapper
 * that made the call, so each jpeg_* call goes through one of the Guarded functions and yields
 * kJpegCallFailed instead. Create resets the client info, so InitJpegFileSource (and then
 * SetJpegSourceKey) must follow it. The file source reads fixed blocks; when ReadScrambleHeader
 * accepts the first one, it skips that header and passes the data through DescrambleBlock. When
 * the file ends early it supplies an end-of-image marker. DibWriter turns the decompressor's rows
 * into top-down 8- or 24-bit rows of a PictureRecord.
 */
#include "pictures/jpeg_glue.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

#include <jerror.h>

namespace harlowen {

// The library sees only pub; the callbacks reach the rest through client.source, which
// InitJpegFileSource points here.
struct JpegFileSource {
  jpeg_source_mgr pub{};
  ScrambleContext scramble;
  // Set to 1 once the first block carried a header; every later block is then descrambled.
  int scrambled = 0;
  std::string key;
  std::FILE* file = nullptr;
  bool firstBlock = true;    // the next block read is the file's first
  bool startOfFile = true;   // no picture byte offered yet
  bool insertedEoi = false;  // the bytes offered are the end-of-image put in at the end
  // Refilled in place on each FillFileInput call, so bytes handed to the library before are
  // overwritten.
  std::array<JOCTET, kJpegFileBlock> buffer{};
};

namespace {

// The cast holds only because err is set to the pub of a JpegErrorManager by jpeg_std_error below,
// with pub at its start.
JpegErrorManager* ManagerOf(j_common_ptr cinfo) {
  return reinterpret_cast<JpegErrorManager*>(cinfo->err);
}

JpegClientInfo* ClientOf(j_common_ptr cinfo) {
  return static_cast<JpegClientInfo*>(cinfo->client_data);
}

// Where formatted messages go: nowhere. Nothing is ever shown or logged.
void NullMessageSink(const char*) {}

void FormatJpegMessage(j_common_ptr cinfo, char* buffer) {
  const JpegClientInfo* client = ClientOf(cinfo);
  // client_data can be null before Create sets it, hence the fallback heading.
  const char* name = client != nullptr ? client->imageName : nullptr;
  // No message texts are built in, so only the heading remains.
  if (name != nullptr) {
    std::snprintf(buffer, JMSG_LENGTH_MAX, "Jpeg Error (%s): ", name);
  } else {
    std::snprintf(buffer, JMSG_LENGTH_MAX, "Jpeg Error (unnamed image): ");
  }
}

void OutputJpegMessage(j_common_ptr cinfo) {
  char text[JMSG_LENGTH_MAX];
  (*cinfo->err->format_message)(cinfo, text);
  NullMessageSink(text);
}

// The error is counted in num_warnings as well as errors, so a caller testing either sees it.
// armed is cleared before the jump, so an error with no Guarded call under way aborts rather than
// jumping to a frame that has returned.
[[noreturn]] void JpegErrorExit(j_common_ptr cinfo) {
  JpegErrorManager* m = ManagerOf(cinfo);
  (*cinfo->err->output_message)(cinfo);
  m->pub.num_warnings++;
  m->errors++;
  // The library cannot go on after an error: leave the call through its guard.
  if (m->armed) {
    m->armed = false;
    std::longjmp(m->jump, 1);
  }
  std::abort();
}

// A warning (level ≤ 0) is output the first time, or every time from trace level 3, and is always
// counted; a trace message only when trace_level reaches its level. Since output goes nowhere,
// only the count has an effect.
void JpegEmitMessage(j_common_ptr cinfo, int level) {
  jpeg_error_mgr* err = cinfo->err;
  if (level <= 0) {
    if (err->num_warnings == 0 || err->trace_level >= 3) (*err->output_message)(cinfo);
    err->num_warnings++;
  } else if (err->trace_level >= level) {
    (*err->output_message)(cinfo);
  }
}

// Also clears errors, the count the library itself does not keep.
void JpegResetErrorManager(j_common_ptr cinfo) {
  JpegErrorManager* m = ManagerOf(cinfo);
  m->pub.num_warnings = 0;
  m->pub.msg_code = 0;
  m->errors = 0;
}

// error_exit does not return: it jumps to the running Guarded call or aborts, so code after
// RaiseError is not reached.
void RaiseError(j_decompress_ptr cinfo, int code) {
  cinfo->err->msg_code = code;
  (*cinfo->err->error_exit)(reinterpret_cast<j_common_ptr>(cinfo));
}

void RaiseWarning(j_decompress_ptr cinfo, int code) {
  cinfo->err->msg_code = code;
  (*cinfo->err->emit_message)(reinterpret_cast<j_common_ptr>(cinfo), -1);
}

// COM segments are only noted, never kept: the length is read (suspending like the library's
// own marker readers when the bytes are not there yet) and the rest skipped.
boolean ReadComMarker(j_decompress_ptr cinfo) {
  jpeg_source_mgr* src = cinfo->src;
  const JOCTET* next = src->next_input_byte;
  size_t left = src->bytes_in_buffer;
  unsigned length = 0;
  // The two length bytes are read one at a time, refilling when the buffer is empty. The local
  // copies are stored back only after both are read, so a FALSE from the refill leaves the source
  // as it was for the library to retry.
  for (int i = 0; i < 2; ++i) {
    if (left == 0) {
      if (!(*src->fill_input_buffer)(cinfo)) return FALSE;
      next = src->next_input_byte;
      left = src->bytes_in_buffer;
    }
    length = (length << 8) | *next++;
    --left;
  }
  src->next_input_byte = next;
  src->bytes_in_buffer = left;
  ClientOf(reinterpret_cast<j_common_ptr>(cinfo))->sawComment = true;
  // The length counts its own two bytes, so a length of 2 or less leaves nothing to skip; 0x0010
  // skips 14 bytes.
  if (length > 2) (*src->skip_input_data)(cinfo, static_cast<long>(length - 2));
  return TRUE;
}

JpegFileSource* FileSourceOf(j_decompress_ptr cinfo) {
  return static_cast<JpegFileSource*>(ClientOf(reinterpret_cast<j_common_ptr>(cinfo))->source);
}

// With startOfFile set again, an empty first read is an error, not a cut-off file.
void InitFileSource(j_decompress_ptr cinfo) { FileSourceOf(cinfo)->startOfFile = true; }

// Nothing here may own a destructor while error_exit can jump out of the call.
boolean FillFileInput(j_decompress_ptr cinfo) {
  JpegFileSource* src = FileSourceOf(cinfo);
  JOCTET* buffer = src->buffer.data();
  for (;;) {
    size_t n = std::fread(buffer, 1, kJpegFileBlock, src->file);
    if (n == 0) {
      // An empty file ends the guarded call here; a file that runs out after some data is only
      // warned about.
      if (src->startOfFile) RaiseError(cinfo, kJpegMsgInputEmpty);
      // Cut short: end the picture here and let the library decode what it has.
      RaiseWarning(cinfo, kJpegMsgPrematureEnd);
      // The inserted FF D9 lets the library finish with what it has, and insertedEoi keeps
      // SkipFileInput from skipping past it.
      buffer[0] = 0xFF;
      buffer[1] = JPEG_EOI;
      src->pub.next_input_byte = buffer;
      src->pub.bytes_in_buffer = 2;
      src->insertedEoi = true;
      return TRUE;
    }
    size_t offset = 0;
    if (src->firstBlock) {
      src->firstBlock = false;
      // Only the first block is offered. A result of 0 or more is the header length to skip, a
      // wrong key is fatal, and other negative results leave the file read as it is.
      int header = ReadScrambleHeader(src->scramble, src->key, buffer, n);
      if (header == kScrambleWrongKey) RaiseError(cinfo, kJpegMsgWrongKey);
      if (header >= 0) {
        src->scrambled = 1;
        offset = static_cast<size_t>(header);
      }
    }
    // Only the bytes after the header are descrambled in the first block; later blocks are
    // descrambled whole.
    if (src->scrambled) DescrambleBlock(src->scramble, buffer + offset, n - offset);
    // The library needs at least one byte; a block that held only the header gives none.
    if (offset == n) continue;
    src->startOfFile = false;
    src->insertedEoi = false;
    src->pub.next_input_byte = buffer + offset;
    src->pub.bytes_in_buffer = n - offset;
    return TRUE;
  }
}

// Skips across blocks, each refill dropping what was left. For example, 10 bytes buffered and a
// count of 25 refill once and then move 15 bytes into the new block. A count of zero or less does
// nothing.
void SkipFileInput(j_decompress_ptr cinfo, long count) {
  if (count <= 0) return;
  JpegFileSource* src = FileSourceOf(cinfo);
  auto n = static_cast<size_t>(count);
  while (n > src->pub.bytes_in_buffer) {
    n -= src->pub.bytes_in_buffer;
    FillFileInput(cinfo);
    // Past the end: keep the inserted end-of-image for the library to find.
    if (src->insertedEoi) return;
  }
  src->pub.next_input_byte += n;
  src->pub.bytes_in_buffer -= n;
}

void TermFileSource(j_decompress_ptr) {}

}  // namespace

// Starts from the library's defaults, then swaps every handler so errors jump instead of exiting
// and messages are dropped; armed starts false, so an error before any Guarded call aborts.
jpeg_error_mgr* jpeg_std_error(JpegErrorManager* manager) {
  ::jpeg_std_error(&manager->pub);
  manager->pub.error_exit = JpegErrorExit;
  manager->pub.emit_message = JpegEmitMessage;
  manager->pub.output_message = OutputJpegMessage;
  manager->pub.format_message = FormatJpegMessage;
  manager->pub.reset_error_mgr = JpegResetErrorManager;
  manager->pub.trace_level = 0;
  manager->pub.num_warnings = 0;
  manager->pub.msg_code = 0;
  manager->errors = 0;
  manager->armed = false;
  return &manager->pub;
}

// Counts an error found outside the library the same way JpegErrorExit does, but without jumping.
void CountJpegError(JpegErrorManager& manager, int code) {
  manager.pub.msg_code = code;
  manager.pub.num_warnings++;
  manager.errors++;
}

JpegDecompressor::JpegDecompressor() {
  std::memset(&cinfo, 0, sizeof cinfo);
  std::memset(&err, 0, sizeof err);
}

JpegDecompressor::~JpegDecompressor() { Destroy(); }

namespace {

// Runs one library call with error_exit's way out set up. No object with a destructor may live
// in the frames a jump leaves, so `call` only captures references.
template <typename Call>
int Guarded(JpegDecompressor& d, Call call) {
  // setjmp returns nonzero only when JpegErrorExit jumps back, and it has cleared armed by then. A
  // call that returns normally disarms on the way out.
  if (setjmp(d.err.jump) != 0) return kJpegCallFailed;
  d.err.armed = true;
  int result = call();
  d.err.armed = false;
  return result;
}

}  // namespace

// An earlier decompressor is destroyed first, so Create can run again for each image. If creation
// itself fails, created_ is still false and Destroy would skip it, so it is destroyed here.
bool JpegDecompressor::Create(const char* imageName) {
  Destroy();
  client = JpegClientInfo{};
  client.imageName = imageName;
  cinfo.err = jpeg_std_error(&err);
  cinfo.client_data = &client;
  if (Guarded(*this, [this] {
        jpeg_create_decompress(&cinfo);
        return 1;
      }) == kJpegCallFailed) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  created_ = true;
  // The memory manager exists only once creation has succeeded.
  cinfo.mem->max_memory_to_use = kJpegMaxMemory;
  jpeg_set_marker_processor(&cinfo, JPEG_COM, ReadComMarker);
  return true;
}

void JpegDecompressor::Destroy() {
  if (created_) jpeg_destroy_decompress(&cinfo);
  created_ = false;
}

// Gives jpeg_read_header's own status on success, kJpegCallFailed after an error.
int GuardedReadHeader(JpegDecompressor& d, bool requireImage) {
  return Guarded(
      d, [&d, requireImage] { return jpeg_read_header(&d.cinfo, requireImage ? TRUE : FALSE); });
}

int GuardedCalcOutputDimensions(JpegDecompressor& d) {
  return Guarded(d, [&d] {
    jpeg_calc_output_dimensions(&d.cinfo);
    return 1;
  });
}

int GuardedStartDecompress(JpegDecompressor& d) {
  return Guarded(d, [&d] { return static_cast<int>(jpeg_start_decompress(&d.cinfo)); });
}

int GuardedReadScanlines(JpegDecompressor& d, JSAMPARRAY rows, JDIMENSION maxRows) {
  return Guarded(d, [&d, rows, maxRows] {
    return static_cast<int>(jpeg_read_scanlines(&d.cinfo, rows, maxRows));
  });
}

int GuardedFinishDecompress(JpegDecompressor& d) {
  return Guarded(d, [&d] { return static_cast<int>(jpeg_finish_decompress(&d.cinfo)); });
}

// Allocated once and reused. Every field is reset, the key included, so SetJpegSourceKey must come
// after this and before the header is read.
void InitJpegFileSource(JpegDecompressor& d, std::FILE* file) {
  if (!d.fileSource) d.fileSource = std::make_unique<JpegFileSource>();
  JpegFileSource* src = d.fileSource.get();
  src->pub.init_source = InitFileSource;
  src->pub.fill_input_buffer = FillFileInput;
  src->pub.skip_input_data = SkipFileInput;
  src->pub.resync_to_restart = jpeg_resync_to_restart;
  src->pub.term_source = TermFileSource;
  src->pub.next_input_byte = nullptr;
  src->pub.bytes_in_buffer = 0;
  src->file = file;
  src->scrambled = 0;
  src->key.clear();
  src->scramble = ScrambleContext{};
  src->firstBlock = true;
  src->startOfFile = true;
  src->insertedEoi = false;
  d.client.source = src;
  d.cinfo.src = &src->pub;
}

void SetJpegSourceKey(JpegDecompressor& d, std::string_view key) {
  if (d.fileSource) d.fileSource->key.assign(key);
}

// Meaningful only once the first block has been read.
int WasJpegSourceScrambled(const JpegDecompressor& d) {
  return d.fileSource ? d.fileSource->scrambled : 0;
}

// Chooses the row form from the decompressor's output settings and refuses any other colour space
// with the library's not-implemented code; the output dimensions must already be known.
int DibWriter::Init(jpeg_decompress_struct& cinfo, PictureRecord& record, uint32_t bufferRows) {
  cinfo_ = &cinfo;
  record_ = &record;
  rowCounter_ = 0;
  width_ = 0;
  height_ = 0;
  if (cinfo.quantize_colors) {
    input_ = Input::kIndices;
  } else if (cinfo.out_color_space == JCS_GRAYSCALE) {
    input_ = Input::kGrey;
  } else if (cinfo.out_color_space == JCS_EXT_BGR) {
    input_ = Input::kBgr;
  } else if (cinfo.out_color_space == JCS_RGB) {
    input_ = Input::kRgb;
  } else {
    return JERR_CONVERSION_NOTIMPL;
  }
  const uint64_t width = cinfo.output_width;
  const uint64_t height = cinfo.output_height;
  // Checked before anything is allocated; the product cannot overflow in 64 bits.
  if (width * height > kMaxPicturePixels) return JERR_IMAGE_TOO_BIG;
  // Indices are stored as 8-bit with a colour table; grey is widened to 24-bit like colour.
  const uint16_t bitCount = input_ == Input::kIndices ? 8 : 24;
  const uint64_t stride = RowStride(width, bitCount);
  if (!record.PreparePixels(static_cast<size_t>(stride * height))) return JERR_OUT_OF_MEMORY;

  width_ = static_cast<uint32_t>(width);
  height_ = static_cast<uint32_t>(height);
  record.outputWidth = width_;
  record.outputHeight = height_;
  record.rowStride = static_cast<uint32_t>(stride);
  record.header = BitmapInfoHeader{};
  record.header.size = 40;
  record.header.width = static_cast<int32_t>(width_);
  // A negative height marks the bitmap top-down, so row 0 is the first decoded row.
  record.header.height = -static_cast<int32_t>(height_);
  record.header.planes = 1;
  record.header.bitCount = bitCount;

  const size_t bytesPerPixel = (input_ == Input::kIndices || input_ == Input::kGrey) ? 1 : 3;
  // The staging row is never empty, even at width 0; width 100 in RGB gives 300 bytes a row.
  inputRowBytes_ = std::max<size_t>(width_ * bytesPerPixel, 1);
  bufferRows = std::max<uint32_t>(bufferRows, 1);
  buffer_.assign(inputRowBytes_ * bufferRows, 0);
  bufferRows_.resize(bufferRows);
  for (uint32_t i = 0; i < bufferRows; ++i) bufferRows_[i] = buffer_.data() + i * inputRowBytes_;
  return 0;
}

void DibWriter::Start() { WriteColourTable(); }
void DibWriter::Finish() { WriteColourTable(); }

// Written at both Start and Finish, so the table matches the colour map as it stands at each
// point.
void DibWriter::WriteColourTable() {
  if (cinfo_ == nullptr || !cinfo_->quantize_colors) return;
  PictureRecord& r = *record_;
  r.colourTable.fill(PaletteEntry{});
  // With no colour map, a grey ramp from 0 to 255 is used.
  if (cinfo_->colormap == nullptr) {
    for (unsigned i = 0; i < 256; ++i) {
      auto v = static_cast<uint8_t>(i);
      r.colourTable[i] = PaletteEntry{v, v, v, 0};
    }
  } else {
    const int colours = std::min(cinfo_->actual_number_of_colors, 256);
    JSAMPARRAY map = cinfo_->colormap;
    for (int i = 0; i < colours; ++i) {
      // Entries are stored blue, green, red; a map with fewer than three components gives grey
      // entries.
      if (cinfo_->out_color_components >= 3) {
        r.colourTable[i] = PaletteEntry{map[2][i], map[1][i], map[0][i], 0};
      } else {
        r.colourTable[i] = PaletteEntry{map[0][i], map[0][i], map[0][i], 0};
      }
    }
  }
  // All 256 entries are declared used whatever the map size; entries past actual_number_of_colors
  // stay zero.
  r.header.colorsUsed = 256;
}

// Copies the staged rows into the record in order, stopping at the picture height so extra rows
// are dropped. Grey is repeated into three bytes and RGB is swapped to BGR; BGR and index rows are
// copied as they are.
void DibWriter::PutRows(uint32_t count) {
  count = std::min<uint32_t>(count, BufferRows());
  for (uint32_t i = 0; i < count && rowCounter_ < height_; ++i, ++rowCounter_) {
    const uint8_t* in = bufferRows_[i];
    uint8_t* out = record_->Row(rowCounter_);
    switch (input_) {
      case Input::kIndices:
        std::memcpy(out, in, width_);
        break;
      case Input::kBgr:
        std::memcpy(out, in, size_t{width_} * 3);
        break;
      case Input::kGrey:
        for (uint32_t x = 0; x < width_; ++x, out += 3) out[0] = out[1] = out[2] = in[x];
        break;
      case Input::kRgb:
        for (uint32_t x = 0; x < width_; ++x, in += 3, out += 3) {
          out[0] = in[2];
          out[1] = in[1];
          out[2] = in[0];
        }
        break;
    }
  }
}

// Hands the library pointers straight into the record, starting at rowCounter_, so rows are
// decoded in place. At least one slot is kept so the array is never empty.
JSAMPARRAY DibWriter::RecordRows(uint32_t wanted, uint32_t& count) {
  count = std::min(wanted, rowsLeft());
  recordRows_.resize(std::max<uint32_t>(count, 1));
  for (uint32_t i = 0; i < count; ++i) recordRows_[i] = record_->Row(rowCounter_ + i);
  return recordRows_.data();
}

}  // namespace harlowen
