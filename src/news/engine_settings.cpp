/*
 * Every stored engine value is one row of kTable that names its key, its default and a getter and
 * setter bound to a field of EngineSettings. Defaults, load, save and the filter-only load and
 * save all walk that same table, so a new row takes part in each of them. Load opens the program
 * key, reads every row that is not write-only and closes the key. Save writes every row,
 * write-only ones included, then closes the key and flushes the store. The four filter lists sit
 * under keys of their own, each stored as "count" followed by "string0", "string1" and so on.
 */
#include "news/engine_settings.h"

#include <array>
#include <atomic>
#include <cstdio>
#include <limits>
#include <vector>

#include "articles/filter.h"
#include "articles/group_table.h"
#include "platform/settings_store.h"

namespace harlowen {

namespace {

// Rows for the fields of the three records. The lambdas carry no state, so they decay to the
// plain function pointers of the table.
#define HW_FLAG(name, def, field)                                                           \
  EngineSettingSpec {                                                                        \
    name, false, def, {}, false, [](const EngineSettings& s) -> int64_t { return s.field; }, \
        [](EngineSettings& s, int64_t v) { s.field = v != 0; }, nullptr, nullptr             \
  }
// The value is stored unchanged, with no clamping, so a stored "dupentries" of -5 reads back as
// -5.
#define HW_NUMBER(name, def, field)                                                          \
  EngineSettingSpec {                                                                        \
    name, false, def, {}, false, [](const EngineSettings& s) -> int64_t { return s.field; }, \
        [](EngineSettings& s, int64_t v) { s.field = v; }, nullptr, nullptr                  \
  }
// Text rows have an intDefault of 0 and an empty textDefault; the "download" default is built by
// TextDefault at run time.
#define HW_TEXT(name, field)                                                                       \
  EngineSettingSpec {                                                                              \
    name, true, 0, {}, false, nullptr, nullptr, [](const EngineSettings& s) { return s.field; }, \
        [](EngineSettings& s, std::string v) { s.field = std::move(v); }                           \
  }

// Save writes the rows in this order. The setters here fold bad input into range:
// "downloadClassify" turns any value other than 0 or 1 into 2 (7 gives 2, -1 gives 2), and
// "numthreads" turns anything outside 1 to 5 into 2 (0 gives 2, 6 gives 2). "enableautocomment" is
// write-only and has no setter: Save writes autoCommentEnable under that second name, and Load,
// Defaults and IsFilterRow skip the row before they would call its null setInt.
const EngineSettingSpec kTable[] = {
    HW_TEXT("servername", serverName),
    HW_TEXT("username", userName),
    HW_TEXT("password", password),
    HW_TEXT("download", config.downloadFolder),
    EngineSettingSpec{"downloadClassify", false, 2, {}, false,
                      [](const EngineSettings& s) -> int64_t { return s.config.classify; },
                      [](EngineSettings& s, int64_t v) { s.config.classify = v == 0 ? 0 : v == 1 ? 1 : 2; }},
    EngineSettingSpec{"numthreads", false, 2, {}, false,
                      [](const EngineSettings& s) -> int64_t { return s.config.threadCount; },
                      [](EngineSettings& s, int64_t v) { s.config.threadCount = v >= 1 && v <= 5 ? int(v) : 2; }},
    HW_FLAG("dupenable", 1, dupes.enabled),
    HW_NUMBER("dupentries", 10000, dupes.maximum),
    HW_FLAG("dupsubj", 0, dupes.bySubject),
    HW_FLAG("dupsubjauthor", 1, dupes.subjectSamePoster),
    HW_FLAG("dupsubjlines", 1, dupes.subjectSimilarLines),
    HW_FLAG("dupfile", 0, dupes.byName),
    HW_FLAG("dupfileauthor", 1, dupes.nameSamePoster),
    HW_FLAG("dupfilelines", 1, dupes.nameSimilarLines),
    HW_FLAG("dupcontents", 0, dupes.byContents),
    EngineSettingSpec{"downloadorder", false, 1, {}, false,
                      [](const EngineSettings& s) -> int64_t {
                        // When both flags are set, advanced wins and the getter gives 1.
                        return s.config.orderAdvanced ? 1 : s.config.orderPrimitive ? 2 : 0;
                      },
                      [](EngineSettings& s, int64_t v) {
                        // Each value other than 1 or 2 clears both flags, so a stored 5 reads back
                        // as 0. The default of 1 sets only orderAdvanced.
                        s.config.orderAdvanced = v == 1;
                        s.config.orderPrimitive = v == 2;
                      }},
    HW_FLAG("skipmissingpieces", 1, config.skipMissingPieces),
    HW_FLAG("deletenotterminated", 1, config.deleteNotTerminated),
    HW_FLAG("deletefailedpart", 1, config.deleteFailedPart),
    HW_FLAG("continuallyscan", 1, config.continuallyScan),
    HW_FLAG("alwaysdownloadcomplete", 0, config.alwaysDownloadComplete),
    HW_FLAG("forceauth", 0, config.forceAuth),
    HW_FLAG("usessl", 0, config.useSsl),
    HW_FLAG("disableviewers", 0, config.disableViewers),
    HW_FLAG("limitheaders", 0, config.limitHeaders),
    HW_NUMBER("limitheadersvalue", 32000, config.headerLimit),
    HW_FLAG("caseconvert", 1, config.caseConvert),
    HW_FLAG("autocommentenable", 0, config.autoCommentEnable),
    HW_FLAG("autocommentsubject", 1, config.autoCommentSubject),
    HW_FLAG("autocommentfrom", 1, config.autoCommentFrom),
    HW_FLAG("autocommentnewsgroup", 1, config.autoCommentNewsgroup),
    HW_FLAG("autocommentpostinghost", 0, config.autoCommentPostingHost),
    HW_FLAG("autocommentnumber", 0, config.autoCommentNumber),
    HW_FLAG("autocommentbytes", 0, config.autoCommentBytes),
    HW_FLAG("autocommentlines", 0, config.autoCommentLines),
    HW_FLAG("pickmode", 0, config.pickMode),
    EngineSettingSpec{"enableautocomment", false, 0, {}, true,
                      [](const EngineSettings& s) -> int64_t { return s.config.autoCommentEnable; }},
    HW_FLAG("sslverify", 1, config.sslVerify),
    HW_NUMBER("minlines", 0, filter.minLines),
    HW_NUMBER("maxlines", 1000000, filter.maxLines),
    HW_FLAG("eminlines", 0, filter.minLinesOn),
    HW_FLAG("emaxlines", 0, filter.maxLinesOn),
    HW_NUMBER("minbytes", 0, filter.minBytes),
    HW_NUMBER("maxbytes", 100000000, filter.maxBytes),
    HW_FLAG("eminbytes", 0, filter.minBytesOn),
    HW_FLAG("emaxbytes", 0, filter.maxBytesOn),
    HW_FLAG("whiteenable", 0, filter.whiteEnable),
    HW_FLAG("blackenable", 0, filter.blackEnable),
    HW_FLAG("whitefileenable", 0, filter.whiteFileEnable),
    HW_FLAG("blackfileenable", 0, filter.blackFileEnable),
};

#undef HW_FLAG
#undef HW_NUMBER
#undef HW_TEXT

// Pairs a store key with a function that returns the engine's list for that key.
struct StoredList {
  const char* key;
  TReStringManager* (*list)();
};
constexpr std::array<StoredList, 4> kLists{{
    {"blacklist", FilterBlackList},
    {"whitelist", FilterWhiteList},
    {"blackfile", FilterBlackFileList},
    {"whitefile", FilterWhiteFileList},
}};

// A stored text never holds a line end, so this default tells a missing value from any other.
constexpr std::string_view kMissing = "\n";

// Returns what ProfileClose returns, and on failure copies the store's last error into `error`
// when the caller passed one.
bool CloseReporting(ProfileKey& key, std::string* error) {
  if (ProfileClose(key)) return true;
  if (error != nullptr) *error = SettingsStoreLastError();
  return false;
}

// Same as CloseReporting, but for flushing the whole store.
bool FlushReporting(std::string* error) {
  if (SettingsStoreFlush()) return true;
  if (error != nullptr) *error = SettingsStoreLastError();
  return false;
}

// Only "download" gets a default built from the start folder: "/home/x/" gives
// "/home/x/download/". Every other row gets its textDefault, which is empty in kTable.
std::string TextDefault(const EngineSettingSpec& row, const std::string& startFolder) {
  return row.name == "download" ? startFolder + "download/" : std::string(row.textDefault);
}

// The default is passed as decimal text, so a missing value reads as intDefault, while stored junk
// parses to 0 through SettingsDecimal.
int64_t ReadNumber(ProfileKey& key, const EngineSettingSpec& row) {
  return SettingsDecimal(ProfileReadString(key, row.name, std::to_string(row.intDefault)));
}

// The rows that fill FilterSettings: setting one to a value no default has changes the
// filter part of a record.
bool IsFilterRow(const EngineSettingSpec& row) {
  // Text and write-only rows have no setInt, so they are rejected before the probe calls it.
  if (row.isText || row.writeOnly) return false;
  // The probe is a default record set to 12345. Non-filter rows change only config or dupes, so
  // its filter part still equals FilterSettings{}. A filter number becomes 12345, which no filter
  // default is, and a filter flag becomes true while every filter flag defaults to false. That
  // picks out exactly the twelve filter rows.
  EngineSettings probe;
  row.setInt(probe, 12345);
  return !(probe.filter == FilterSettings{});
}

}  // namespace

// The span covers the whole of kTable, in write order.
std::span<const EngineSettingSpec> EngineSettingTable() { return kTable; }

// Skips leading blanks (' ' and '\t' through '\r'), then reads an optional sign and digits,
// stopping at the first byte that is not a digit: "  -12abc" gives -12, while "abc" and "+" give
// 0.
int64_t SettingsDecimal(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // Accumulated negative, so INT64_MIN fits.
  int64_t value = 0;
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    const int digit = text[i] - '0';
    // Integer division truncates toward zero, so this test is exactly value * 10 - digit < kMin.
    // On overflow the value sticks at kMin and any remaining digits are ignored.
    if (value < (kMin + digit) / 10) {
      value = kMin;
      break;
    }
    value = value * 10 - digit;
  }
  // For "9223372036854775808" the value lands exactly on kMin with no overflow, and the unsigned
  // text then saturates to INT64_MAX on the next line.
  if (negative) return value;
  // Negating kMin would overflow, so it maps to the maximum instead.
  return value == kMin ? std::numeric_limits<int64_t>::max() : -value;
}

