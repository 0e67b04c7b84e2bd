#pragma once
// The filter engine: the user's black and white lists of subject/poster/newsgroup patterns, the
// black and white file-name lists, the line and byte limits, and the switches for each. One
// module-level object behind one recursive mutex (the filter window walks a list and calls
// other filter operations meanwhile).
//
// Every change (an entry added, deleted or cleared, a setting stored, FilterTouch) bumps the
// change counter; header records keep the value at their last test and are tested again when
// it moved.
//
// Lock order: the group table's mutex may be held when these are called; never take it while
// holding the filter lock.
#include <cstdint>
#include <string_view>

#include "articles/pattern_automaton.h"

namespace harlowen {

// Start-up: creates the mutex and the four lists. Safe to call again; every operation below
// calls it when needed.
void FilterInit();
void FilterLock();
void FilterUnlock();

// The four lists, for the operations below and for walks under FilterLock.
TReStringManager* FilterWhiteList();
TReStringManager* FilterBlackList();
TReStringManager* FilterWhiteFileList();
TReStringManager* FilterBlackFileList();

// Readable without the lock.
uint32_t FilterChangeCount();

void FilterAdd(TReStringManager* list, std::string_view text);
void FilterDelete(TReStringManager* list, std::string_view text);
void FilterClear(TReStringManager* list);
// The list holds exactly this entry text.
bool FilterContains(TReStringManager* list, std::string_view text);
// Some entry occurs in the text (patterns as TReStringManager defines them); false for a
// missing list or text.
bool FilterMatch(TReStringManager* list, const char* text);
bool FilterMatch(TReStringManager* list, std::string_view text);
void FilterTouch();

void FilterSetLineLimits(bool minimumOn, int64_t minimum, bool maximumOn, int64_t maximum);
void FilterSetByteLimits(bool minimumOn, int64_t minimum, bool maximumOn, int64_t maximum);
void FilterSetFileEnables(bool blackFileOn, bool whiteFileOn);
void FilterSetStringEnables(bool blackOn, bool whiteOn);
bool FilterBlackEnabled();
bool FilterWhiteEnabled();

// A count of 0 never fails a limit, nor does a limit below 1 or one switched off.
// Minimum: 1 <= count < minimum. Maximum: 1 <= maximum < count.
bool FilterBelowMinLines(int64_t count);
bool FilterAboveMaxLines(int64_t count);
bool FilterBelowMinBytes(int64_t count);
bool FilterAboveMaxBytes(int64_t count);

// Some entry of the list matches the whole file name (MatchPatternList, without case). The
// caller holds the filter lock.
bool FilterFileListMatch(TReStringManager* list, std::string_view fileName);
// The white file-name switch is off, or its list is empty, or some entry matches.
bool FilterPassWhiteFile(std::string_view fileName);
// The black file-name switch is off, or no entry matches.
bool FilterPassBlackFile(std::string_view fileName);

}  // namespace harlowen
