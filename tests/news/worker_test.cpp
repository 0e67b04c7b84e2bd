#include "news/worker.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "news/test_worker.h"
#include "news/worker_wake.h"
#include "platform/window_target.h"
#include "support/fake_nntp_server.h"

namespace harlowen {
namespace {

using test::FakeConnection;
using test::FakeNntpServer;
using test::Group;
using test::TestWorker;
using test::WorkerEnv;

TEST(Worker, StateTexts) {
  struct Case {
    int state;
    const char* text;
  } cases[] = {
      {kStateIdle, "(idle)"},
      {kStateTerminated, "(terminated)"},
      {kStateWorking, "(working)"},
      {kStateStopped, "(stopped)"},
      {kStatePaused, "(paused)"},
      {kStateDisabled, "(disabled)"},
      {kStateWaitingForConnection, "(waiting for a worker thread to give up it's socket)"},
      {kStateDisabledForHeaders, "(temporarily disabled while retrieving headers)"},
      {8, "(confused)"},
      {-1, "(confused)"},
  };
  WorkerEnv env;
  TestWorker w(env.Services());
  for (const auto& c : cases) {
    w.state = c.state;
    EXPECT_STREQ(c.text, w.stateText()) << c.state;
  }
}

TEST(Worker, ScheduleRetryTakesTheSmallerLimit) {
  WorkerEnv env;
  TestWorker w(env.Services());
  w.retriesLeft = 1000;  // As the message worker sets it for each article.
  w.scheduleRetry(0);
  EXPECT_FALSE(w.retryWanted);
  EXPECT_EQ(1000, w.retriesLeft);
  w.scheduleRetry(5);
  EXPECT_TRUE(w.retryWanted);
  EXPECT_EQ(5, w.retriesLeft);
  w.scheduleRetry(1000);
  EXPECT_EQ(5, w.retriesLeft);
}

TEST(Worker, StopRequests) {
  WorkerEnv env;
  TestWorker w(env.Services());
  EXPECT_FALSE(w.checkStopRequest());
  w.stopRequested = true;
  EXPECT_TRUE(w.checkStopRequest());
  EXPECT_TRUE(w.stopped);
  EXPECT_FALSE(w.stopRequested);
  // The hard stop ends the connection only of a worker that is stopped.
  w.stopped = false;
  w.hardStop();
  EXPECT_FALSE(w.socket().StopRequested());
  w.stopped = true;
  w.hardStop();
  EXPECT_TRUE(w.socket().StopRequested());
}

TEST(Worker, DisplayGates) {
  WorkerEnv env;
  TestWorker w(env.Services());
  w.log("Send: %s", "group alt.test");
  w.reportError(411, "groupSelect", "%s", "411 no such group");
  w.setStatus(kStatConnectionFailures, 1);
  EXPECT_EQ(std::vector<std::string>{"Send: group alt.test"}, env.debugLog.Lines(0));
  ASSERT_EQ(1u, env.status.Errors().size());
  EXPECT_EQ(0, env.status.Errors()[0].thread);
  EXPECT_EQ("411 no such group", env.status.Errors()[0].message);
  EXPECT_EQ(1, env.status.Total(kStatConnectionFailures));

  // The debug switch governs workers 0-4, not the group-list worker.
  env.debugLog.SetEnabled(false);
  w.log("hidden");
  w.workerNumber = kGroupListWorker;
  w.log("group list line");
  EXPECT_EQ(std::vector<std::string>{"group list line"}, env.debugLog.Lines(kGroupListWorker));
  EXPECT_EQ(1u, env.debugLog.Lines(0).size());
  env.debugLog.SetEnabled(true);
  w.workerNumber = 2;

  // A stopped worker logs and reports errors no more; its counters still count.
  w.stopped = true;
  w.log("after stop");
  w.reportError(1, "x", "after stop");
  w.setStatus(kStatConnectionFailures, 1);
  EXPECT_TRUE(env.debugLog.Lines(2).empty());
  EXPECT_EQ(1u, env.status.Errors().size());
  EXPECT_EQ(2, env.status.Total(kStatConnectionFailures));
  w.stopped = false;

  // A window that shows the worker's log itself gets it instead of the debug log.
  test::TestWorker own(env.Services());
  RecordingDebugLog memo;
  own.setLogSink(&memo);
  own.log("to the memo");
  EXPECT_EQ(std::vector<std::string>{"to the memo"}, memo.Lines(0));
  EXPECT_TRUE(env.debugLog.Lines(0).size() == 1);
}

TEST(Worker, QuitSilencesEvenQueuedCalls) {
  WorkerEnv env;
  RecordingUiBridge queued(false);  // Posts wait for the window thread.
  WorkerServices s = env.Services();
  s.bridge = &queued;
  TestWorker w(s);
  w.log("queued line");
  w.reportError(502, "connectMessage", "queued error");
  w.setStatus(kStatConnectionsRefused, 1);
  w.addMessageLog(nullptr, 1, "file.jpg");
  w.addReceivedFile("/tmp", "file.jpg", nullptr);
  int calls = 0;
  EXPECT_TRUE(w.callOnWindow([&] { ++calls; }));  // A call that waits runs at once.
  w.quit = true;  // The window closes before it ran them.
  EXPECT_FALSE(w.callOnWindow([&] { ++calls; }));
  EXPECT_EQ(1, calls);
  EXPECT_EQ(5u, queued.Drain());
  w.log("after quit");
  w.setStatus(kStatConnectionsRefused, 1);
  EXPECT_EQ(0u, queued.Drain());
  EXPECT_TRUE(env.debugLog.AllLines().empty());
  EXPECT_TRUE(env.status.Errors().empty());
  EXPECT_TRUE(env.status.Statistics().empty());
  EXPECT_TRUE(env.status.MessageLogs().empty());
  EXPECT_TRUE(env.status.ReceivedFiles().empty());
}

TEST(Worker, WindowMessagesSkipAClosedWindow) {
  WorkerEnv env;
  RecordingUiBridge queued(false);
  WorkerServices s = env.Services();
  s.bridge = &queued;
  TestWorker w(s);
  RecordingWindowTarget window;
  EXPECT_FALSE(w.notifyWindow(nullptr, kWorkerDoneMessage, true));  // No window: nothing to tell.
  EXPECT_TRUE(w.notifyWindow(&window, kWorkerDoneMessage, true));   // Sent: handled at once.
  EXPECT_TRUE(w.notifyWindow(&window, 1127, false));                // Posted: waits for the window thread.
  EXPECT_EQ(1u, window.Messages().size());
  EXPECT_EQ(1u, queued.Drain());
  ASSERT_EQ(2u, window.Messages().size());
  EXPECT_EQ(1127u, window.Messages()[1].message);

  EXPECT_TRUE(w.notifyWindow(&window, kWorkerDoneMessage, false));
  w.quit = true;  // The window closes before the queued message reaches it.
  queued.Drain();
  EXPECT_FALSE(w.notifyWindow(&window, kWorkerDoneMessage, true));
  EXPECT_FALSE(w.notifyWindow(&window, kWorkerDoneMessage, false));
  queued.Drain();
  EXPECT_EQ(2u, window.Messages().size());
}

TEST(Worker, RateMeter) {
  WorkerEnv env;
  TestWorker w(env.Services());
  w.workerNumber = 3;
  w.startRateMeter();
  w.addRateBytes(1000);
  EXPECT_EQ(0.0, w.rate());  // Not a whole second yet.
  w.reportRate(50, 50);
  env.clock.Advance(2000);
  w.addRateBytes(3096);
  EXPECT_DOUBLE_EQ(2048.0, w.rate());
  w.reportRate(49, 50);  // Not a multiple of 50.
  w.reportRate(100, 50);
  auto stats = env.status.Statistics();
  ASSERT_EQ(1u, stats.size());
  EXPECT_EQ(kStatThroughputBase + 3, stats[0].code);
  EXPECT_EQ(2, stats[0].amount);
}

// A worker with a polling loop, as the real ones have.
class LoopWorker : public TWorker {
 public:
  explicit LoopWorker(const WorkerServices& s) : TWorker(s) {}
  ~LoopWorker() override { Terminate(); }
  std::atomic<int> cycles{0};
  std::string server;