// Write-only rows are skipped because they have no setter.
EngineSettings EngineSettingsDefaults(const std::string& startFolder) {
  EngineSettings s;
  for (const EngineSettingSpec& row : kTable) {
    if (row.writeOnly) continue;
    if (row.isText) {
      row.setText(s, TextDefault(row, startFolder));
    } else {
      row.setInt(s, row.intDefault);
    }
  }
  return s;
}

EngineSettings EngineSettingsLoad(const std::string& startFolder) {
  EngineSettings s;
  ProfileKey key;
  ProfileOpen(nullptr, RegKeyName(), key, true);
  for (const EngineSettingSpec& row : kTable) {
    if (row.writeOnly) continue;
    if (row.isText) {
      row.setText(s, ProfileReadString(key, row.name, TextDefault(row, startFolder), kMaxSettingText + 1));
    } else {
      // The "numthreads" and "downloadClassify" setters clamp here, so a bad stored value never
      // reaches the record.
      row.setInt(s, ReadNumber(key, row));
    }
  }
  // A failed write of the seeded defaults loses nothing: they are seeded again next time.
  ProfileClose(key);
  return s;
}

// Every row is written, including the write-only "enableautocomment", which getInt copies from
// autoCommentEnable.
bool EngineSettingsSave(const EngineSettings& s, std::string* error) {
  ProfileKey key;
  ProfileOpen(nullptr, RegKeyName(), key, true);
  for (const EngineSettingSpec& row : kTable) {
    if (row.isText) {
      ProfileWriteString(key, row.name, row.getText(s));
    } else {
      ProfileWriteInt(key, row.name, row.getInt(s));
    }
  }
  // The flush runs only after a successful close, so `error` holds the first failure.
  return CloseReporting(key, error) && FlushReporting(error);
}

