// Harlowen: start-up. Until the windows exist the program starts the engine, says what it
// loaded, and shuts it down again.
#include <cstdio>
#include <string>
#include <vector>

#include "news/engine.h"

int main(int argc, char** argv) {
  using namespace harlowen;
  EngineStartResult start = EngineStartUp(std::vector<std::string>(argv + 1, argv + argc));
  for (const auto& w : start.commandLine.warnings) std::fprintf(stderr, "harlowen: %s\n", w.c_str());
  for (const auto& w : start.warnings) std::fprintf(stderr, "harlowen: %s\n", w.c_str());
  if (!start.ok) {
    std::fprintf(stderr, "harlowen: %s\n", start.error.c_str());
    return 1;
  }
  std::printf("%s.\nHarlowen is set up%s; its windows are not built yet.\n", EngineStartSummary(start).c_str(),
              start.commandLine.autostart ? ", autostart requested" : "");
  EngineShutDownResult down = EngineShutDown();
  for (const auto& f : down.failures) std::fprintf(stderr, "harlowen: %s\n", f.c_str());
  return down.ok ? 0 : 1;
}
