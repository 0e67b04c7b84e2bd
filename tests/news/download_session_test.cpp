// The session's controls reach its workers at once: time stands still on the workers' clock, so
// only the wake-up that Start, Pause and Stop give can move them.
#include "news/download_session.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "news/download_test_support.h"

namespace harlowen {
namespace {

using test::DownloadRun;
using test::Eventually;

std::vector<int> States(TDownloadSession& session) {
  std::vector<int> states = {session.header().state.load()};
  for (int n = 1; n <= TDownloadSession::kMessageWorkers; ++n) states.push_back(session.messageWorker(n).state.load());
  return states;
}

TEST(DownloadSessionThreads, PauseResumeAndStopReachEveryWorkerAtOnce) {
  test::ResetGroupTable();  // Nothing to fetch: every worker idles.
  DownloadRun run;
  run.env.clock.SetWakeOnly(true);
  run.config.threadCount = TDownloadSession::kMessageWorkers;
  ASSERT_TRUE(run.Run(std::chrono::seconds(20)));

  const struct {
    const char* step;
    void (*act)(TDownloadSession&);
    int state;
  } steps[] = {
      {"pause", [](TDownloadSession& s) { s.SetPaused(true); }, kStatePaused},
      {"resume", [](TDownloadSession& s) { s.SetPaused(false); }, kStateIdle},
      {"stop", [](TDownloadSession& s) { s.Stop(); }, kStateStopped},
      {"start again", [](TDownloadSession& s) { s.Start(); }, kStateIdle},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.step);
    step.act(*run.session);
    const std::vector<int> want(TDownloadSession::kMessageWorkers + 1, step.state);
    ASSERT_TRUE(Eventually([&] { return States(*run.session) == want; }))
        << testing::PrintToString(States(*run.session));
  }
  EXPECT_TRUE(run.session->WaitUntilDone(std::chrono::seconds(20)));
}

}  // namespace
}  // namespace harlowen
