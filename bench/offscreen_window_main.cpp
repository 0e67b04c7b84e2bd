// The main of the window benchmarks: a QApplication on the offscreen platform, and a settings
// store of their own in a scratch folder (removed at the end), so that the windows never read or
// write the user's settings.
#include <QApplication>

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/settings_store.h"

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  char scratch[] = "/tmp/harlowen-bench-XXXXXX";
  if (::mkdtemp(scratch) != nullptr) harlowen::SettingsStoreSetPath(std::string(scratch) + "/registry.ini");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::remove((std::string(scratch) + "/registry.ini").c_str());
  ::rmdir(scratch);
  return 0;
}
