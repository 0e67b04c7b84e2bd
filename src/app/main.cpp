// Harlowen: start-up. Until the windows exist the program sets itself up from its command line
// and settings and says so.
#include <cstdio>

#include "platform/settings_store.h"

int main(int argc, char** argv) {
  (void)argc;
  (void)argv;
  harlowen::ProfileKey key;
  harlowen::ProfileOpen(nullptr, "harlowen", key, true);
  harlowen::ProfileClose(key);
  std::printf("Harlowen set up from %s; the windows are not built yet.\n",
              harlowen::SettingsStorePath().c_str());
  return 0;
}
