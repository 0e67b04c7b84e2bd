/*
 * Checks how the command line is parsed, how the settings key path is built from the chosen key
 * name, and how the configuration record gives a download mode and published snapshots. The
 * argc/argv parse and SetRegKeyName change a shared key name, and ConfigPublish a shared snapshot,
 * so each test puts the default back before it ends.
 */
#include "articles/config.h"

#include <gtest/gtest.h>

namespace harlowen {
namespace {

TEST(CommandLine, Table) {
  struct Case {
    std::vector<std::string> args;
    std::string key;
    bool autostart;
    size_t warnings;
  } cases[] = {
      {{}, "harlowen", false, 0},
      {{"-REGKEY", "myKey", "-autostart"}, "myKey", true, 0},
      {{"-AutoStart"}, "harlowen", true, 0},
      {{"-h", "stray", "-regkey"}, "harlowen", false, 0},  // -regkey last changes nothing
      {{"-regkey", ""}, "harlowen", false, 0},
      {{"-regkey", "-autostart"}, "-autostart", false, 0},  // The next argument is consumed.
      {{"-regkey", ".."}, "harlowen", false, 1},
      {{"-regkey", "a/b"}, "harlowen", false, 1},
      {{"-regkey", "/"}, "harlowen", false, 1},
      {{"-regkey", "bad\nname"}, "harlowen", false, 1},
      {{"-regkey", std::string(1027, 'k')}, std::string(1027, 'k'), false, 0},
      {{"-regkey", std::string(1028, 'k')}, "harlowen", false, 1},
      {{"-regkey", "second", "-regkey", "third"}, "third", false, 0},
  };
  // Flags match in any case, and -regkey always takes the next argument. An empty key keeps the
  // default silently, while "..", a slash, a newline or 1028 or more characters keep it with one
  // warning. When -regkey appears twice, the last one wins.
  for (const auto& c : cases) {
    CommandLineOptions o = ParseCommandLine(c.args);
    EXPECT_EQ(o.regKey, c.key);
    EXPECT_EQ(o.autostart, c.autostart);
    EXPECT_EQ(o.warnings.size(), c.warnings);
  }
}

TEST(CommandLine, KeyPath) {
  const char* argv[] = {"harlowen", "-regkey", "other"};
  ParseCommandLine(3, argv);
  // The subkey is joined to the name with a backslash, and a name already ending in one does not
  // get a second.
  EXPECT_EQ(RegKeyPath("group4"), "other\\group4");
  SetRegKeyName("ends\\");
  EXPECT_EQ(RegKeyPath("viewer"), "ends\\viewer");
  SetRegKeyName("harlowen");
}

TEST(Config, DownloadModeAndSnapshots) {
  ConfigRecord r;
  r.orderAdvanced = true;
  // Advanced order gives mode 1 and primitive order gives mode 2.
  EXPECT_EQ(ConfigDownloadMode(r), 1);
  r.pickMode = true;
  EXPECT_EQ(ConfigDownloadMode(r), 3);  // Pick mode wins whatever the order buttons say.
  r.pickMode = false;
  r.orderAdvanced = false;
  r.orderPrimitive = true;
  EXPECT_EQ(ConfigDownloadMode(r), 2);

  auto before = ConfigSnapshot();
  r.downloadFolder = "/tmp/dl";
  ConfigPublish(r);
  auto after = ConfigSnapshot();
  EXPECT_EQ(after->downloadMode, 2);
  EXPECT_EQ(after->downloadFolder, "/tmp/dl");
  EXPECT_GT(after->changeCounter, before->changeCounter);
  EXPECT_NE(before.get(), after.get());  // A held snapshot never changes under its reader.
  // Resetting brings back the defaults, so the published folder does not leak into other tests.
  ResetConfig();
  EXPECT_EQ(ConfigSnapshot()->downloadFolder, "");
}

}  // namespace
}  // namespace harlowen
