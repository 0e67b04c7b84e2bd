/*
 * Keeps the live configuration as one immutable record behind a shared pointer that is swapped
 * atomically, so a reader's ConfigSnapshot is never half-written. ConfigPublish stamps each record
 * with a rising change counter and its derived download mode. The command line is parsed into
 * options; the settings key name is kept under a mutex and the autostart flag in an atomic.
 */
#include "articles/config.h"

#include <atomic>
#include <mutex>

#include "platform/ini_codec.h"

namespace harlowen {

namespace {

// Built on first use, so a snapshot taken before any publish sees a default record.
std::shared_ptr<const ConfigRecord>& Current() {
  static std::shared_ptr<const ConfigRecord> current = std::make_shared<const ConfigRecord>();
  return current;
}

std::mutex& KeyMutex() {
  static std::mutex m;
  return m;
}

std::string& KeyName() {
  static std::string name = "harlowen";
  return name;
}

std::atomic<bool> gAutostart{false};
std::atomic<uint64_t> gChangeCounter{0};

bool AcceptableKeyName(const std::string& name) {
  if (name.empty() || name.size() >= 1028 || name == "." || name == "..") return false;
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7f || c == '/') return false;
  }
  return true;
}

}  // namespace

int ConfigDownloadMode(const ConfigRecord& config) {
  // Pick mode wins over both order flags: a record with pickMode and orderAdvanced both set gives
  // 3.
  if (config.pickMode) return 3;
  if (config.orderAdvanced) return 1;
  if (config.orderPrimitive) return 2;
  return 0;
}

std::shared_ptr<const ConfigRecord> ConfigSnapshot() { return std::atomic_load(&Current()); }

void ConfigPublish(ConfigRecord record) {
  // fetch_add answers the previous value, so the first publish is stamped 1; ResetConfig leaves
  // the counter where it is.
  record.changeCounter = gChangeCounter.fetch_add(1) + 1;
  record.downloadMode = ConfigDownloadMode(record);
  std::atomic_store(&Current(), std::shared_ptr<const ConfigRecord>(
                                    std::make_shared<const ConfigRecord>(std::move(record))));
}

void ResetConfig() {
  std::atomic_store(&Current(), std::shared_ptr<const ConfigRecord>(std::make_shared<const ConfigRecord>()));
}

CommandLineOptions ParseCommandLine(const std::vector<std::string>& args) {
  CommandLineOptions options;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Options are matched without regard to case.
    if (EqualsNoCase(arg, kOptionH)) continue;  // Accepted; does nothing.
    if (EqualsNoCase(arg, kOptionAutostart)) {
      options.autostart = true;
    } else if (EqualsNoCase(arg, kOptionRegKey)) {
      // A "-regkey" given last, or followed by an empty name, is skipped without a warning.
      if (i + 1 >= args.size()) continue;
      const std::string& name = args[++i];
      if (name.empty()) continue;
      if (AcceptableKeyName(name)) {
        options.regKey = name;
      } else {
        // The bad name is cut to 80 characters in the message.
        options.warnings.push_back("-regkey: the name \"" + name.substr(0, 80) +
                                   "\" cannot name a settings key (empty, \"/\", \"..\", control "
                                   "characters or 1028 characters or more); using \"harlowen\"");
      }
    }
  }
  return options;
}

CommandLineOptions ParseCommandLine(int argc, const char* const* argv) {
  std::vector<std::string> args;
  // argv[0] is skipped, and null entries become empty strings.
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i] != nullptr ? argv[i] : "");
  CommandLineOptions options = ParseCommandLine(args);
  // Only this overload stores the key name and the autostart flag for the whole process; the
  // vector overload just parses.
  SetRegKeyName(options.regKey);
  gAutostart = options.autostart;
  return options;
}

std::string RegKeyName() {
  std::lock_guard lock(KeyMutex());
  return KeyName();
}

void SetRegKeyName(std::string_view name) {
  std::lock_guard lock(KeyMutex());
  KeyName().assign(name);
}

bool AutostartRequested() { return gAutostart; }

void SetAutostart(bool on) { gAutostart = on; }

std::string RegKeyPath(std::string_view subKey) {
  std::string path = RegKeyName();
  // A separator is added unless the name already ends in one: "harlowen" and "Groups" give
  // "harlowen\Groups".
  if (path.empty() || path.back() != '\\') path += '\\';
  path.append(subKey);
  return path;
}

}  // namespace harlowen
