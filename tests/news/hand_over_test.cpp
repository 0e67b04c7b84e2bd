#include "news/connection_hand_over.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "articles/group_table.h"
#include "news/header_downloader.h"
#include "news/test_worker.h"
#include "news/window_controls.h"
#include "news/worker_wake.h"
#include "news/xpat_search.h"
#include "support/fake_nntp_server.h"

namespace harlowen {
namespace {

using test::Eventually;
using test::FakeConnection;
using test::FakeNntpServer;
using test::Group;
using test::WorkerEnv;

TEST(HandOver, Rules) {
  ConnectionHandOver h;
  int closed = 0;
  auto giveUp = [&] { ++closed; };
  bool waiting = true;

  // Five connections: everyone fits, nobody waits or gives up.
  h.AddRequest();
  EXPECT_TRUE(h.HeaderConnectionFree(5));
  for (int n = 1; n <= 4; ++n) EXPECT_TRUE(h.ThreadMayRun(n, 5, &waiting, giveUp)) << n;
  EXPECT_FALSE(waiting);
  EXPECT_EQ(0, closed);

  // One connection: worker 1 gives its up (once), workers 2-4 are disabled.
  EXPECT_FALSE(h.HeaderConnectionFree(1));  // Not before worker 1 has closed its connection.
  EXPECT_FALSE(h.ThreadMayRun(1, 1, &waiting, giveUp));
  EXPECT_TRUE(waiting);
  EXPECT_EQ(1, closed);
  EXPECT_EQ(1, h.ConnectionHandedOver());
  EXPECT_TRUE(h.HeaderConnectionFree(1));
  EXPECT_FALSE(h.ThreadMayRun(1, 1, &waiting, giveUp));
  EXPECT_EQ(1, closed);
  for (int n = 2; n <= 4; ++n) {
    EXPECT_FALSE(h.ThreadMayRun(n, 1, &waiting, giveUp)) << n;
    EXPECT_FALSE(waiting) << n;
  }

  // A second requester's end does not withdraw the first one's request.
  h.AddRequest();
  h.RemoveRequest();
  EXPECT_EQ(1, h.HeaderWantsConnection());
  EXPECT_FALSE(h.ThreadMayRun(1, 1, &waiting, giveUp));

  // The pass is over: worker 1 works again and the hand-over is taken back.
  h.RemoveRequest();
  EXPECT_TRUE(h.ThreadMayRun(1, 1, &waiting, giveUp));
  EXPECT_EQ(0, h.ConnectionHandedOver());
  h.RemoveRequest();  // Never below zero.
  EXPECT_EQ(0, h.HeaderWantsConnection());

  // One borrower at a time; the one that holds it may ask again.
  int a = 0, b = 0;
  h.AddRequest();
  h.AddRequest();
  EXPECT_FALSE(h.ThreadMayRun(1, 1, &waiting, giveUp));
  EXPECT_TRUE(h.TryBorrow(&a, 1));
  EXPECT_TRUE(h.TryBorrow(&a, 1));
  EXPECT_FALSE(h.TryBorrow(&b, 1));
  EXPECT_FALSE(h.TryBorrow(&b, 5));  // The fifth connection is lent once too.
  h.GiveBack(&b);                    // Not its to give.
  EXPECT_EQ(&a, h.Borrower());
  h.GiveBack(&a);
  h.RemoveRequest();
  EXPECT_TRUE(h.TryBorrow(&b, 1));
  h.GiveBack(&b);
  h.RemoveRequest();
  EXPECT_TRUE(h.ThreadMayRun(1, 1, &waiting, giveUp));

  // The number of connections changed after worker 2 gave its up: worker 1 must give up its own.
  h.AddRequest();
  EXPECT_FALSE(h.ThreadMayRun(2, 2, &waiting, giveUp));
  EXPECT_TRUE(h.HeaderConnectionFree(2));
  EXPECT_FALSE(h.HeaderConnectionFree(1));
  EXPECT_FALSE(h.ThreadMayRun(1, 1, &waiting, giveUp));
  EXPECT_TRUE(h.HeaderConnectionFree(1));
}

// Message worker N cycling as fast as it can against a header worker that requests, connects and
// gives the request back as fast as it can: they never hold a connection at the same time (a
// hand-over left from the last pass must not let the header in while worker N connects again).
TEST(HandOverThreads, WorkerNAndTheHeaderNeverConnectTogether) {
  for (int allowed : {1, 3}) {
    SCOPED_TRACE(std::to_string(allowed) + " connections");
    ConnectionHandOver h;
    std::atomic<int> held{0};
    std::atomic<int> most{0};
    auto take = [&] {
      const int now = held.fetch_add(1) + 1;
      int seen = most.load();
      while (now > seen && !most.compare_exchange_weak(seen, now)) {
      }
    };
    std::atomic<bool> passesDone{false};
    std::thread worker([&] {
      bool connected = false;
      bool waiting = false;
      while (!passesDone.load()) {
        if (h.ThreadMayRun(allowed, allowed, &waiting, [&] {
              if (connected) held.fetch_sub(1);
              connected = false;
            })) {
          if (!connected) take();
          connected = true;
        }
      }
      if (connected) held.fetch_sub(1);
    });
    for (int pass = 0; pass < 20000; ++pass) {
      h.AddRequest();
      while (!h.HeaderConnectionFree(allowed)) std::this_thread::yield();
      take();
      held.fetch_sub(1);
      h.RemoveRequest();
    }
    passesDone = true;
    worker.join();
    EXPECT_EQ(1, most.load());
  }
}

FakeNntpServer::Handler QuickServer() {
  return [](FakeConnection& c) {
    c.Send("200 ready\r\n");
    while (auto cmd = c.ReadLine()) {
      if (cmd->rfind("group", 0) == 0) {
        c.Send("211 2 1 2 alt.test\r\n");
      } else if (cmd->rfind("xover", 0) == 0) {
        c.Send("224 overview\r\n1\ta\tb\tc\t<1@x>\t\t10\t1\r\n2\ta\tb\tc\t<2@x>\t\t10\t1\r\n.\r\n");
      } else if (cmd->rfind("article", 0) == 0) {
        c.Send("220 1 <1@x> article\r\nSubject: a\r\n\r\nbody\r\n.\r\n");
      } else {
        c.Send("200 ok\r\n");
      }
    }
  };
}

// The message workers' share of the loop: give the connection up when asked, else fetch.
class MessageWorker : public test::TestWorker {
 public:
  MessageWorker(const WorkerServices& s, int number, int allowed, std::string server)
      : TestWorker(s), allowed_(allowed), server_(std::move(server)) {
    workerNumber = number;
  }
  ~MessageWorker() override { Terminate(); }
  std::atomic<int> fetched{0};

