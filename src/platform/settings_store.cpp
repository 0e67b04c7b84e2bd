#include "platform/settings_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "platform/ascii.h"
#include "platform/atomic_file.h"
#include "platform/ini_codec.h"
#include "platform/line_reader.h"

namespace harlowen {

namespace {

struct LoadedFile {
  IniDocument doc;
  // Why the file could not be read; it is then never written over.
  std::string readError;
  bool readable = true;  // False: nothing of it could be read.
  bool dirty = false;
  bool escaped = false;
  int openCount = 0;
  int saving = 0;       // Writes of this file under way outside the lock.
  uint64_t serial = 0;  // Tells a registry read again from the one a write began with.
};

struct Store {
  std::mutex mutex;
  // Held by a save from its copy of the text to the end of its write, never with `mutex` held
  // on entry: the saves reach the disk one at a time, in the order of their copies.
  std::mutex saveOrder;
  uint64_t registrySerial = 0;
  std::string registryPath;  // Empty: the default location.
  std::optional<LoadedFile> registry;
  std::map<std::string, LoadedFile> profiles;  // Profile files currently open, by path.
  std::string lastError;
  std::vector<CutValue> cuts;  // Since the last SettingsStoreTakeCutValues.
};

// The longest registry line read: far beyond any value the program writes (the longest, a
// group's finished articles, is held to kMaxStoredValue).
constexpr size_t kMaxRegistryLine = size_t{16} << 20;
static_assert(kMaxRegistryLine > 2 * kMaxStoredValue + 4096, "an escaped value and its name fit");

// Open batches of this thread (SettingsBatch).
thread_local int batchDepth = 0;
// The first write the open batches of this thread had refused: their Finish fails with it.
thread_local std::string batchRefusal;

Store& TheStore() {
  static Store store;
  return store;
}

std::string DefaultRegistryPath() {
  std::string base;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/') {
    base = xdg;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') {
    base = std::string(home) + "/.config";
  } else {
    base = ".config";
  }
  return base + "/Kovrane/registry.ini";
}

std::string RegistryPathLocked(Store& s) {
  return s.registryPath.empty() ? DefaultRegistryPath() : s.registryPath;
}

void MakeParents(const std::string& path) {
  for (size_t i = 1; i < path.size(); ++i) {
    if (path[i] == '/') {
      std::string prefix = path.substr(0, i);
      ::mkdir(prefix.c_str(), 0700);
    }
  }
}

// Reads INI text line by line: a line past the bound is never read into memory. The registry
// is refused at such a line as at any line that is not INI (`stopAtLongLine`); a profile file
// passes over it and reads on. `fault` tells the first problem. False when the file could not
// be opened or read; a missing file is empty text.
bool ReadIniText(const std::string& path, std::string& text, std::string& fault, bool stopAtLongLine) {
  text.clear();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return true;
    fault = std::strerror(errno);
    return false;
  }
  BoundedLineReader reader(fd, kMaxRegistryLine);
  bool read = true;
  for (;;) {
    BoundedLineReader::Result result = reader.Next();
    if (result == BoundedLineReader::Result::kLine) {
      text.append(reader.Line()).push_back('\n');
      continue;
    }
    if (result == BoundedLineReader::Result::kTooLong) {
      if (fault.empty()) {
        fault = "line " + std::to_string(reader.LineNumber()) + " is longer than " +
                std::to_string(kMaxRegistryLine) + " bytes";
      }
      if (!stopAtLongLine) continue;
    } else if (result == BoundedLineReader::Result::kError) {
      fault = std::strerror(reader.Error());
      read = false;
    }
    break;
  }
  ::close(fd);
  return read;
}

// The first line of `text` longer than the registry's bound, as "line N", or "".
std::string OverlongLine(std::string_view text) {
  int64_t number = 1;
  for (size_t pos = 0; pos < text.size(); ++number) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    if (end - pos > kMaxRegistryLine) return "line " + std::to_string(number);
    pos = end + 1;
  }
  return "";
}

std::string ReadErrorText(const std::string& path, const std::string& fault) {
  return path + " could not be read (" + fault + "); it is left as it is";
}

LoadedFile& RegistryLocked(Store& s) {
  if (!s.registry) {
    s.registry.emplace();
    s.registry->escaped = true;
    s.registry->serial = ++s.registrySerial;
    const std::string path = RegistryPathLocked(s);
    std::string text;
    std::string fault;
    if (ReadIniText(path, text, fault, true) && fault.empty()) {
      s.registry->doc = IniDocument::Parse(text, true, &fault);
    }
    if (!fault.empty()) {
      // Read as empty, the server, the password and the groups would be saved over.
      s.registry->doc = IniDocument();
      s.registry->readError = ReadErrorText(path, fault);
    }
  }
  return *s.registry;
}

