#pragma once
// The settings store: the program's registry. Keys ("harlowen", "harlowen\group3",
// "harlowen\viewer") are sections of one INI-format file,
// $XDG_CONFIG_HOME/Kovrane/registry.ini (~/.config by default), held in memory and written
// atomically, mode 0600, when a key that changed something is closed. The same calls also read
// and write profile (INI) files named by the caller, such as .cat files.
//
// A read from a key that this very open created writes the default back, so the first run
// seeds the store with every default; a missing value in an existing key returns the default
// and stores nothing.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace harlowen {

// The longest value a caller stores in the registry. A line much longer than any such value
// is taken for damage: the registry is then refused as it is for any line that is not INI.
constexpr size_t kMaxStoredValue = size_t{4} << 20;
// The longest text setting kept (server, login, folder), as the Config window's fields hold no
// more: a longer stored one is cut when read, and the cut is said at start-up.
constexpr size_t kMaxSettingText = 32767;

struct ProfileKey {
  std::string iniFile;     // Profile file path; empty with the registry.
  std::string section;     // Key path or INI section.
  bool created = false;    // The key did not exist before this open.
  bool useRegistry = true;
  bool open = false;
  bool changed = false;    // This open wrote a value: its close returns once a write holding it ended.
  std::string refused;     // Why a write through this open was refused: its close fails with it.
};

// Opens (creating when missing) the key `name` of the registry, or the section `name` of the
// profile file `iniFile` when `useRegistry` is false. Answers the section name.
std::string ProfileOpen(const char* iniFile, std::string_view name, ProfileKey& key, bool useRegistry);
// Whether the key (or the profile file's section) exists, without creating it.
bool ProfileKeyExists(const char* iniFile, std::string_view name, bool useRegistry);
// Writes the store (or the profile file) when anything changed. False when that write failed;
// the old file then stays whole.
bool ProfileClose(ProfileKey& key);

int64_t ProfileReadInt(ProfileKey& key, std::string_view valueName, int64_t defaultValue);
// `bufferSize` mimics a caller's text buffer: a stored text of bufferSize - 1 bytes or more is
// cut to bufferSize - 1 bytes. 0 means no limit.
std::string ProfileReadString(ProfileKey& key, std::string_view valueName, std::string_view defaultValue,
                              size_t bufferSize = 0);
// A write into a file that takes no save (ProfileFileReadError, SettingsStoreReadError), or of
// a value whose line the next read would pass over, is refused: the close (inside a batch, the
// batch's Finish) then fails with the reason, also when the value stored is the same. A value
// too long is not stored at all; what stood there stays.
void ProfileWriteInt(ProfileKey& key, std::string_view valueName, int64_t value);
void ProfileWriteString(ProfileKey& key, std::string_view valueName, std::string_view text);
// Removes a whole key (a group's sub-key when the group is deleted); inside a SettingsBatch the
// store is written when the batch ends.
void ProfileDeleteKey(std::string_view name);

// Holds back the writes of ProfileClose on this thread while it lives, so a batch of opens
// (a thousand categories, a window's settings) writes each changed file once, when the
// outermost batch ends. Batches nest; other threads write as usual.
class SettingsBatch {
 public:
  SettingsBatch();
  ~SettingsBatch();  // Finish() unless already done
  SettingsBatch(const SettingsBatch&) = delete;
  SettingsBatch& operator=(const SettingsBatch&) = delete;
  // Ends the batch; the outermost one writes every changed file (the registry and the
  // profile files). False when a write failed: SettingsStoreLastError() says why and the old
  // file stays whole.
  bool Finish();

 private:
  bool done_ = false;
};

// Where the registry file lives. Tests point it elsewhere; an empty path restores the default.
void SettingsStoreSetPath(const std::string& path);
std::string SettingsStorePath();
// Drops the in-memory copy so the next open reads the file again (tests, and a new key name).
void SettingsStoreReload();
// Writes any unsaved change now. False when the write failed.
bool SettingsStoreFlush();
// Empty, or why the registry file could not be read (it cannot be opened or read, or it is not
// INI text). Such a file is left as it is: every later save of the registry fails with this text.
std::string SettingsStoreReadError();
// Empty, or why the profile file `iniFile` was not read whole: it could not be opened or read
// (`readable` is then false), or it holds text that is not INI or a line longer than any value
// (passed over; the rest is read). Such a file is left as it is: every save into it fails with
// this text. A missing file reads as empty, without a reason.
std::string ProfileFileReadError(const std::string& iniFile, bool* readable = nullptr);
// The reason for the last failed write, for the error shown to the user.
std::string SettingsStoreLastError();

// A registry value read cut to the caller's buffer (ProfileReadString's `bufferSize`), or one a
// caller noted it keeps only in part.
struct CutValue {
  std::string section;
  std::string name;
  size_t length = 0;  // As stored, in bytes.
  size_t kept = 0;
  bool operator==(const CutValue&) const = default;
};
void SettingsStoreNoteCut(std::string_view section, std::string_view name, size_t length, size_t kept);
// The values cut since the last call, in the order first read, each once (by key and name).
std::vector<CutValue> SettingsStoreTakeCutValues();

// Tests: runs on the writing thread just before the registry or a profile file is written, with
// its path (a disk that is slow to take it). Null removes it.
void SetSettingsWriteHookForTests(std::function<void(const std::string& path)> hook);

}  // namespace harlowen