// Walks the group indexes from 0 until GroupLockAtIndex gives null. The GroupUnlock follows each
// update of a record.
void EngineApplyServerToGroups(const std::string& server, const std::string& user, const std::string& password) {
  for (int i = 0;; ++i) {
    GroupRecord* record = GroupLockAtIndex(i);
    if (record == nullptr) break;
    GroupSetServer(record, server, user, password);
    GroupUnlock();
  }
}

// FilterTouch runs only after all four filter setters, so it sees the full new set of limits and
// switches.
void EngineSettingsApply(const EngineSettings& s) {
  ConfigPublish(s.config);
  DupeSetOptions(s.dupes);
  const FilterSettings& f = s.filter;
  FilterSetLineLimits(f.minLinesOn, f.minLines, f.maxLinesOn, f.maxLines);
  FilterSetByteLimits(f.minBytesOn, f.minBytes, f.maxBytesOn, f.maxBytes);
  FilterSetStringEnables(f.blackEnable, f.whiteEnable);
  FilterSetFileEnables(f.blackFileEnable, f.whiteFileEnable);
  FilterTouch();
  // Groups keep their own server while none is configured (a first run before the wizard).
  if (!s.serverName.empty()) EngineApplyServerToGroups(s.serverName, s.userName, s.password);
}

