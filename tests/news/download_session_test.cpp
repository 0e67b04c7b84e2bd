// The session's controls reach its workers at once: time stands still on the workers' clock, so
// only the wake-up that Start, Pause and Stop give can move them.
#include "news/download_session.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "news/download_test_support.h"
#include "news/posts_left.h"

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
  ASSERT_TRUE(run.Run(std::chrono::seconds(60)));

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
  EXPECT_TRUE(run.session->WaitUntilDone(std::chrono::seconds(60)));
}

// Start while a worker still finishes a file refuses the rewind: the posts left stay held, so
// they are still said to be left; a Start that makes them pending again no longer says so.
TEST(DownloadSessionThreads, PostsLeftAreNoLongerSaidOnlyOnceTheRewindIsDone) {
  test::ResetGroupTable();
  DownloadRun run;
  run.env.clock.SetWakeOnly(true);
  run.session = std::make_unique<TDownloadSession>(run.env.Services());
  NotePostsLeft("Cannot connect to news.example.com:119: Connection refused");
  run.session->messageWorker(2).inBlock = true;  // its threads run only from the first Start
  run.Begin();
  EXPECT_TRUE(PostsLeft());
  ASSERT_TRUE(Eventually([&] { return !run.session->BlockInWork(); }));
  run.session->Start();
  EXPECT_FALSE(PostsLeft());
}

}  // namespace
}  // namespace harlowen