std::function<void(const std::string&)>& WriteHook() {
  static std::function<void(const std::string&)> hook;
  return hook;
}

// A profile file as it reads. What could not be read, or was passed over, would be lost by a
// save, so the file then takes none.
LoadedFile LoadProfile(const std::string& path) {
  LoadedFile f;
  std::string text;
  std::string fault;
  f.readable = ReadIniText(path, text, fault, false);
  if (f.readable) {
    std::string notIni;
    f.doc = IniDocument::Parse(text, false, &notIni);
    if (fault.empty()) fault = notIni;
  }
  if (!fault.empty()) f.readError = ReadErrorText(path, fault);
  return f;
}

// The profile file is dropped from memory once nobody has it open and all of it is written, or
// it takes no save: the next open reads it again, as it then is.
void ForgetIfDone(Store& s, std::map<std::string, LoadedFile>::iterator it) {
  const LoadedFile& f = it->second;
  if (f.openCount <= 0 && f.saving == 0 && (!f.dirty || !f.readError.empty())) s.profiles.erase(it);
}

// Writes the registry (or the profile file `path`) when it changed. Its text is copied under
// the store's lock and written after the lock is let go: the write waits for the disk, and
// the window thread and the workers read and change values meanwhile. Call without the lock.
// `ownChanges`: the caller changed the file, and returns only once a write holding its change
// ended (another thread's copy may have taken it); without, nothing written means no wait.
bool SaveFile(Store& s, bool registry, const std::string& profilePath, mode_t mode, bool ownChanges = true) {
  auto changed = [&] {
    if (registry) return s.registry && s.registry->dirty;
    auto it = s.profiles.find(profilePath);
    return it != s.profiles.end() && it->second.dirty;
  };
  if (!ownChanges) {
    std::lock_guard lock(s.mutex);
    if (!changed()) return true;
  }
  std::lock_guard order(s.saveOrder);
  std::string path;
  std::string text;
  uint64_t serial = 0;
  std::function<void(const std::string&)> hook;
  {
    std::lock_guard lock(s.mutex);
    LoadedFile* f = nullptr;
    if (registry) {
      if (s.registry) f = &*s.registry;
      path = RegistryPathLocked(s);
    } else if (auto it = s.profiles.find(profilePath); it != s.profiles.end()) {
      f = &it->second;
      path = profilePath;
    }
    if (f == nullptr || !f->dirty) return true;
    if (!f->readError.empty()) {
      s.lastError = f->readError;
      return false;
    }
    text = f->doc.Serialize(f->escaped);
    // No file is written with a line its next read would pass over.
    if (std::string line = OverlongLine(text); !line.empty()) {
      s.lastError = path + " was not written: its " + line + " would be longer than " +
                    std::to_string(kMaxRegistryLine) + " bytes";
      return false;
    }
    // A change made while the file is written marks it again, for the next save.
    f->dirty = false;
    ++f->saving;
    serial = f->serial;
    hook = WriteHook();
  }
  if (hook) hook(path);
  MakeParents(path);
  std::string error;
  const bool ok = WriteFileAtomic(path, text, mode, &error);
  std::lock_guard lock(s.mutex);
  if (!ok) s.lastError = error;
  if (registry) {
    if (s.registry && s.registry->serial == serial) {
      --s.registry->saving;
      if (!ok) s.registry->dirty = true;
    }
  } else if (auto it = s.profiles.find(path); it != s.profiles.end()) {
    --it->second.saving;
    if (!ok) it->second.dirty = true;
    ForgetIfDone(s, it);
  }
  return ok;
}

// The length of the line a value takes in its file (Serialize).
size_t LineLength(std::string_view name, std::string_view text, bool escaped) {
  size_t length = name.size() + 1 + text.size();
  if (escaped) {
    for (char c : text) {
      if (c == '\\' || c == '\r' || c == '\n' || c == '\0') ++length;
    }
  }
  return length;
}

// Under the store's lock.
void Refuse(ProfileKey& key, const std::string& why) {
  if (key.refused.empty()) key.refused = why;
  if (batchDepth > 0 && batchRefusal.empty()) batchRefusal = why;
}

void NoteCutLocked(Store& s, std::string_view section, std::string_view name, size_t length, size_t kept) {
  for (const CutValue& cut : s.cuts) {
    if (EqualsNoCase(cut.section, section) && EqualsNoCase(cut.name, name)) return;
  }
  s.cuts.push_back(CutValue{std::string(section), std::string(name), length, kept});
}