// Starts from a default record and reads only the twelve filter rows, so the rest of the record
// stays untouched and only its filter part is returned.
FilterSettings FilterSettingsLoad() {
  EngineSettings s;
  ProfileKey key;
  ProfileOpen(nullptr, RegKeyName(), key, true);
  for (const EngineSettingSpec& row : kTable) {
    if (!IsFilterRow(row)) continue;
    row.setInt(s, ReadNumber(key, row));
  }
  ProfileClose(key);
  return s.filter;
}

// Places `f` into an otherwise default record so the filter rows' getters can read it, and writes
// only those rows.
bool FilterSettingsSave(const FilterSettings& f, std::string* error) {
  EngineSettings s;
  s.filter = f;
  ProfileKey key;
  ProfileOpen(nullptr, RegKeyName(), key, true);
  for (const EngineSettingSpec& row : kTable) {
    if (IsFilterRow(row)) ProfileWriteInt(key, row.name, row.getInt(s));
  }
  return CloseReporting(key, error) && FlushReporting(error);
}

// Each list has its own key, RegKeyPath(stored.key). A junk or negative "count" parses to 0 or
// below, so no entries are read. The list is cleared before reading, so it ends up empty in that
// case.
bool FilterListsLoad() {
  bool ok = true;
  for (const StoredList& stored : kLists) {
    TReStringManager* list = stored.list();
    ProfileKey key;
    ProfileOpen(nullptr, RegKeyPath(stored.key), key, true);
    const int64_t count = SettingsDecimal(ProfileReadString(key, "count", "0"));
    FilterClear(list);
    // The entries are written one after another; a missing one ends the list (a hand-edited
    // or damaged count must not make us read forever).
    for (int64_t i = 0; i < count; ++i) {
      std::string text = ProfileReadString(key, "string" + std::to_string(i), kMissing);
      if (text == kMissing) break;
      if (!text.empty()) FilterAdd(list, text);
    }
    // One failed close marks the result false, but the remaining lists are still loaded.
    if (!ProfileClose(key)) ok = false;
  }
  return ok;
}

// Stops at the first list whose close fails; later lists and the flush are then skipped.
bool FilterListsSave(std::string* error) {
  for (const StoredList& stored : kLists) {
    std::vector<std::string> entries;
    TReStringManager* list = stored.list();
    // The entries are copied under the filter lock and written after it is released, so the store
    // writes run without holding that lock.
    FilterLock();
    for (StringNodeHeader* entry = list->GetFirst(); entry != nullptr; entry = entry->next) {
      entries.emplace_back(entry->text);
    }
    FilterUnlock();
    ProfileKey key;
    ProfileOpen(nullptr, RegKeyPath(stored.key), key, true);
    // "string" keys beyond the new count, left from a longer earlier list, are never read, because
    // loading stops at "count".
    ProfileWriteInt(key, "count", static_cast<int64_t>(entries.size()));
    for (size_t i = 0; i < entries.size(); ++i) ProfileWriteString(key, "string" + std::to_string(i), entries[i]);
    if (!CloseReporting(key, error)) return false;
  }
  return FlushReporting(error);
}

}  // namespace harlowen
