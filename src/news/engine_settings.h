#pragma once
// The engine's stored settings in one place: every value the configuration and filter windows
// keep under the program's key (RegKeyName()), its default, and where it goes in the engine
// (ConfigRecord, DupeOptions, the filter limits and switches, the groups' server). The program,
// its windows and the headless driver all read, write and apply them through these calls.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "articles/config.h"
#include "articles/dupe_database.h"

namespace harlowen {

// The filter window's limits and list switches. A maximum below 1 means no maximum.
struct FilterSettings {
  int64_t minLines = 0;            // "minlines"
  int64_t maxLines = 1000000;      // "maxlines"
  bool minLinesOn = false;         // "eminlines"
  bool maxLinesOn = false;         // "emaxlines"
  int64_t minBytes = 0;            // "minbytes"
  int64_t maxBytes = 100000000;    // "maxbytes"
  bool minBytesOn = false;         // "eminbytes"
  bool maxBytesOn = false;         // "emaxbytes"
  bool whiteEnable = false;        // "whiteenable"
  bool blackEnable = false;        // "blackenable"
  bool whiteFileEnable = false;    // "whitefileenable"
  bool blackFileEnable = false;    // "blackfileenable"
  bool operator==(const FilterSettings&) const = default;
};

struct EngineSettings {
  std::string serverName, userName, password;  // "servername", "username", "password"
  ConfigRecord config;  // every field the configuration table fills, "sslverify" included
  DupeOptions dupes;    // "dupenable" ... "dupcontents"
  FilterSettings filter;
  bool operator==(const EngineSettings&) const = default;
};

// One stored value. Integers are read with the C library's decimal rules (junk gives 0) and
// written as decimal text. `writeOnly` values are stored for older readers and never read.
struct EngineSettingSpec {
  std::string_view name;
  bool isText;
  int64_t intDefault;
  std::string_view textDefault;  // "download": empty here, the start folder + "download/" at load
  bool writeOnly = false;
  int64_t (*getInt)(const EngineSettings&) = nullptr;
  void (*setInt)(EngineSettings&, int64_t) = nullptr;
  std::string (*getText)(const EngineSettings&) = nullptr;
  void (*setText)(EngineSettings&, std::string) = nullptr;
};

// One row per stored value, in the order they are written.
std::span<const EngineSettingSpec> EngineSettingTable();

// The C library's decimal conversion as the windows' edits use it: leading blanks, a sign and
// digits; anything else ends the number, and no digit at all gives 0. Saturates at the int64
// limits.
int64_t SettingsDecimal(std::string_view text);

// Every default, as a fresh store reads (`startFolder` ends in "/").
EngineSettings EngineSettingsDefaults(const std::string& startFolder);
// Reads every value under RegKeyName(), seeding the defaults into a key that did not exist.
// "download" defaults to startFolder + "download/"; a stored "numthreads" outside 1-5 reads
// as 2. The record is not published: see EngineSettingsApply.
EngineSettings EngineSettingsLoad(const std::string& startFolder);
// Writes every value back and flushes the store; false with `error` when that failed (the
// old file then stays whole).
bool EngineSettingsSave(const EngineSettings& s, std::string* error);

// Makes the settings live: publishes the record, hands the duplicate options to the duplicate
// database, the limits and switches to the filter engine, and the server, user and password to
// every group (unless no server is set: the groups then keep their own).
void EngineSettingsApply(const EngineSettings& s);
// Sets host, user and password of every group (each under the group lock).
void EngineApplyServerToGroups(const std::string& server, const std::string& user, const std::string& password);

// Only the filter window's twelve values, under RegKeyName() like the rest: read (seeding the
// defaults of missing ones), and written and flushed (false with `error` when that failed).
FilterSettings FilterSettingsLoad();
bool FilterSettingsSave(const FilterSettings& f, std::string* error);

// The four filter lists ("blacklist", "whitelist", "blackfile", "whitefile" under the
// program's key; "count" and "string0" ...) replace the engine's lists. Entries are read whole;
// empty ones are skipped, and a missing one ends its list (a damaged count is not trusted).
// False when seeding the keys of a fresh store could not be written.
bool FilterListsLoad();
// Stores the four lists in the engine's iteration order and flushes the store; false with
// `error` when that failed.
bool FilterListsSave(std::string* error);

}  // namespace harlowen