LoadedFile* FileFor(Store& s, const ProfileKey& key) {
  if (key.useRegistry) return &RegistryLocked(s);
  auto it = s.profiles.find(key.iniFile);
  return it == s.profiles.end() ? nullptr : &it->second;
}

std::optional<int64_t> ParseInt(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  int64_t value = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || ptr == text.data()) return std::nullopt;
  return value;
}

}  // namespace

std::string ProfileOpen(const char* iniFile, std::string_view name, ProfileKey& key, bool useRegistry) {
  Store& s = TheStore();
  std::lock_guard lock(s.mutex);
  key = ProfileKey{};
  key.section.assign(name);
  key.useRegistry = useRegistry || iniFile == nullptr;
  key.open = true;
  if (key.useRegistry) {
    LoadedFile& f = RegistryLocked(s);
    key.created = f.doc.AddSection(key.section);
    if (key.created) f.dirty = key.changed = true;
    ++f.openCount;
  } else {
    key.iniFile = iniFile;
    auto [it, inserted] = s.profiles.try_emplace(key.iniFile);
    if (inserted) it->second = LoadProfile(key.iniFile);
    ++it->second.openCount;
  }
  return key.section;
}

bool ProfileKeyExists(const char* iniFile, std::string_view name, bool useRegistry) {
  Store& s = TheStore();
  std::lock_guard lock(s.mutex);
  if (useRegistry || iniFile == nullptr) return RegistryLocked(s).doc.HasSection(name);
  auto it = s.profiles.find(iniFile);
  if (it != s.profiles.end()) return it->second.doc.HasSection(name);
  return LoadProfile(iniFile).doc.HasSection(name);
}

bool ProfileClose(ProfileKey& key) {
  if (!key.open) return true;
  key.open = false;
  Store& s = TheStore();
  bool known = true;
  {
    std::lock_guard lock(s.mutex);
    if (key.useRegistry) {
      --RegistryLocked(s).openCount;
    } else if (auto it = s.profiles.find(key.iniFile); it != s.profiles.end()) {
      // Kept in memory (and read once) until a batch ends.
      --it->second.openCount;
    } else {
      known = false;
    }
    // A refusal inside a batch was handed to the batch when the value was written.
    if (batchDepth > 0) return true;
  }
  bool ok = true;
  if (key.useRegistry) {
    ok = SaveFile(s, true, "", 0600, key.changed);
  } else if (known) {
    ok = SaveFile(s, false, key.iniFile, 0644, key.changed);
  }
  std::lock_guard lock(s.mutex);
  if (!key.useRegistry) {
    if (auto it = s.profiles.find(key.iniFile); it != s.profiles.end()) ForgetIfDone(s, it);
  }
  if (!key.refused.empty()) {
    // A failed write of the file says more than the value it did not take.
    if (ok) s.lastError = key.refused;
    ok = false;
  }
  return ok;
}

int64_t ProfileReadInt(ProfileKey& key, std::string_view valueName, int64_t defaultValue) {
  Store& s = TheStore();
  std::lock_guard lock(s.mutex);
  LoadedFile* f = FileFor(s, key);
  if (f == nullptr) return defaultValue;
  if (key.useRegistry && key.created) {
    f->doc.Set(key.section, valueName, std::to_string(defaultValue));
    f->dirty = key.changed = true;
    return defaultValue;
  }
  auto text = f->doc.Get(key.section, valueName);
  if (!text) return defaultValue;
  return ParseInt(*text).value_or(key.useRegistry ? defaultValue : 0);
}

std::string ProfileReadString(ProfileKey& key, std::string_view valueName, std::string_view defaultValue,
                              size_t bufferSize) {
  Store& s = TheStore();
  std::lock_guard lock(s.mutex);
  auto cut = [&](std::string text) {
    if (bufferSize > 0 && text.size() > bufferSize - 1) {
      if (key.useRegistry) NoteCutLocked(s, key.section, valueName, text.size(), bufferSize - 1);
      text.resize(bufferSize - 1);
    }
    return text;
  };
  LoadedFile* f = FileFor(s, key);
  if (f == nullptr) return cut(std::string(defaultValue));
  if (key.useRegistry && key.created) {
    f->doc.Set(key.section, valueName, defaultValue);
    f->dirty = key.changed = true;
    return cut(std::string(defaultValue));
  }
  auto text = f->doc.Get(key.section, valueName);
  return cut(text ? *text : std::string(defaultValue));
}

void ProfileWriteInt(ProfileKey& key, std::string_view valueName, int64_t value) {
  ProfileWriteString(key, valueName, std::to_string(value));
}

