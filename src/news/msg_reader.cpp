/*
 * Fetches one article over a connection opened just for it and passes each line to the reader
 * window's controls as it arrives. onHeaderLine shows header lines at once and keeps the From,
 * Subject and Newsgroups values, with their folded lines appended, under valuesMutex_. onBodyLine
 * sends body lines to the list control one by one, or joins them into bodyBuffer_, which goes to
 * the text control once it passes kFlushAt and again at the end. The window gets its notify
 * message only from onMessageEnd.
 */
#include "news/msg_reader.h"

#include <algorithm>

#include "articles/group_table.h"
#include "articles/header_record.h"
#include "news/window_controls.h"
#include "platform/ascii.h"

namespace harlowen {
namespace {

// The value of `line` when it starts with `prefix` (compared without case), else false.
bool HeaderValue(std::string_view line, std::string_view prefix, std::string_view* value) {
  if (!StartsWithNoCase(line, prefix)) return false;
  *value = line.substr(prefix.size(), TMsgReader::kMaxValue);
  return true;
}

}  // namespace

TMsgReader::TMsgReader(const WorkerServices& services) : TWorker(services) {
  // Before a flush the buffer holds at most kFlushAt bytes plus CR LF and one line shorter than
  // kLongLine, so it never grows past this reservation.
  bodyBuffer_.reserve(kFlushAt + kLongLine + 2);
}

TMsgReader::~TMsgReader() { Terminate(); }

void TMsgReader::SetHeader(const HeaderRecord* header) {
  if (header == nullptr) {
    haveArticle_ = false;
    return;
  }
  // The header's group and number are read while the group lock is held.
  GroupLock();
  SetArticle(header->groupId, header->number);
  GroupUnlock();
}

void TMsgReader::SetArticle(int32_t groupId, int64_t number) {
  haveArticle_ = true;
  groupId_ = groupId;
  number_ = number;
}

void TMsgReader::SetHeaderTargets(LineListControl* list, TextControl* text) {
  headerList_ = list;
  headerText_ = text;
}

void TMsgReader::SetBodyTargets(LineListControl* list, TextControl* text) {
  bodyList_ = list;
  bodyText_ = text;
}

void TMsgReader::SetNotifyWindow(WindowTarget* window, uint32_t message) {
  notifyWindow_ = window;
  notifyMessage_ = message;
}

std::string TMsgReader::From() const {
  std::lock_guard lock(valuesMutex_);
  return from_;
}

std::string TMsgReader::Subject() const {
  std::lock_guard lock(valuesMutex_);
  return subject_;
}

std::string TMsgReader::Newsgroups() const {
  std::lock_guard lock(valuesMutex_);
  return newsgroups_;
}

void TMsgReader::fetchArticle() {
  {
    std::lock_guard lock(valuesMutex_);
    from_.clear();
    subject_.clear();
    newsgroups_.clear();
    // unfolding_ points at one of the fields just cleared, so it is reset under the same lock.
    unfolding_ = nullptr;
  }
  bodyBuffer_.clear();
  bodyBuffered_ = false;
  if (!haveArticle_) return;
  WorkerGroup group;
  // An unknown group id fetches nothing and sends no notify message.
  if (!WorkerGroupById(groupId_, &group)) return;
  // The connection is closed on every way out: the window keeps this object, not its server.
  if (ensureConnected(group, 0)) getMessage(number_);
  closeConnection();
}

bool TMsgReader::ShowableLine(std::string_view line) {
  // The later pieces of a line too long for the line buffer: the first piece was refused.
  if (lineIsContinuation()) return false;
  // A line the socket cut short is refused the same way as an overlong one.
  if (line.size() >= kLongLine || socket().LineWasCut()) {
    log("Long line; ignored");
    return false;
  }
  return true;
}

void TMsgReader::Display(LineListControl* list, TextControl* text, std::string_view pending) {
  if (list == nullptr && text == nullptr) return;
  std::string shown;
  if (text != nullptr) {
    shown.reserve(pending.size() + 2);
    shown.append(pending).append("\r\n");
  }
  // Both controls are updated in a single call on the window thread; the CR LF copy is built here
  // on the worker thread beforehand.
  callOnWindow([&] {
    if (list != nullptr) list->AddLine(pending);
    if (text != nullptr) text->AppendText(shown);
  });
}

void TMsgReader::onHeaderLine(std::string_view line) {
  if (!ShowableLine(line)) return;
  std::string_view value;
  {
    std::lock_guard lock(valuesMutex_);
    std::string* field = nullptr;
    if (HeaderValue(line, "from: ", &value)) {
      field = &from_;
    } else if (HeaderValue(line, "subject: ", &value)) {
      field = &subject_;
    } else if (HeaderValue(line, "newsgroups: ", &value)) {
      field = &newsgroups_;
    }
    if (field != nullptr) {
      field->assign(value);
    } else if (unfolding_ != nullptr && !line.empty() && (line[0] == ' ' || line[0] == '\t')) {
      // A long subject or name goes on in lines of its own (an encoded one, as a rule).
      field = unfolding_;
      // The min avoids an underflow. For example, a field of 1000 characters followed by a
      // 50-character line gets only 23 of them.
      field->append(line.substr(0, kMaxValue - std::min(kMaxValue, field->size())));
    }
    // Any other header line sets this to null, which ends the folding.
    unfolding_ = field;
  }
  Display(headerList_, headerText_, line);
}

void TMsgReader::onBodyLine(std::string_view line) {
  if (!ShowableLine(line)) return;
  // When a list target is set, each line also goes to bodyText_ at once and nothing is buffered.
  if (bodyList_ != nullptr) {
    Display(bodyList_, bodyText_, line);
    return;
  }
  // A separator goes only between lines; Display adds the last CR LF.
  if (bodyBuffered_) bodyBuffer_.append("\r\n");
  bodyBuffer_.append(line);
  bodyBuffered_ = true;
  if (bodyBuffer_.size() > kFlushAt) FlushBody();
}

void TMsgReader::FlushBody() {
  if (!bodyBuffered_) return;
  Display(nullptr, bodyText_, bodyBuffer_);
  bodyBuffer_.clear();
  bodyBuffered_ = false;
}

void TMsgReader::onMessageEnd() {
  // The rest of the body is shown before the window is told that the article is complete.
  FlushBody();
  if (notifyWindow_ != nullptr) notifyWindow(notifyWindow_, notifyMessage_, true);
}

}  // namespace harlowen
