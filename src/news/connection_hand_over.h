#pragma once
// Sharing the configured number of connections N (1-5) between the header worker and the
// four message workers. When the header worker needs a connection while N are in use, message
// worker N closes its own and stays out of work until the header pass is over. With N = 5
// everyone fits and nothing is handed over.
//
// The hand-over is announced only after worker N has closed its connection, so the program
// never holds N + 1 connections at once. Worker N's look at the request and its taking back of
// the hand-over are one step against a new request: otherwise a hand-over left from the last
// pass could let the header worker connect while worker N connects again.
//
// There is at most one connection to lend (the fifth with N = 5, worker N's below that), so it
// is lent to one borrower at a time: a second one (the pattern search while the header worker
// holds it) waits until it is given back, and never opens a connection of its own.
#include <atomic>
#include <functional>
#include <mutex>

namespace harlowen {

class ConnectionHandOver {
 public:
  static constexpr int kMaxConnections = 5;

  // `HeaderWantsConnection`: a count of the workers that need a connection of their own
  // beyond the message workers' (the header worker during a pass).
  void AddRequest();
  void RemoveRequest();
  int HeaderWantsConnection() const { return wants_.load(); }
  // `ConnectionHandedOver`: the number of the message worker that gave up its connection,
  // 0 when none has.
  int ConnectionHandedOver() const { return handedOverBy_.load(); }

  // The header worker may connect: everyone fits, or message worker N has closed its
  // connection for it.
  bool HeaderConnectionFree(int allowed) const;
  // The connection to lend is free and now `borrower`'s (true also when it holds it already);
  // false while another borrower holds it.
  bool TryBorrow(const void* borrower, int allowed);
  // `borrower` has closed the connection it was lent (nothing when it holds none).
  void GiveBack(const void* borrower);
  const void* Borrower() const { return borrower_.load(); }

  // Message worker `n`, once per cycle: may it work? Worker N that finds a request calls
  // `giveUp` (which closes its connection) and only then announces the hand-over; it answers
  // false with `headersWaiting` set. Workers numbered above N answer false.
  bool ThreadMayRun(int n, int allowed, bool* headersWaiting, const std::function<void()>& giveUp);

  void Reset();

 private:
  // Orders worker N's test of `wants_` and its reset of `handedOverBy_` against AddRequest.
  std::mutex mutex_;
  std::atomic<int> wants_{0};
  std::atomic<int> handedOverBy_{0};
  std::atomic<const void*> borrower_{nullptr};
};

// The process's one instance.
ConnectionHandOver& HandOver();

}  // namespace harlowen
