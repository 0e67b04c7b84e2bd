#pragma once
// The download settings that worker threads read while they run, and the command line.
//
// The window thread builds a new ConfigRecord and publishes it whole; a worker takes the current
// snapshot at the start of each piece of work and never sees a half-written record.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace harlowen {

struct ConfigRecord {
  uint64_t changeCounter = 0;     // Bumped by every publish.
  bool pickMode = false;          // "pickmode": 0 streaming, 1 pick-and-choose
  bool orderAdvanced = false;     // "downloadorder" = 1
  bool orderPrimitive = false;    // "downloadorder" = 2
  bool deleteNotTerminated = false;     // "deletenotterminated"
  bool skipMissingPieces = false;       // "skipmissingpieces"
  bool deleteFailedPart = false;        // "deletefailedpart"
  bool alwaysDownloadComplete = false;  // "alwaysdownloadcomplete"
  bool continuallyScan = false;         // "continuallyscan"
  bool forceAuth = false;               // "forceauth"
  bool useSsl = false;                  // "usessl"
  bool disableViewers = false;          // "disableviewers"
  int threadCount = 0;                  // "numthreads", 1-5
  int downloadMode = 0;                 // Derived: see ConfigDownloadMode.
  bool limitHeaders = false;            // "limitheaders"
  int64_t headerLimit = 0;              // "limitheadersvalue"
  bool caseConvert = false;             // "caseconvert"
  std::string downloadFolder;           // "download"
  int classify = 0;  // "downloadClassify": 0 one folder, 1 per newsgroup, 2 per short newsgroup name
  bool autoCommentEnable = false;       // "autocommentenable"
  bool autoCommentSubject = false;      // "autocommentsubject"
  bool autoCommentFrom = false;         // "autocommentfrom"
  bool autoCommentNewsgroup = false;    // "autocommentnewsgroup"
  bool autoCommentPostingHost = false;  // "autocommentpostinghost"
  bool autoCommentNumber = false;       // "autocommentnumber"
  bool autoCommentBytes = false;        // "autocommentbytes"
  bool autoCommentLines = false;        // "autocommentlines"
  // "sslverify": 0 takes a server's certificate unchecked (self-signed). On unless the
  // settings say otherwise, so a record nobody filled still checks.
  bool sslVerify = true;
  bool operator==(const ConfigRecord&) const = default;
};

// 3 with pick mode, else 1 for advanced order, 2 for primitive order, else 0 (sequential).
int ConfigDownloadMode(const ConfigRecord& config);

// The current record (never null). Cheap: take it once per piece of work.
std::shared_ptr<const ConfigRecord> ConfigSnapshot();
// Publishes a new record: bumps its change counter, derives the download mode, swaps it in.
void ConfigPublish(ConfigRecord record);
// Publishes an all-zero record (start-up, before the command line is read).
void ResetConfig();

// The registry key name ("harlowen" unless "-regkey" names another) and "-autostart".
struct CommandLineOptions {
  std::string regKey = "harlowen";
  bool autostart = false;
  std::vector<std::string> warnings;  // Refused arguments, for stderr.
};

// The options ParseCommandLine takes, with their argument and what they do (for the usage text).
struct CommandLineOptionHelp {
  std::string_view name;
  std::string_view argument;  // "" when the option takes none
  std::string_view help;
};
inline constexpr std::string_view kOptionAutostart = "-autostart";
inline constexpr std::string_view kOptionRegKey = "-regkey";
inline constexpr std::string_view kOptionH = "-h";
inline constexpr CommandLineOptionHelp kCommandLineOptions[] = {
    {kOptionAutostart, "", "start downloading three seconds after start-up"},
    {kOptionRegKey, "KEY", "keep the settings under KEY instead of \"harlowen\""},
    {kOptionH, "", "accepted; does nothing"},
};

// Parses the arguments after the program name; options compare without case. "-regkey" takes
// the next argument as the key name unless it is empty, "/", "..", holds a "/" or a control
// character, or is 1028 characters or longer (the key name becomes part of a file path).
CommandLineOptions ParseCommandLine(const std::vector<std::string>& args);
// Parses and makes the result the program's key name and autostart flag.
CommandLineOptions ParseCommandLine(int argc, const char* const* argv);

std::string RegKeyName();
void SetRegKeyName(std::string_view name);
bool AutostartRequested();
void SetAutostart(bool on);
// The key name, a backslash (unless the name ends in one) and the sub-key.
std::string RegKeyPath(std::string_view subKey);

}  // namespace harlowen