 protected:
  void Execute() override {
    while (!Terminated()) {
      bool headersWaiting = false;
      if (!threadMayRun(allowed_, &headersWaiting)) {
        state = headersWaiting ? kStateDisabledForHeaders : kStateDisabled;
        closeConnection();
      } else {
        state = kStateWorking;
        if (ensureConnected(Group(server_, "alt.test"), 0) && getMessage(1)) ++fetched;
      }
      SleepMs(500);
    }
  }

 private:
  int allowed_;
  std::string server_;
};

// The header worker's share: wait for a connection, fetch, close, give the request back.
class HeaderWorker : public test::TestWorker {
 public:
  HeaderWorker(const WorkerServices& s, int allowed, std::string server)
      : TestWorker(s), allowed_(allowed), server_(std::move(server)) {}
  ~HeaderWorker() override { Terminate(); }
  std::atomic<int> passes{0};
  int passesWanted = 1000000;
  bool onBeforeConnect() override { return waitForSocket(); }
  int threadCount() override { return allowed_; }

 protected:
  void Execute() override {
    while (!Terminated() && passes < passesWanted) {
      state = kStateWorking;
      if (ensureConnected(Group(server_, "alt.test"), kAlwaysSelectGroup)) doXover();
      closeConnection();
      releaseConnectionRequest();
      state = kStateIdle;
      ++passes;
      SleepMs(500);
    }
  }

