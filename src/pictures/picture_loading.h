#pragma once
// One entry point that turns a picture file (JPEG, GIF, BMP, Targa or FITS, each possibly in the
// scrambled-file wrapping) into a PictureRecord, reduced by a power of two on request.
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "pictures/picture_record.h"

namespace harlowen {

// Results besides the library's message codes (which pass through as the library numbers them).
inline constexpr int kPictureOk = 0;
inline constexpr int kPictureCannotOpen = 119;
inline constexpr int kPictureEmptySize = 39;  // a reader reported a width or height of 0

// Reader types of LoadPictureViaReader.
inline constexpr int kReaderGif = 1;
inline constexpr int kReaderBmp = 2;
inline constexpr int kReaderTarga = 3;
inline constexpr int kReaderFits = 4;

// Chooses the reader by extension (".gif", ".bmp", ".tga", ".fts", anything else JPEG). 0 on
// success, also for a picture cut short (the rows decoded so far stay); 119 when the file cannot
// be opened; else the error manager's latest message code. `key` unscrambles scrambled files.
int LoadPictureFile(const std::string& path, uint32_t maxWidth, uint32_t maxHeight,
                    PictureRecord& record, uint32_t flags, std::string_view key);

int LoadJpegPicture(const std::string& path, uint32_t maxWidth, uint32_t maxHeight,
                    PictureRecord& record, uint32_t flags, std::string_view key);

// Through the program's own readers. The code of a header the reader refused; 0 for a reader
// type other than 1-4 (nothing read) and for a picture whose rows stopped at a warning or error
// (the rows written so far stay, the rest is black).
int LoadPictureViaReader(const std::string& path, uint32_t maxWidth, uint32_t maxHeight,
                         PictureRecord& record, uint32_t flags, std::string_view key,
                         int readerType);

}  // namespace harlowen

namespace harlowen {

// Shared by the loaders: the record reset before a file is opened (geometry, header, first
// colour, path, request, scrambled, comment and transparency cleared; pixels kept for reuse).
void ResetPictureRecord(PictureRecord& record, const std::string& path, uint32_t maxWidth,
                        uint32_t maxHeight, uint32_t flags);

// Opens a regular file for reading; null for anything else (a FIFO would block, a device never
// ends), so the loaders answer 119 for it; errno then says why.
std::FILE* OpenPictureFile(const std::string& path);

// Whether to quantise: the display's need, flag 2 forces it, flag 64 (applied last) forbids it.
bool QuantiseForFlags(uint32_t flags);

}  // namespace harlowen
