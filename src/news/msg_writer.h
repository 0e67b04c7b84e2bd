#pragma once
// TMsgWriter: posts one message for the post window and tells the window the outcome. The
// connection is that of the first group of the group table (its server, user and password),
// whatever groups the message names. The window reads lastPostReplyCode and
// lastPostReplyText in its handler of the notify message: 240 is success; any other code is a
// failure, -1 (kPostNotAnswered) one where the server gave no answer to the post (no group,
// no connection, a cut), with the reason as the text.
//
// The window creates it, sets its log (setLogSink) and notify window, queues the message and
// calls Start(). Closing the window sets `quit`: from then on nothing reaches the window.
#include <cstdint>
#include <deque>

#include "news/post_msg.h"
#include "news/worker.h"

namespace harlowen {

inline constexpr int kPostNotAnswered = -1;

class TMsgWriter : public TWorker {
 public:
  explicit TMsgWriter(const WorkerServices& services);
  ~TMsgWriter() override;

  // --- Window thread, before Start().
  // Queues a message; a thread posts only the first message of its queue.
  void AddMessage(TPostMsg post);
  // Gets `message` once the post is over, whatever its outcome (none by default).
  void SetNotifyWindow(WindowTarget* window, uint32_t message);

  // --- Worker thread.
  void Post();

 protected:
  void Execute() override;

 private:
  void NotifyFailure(const std::string& why);

  std::deque<TPostMsg> queue_;
  const TPostMsg* message_ = nullptr;
  WindowTarget* notifyWindow_ = nullptr;
  uint32_t notifyMessage_ = 0;
};

}  // namespace harlowen
