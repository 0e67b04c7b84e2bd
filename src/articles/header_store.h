#pragma once
// Selected-list (.hdr) files: a header as one line of text, and such lines read back into the
// header table of the group they name, as if the overview line had arrived again, with the
// header's user marks and download state. The line is
//   group TAB number TAB subject TAB from TAB date TAB "NULL-msgid" TAB "NULL-references"
//   TAB bytes TAB lines TAB flags LF
// where the date is the asctime text of local time ("Sun Sep 16 01:03:52 1973") or
// "bogus date", and flags is the HeaderFileFlags word in decimal.
//
// Writing and reading run under the group table's mutex (taken here; it is recursive).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "articles/header_record.h"

namespace harlowen {

enum HeaderFileFlags : int {
  kFilePicked = 1,  // written, never applied: the picked list sets its own mark
  kFileOverride = 2,
  kFileUserReject = 4,
  kFileFailed = 8,
  kFileMultiAbort = 16,
  kFileDownloaded = 32,
  kFileProcessed = 64,
  kFileQueued = 128,
};

// A line longer than this (its line end not counted) is skipped whole.
inline constexpr size_t kHeaderStoreLineMax = 4095;

int HeaderPackFileFlags(const HeaderRecord* header);
// Sets override, user reject, failed, abort, downloaded, processed and queued from the word.
// Queued without processed (the header was with a download thread when it was saved) comes
// back as pending, so it is fetched.
void HeaderUnpackFileFlags(HeaderRecord* header, int flags);

// The date field: the asctime text of `date` in local time without its newline, or
// "bogus date" when it has none.
std::string HeaderStoreDateText(int32_t date);
// Reads that text back (local time); empty when the text is not in that layout.
std::optional<int32_t> HeaderStoreParseDate(std::string_view text);

// Appends the header's line to `out`; false, and nothing written, when its group is gone.
bool HeaderStoreWrite(std::string& out, const HeaderRecord* header);
// Takes the next line off `input` (LF or CR LF ended, or the rest) and rebuilds its header.
// Null when the line is skipped: too long, broken, or naming a group not in the table. Call
// while `input` is not empty.
HeaderRecord* HeaderStoreRead(std::string_view& input);
// Rebuilds the header of one line (without its line end): an existing header of that number
// is reused. Null for a line without a group, a known group, a number or a flag word. A header
// that a download thread holds right now keeps its download state.
HeaderRecord* HeaderStoreParseLine(std::string_view line);

}  // namespace harlowen
