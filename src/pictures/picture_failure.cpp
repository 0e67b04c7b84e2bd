/*
 * Turns a loader's numeric answer into a short clause for the person viewing the picture. The
 * cannot-open code and a zero-byte file are checked before anything else, so an empty file reports
 * that it is empty whatever code the loader gave. Named library and reader codes then get fixed
 * wording, and a range of reader header codes shares one clause. Any other code borrows the JPEG
 * library's own message text, trimmed, or falls back to the bare number.
 */
#include "pictures/picture_failure.h"

#include <cstdio>

#include <jpeglib.h>

#include <jerror.h>

#include "pictures/bmp_reader.h"
#include "pictures/fits_reader.h"
#include "pictures/gif_reader.h"
#include "pictures/jpeg_glue.h"
#include "pictures/picture_loading.h"
#include "pictures/targa_reader.h"

namespace harlowen {
namespace {

// Either side being 0 adds nothing, so a missing header size leaves the clause bare; 640 and 480
// give " (640 x 480 pixels)".
std::string Size(uint32_t width, uint32_t height) {
  if (width == 0 || height == 0) return {};
  return " (" + std::to_string(width) + " x " + std::to_string(height) + " pixels)";
}

// The library's own words for one of its codes, up to its first number or name.
std::string LibraryText(int code) {
  // A manager made only to reach the library's message table; jpeg_std_error fills in the table
  // and its last message number.
  jpeg_error_mgr manager;
  ::jpeg_std_error(&manager);
  // Out-of-range codes and holes in the table give empty text, which sends the caller to the
  // numbered fallback.
  if (code <= 0 || code > manager.last_jpeg_message || manager.jpeg_message_table[code] == nullptr) return {};
  std::string text = manager.jpeg_message_table[code];
  // Cut at the first format directive, then trailing spaces, colons and opening brackets are
  // stripped, so "Bad value: %d" would become "Bad value".
  text = text.substr(0, text.find('%'));
  while (!text.empty() && (text.back() == ' ' || text.back() == ':' || text.back() == '(')) text.pop_back();
  return text;
}

}  // namespace

std::string PictureFailureReason(int code, int64_t fileSize, uint32_t width, uint32_t height) {
  if (code == kPictureCannotOpen) return "it cannot be opened (gone, unreadable or not a plain file)";
  if (fileSize == 0) return "the file is empty (0 bytes)";
  switch (code) {
    case kJpegMsgInputEmpty:  // also kPictureEmptySize
      return "it holds no picture";
    case kJpegMsgInputEof:
      return "the file ends before its picture";
    case kJpegMsgWrongKey:
      return "it is scrambled with a key this viewer does not have";
    case JERR_NO_SOI:
      return "it is not a JPEG picture";
    case JERR_SOF_NO_SOS:
      return "the file ends after its header, without the picture";
    case JERR_IMAGE_TOO_BIG:
      return "the picture is too large to show" + Size(width, height);
    case JERR_OUT_OF_MEMORY:
      return "there is not enough memory to show it" + Size(width, height);
    case JERR_CONVERSION_NOTIMPL:
      return "its colours are stored in a way this viewer does not read (such as CMYK)";
    case kBmpMsgNotBmp:
      return "it is not a BMP picture";
    case kGifMsgNotGif:
      return "it is not a GIF picture";
    case kGifMsgNoImage:
      return "the GIF file holds no image";
    default:
      break;
  }
  // The switch above runs first, so the reader codes named there keep their own wording even if
  // they fall inside this inclusive range.
  if (code >= kBmpMsgBadColourMap && code <= kFitsMsgCardMissing) return "its header is damaged or of a kind this viewer does not read";
  const std::string library = LibraryText(code);
  if (!library.empty()) return "it is damaged (" + library + ")";
  return "it is damaged or not a picture this viewer reads (code " + std::to_string(code) + ")";
}

}  // namespace harlowen