void ProfileWriteString(ProfileKey& key, std::string_view valueName, std::string_view text) {
  Store& s = TheStore();
  std::lock_guard lock(s.mutex);
  if (!key.useRegistry && s.profiles.find(key.iniFile) == s.profiles.end()) {
    // Written after close: reopen the file so the value is not lost.
    s.profiles[key.iniFile] = LoadProfile(key.iniFile);
  }
  LoadedFile* f = FileFor(s, key);
  // Even the same text: another thread's write may hold it and not have ended yet.
  key.changed = true;
  // Refused when written, not when saved: a value nobody may store would keep its file
  // changed, and fail every later save, whoever made it.
  if (!f->readError.empty()) {
    Refuse(key, f->readError);
  } else if (LineLength(valueName, text, f->escaped) > kMaxRegistryLine) {
    const std::string path = key.useRegistry ? RegistryPathLocked(s) : key.iniFile;
    Refuse(key, path + ": the value " + std::string(valueName) + " of [" + key.section +
                    "] was not stored: its line would be longer than " + std::to_string(kMaxRegistryLine) + " bytes");
    return;
  }
  auto old = f->doc.Get(key.section, valueName);
  if (old && *old == text) return;
  // Profile files hold one line per value: line breaks would split it.
  if (!key.useRegistry && text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) {
    std::string flat(text);
    for (char& c : flat) {
      if (c == '\r' || c == '\n' || c == '\0') c = ' ';
    }
    f->doc.Set(key.section, valueName, flat);
  } else {
    f->doc.Set(key.section, valueName, text);
  }
  f->dirty = true;
}

void ProfileDeleteKey(std::string_view name) {
  Store& s = TheStore();
  {
    std::lock_guard lock(s.mutex);
    LoadedFile& f = RegistryLocked(s);
    if (!f.doc.RemoveSection(name)) return;
    f.dirty = true;
    if (batchDepth > 0) return;
  }
  SaveFile(s, true, "", 0600);
}

SettingsBatch::SettingsBatch() { ++batchDepth; }

SettingsBatch::~SettingsBatch() { Finish(); }

bool SettingsBatch::Finish() {
  if (done_) return true;
  done_ = true;
  if (--batchDepth > 0) return true;
  Store& s = TheStore();
  std::vector<std::string> profiles;
  {
    std::lock_guard lock(s.mutex);
    for (const auto& [path, file] : s.profiles) profiles.push_back(path);
  }
  bool ok = SaveFile(s, true, "", 0600);
  for (const std::string& path : profiles) {
    if (!SaveFile(s, false, path, 0644)) ok = false;
  }
  std::lock_guard lock(s.mutex);
  for (const std::string& path : profiles) {
    if (auto it = s.profiles.find(path); it != s.profiles.end()) ForgetIfDone(s, it);
  }
  if (!batchRefusal.empty()) {
    if (ok) s.lastError = batchRefusal;
    ok = false;
    batchRefusal.clear();
  }
  return ok;
}

void SettingsStoreSetPath(const std::string& path) {
  Store& s = TheStore();
  std::lock_guard lock(s.mutex);
  s.registryPath = path;
  s.registry.reset();
}

std::string SettingsStorePath() {
  Store& s = TheStore();
  std::lock_guard lock(s.mutex);
  return RegistryPathLocked(s);
}

void SettingsStoreReload() {
  Store& s = TheStore();
  std::lock_guard lock(s.mutex);
  s.registry.reset();
  s.profiles.clear();
}

bool SettingsStoreFlush() { return SaveFile(TheStore(), true, "", 0600); }

std::string SettingsStoreReadError() {
  Store& s = TheStore();
  std::lock_guard lock(s.mutex);
  return RegistryLocked(s).readError;
}

std::string ProfileFileReadError(const std::string& iniFile, bool* readable) {
  Store& s = TheStore();
  std::lock_guard lock(s.mutex);
  auto it = s.profiles.find(iniFile);
  const LoadedFile& f = it != s.profiles.end() ? it->second : LoadProfile(iniFile);
  if (readable != nullptr) *readable = f.readable;
  return f.readError;
}

void SettingsStoreNoteCut(std::string_view section, std::string_view name, size_t length, size_t kept) {
  Store& s = TheStore();
  std::lock_guard lock(s.mutex);
  NoteCutLocked(s, section, name, length, kept);
}

std::vector<CutValue> SettingsStoreTakeCutValues() {
  Store& s = TheStore();
  std::lock_guard lock(s.mutex);
  return std::exchange(s.cuts, {});
}

std::string SettingsStoreLastError() {
  Store& s = TheStore();
  std::lock_guard lock(s.mutex);
  return s.lastError;
}

void SetSettingsWriteHookForTests(std::function<void(const std::string& path)> hook) {
  Store& s = TheStore();
  std::lock_guard lock(s.mutex);
  WriteHook() = std::move(hook);
}

}  // namespace harlowen
