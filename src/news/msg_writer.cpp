/*
 * Posts the first queued message through the first group's server without selecting a group, then
 * sends the window its notify message. If no group is set up, or the connection fails,
 * NotifyFailure reports the failure with kPostNotAnswered before any posting is tried.
 */
#include "news/msg_writer.h"

namespace harlowen {

TMsgWriter::TMsgWriter(const WorkerServices& services) : TWorker(services) {}

TMsgWriter::~TMsgWriter() { Terminate(); }

void TMsgWriter::AddMessage(TPostMsg post) { queue_.push_back(std::move(post)); }

void TMsgWriter::SetNotifyWindow(WindowTarget* window, uint32_t message) {
  notifyWindow_ = window;
  notifyMessage_ = message;
}

void TMsgWriter::Execute() {
  // This points into the deque's front, which stays in place while nothing is removed. Any later
  // messages in the queue are ignored.
  message_ = queue_.empty() ? nullptr : &queue_.front();
  Post();
}

void TMsgWriter::NotifyFailure(const std::string& why) {
  log("%s", why.c_str());
  // The window reads these fields in its handler of the notify message.
  lastPostReplyCode = kPostNotAnswered;
  lastPostReplyText = why;
  notifyWindow(notifyWindow_, notifyMessage_, true);
}

void TMsgWriter::Post() {
  if (message_ == nullptr) return;
  // The window waits for an answer in every case, so a post that never reached the server
  // is reported too.
  WorkerGroup first;
  if (!WorkerGroupAtIndex(0, &first)) {
    NotifyFailure("No newsgroup is set up, so there is no server to post to");
    return;
  }
  if (!ensureConnected(first, kNeverSelectGroup)) {
    std::string why = "Unable to connect to " + first.server;
    if (!replyLine().empty()) why += ": " + replyLine();  // The server's own words (502, 48x).
    closeConnection();
    NotifyFailure(why);
    return;
  }
  PostMessage(*message_);
  // A post that got no reply and no reason gets the server's name as its text.
  if (lastPostReplyCode == kPostNotAnswered && lastPostReplyText.empty())
    lastPostReplyText = "No answer from " + first.server;
  notifyWindow(notifyWindow_, notifyMessage_, true);
  // The connection is closed only after the window has been notified.
  closeConnection();
}

}  // namespace harlowen