 private:
  int allowed_;
  std::string server_;
};

// Workers that share their own hand-over words and one counting server.
struct Rig {
  WorkerEnv env;
  ConnectionHandOver handOver;
  WorkerServices s;
  FakeNntpServer server{QuickServer()};
  Rig() {
    s = env.Services();
    s.handOver = &handOver;
  }
};

TEST(HandOverThreads, NeverMoreThanTheConfiguredConnections) {
  for (int allowed : {1, 2, 4}) {
    Rig rig;
    auto& [env, handOver, s, server] = rig;
    ASSERT_TRUE(server.Start());
    std::vector<std::unique_ptr<MessageWorker>> messages;
    for (int n = 1; n <= 4; ++n) messages.push_back(std::make_unique<MessageWorker>(s, n, allowed, server.Address()));
    HeaderWorker header(s, allowed, server.Address());
    header.passesWanted = 30;
    for (auto& m : messages) m->Start();
    header.Start();
    while (header.passes < header.passesWanted) std::this_thread::yield();
    for (auto& m : messages) EXPECT_TRUE(m->Terminate());
    EXPECT_TRUE(header.Terminate());

    EXPECT_LE(server.MaxOpen(), allowed) << allowed << " connections";
    EXPECT_EQ(0, handOver.HeaderWantsConnection());
    EXPECT_GT(messages[0]->fetched.load(), 0);
    if (allowed < 4) {
      EXPECT_EQ(0, messages[3]->fetched.load());  // Worker 4 is above the limit.
    }
    EXPECT_TRUE(env.status.Errors().empty());
  }
}

// Two borrowers (the header pass and the pattern search) at once: the connection to lend is
// theirs in turn, never both at once, so the count holds with every message worker working.
TEST(HandOverThreads, TwoBorrowersTakeTheLentConnectionInTurn) {
  for (int allowed : {1, 5}) {
    SCOPED_TRACE(std::to_string(allowed) + " connections");
    Rig rig;
    auto& [env, handOver, s, server] = rig;
    ASSERT_TRUE(server.Start());
    std::vector<std::unique_ptr<MessageWorker>> messages;
    for (int n = 1; n <= 4; ++n) messages.push_back(std::make_unique<MessageWorker>(s, n, allowed, server.Address()));
    HeaderWorker header(s, allowed, server.Address());
    HeaderWorker search(s, allowed, server.Address());
    for (HeaderWorker* borrower : {&header, &search}) borrower->passesWanted = 8;
    for (auto& m : messages) m->Start();
    header.Start();
    search.Start();
    while (header.passes < header.passesWanted || search.passes < search.passesWanted) std::this_thread::yield();
    for (auto& m : messages) EXPECT_TRUE(m->Terminate());
    EXPECT_TRUE(header.Terminate());
    EXPECT_TRUE(search.Terminate());

    EXPECT_LE(server.MaxOpen(), allowed);
    EXPECT_EQ(nullptr, handOver.Borrower());
    EXPECT_EQ(0, handOver.HeaderWantsConnection());
    EXPECT_TRUE(env.status.Errors().empty());
  }
}

TEST(HandOverThreads, StopEndsTheWaitWithoutConnecting) {
  Rig rig;
  auto& [env, handOver, s, server] = rig;
  ASSERT_TRUE(server.Start());
  HeaderWorker header(s, 1, server.Address());  // One connection, and no message worker gives it up.
  header.passesWanted = 1;
  header.Start();
  while (header.state != kStateWaitingForConnection) std::this_thread::yield();
  EXPECT_EQ(1, handOver.HeaderWantsConnection());
  header.stopped = true;
  while (header.passes < 1) std::this_thread::yield();
  EXPECT_TRUE(header.Terminate());
  EXPECT_EQ(0, server.Accepted());
  EXPECT_EQ(0, handOver.HeaderWantsConnection());
}

// The header pass and the search borrow message worker N's connection: their label shows the
// wait, then "(working)" once the connection is theirs. Their clock never ends a wait, so the
// pass goes on only because the hand-over woke them.
TEST(HandOverThreads, WaitIsShownUntilTheConnectionIsHandedOver) {
  const std::string waitText = "(waiting for a worker thread to give up it's socket)";
  for (bool search : {false, true}) {
    SCOPED_TRACE(search ? "search" : "header pass");
    GroupTableInit();
    while (GroupCount() > 0) GroupDelete(0);
    FakeNntpServer server(test::ScriptedNntp(
        "200 ready\r\n", {{"group", "211 1 1 1 alt.wait\r\n"}, {"xover", "224 overview\r\n.\r\n"},
                          {"xpat", "221 hits\r\n.\r\n"}}));
    ASSERT_TRUE(server.Start());
    ASSERT_NE(nullptr, GroupAdd("alt.wait", server.Address(), "", ""));
    WorkerEnv env;
    WorkerEnv::SetConfig(false, 2);
    env.clock.SetWakeOnly(true);
    ConnectionHandOver handOver;
    WakeSignal wake;
    WorkerServices s = env.Services();
    s.handOver = &handOver;
    s.wake = &wake;
    RecordingLabel label;
    std::unique_ptr<TWorker> worker;
    if (search) {
      auto xpat = std::make_unique<TXPat>(s);
      xpat->SetStatusLabel(&label);
      xpat->Start();
      xpat->StartSearch("*", "Subject");
      worker = std::move(xpat);
    } else {
      auto header = std::make_unique<THeaderDownloader>(s);
      header->setStatusLabel(&label);
      header->Start();
      header->rescanNow();
      worker = std::move(header);
    }
    ASSERT_TRUE(Eventually([&] { return label.Caption() == waitText; }));
    EXPECT_EQ(kStateWaitingForConnection, worker->state.load());
    EXPECT_EQ(0, server.Accepted());

    // Message worker 2 (of 2 connections) gives its connection up, as its cycle does.
    bool headersWaiting = false;
    EXPECT_FALSE(handOver.ThreadMayRun(2, 2, &headersWaiting, {}));
    wake.Notify();
    std::vector<std::string> shown;
    auto at = [&](const std::string& text) { return std::find(shown.begin(), shown.end(), text) - shown.begin(); };
    ASSERT_TRUE(Eventually([&] {
      shown = label.History();
      return at("Successful completion of alt.wait") < static_cast<ptrdiff_t>(shown.size());
    })) << testing::PrintToString(shown);
    worker->Terminate();
    ASSERT_LT(at(waitText), at("(working)"));
    EXPECT_LT(at("(working)"), at("Connecting to " + server.Address()));
    EXPECT_EQ(1, server.Accepted());
    GroupDelete(0);
  }
}

}  // namespace
}  // namespace harlowen
