#pragma once
// Header analysis: orders and links a group's header table before anyone walks it (runs of
// posts by one poster, repost numbers, multi-part sets with their sums, then article-number
// order; a set is one poster's posts of one base name and total), refreshes a header's duplicate, filter and rejected verdicts before it is handed out
// (each cached against its module's change counter), and gives the status code and text of a
// header or a set.
//
// Everything here runs with the group table's mutex held (the table functions take it
// themselves, it is recursive); the duplicate and filter look-ups take their own locks inside.
#include <cstdint>
#include <string>
#include <string_view>

#include "articles/header_record.h"

namespace harlowen {

// Status codes: 4 x the name's index + the class in the two low bits.
enum HeaderStatusClass : int {
  kStatusClassRejected = 0,
  kStatusClassPending = 1,
  kStatusClassAccepted = 2,
};

enum HeaderStatus : int {
  kStatusOverride = 6,
  kStatusUserReject = 8,
  kStatusBlackSubject = 12,
  kStatusBlackFrom = 16,
  kStatusNoWhite = 20,
  kStatusDupSubject = 24,
  kStatusBelowMinLines = 28,
  kStatusAboveMaxLines = 32,
  kStatusBelowMinBytes = 36,
  kStatusAboveMaxBytes = 40,
  kStatusMultiAbort = 44,
  kStatusDownloaded = 50,
  kStatusProcessed = 54,
  kStatusQueued = 58,
  kStatusPending = 61,
  kStatusFailed = 64,
  kStatusPartsDownloaded = 70,  // sets only
};

// Whether a sorts before b in `order`; ties end with the article number, so every order is
// total. 0: from, date, subject. 1: article number. 2: part. 3: total, part. 4: base name,
// total, part. 5: repost number, base name, total, part. Texts as unsigned bytes; other
// orders answer false.
bool HeaderCompare(const HeaderRecord* a, const HeaderRecord* b, int order);

// The first header in article order, analysing the table first when it changed.
HeaderRecord* HeaderTableAnalyse(THeaderStringManager* table);
HeaderRecord* HeaderTableAnalyseNow(THeaderStringManager* table);
// The first header in article order whose queued word is 0, its verdicts refreshed; null when
// none. Resumes where the last call stopped unless the table was analysed or a header became
// pending again since (HeaderCursorEpoch), so draining a group costs one walk.
HeaderRecord* HeaderNextPending(THeaderStringManager* table);
// A header of `table` that waited for the rest of its set (queued kQueuedWaiting) is pending
// again. Only that table's walk for pending headers goes back to it: releasing a set costs
// what it releases. (A picked header, or one of no table, starts every walk again.)
void HeaderStopWaiting(THeaderStringManager* table, HeaderRecord* header);
// The last header of the leading run of processed headers in article order; null when the
// first header is not processed. Resumes like HeaderNextPending.
HeaderRecord* HeaderLastProcessed(THeaderStringManager* table);

// The three refresh steps. A header is tested again only when its module's counter moved
// since its last test, or when it was never tested.
void HeaderUpdateDupFlag(HeaderRecord* header);
void HeaderUpdateFilterFlags(HeaderRecord* header);
void HeaderUpdateRejectFlag(HeaderRecord* header);

// The interned name of the header's group; null when the group is gone.
const char* HeaderGroupName(const HeaderRecord* header);
// Not null, and its highest part (of a set head) is below its total.
bool HeaderIsIncomplete(const HeaderRecord* header);

// False, and `name` untouched, for a code outside the table.
bool HeaderStatusName(int code, std::string& name);
int HeaderStatusCode(const HeaderRecord* header);
// Writes the name; answers the class.
int HeaderStatusText(const HeaderRecord* header, std::string& text);
int HeaderSetStatusCode(const HeaderRecord* head);
// A set with a part known received (dup.lst records a file under one of its articles) whose
// other parts were taken in an earlier run: those went into that file, and are marked
// received too. Call it with the group lock held, on the set's head.
void HeaderSetNoteReceived(HeaderRecord* head);
// What a header list shows of the header, brought up to date: its filter, duplicate and
// rejected verdicts and, for a set's head or a part taken in an earlier run, the received
// marks of its set (HeaderSetNoteReceived). Call it with the group lock held.
void HeaderRefreshForList(HeaderRecord* header);
int HeaderSetStatusText(const HeaderRecord* head, std::string& text);
// Into scratch->stateFlags: downloaded when every part along the set from `first` is, abort
// when any part is.
void HeaderSetCombineState(const HeaderRecord* first, HeaderRecord* scratch);
// The parts column: empty without part and total; "%d/%d" for one header; for a set
// "incomplete" or the total.
void HeaderPartText(const HeaderRecord* header, bool forSet, std::string& text);
double HeaderAgeDays(const HeaderRecord* header, int64_t now);
// The text (at most 1027 characters of it) occurs in the subject or the poster, without case.
bool HeaderMatchesText(const HeaderRecord* header, std::string_view text);

}  // namespace harlowen
