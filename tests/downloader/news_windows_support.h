#pragma once
// Shared by the reader, post and search window tests: the bridge and exit list those windows
// need, an empty group table, plain connections (five, so a search never waits for a message
// worker's), and groups and headers made to order.
#include <chrono>
#include <memory>
#include <string>

#include "articles/config.h"
#include "articles/group_table.h"
#include "downloader/news_window_services.h"
#include "news/connection_hand_over.h"
#include "news/status_reports.h"
#include "qtsupport/qt_test_support.h"
#include "ui/qt_ui_bridge.h"
#include "ui/worker_exit_list.h"

namespace harlowen::test {

class NewsWindowTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    GroupTableInit();
    ClearGroups();
    ConfigRecord plain;
    plain.useSsl = false;
    plain.threadCount = 5;  // every worker has a connection of its own: no hand-over
    ConfigPublish(plain);
    HandOver().Reset();
    bridge_ = std::make_unique<QtUiBridge>();
  }
  void TearDown() override {
    // Windows still open close first, handing over their workers.
    SpinEvents();
    EXPECT_TRUE(exitList_.JoinAll(bridge_.get(), std::chrono::seconds(30)));
    bridge_->ShutDown();
    ClearGroups();
    WindowTest::TearDown();
  }
  static void ClearGroups() {
    GroupHold hold;
    while (GroupCount() > 0) GroupDelete(0);
  }
  NewsWindowServices Services() {
    NewsWindowServices s;
    s.bridge = bridge_.get();
    s.workers.bridge = bridge_.get();
    s.workers.status = &status_;
    s.workers.debugLog = &debug_;
    s.exitList = &exitList_;
    return s;
  }
  static int32_t AddGroup(const std::string& name, const std::string& server) {
    GroupRecord* g = GroupAdd(name, server, "", "");
    return g == nullptr ? -1 : g->id;
  }
  // A header of the group as an overview line would give it.
  static HeaderRecord* AddHeader(int32_t groupId, int64_t number, const std::string& subject) {
    const std::string n = std::to_string(number);
    return GroupAddXoverLineToGroup(groupId, n + "\t" + subject + "\tAnn <ann@example.test>\tMon, 1 Jan 2024 12:00:00 +0000\t<" +
                                                 n + "@example.test>\t\t1000\t10");
  }

  std::unique_ptr<QtUiBridge> bridge_;
  TWorkerExitList exitList_;
  RecordingStatusReports status_;
  RecordingDebugLog debug_;
};

}  // namespace harlowen::test
