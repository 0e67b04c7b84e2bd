#pragma once
// Shared by the newsgroup window tests: a configuration window stand-in, a debug log that hands
// worker 100's lines to the group-list dialog as the debug window does, and a fixture with an
// empty group table and newsgroup-name list.
#include <string>
#include <vector>

#include "articles/group_table.h"
#include "downloader/window_links.h"
#include "news/debug_log.h"
#include "news/newsrc.h"
#include "news/window_controls.h"
#include "qtsupport/qt_test_support.h"

namespace harlowen::test {

class FakeConfigLink : public ConfigFormLink {
 public:
  std::string server = "news.example.com";
  std::string user = "reader";
  std::string password = "secret";
  bool forceAuth = false;
  int updates = 0;

  std::string ServerName() const override { return server; }
  std::string UserName() const override { return user; }
  std::string Password() const override { return password; }
  bool ForceAuth() const override { return forceAuth; }
  std::string DownloadFolderText() const override { return {}; }
  void UpdateConfigSettings() override { ++updates; }
};

// Worker 100's log goes to `groupList`; the others' lines are kept.
class ForwardingDebugLog : public DebugLog {
 public:
  LineListControl* groupList = nullptr;
  bool Enabled(int) const override { return true; }
  void AddLine(int workerNumber, const std::string& line) override {
    if (workerNumber == kGroupListWorker && groupList != nullptr) groupList->AddLine(line);
  }
};

class GroupsTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    GroupTableInit();
    ClearGroups();
    NewsRcInit(StartFolder());
  }
  void TearDown() override {
    ClearGroups();
    WindowTest::TearDown();
  }
  static void ClearGroups() {
    GroupHold hold;
    while (GroupCount() > 0) GroupDelete(0);
  }
  static void AddGroups(const std::vector<std::string>& names) {
    for (const std::string& n : names) GroupAdd(n, "host", "user", "pw");
  }
  static std::vector<std::string> GroupNames() {
    std::vector<std::string> names;
    GroupHold hold;
    for (int i = 0; i < GroupCount(); ++i) names.emplace_back(GroupAtIndex(i)->name);
    return names;
  }
};

}  // namespace harlowen::test
