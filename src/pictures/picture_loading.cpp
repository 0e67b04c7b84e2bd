/*
 * Decodes a picture file into a PictureRecord, using the file's extension to choose between the
 * JPEG library and the program's own GIF, BMP, Targa and FITS readers. Both paths reset the
 * record, open the file through OpenPictureFile, and choose the output scale, colour order and any
 * palette. They then write rows through a DibWriter, from Init to Finish. Warnings and errors are
 * counted in the JPEG error manager. One raised before the rows returns its message code, while
 * one raised during the rows only ends the loop, and the load still returns success with the rows
 * written so far.
 */
#include "pictures/picture_loading.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <memory>
#include <optional>
#include <vector>

#include <jerror.h>

#include "articles/string_helpers.h"
#include "pictures/bmp_reader.h"
#include "pictures/fits_reader.h"
#include "pictures/gif_reader.h"
#include "pictures/jpeg_glue.h"
#include "pictures/reader_conversion.h"
#include "pictures/targa_reader.h"

namespace harlowen {

namespace {

// The file loader stops at this many warnings (a cut file gives one or two).
constexpr long kLoadWarningLimit = 6;

// Passed to unique_ptr so that fclose, which also closes the descriptor from OpenPictureFile, runs
// on every early return.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Reduces by powers of two up to 1/8 until the output lies within the maximum, then one step
// back with kDecodeFitStepBack.
int FitJpegScale(JpegDecompressor& d, uint32_t maxWidth, uint32_t maxHeight, uint32_t flags) {
  jpeg_decompress_struct& c = d.cinfo;
  if (flags & kDecodeFit) {
    // Each halving recomputes the output size; 4000x3000 into 1000x1000 goes to 1/2 (2000x1500),
    // then 1/4 (1000x750), and stops.
    while (c.scale_denom < 8 && (c.output_width > maxWidth || c.output_height > maxHeight)) {
      c.scale_denom *= 2;
      if (GuardedCalcOutputDimensions(d) == kJpegCallFailed) return kJpegCallFailed;
    }
  }
  // Applied after the fitting, so the result may be up to twice the maximum; the 1/4 above goes
  // back to 1/2 (2000x1500). With the denominator still 1 there is nothing to undo.
  if ((flags & kDecodeFitStepBack) && c.scale_denom > 1) {
    c.scale_denom /= 2;
    if (GuardedCalcOutputDimensions(d) == kJpegCallFailed) return kJpegCallFailed;
  }
  // Any value other than kJpegCallFailed counts as success to the caller.
  return 1;
}

}  // namespace

void ResetPictureRecord(PictureRecord& record, const std::string& path, uint32_t maxWidth,
                        uint32_t maxHeight, uint32_t flags) {
  record.header = BitmapInfoHeader{};
  // Only the first colour table entry is cleared; the other entries keep whatever they held
  // before.
  record.colourTable[0] = PaletteEntry{};
  record.outputWidth = 0;
  record.outputHeight = 0;
  record.fullWidth = 0;
  record.fullHeight = 0;
  record.scaleNum = 1;
  record.scaleDenom = 1;
  record.rowStride = 0;
  record.path = path;
  record.scrambled = 0;
  record.maxWidth = maxWidth;
  record.maxHeight = maxHeight;
  record.flags = flags;
  record.hasTransparent = 0;
  record.hadComment = 0;
  record.viewCopy.reset();
}

std::FILE* OpenPictureFile(const std::string& path) {
  // O_NONBLOCK lets opening a FIFO with no writer return at once, before the type check, instead
  // of hanging; O_CLOEXEC keeps the descriptor out of child processes.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return nullptr;
  struct stat st;
  int error = 0;
  if (::fstat(fd, &st) != 0) {
    error = errno;
  } else if (!S_ISREG(st.st_mode)) {
    // A directory sets EISDIR and any other non-regular file EINVAL, so errno tells the caller
    // which case it was.
    error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
  }
  if (error != 0) {
    ::close(fd);
    // Restored after close, because close may change errno.
    errno = error;
    return nullptr;
  }
  // On success the stream owns fd; on failure fdopen's errno is saved across the close.
  std::FILE* file = ::fdopen(fd, "rb");
  if (file == nullptr) {
    error = errno;
    ::close(fd);
    errno = error;
  }
  return file;
}

bool QuantiseForFlags(uint32_t flags) {
  // The order decides the result: the display's need is the default, kDecodeQuantise then forces
  // it, and kDecodeNoQuantise overrides both, so setting both flags gives false.
  bool quantise = IsPaletteDisplay() != 0;
  if (flags & kDecodeQuantise) quantise = true;
  if (flags & kDecodeNoQuantise) quantise = false;
  return quantise;
}

int LoadPictureFile(const std::string& path, uint32_t maxWidth, uint32_t maxHeight,
                    PictureRecord& record, uint32_t flags, std::string_view key) {
  // Cleared here as well because the JPEG path can return before ResetPictureRecord runs, when the
  // decompressor cannot be created.
  record.hadComment = 0;
  record.viewCopy.reset();
  // Only the name decides; a JPEG file named .gif goes to the GIF reader and fails there.
  if (FileHasExtension(path, ".gif"))
    return LoadPictureViaReader(path, maxWidth, maxHeight, record, flags, key, kReaderGif);
  if (FileHasExtension(path, ".bmp"))
    return LoadPictureViaReader(path, maxWidth, maxHeight, record, flags, key, kReaderBmp);
  if (FileHasExtension(path, ".tga"))
    return LoadPictureViaReader(path, maxWidth, maxHeight, record, flags, key, kReaderTarga);
  if (FileHasExtension(path, ".fts"))
    return LoadPictureViaReader(path, maxWidth, maxHeight, record, flags, key, kReaderFits);
  return LoadJpegPicture(path, maxWidth, maxHeight, record, flags, key);
}

int LoadJpegPicture(const std::string& path, uint32_t maxWidth, uint32_t maxHeight,
                    PictureRecord& record, uint32_t flags, std::string_view key) {
  JpegDecompressor d;
  // This return comes before the reset, so the record keeps its earlier contents.
  if (!d.Create(path.c_str())) return d.messageCode();
  ResetPictureRecord(record, path, maxWidth, maxHeight, flags);
  FilePtr file(OpenPictureFile(path));
  if (!file) return kPictureCannotOpen;
  InitJpegFileSource(d, file.get());
  SetJpegSourceKey(d, key);
  // Failures inside the header read are counted, not returned, so success is judged by the warning
  // and error thresholds that follow.
  GuardedReadHeader(d, true);
  if (!d.WithinThresholds(kLoadWarningLimit)) return d.messageCode();

  jpeg_decompress_struct& c = d.cinfo;
  record.scrambled = static_cast<uint32_t>(WasJpegSourceScrambled(d));
  // No conversion from ink colours to a screen: refused by what the file says it holds.
  if (c.jpeg_color_space == JCS_CMYK || c.jpeg_color_space == JCS_YCCK) {
    // Recorded through the error manager so that this refusal returns the same way as the
    // library's own errors.
    CountJpegError(d.err, JERR_CONVERSION_NOTIMPL);
    return d.messageCode();
  }
  const bool quantise = QuantiseForFlags(flags);
  // The output is also grey when the file itself is greyscale, whatever the flags say.
  const bool grey = (flags & kDecodeGrey) || c.jpeg_color_space == JCS_GRAYSCALE;
  // Colour comes out of the library in the record's own blue-green-red order; the quantisers
  // want red-green-blue.
  c.out_color_space = grey ? JCS_GRAYSCALE : (quantise ? JCS_RGB : JCS_EXT_BGR);
  c.quantize_colors = quantise ? TRUE : FALSE;
  // Starts at full size so that fullWidth and fullHeight hold the unscaled picture before fitting.
  c.scale_num = 1;
  c.scale_denom = 1;
  if (GuardedCalcOutputDimensions(d) == kJpegCallFailed) return d.messageCode();
  record.fullWidth = c.output_width;
  record.fullHeight = c.output_height;
  if (FitJpegScale(d, maxWidth, maxHeight, flags) == kJpegCallFailed) return d.messageCode();
  record.scaleNum = 1;
  // scaleNum stays 1; after FitJpegScale the denominator can only be 1, 2, 4 or 8.
  record.scaleDenom = c.scale_denom;

  DibWriter writer;
  // Init takes the output geometry; a nonzero code is counted as a library error and the load
  // fails before decompression starts.
  if (int code = writer.Init(c, record); code != 0) {
    CountJpegError(d.err, code);
    return d.messageCode();
  }
  // A fixed palette instead of one chosen for the picture; it must outlive the decompression.
  std::array<std::array<JSAMPLE, 256>, 3> fixedMap{};
  std::array<JSAMPROW, 3> fixedRows{};
  if (quantise && !grey) {
    if (flags & kDecodeFixedPalette) {
      // The fixed palette is split into three component rows, the colormap layout the library
      // reads; with 256 colours given, no palette is chosen for the picture.
      const auto& palette = FixedPalette();
      for (size_t i = 0; i < 256; ++i) {
        fixedMap[0][i] = palette[i].red;
        fixedMap[1][i] = palette[i].green;
        fixedMap[2][i] = palette[i].blue;
      }
      for (size_t k = 0; k < 3; ++k) fixedRows[k] = fixedMap[k].data();
      c.colormap = fixedRows.data();
      c.actual_number_of_colors = 256;
    } else {
      // Otherwise the library picks 256 colours for this picture in two passes.
      c.desired_number_of_colors = 256;
      c.two_pass_quantize = TRUE;
    }
  }

  // Nothing decoded at all (a progressive file over the memory cap, say) is a failure.
  if (GuardedStartDecompress(d) == kJpegCallFailed) return d.messageCode();
  writer.Start();
  while (writer.rowsLeft() > 0 && d.WithinThresholds(kLoadWarningLimit)) {
    int got;
    // Direct output reads at most 16 rows straight into the record; the other way reads into the
    // writer's buffer, and PutRows converts the rows into the record.
    if (writer.direct()) {
      uint32_t count = 0;
      JSAMPARRAY rows = writer.RecordRows(16, count);
      got = GuardedReadScanlines(d, rows, count);
      if (got > 0) writer.AdvanceRows(static_cast<uint32_t>(got));
    } else {
      got = GuardedReadScanlines(d, writer.Buffer(), writer.BufferRows());
      if (got > 0) writer.PutRows(static_cast<uint32_t>(got));
    }
    // No rows returned ends the loop; rows already written stay.
    if (got <= 0) break;
  }
  // Finishing is skipped past the warning limit, yet the load still returns success and keeps the
  // rows decoded so far.
  if (d.WithinThresholds(kLoadWarningLimit)) {
    writer.Finish();
    GuardedFinishDecompress(d);
  }
  record.hadComment = d.client.sawComment ? 1 : 0;
  return kPictureOk;
}

namespace {

// Maps readerType to its reader's constructor; any other value gives null.
std::unique_ptr<PictureReader> CreatePictureReader(int readerType, JpegErrorManager& err) {
  switch (readerType) {
    case kReaderGif:
      return jinit_read_gif(err);
    case kReaderBmp:
      return jinit_read_bmp(err);
    case kReaderTarga:
      return jinit_read_targa(err);
    case kReaderFits:
      return jinit_read_fits(err);
    default:
      return nullptr;
  }
}

}  // namespace

int LoadPictureViaReader(const std::string& path, uint32_t maxWidth, uint32_t maxHeight,
                         PictureRecord& record, uint32_t flags, std::string_view key,
                         int readerType) {
  JpegErrorManager err;
  jpeg_std_error(&err);
  ResetPictureRecord(record, path, maxWidth, maxHeight, flags);
  FilePtr file(OpenPictureFile(path));
  if (!file) return kPictureCannotOpen;
  std::unique_ptr<PictureReader> reader = CreatePictureReader(readerType, err);
  if (!reader) return kPictureOk;
  reader->source.file = file.get();
  reader->source.key.assign(key);
  reader->Start();
  // Any header warning is a refusal here, whereas in the row loop a warning only stops the
  // reading.
  if (err.pub.num_warnings > 0 || err.errors > 0) {
    reader->Finish();
    return err.pub.msg_code;
  }
  record.scrambled = static_cast<uint32_t>(reader->source.scrambled);
  // Stored before the zero check, so a refused picture's record still shows the zero side.
  record.fullWidth = reader->width();
  record.fullHeight = reader->height();
  if (reader->width() == 0 || reader->height() == 0) {
    reader->Finish();
    return kPictureEmptySize;
  }
  const ReaderScale scale =
      ScaleReaderOutput(reader->width(), reader->height(), maxWidth, maxHeight, flags);

  const bool quantise = QuantiseForFlags(flags);
  const bool grey = (flags & kDecodeGrey) != 0;
  // Colour without quantising stays BGR, colour with quantising becomes palette indices, and grey
  // becomes an index when quantising and blue = green = red triples otherwise.
  ReaderRowOutput output = ReaderRowOutput::kBgr;
  if (grey) {
    output = quantise ? ReaderRowOutput::kGreyIndex : ReaderRowOutput::kGreyBgr;
  } else if (quantise) {
    output = ReaderRowOutput::kPaletteIndex;
  }
  // Only carries the output's geometry, colour options and palette to the bitmap writer; the
  // library never sees it. Grey without a palette is written as blue = green = red, a grey
  // palette gets the writer's grey ramp.
  jpeg_decompress_struct out{};
  out.output_width = scale.outputWidth;
  out.output_height = scale.outputHeight;
  out.out_color_space = (grey && quantise) ? JCS_GRAYSCALE : JCS_EXT_BGR;
  out.out_color_components = (grey && quantise) ? 1 : 3;
  out.quantize_colors = quantise ? TRUE : FALSE;
  std::optional<NearestColourMap> colours;
  std::array<JSAMPROW, 3> colourRows{};
  // Only quantised colour builds a NearestColourMap; grey indices use the writer's grey ramp
  // instead.
  if (output == ReaderRowOutput::kPaletteIndex) {
    colours.emplace();
    if (flags & kDecodeFixedPalette) colours->UseFixedPalette();
    for (int k = 0; k < 3; ++k) colourRows[k] = colours->row(k);
    out.colormap = colourRows.data();
    out.actual_number_of_colors = colours->count();
  }
  record.scaleNum = 1;
  record.scaleDenom = scale.denominator;

  DibWriter writer;
  if (int code = writer.Init(out, record); code != 0) {
    reader->Finish();
    CountJpegError(err, code);
    return err.pub.msg_code;
  }
  writer.Start();
  if (readerType == kReaderGif) {
    uint8_t rgb[3];
    // Only the GIF reader is asked for a transparent colour; its red, green, blue triple is stored
    // reversed to match the record's blue-green-red entries.
    if (GetGifTransparentColor(static_cast<const GifReader&>(*reader), rgb)) {
      record.hasTransparent = 1;
      record.transparentColour = PaletteEntry{rgb[2], rgb[1], rgb[0], 0};
    }
  }

  // Every denominator-th row from the first; a warning or an error ends the rows, and the
  // ones written so far stay.
  uint64_t inputRow = 0;
  while (writer.rowsLeft() > 0 && reader->GetRow() && err.pub.num_warnings == 0 &&
         err.errors == 0) {
    // inputRow counts every row read; with denominator 4, rows 0, 4, 8 and so on are kept and the
    // rest are read and dropped.
    if (inputRow++ % scale.denominator != 0) continue;
    ConvertReaderRow(reader->row(), reader->components(), scale.denominator, scale.outputWidth,
                     output, colours ? &*colours : nullptr, record.Row(writer.rowCounter()));
    writer.AdvanceRows(1);
  }
  reader->Finish();
  // Read again after the rows, so that writer.Finish sees the colour map's final count.
  if (colours) out.actual_number_of_colors = colours->count();
  writer.Finish();
  return kPictureOk;
}

}  // namespace harlowen
