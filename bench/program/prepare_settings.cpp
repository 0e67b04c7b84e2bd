// program_bench_settings REGISTRY SERVER GROUP FOLDER CONNECTIONS PREVIEWS: writes the settings
// store a user would have for the whole-program benchmark: the server, the download folder,
// one group, that many connections, previews on (1) or off (0), one pass (no continual scan).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "articles/string_helpers.h"
#include "articles/group_table.h"
#include "news/engine_settings.h"
#include "platform/settings_store.h"

int main(int argc, char** argv) {
  using namespace harlowen;
  if (argc != 7) {
    std::fprintf(stderr, "usage: program_bench_settings REGISTRY SERVER GROUP FOLDER CONNECTIONS PREVIEWS\n");
    return 2;
  }
  const std::string server = argv[2];
  const std::string group = argv[3];
  std::string folder = argv[4];
  AddBackslash(folder);
  SettingsStoreSetPath(argv[1]);
  EngineSettings s = EngineSettingsDefaults(folder);
  s.serverName = server;
  s.config.downloadFolder = folder;
  s.config.threadCount = std::atoi(argv[5]);
  s.config.disableViewers = std::atoi(argv[6]) == 0;
  s.config.continuallyScan = false;
  std::string error;
  if (!EngineSettingsSave(s, &error)) {
    std::fprintf(stderr, "program_bench_settings: %s\n", error.c_str());
    return 1;
  }
  GroupTableInit();
  GroupAdd(group, server, "", "");
  if (!GroupSave(RegKeyName()) || !SettingsStoreFlush()) {
    std::fprintf(stderr, "program_bench_settings: the settings could not be saved\n");
    return 1;
  }
  return 0;
}
