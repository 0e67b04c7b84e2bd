/*
 * Checks QtUiBridge, which runs work that other threads hand to the window thread. Here the test
 * thread is the window thread: queued work runs only while it spins in SpinUntil, WaitDraining or
 * test::SpinEvents. Call blocks its caller until the task has run, while Post returns at once. The
 * tests also cover order within and across threads, QtWindowTarget turning window messages into
 * events, guarded work whose window is gone, ShutDown, exceptions thrown by tasks, and the batch
 * budget that lets other events in.
 */
#include <QCoreApplication>
#include <QObject>

#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "qtsupport/qt_test_support.h"
#include "ui/qt_ui_bridge.h"
#include "ui/qt_window_target.h"

namespace harlowen {
namespace {

using namespace std::chrono_literals;
using test::SpinUntil;

// A window stand-in that records the window messages it receives.
class MessageSink : public QObject {
 public:
  // One entry for each delivered message, holding the three values the event carried.
  struct Got {
    uint32_t message;
    int64_t wParam;
    int64_t lParam;
  };
  std::vector<Got> got;

 protected:
  // Every event at or above QEvent::User is taken to be a WindowMessageEvent, recorded and
  // consumed. Anything else goes to QObject's own handling.
  bool event(QEvent* e) override {
    if (e->type() >= QEvent::User) {
      auto* m = static_cast<WindowMessageEvent*>(e);
      got.push_back({m->Message(), m->WParam(), m->LParam()});
      return true;
    }
    return QObject::event(e);
  }
};

// On the window thread, Call runs the task before it returns. From a worker, the task runs on the
// window thread, so ranOn must equal the test thread's id.
TEST(QtUiBridgeThreads, CallOnTheWindowThreadRunsAtOnceAndWorkersWaitForTheirCall) {
  QtUiBridge bridge;
  bool ranHere = false;
  bridge.Call([&] { ranHere = true; });
  EXPECT_TRUE(ranHere);

  std::atomic<bool> returned{false};
  std::thread::id ranOn;
  std::thread worker([&] {
    bridge.Call([&] { ranOn = std::this_thread::get_id(); });
    returned = true;
  });
  // The worker stays blocked in Call until SpinUntil processes the queue, so the join has to come
  // after the spin.
  ASSERT_TRUE(SpinUntil([&] { return returned.load(); }));
  worker.join();
  EXPECT_EQ(ranOn, std::this_thread::get_id());
}

// Four threads send 200 tasks each. Every 50th task (i = 49, 99, 149, 199) goes by Call, so
// blocking calls are mixed in among posts. The check at the end requires each thread's i values to
// appear in ran as 0, 1, 2 and so on.
TEST(QtUiBridgeThreads, OrderHoldsWithinAndAcrossThreads) {
  QtUiBridge bridge;
  constexpr int kThreads = 4;
  constexpr int kEach = 200;
  // ran needs no lock: only tasks running on the window thread touch it, and it is read here only
  // after they have finished.
  std::vector<std::pair<int, int>> ran;  // Window thread only.
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        if (i % 50 == 49) {
          bridge.Call([&, t, i] { ran.emplace_back(t, i); });
        } else {
          bridge.Post([&, t, i] { ran.emplace_back(t, i); });
        }
      }
    });
  }
  // A post made after another thread's post is known to be queued runs after it.
  std::vector<int> handOff;
  // firstPosted is set only after a's Post has returned, so b's post is queued strictly after a's.
  // The expected {1, 2} therefore shows first-in, first-out order across threads.
  std::atomic<bool> firstPosted{false};
  std::thread a([&] {
    bridge.Post([&] { handOff.push_back(1); });
    firstPosted = true;
  });
  std::thread b([&] {
    while (!firstPosted.load()) std::this_thread::yield();
    bridge.Post([&] { handOff.push_back(2); });
  });
  // The wait ends only when all 4 × 200 = 800 tasks and both hand-off posts have run.
  ASSERT_TRUE(SpinUntil([&] { return ran.size() == kThreads * kEach && handOff.size() == 2; }));
  for (auto& th : threads) th.join();
  a.join();
  b.join();

  // next[t] holds the i expected next from thread t. A gap or a swap fails at the first
  // out-of-order entry.
  std::vector<int> next(kThreads, 0);
  for (const auto& [t, i] : ran) {
    ASSERT_EQ(i, next[static_cast<size_t>(t)]) << "thread " << t;
    ++next[static_cast<size_t>(t)];
  }
  EXPECT_EQ(handOff, (std::vector<int>{1, 2}));
}

