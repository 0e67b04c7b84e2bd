#include "news/connection_hand_over.h"

namespace harlowen {

void ConnectionHandOver::AddRequest() {
  std::lock_guard hold(mutex_);
  wants_.fetch_add(1);
}

void ConnectionHandOver::RemoveRequest() {
  std::lock_guard hold(mutex_);
  if (wants_.load() > 0) wants_.fetch_sub(1);
}

bool ConnectionHandOver::HeaderConnectionFree(int allowed) const {
  return allowed >= kMaxConnections || handedOverBy_.load() == allowed;
}

bool ConnectionHandOver::TryBorrow(const void* borrower, int allowed) {
  std::lock_guard hold(mutex_);
  const void* holder = borrower_.load();
  if (holder == borrower) return true;
  if (holder != nullptr || !HeaderConnectionFree(allowed)) return false;
  borrower_.store(borrower);
  return true;
}

void ConnectionHandOver::GiveBack(const void* borrower) {
  std::lock_guard hold(mutex_);
  if (borrower_.load() == borrower) borrower_.store(nullptr);
}

bool ConnectionHandOver::ThreadMayRun(int n, int allowed, bool* headersWaiting,
                                      const std::function<void()>& giveUp) {
  if (n == allowed) {
    std::unique_lock hold(mutex_);
    if (wants_.load() > 0) {
      if (handedOverBy_.load() != n) {
        // Closed outside the lock; the header worker waits until it is announced. Should the
        // request end meanwhile, the stale hand-over is still true: this worker is closed
        // until it takes the hand-over back here.
        hold.unlock();
        if (giveUp) giveUp();
        hold.lock();
        handedOverBy_.store(n);
      }
      if (headersWaiting) *headersWaiting = true;
      return false;
    }
    // Under the lock: a request made after this sees the hand-over taken back and waits.
    handedOverBy_.store(0);
  }
  if (headersWaiting) *headersWaiting = false;
  return allowed >= n;
}

void ConnectionHandOver::Reset() {
  wants_.store(0);
  handedOverBy_.store(0);
  borrower_.store(nullptr);
}

ConnectionHandOver& HandOver() {
  static ConnectionHandOver instance;
  return instance;
}

}  // namespace harlowen