 protected:
  void Execute() override {
    while (!Terminated()) {
      if (!server.empty() && ensureConnected(Group(server, "alt.test"), 0)) getMessage(1);  // Blocks: no reply.
      log("cycle %d", cycles.load());
      ++cycles;
      checkStopRequest();
      SleepMs(500);
    }
  }
};

TEST(WorkerThreads, EndsWithinBoundWhileSleepingOrReading) {
  WorkerEnv env;
  {
    LoopWorker w(env.Services(false));  // The real clock: the sleep must end early.
    w.Start();
    while (w.cycles < 1) std::this_thread::yield();
    EXPECT_TRUE(w.Terminate(std::chrono::seconds(10)));
    EXPECT_EQ(kStateTerminated, w.state);
  }
  FakeNntpServer silent([](FakeConnection& c) {
    c.Send("200 hello\r\n");
    while (auto cmd = c.ReadLine()) {
      if (cmd->rfind("article", 0) == 0) continue;  // Never answers.
      c.Send(cmd->rfind("group", 0) == 0 ? "211 1 1 1 alt.test\r\n" : "200 ok\r\n");
    }
  });
  ASSERT_TRUE(silent.Start());
  LoopWorker w(env.Services(false));
  w.server = silent.Address();
  w.Start();
  while (silent.Commands().size() < 3) std::this_thread::yield();  // mode reader, group, article.
  EXPECT_TRUE(w.Terminate(std::chrono::seconds(10)));
  EXPECT_LE(w.cycles.load(), 1);  // It was in the read, not polling, when told to end.
}

TEST(WorkerThreads, InjectedClockMakesLongWaitsQuick) {
  WorkerEnv env;
  LoopWorker w(env.Services());
  w.Start();
  while (w.cycles < 200) std::this_thread::yield();  // 100 s of polling on the worker's clock.
  EXPECT_TRUE(w.Terminate());
  EXPECT_GE(env.clock.SleptMs(), 200 * 500 - 500);
}

TEST(WorkerThreads, QuitSilencesARunningWorker) {
  WorkerEnv env;
  LoopWorker w(env.Services());
  w.Start();
  while (w.cycles < 5) std::this_thread::yield();
  w.quit = true;
  int seen = w.cycles;
  while (w.cycles < seen + 2) std::this_thread::yield();  // Calls begun before quit are done.
  size_t lines = env.debugLog.Lines(0).size();
  seen = w.cycles;
  while (w.cycles < seen + 20) std::this_thread::yield();
  EXPECT_EQ(lines, env.debugLog.Lines(0).size());
  EXPECT_TRUE(w.Terminate());
}

// A library may end the program with exit() (Qt does when the X server goes away) while the
// workers wait for their wake-up: the process must still end, not hang in a destructor.
TEST(WorkerExit, ExitWhileAWorkerWaitsEndsTheProcess) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::atomic<pid_t> tid{0};
    std::thread waiter([&tid] {
      tid = static_cast<pid_t>(::gettid());
      WakeSignal& wake = WorkerWake();
      for (;;) wake.WaitFor(wake.Generation(), std::stop_token{}, std::nullopt);
    });
    waiter.detach();
    // Until the waiter sleeps in its wait.
    for (;;) {
      if (pid_t t = tid.load(); t != 0) {
        std::ifstream stat("/proc/self/task/" + std::to_string(t) + "/stat");
        std::string all((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        size_t close = all.rfind(')');
        if (close != std::string::npos && close + 2 < all.size() && all[close + 2] == 'S') break;
      }
      std::this_thread::yield();
    }
    std::exit(3);
  }
  int status = 0;
  pid_t done = 0;
  // A hang is what this looks for: give up after a generous bound instead of blocking ctest.
  for (int i = 0; i < 600 && (done = ::waitpid(child, &status, WNOHANG)) == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  if (done == 0) {
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    FAIL() << "the process hung in exit()";
  }
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3);
}

}  // namespace
}  // namespace harlowen