// The worker queues a guarded task and a window message, and the window is deleted before the test
// thread drains them. Guard holds a QPointer, so the guarded task must see the null pointer and
// not run.
TEST(QtUiBridgeThreads, WorkForADeletedWindowIsSkipped) {
  QtUiBridge bridge;
  auto* window = new MessageSink;
  QPointer<QObject> guard(window);
  auto target = QtWindowTarget::Create(window, bridge);
  std::atomic<int> guardedRuns{0};

  std::thread worker([&] {
    bridge.Guard(guard, [&] { guardedRuns++; });
    target->OnWindowMessage(kWorkerDoneMessage, 1, 2);
  });
  worker.join();
  delete window;  // Closed before the window thread got to the queue.
  // A marker post queued after the earlier work shows, once it has run, that the earlier items
  // have been handled. The extra SpinEvents gives any events they posted a chance to arrive before
  // the count is checked.
  bool drained = false;
  bridge.Post([&] { drained = true; });
  ASSERT_TRUE(SpinUntil([&] { return drained; }));
  test::SpinEvents();
  EXPECT_EQ(guardedRuns.load(), 0);

  // The same messages reach a live window, with their parameters, in order.
  MessageSink live;
  // The second message number is arbitrary. The test only checks that both messages arrive in send
  // order and that the first one's wParam and lParam keep their sign.
  auto liveTarget = QtWindowTarget::Create(&live, bridge);
  std::thread sender([&] {
    liveTarget->OnWindowMessage(kWorkerDoneMessage, 7, -8);
    liveTarget->OnWindowMessage(1225, 9, 10);
  });
  sender.join();
  ASSERT_TRUE(SpinUntil([&] { return live.got.size() == 2; }));
  EXPECT_EQ(live.got[0].message, kWorkerDoneMessage);
  EXPECT_EQ(live.got[0].wParam, 7);
  EXPECT_EQ(live.got[0].lParam, -8);
  EXPECT_EQ(live.got[1].message, 1225u);

  // After Close() nothing more arrives, also what a thread sent just before.
  std::thread late([&] { liveTarget->OnWindowMessage(kWorkerDoneMessage, 0, 0); });
  // The join makes sure this message is queued before Close. The expected count of 2 means Close
  // also drops messages that were already in the queue.
  late.join();
  liveTarget->Close();
  // Sent after Close, on the window thread itself, and expected never to be delivered.
  liveTarget->OnWindowMessage(kWorkerDoneMessage, 0, 0);
  drained = false;
  bridge.Post([&] { drained = true; });
  ASSERT_TRUE(SpinUntil([&] { return drained; }));
  test::SpinEvents();
  EXPECT_EQ(live.got.size(), 2u);
}

// Pending() counts queued work. Nothing drains the queue here, so the worker stays blocked in
// Call. ShutDown must let it return without running the task. After ShutDown, Call and Post return
// without queueing anything, so Pending() stays 0.
TEST(QtUiBridgeThreads, ShutDownReleasesWaitingCallsUnrunAndRefusesMore) {
  QtUiBridge bridge;
  std::atomic<bool> ran{false};
  std::atomic<bool> returned{false};
  std::thread worker([&] {
    bridge.Call([&] { ran = true; });
    returned = true;
  });
  // The window thread does not drain: the call waits in the queue.
  while (bridge.Pending() == 0) std::this_thread::sleep_for(1ms);
  // Once the call is queued, the worker still has not returned, which shows that Call blocks until
  // its task runs.
  EXPECT_FALSE(returned.load());
  bridge.ShutDown();
  worker.join();
  EXPECT_TRUE(returned.load());
  EXPECT_FALSE(ran.load());

  std::thread later([&] {
    bridge.Call([&] { ran = true; });
    bridge.Post([&] { ran = true; });
  });
  later.join();
  test::SpinEvents();
  EXPECT_FALSE(ran.load());
  EXPECT_EQ(bridge.Pending(), 0u);
}

TEST(QtUiBridgeThreads, WaitDrainingLetsAWorkerBlockedInCallEnd) {
  QtUiBridge bridge;
  std::atomic<bool> done{false};
  int calls = 0;
  std::thread worker([&] {
    for (int i = 0; i < 3; ++i) bridge.Call([&] { ++calls; });
    done = true;
  });
  // Without draining, joining here would deadlock on the worker's Call.
  EXPECT_TRUE(bridge.WaitDraining([&] { return done.load(); }, 20s));
  // WaitDraining runs queued work while it polls the predicate. It returns true once the predicate
  // holds, which here needs three Calls made one after another, and false on timeout.
  worker.join();
  EXPECT_EQ(calls, 3);
  EXPECT_FALSE(bridge.WaitDraining([] { return false; }, 10ms));
}

// A std::runtime_error from a post and an int from a call are both contained. Call still returns
// to its worker, and the post queued after them still runs.
TEST(QtUiBridgeThreads, AFailingTaskNeitherEscapesNorStopsTheQueue) {
  QtUiBridge bridge;
  bool after = false;
  std::atomic<bool> callReturned{false};
  std::thread worker([&] {
    bridge.Post([] { throw std::runtime_error("boom"); });
    bridge.Call([] { throw 42; });
    callReturned = true;
    bridge.Post([&] { after = true; });
  });
  ASSERT_TRUE(SpinUntil([&] { return after; }));
  worker.join();
  EXPECT_TRUE(callReturned.load());
}

// The budget is 2 ms and each item sleeps 1 ms, so a batch ends after a few items and control goes
// back to Qt's event loop. The queued invocation then runs between batches and sees ran strictly
// between 0 and kItems.
TEST(QtUiBridgeThreads, AFloodYieldsToOtherEventsBetweenBatches) {
  QtUiBridge bridge;
  bridge.SetBatchBudget(2ms);
  constexpr int kItems = 100;
  int ran = 0;
  std::thread poster([&] {
    for (int i = 0; i < kItems; ++i) {
      bridge.Post([&] {
        std::this_thread::sleep_for(1ms);
        ++ran;
      });
    }
  });
  poster.join();
  // Queued behind the bridge's first wake-up, so it runs after the first batch.
  QObject other;
  int ranBeforeOther = -1;
  // The invocation is queued after the poster has joined, so it sits behind the bridge's first
  // wake-up.
  QMetaObject::invokeMethod(&other, [&] { ranBeforeOther = ran; }, Qt::QueuedConnection);
  ASSERT_TRUE(SpinUntil([&] { return ran == kItems; }));
  EXPECT_GE(ranBeforeOther, 1);
  EXPECT_LT(ranBeforeOther, kItems);
}

}  // namespace
}  // namespace harlowen
