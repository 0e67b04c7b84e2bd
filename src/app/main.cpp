// Harlowen: start-up. Until the windows exist the program sets itself up from its command line
// and settings and says so.
#include <csignal>
#include <cstdio>

#include "articles/config.h"
#include "platform/settings_store.h"

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);  // A dropped connection is an error code, not a signal.
  harlowen::ResetConfig();
  harlowen::CommandLineOptions options = harlowen::ParseCommandLine(argc, argv);
  for (const auto& warning : options.warnings) std::fprintf(stderr, "harlowen: %s\n", warning.c_str());

  harlowen::ProfileKey key;
  harlowen::ProfileOpen(nullptr, harlowen::RegKeyName(), key, true);
  if (!harlowen::ProfileClose(key)) {
    std::fprintf(stderr, "harlowen: cannot save settings: %s\n", harlowen::SettingsStoreLastError().c_str());
    return 1;
  }
  std::printf("Harlowen is set up (settings key \"%s\" in %s%s); its windows are not built yet.\n",
              harlowen::RegKeyName().c_str(), harlowen::SettingsStorePath().c_str(),
              options.autostart ? ", autostart requested" : "");
  return 0;
}
