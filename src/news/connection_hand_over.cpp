#include "news/connection_hand_over.h"

namespace harlowen {

void ConnectionHandOver::RemoveRequest() {
  int v = wants_.load();
  while (v > 0 && !wants_.compare_exchange_weak(v, v - 1)) {
  }
}

bool ConnectionHandOver::HeaderConnectionFree(int allowed) const {
  return allowed >= kMaxConnections || handedOverBy_.load() == allowed;
}

bool ConnectionHandOver::ThreadMayRun(int n, int allowed, bool* headersWaiting,
                                      const std::function<void()>& giveUp) {
  if (n == allowed) {
    if (wants_.load() > 0) {
      if (handedOverBy_.load() != n) {
        if (giveUp) giveUp();
        handedOverBy_.store(n);
      }
      if (headersWaiting) *headersWaiting = true;
      return false;
    }
    handedOverBy_.store(0);
  }
  if (headersWaiting) *headersWaiting = false;
  return allowed >= n;
}

void ConnectionHandOver::Reset() {
  wants_.store(0);
  handedOverBy_.store(0);
}

ConnectionHandOver& HandOver() {
  static ConnectionHandOver instance;
  return instance;
}

}  // namespace harlowen
