// The NNTP client half of TWorker: reusing or opening the connection, the greeting, login,
// and every command with its replies, on the worker's own thread. Replies are read in the order
// the commands went out; only a message worker asks for one article ahead, within its block.
#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>

#include "articles/config.h"
#include "articles/group_table.h"
#include "articles/open_sets.h"
#include "news/nntp_text.h"
#include "news/status_reports.h"
#include "news/worker.h"

namespace harlowen {
namespace {

// Interim replies (a late greeting) read past before the real answer; a server that sends
// more is answering something else.
constexpr int kMaxInterimReplies = 16;
constexpr size_t kMaxPostReplyText = 1023;

// The article number an overview line starts with (blanks and a '+' allowed before it); -1
// when it has none or it does not fit.
int64_t OverviewLineNumber(std::string_view line) {
  size_t i = 0;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  if (i < line.size() && line[i] == '+') ++i;
  size_t digits = i;
  int64_t value = 0;
  for (; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) {
    if (value > (INT64_MAX - (line[i] - '0')) / 10) return -1;
    value = value * 10 + (line[i] - '0');
  }
  return i == digits ? -1 : value;
}

}  // namespace

int TWorker::sendCommand(std::string_view command, std::string_view logAs) {
  std::string problem = CommandProblem(command);
  if (!problem.empty()) {
    log("Command not sent: %s", problem.c_str());
    reportError(0, "sendCommand", "Command not sent: %s", problem.c_str());
    connected = false;
    return kCommandRefused;
  }
  std::string_view shown = logAs.empty() ? command : logAs;
  log("Send: %.*s", static_cast<int>(shown.size()), shown.data());
  std::string line;
  line.reserve(command.size() + 2);
  line.append(command).append("\r\n");
  int code = socket_.SendString(line);
  if (code != kSocketOk) {
    connected = false;
    log("Send failed: %s", TKVSocket::ErrorName(code).c_str());
  }
  return code;
}

int TWorker::readResponse() {
  lastReadCode_ = socket_.GetLine();
  if (lastReadCode_ != kSocketOk) {
    if (lastReadCode_ == kSocketHadTimeout) log("Timeout");
    replyLine_.clear();
    return -1;
  }
  replyLine_.assign(socket_.Line());
  // The pieces of an over-long reply line are no replies of their own.
  while (socket_.LineWasCut() && socket_.GetLine() == kSocketOk) {
  }
  log("Recv: %s", replyLine_.c_str());
  return ParseReplyCode(replyLine_);
}

int TWorker::readFinalReply(bool allow211) {
  int code = readResponse();
  for (int interim = 0; interim < kMaxInterimReplies && !stopOrEnd(); ++interim) {
    if (code != 200 && code != 201 && !(allow211 && code == 211)) break;
    code = readResponse();
  }
  return code;
}

std::string TWorker::serverAddress() const {
  if (socket_.Port() > 0 && !socket_.Host().empty()) return socket_.Host() + ":" + std::to_string(socket_.Port());
  ServerAddress where;
  if (ParseServerText(group_.server, socket_.UsesSsl() ? 563 : 119, &where) == kSocketOk)
    return where.host + ":" + std::to_string(where.port);
  return group_.server;
}

void TWorker::fail(int code, const char* operation, const std::string& text) {
  reportError(code, operation, "%s", text.c_str());
  onFailure(text);
}

void TWorker::unexpectedReply(int code, const char* operation) {
  connected = false;
  if (code == -1) {
    if (lastReadCode_ == kSocketThreadTerminated) return;  // Stopped on purpose.
    // The words of the row stay the socket's; the status line says where.
    reportError(code, operation, "%s", TKVSocket::ErrorName(lastReadCode_).c_str());
    onFailure("Connection to " + serverAddress() + " lost: " + TKVSocket::ErrorName(lastReadCode_));
    return;
  }
  reportError(code, operation, "%s", replyLine_.c_str());
  onFailure(serverAddress() + " answered " + replyLine_);
}

int TWorker::command(std::string_view command, Interim interim, const char* operation, bool sent) {
  for (int round = 0;; ++round) {
    if (!(sent && round == 0) && sendCommand(command) != kSocketOk) return kNotSent;
    int code = interim == Interim::kNone ? readResponse() : readFinalReply(interim == Interim::kWith211);
    if (code != 480) return code;
    // The command asked for ahead met the same refusal; its reply comes before the login's.
    if (!drainArticleAhead()) return code;
    // Login wanted: once, and only when the login itself succeeds. A login that was tried and
    // refused has said so itself.
    const bool tried = round == 0 && connected && !group_.user.empty() && !loggedIn;
    if (tried && authenticate()) continue;
    if (connected && !tried) {
      reportError(code, operation, "%s", replyLine_.c_str());
      onFailure("Login needed by " + serverAddress() + (group_.user.empty() ? " (no user name set): " : ": ") +
                replyLine_);
    }
    connected = false;
    return code;
  }
}

void TWorker::refused(const char* operation) {
  fail(502, operation, serverAddress() + " refused us: " + replyLine_);
  dropConnection();
}

TWorker::DataLine TWorker::readDataLine(std::string_view* line) {
  if (stopOrEnd()) {
    connected = false;
    return DataLine::kAbandoned;
  }
  lastReadCode_ = socket_.GetLine();
  if (lastReadCode_ != kSocketOk) {
    connected = false;
    if (lastReadCode_ == kSocketHadTimeout) log("Timeout");
    return DataLine::kFailed;
  }
  std::string_view raw = socket_.Line();
  // A continuation piece of a long line is never the end, nor stuffed.
  if (!socket_.LineIsContinuation()) {
    if (raw == ".") return DataLine::kEnd;
    raw = UnstuffLine(raw);
  }
  *line = raw;
  return DataLine::kLine;
}

bool TWorker::openConnection() {
  setStatus(kStatThroughputBase + workerNumber, 0);
  retryWanted = false;
  connected = true;
  articleAhead_ = -1;
  log("Opening connection to %s", group_.server.c_str());
  if (!onBeforeConnect()) {
    log("No connection free for %s", group_.server.c_str());
    connected = false;
    return false;
  }
  connectionSsl = ConfigSnapshot()->useSsl;
  socket_.SetSSL(connectionSsl);
  if (connectionSsl) socket_.SetVerifyPeer(SslVerifySetting());
  int code = socket_.prepareConnect(group_.server);
  if (code != kSocketOk) {
    socket_.Close();
    log("socket prepareConnect error: %s (%s)", TKVSocket::ErrorName(code).c_str(), socket_.ErrorDetail().c_str());
    log("Lookup failed for %s", group_.server.c_str());
    setStatus(kStatConnectionFailures, 1);
    connected = false;
    if (code == kSocketThreadTerminated) return false;
    if (code == kSocketFailHostLookup) {
      fail(code, "prepareConnect", "Unknown server " + socket_.Host() + ": " + socket_.ErrorDetail());
    } else if (code == kSocketBlankHostname || code == kSocketBadPort) {
      fail(code, "prepareConnect", "The server \"" + group_.server + "\" is not host or host:port (" +
                                       socket_.ErrorDetail() + ")");
    } else {
      fail(code, "prepareConnect", "Cannot connect to " + serverAddress() + ": " + socket_.ErrorDetail());
    }
    return false;
  }
  if (Terminated()) {
    socket_.Close();
    connected = false;
    return false;
  }
  onConnecting();
  code = socket_.doConnect();
  if (code != kSocketOk) {
    socket_.Close();
    log("socket doConnect error: %s (%s)", TKVSocket::ErrorName(code).c_str(), socket_.ErrorDetail().c_str());
    log("Connection failed for %s", serverAddress().c_str());
    setStatus(kStatConnectionFailures, 1);
    connected = false;
    if (code == kSocketThreadTerminated) return false;
    if (code == kSocketSslVerifyFailed) {
      fail(code, "doConnect",
           "TLS connection to " + serverAddress() + " refused: " + socket_.ErrorDetail() + "\n" + SslVerifyAdvice());
    } else if (code == kSocketFailSslConnect) {
      fail(code, "doConnect", "TLS connection to " + serverAddress() + " refused: " + socket_.ErrorDetail());
    } else {
      fail(code, "doConnect", "Cannot connect to " + serverAddress() + ": " + socket_.ErrorDetail());
    }
    return false;
  }
  if (Terminated()) {
    socket_.Close();
    connected = false;
    return false;
  }
  log("Connection open for %s on port %d", group_.server.c_str(), socket_.Port());
  {
    // A failure after this one is news again.
    std::lock_guard hold(lastErrorMutex_);
    lastError_.clear();
  }
  loggedIn = false;
  return true;
}

void TWorker::closeConnection() {
  articleAhead_ = -1;
  socket_.Close();
}

void TWorker::dropArticleAhead() {
  if (articleAhead_ < 0) return;
  connected = false;
  closeConnection();
}

bool TWorker::drainArticleAhead() {
  if (articleAhead_ < 0) return connected;
  articleAhead_ = -1;
  int code = readFinalReply(true);
  if (code >= 220 && code <= 222) {
    for (;;) {
      std::string_view line;
      DataLine got = readDataLine(&line);
      if (got == DataLine::kEnd) break;
      if (got != DataLine::kLine) return false;
    }
  } else if (code < 0) {
    connected = false;
  }
  return connected;
}

void TWorker::adoptConnection(int fd, const WorkerGroup& group) {
  group_ = group;
  articleAhead_ = -1;
  socket_.Adopt(fd);
  connected = true;
  loggedIn = false;
  connectionSsl = false;
}

bool TWorker::ensureConnected(const WorkerGroup& group, int flags) {
  bool useSsl = ConfigSnapshot()->useSsl;
  bool reconnect = group.server != group_.server || group.user != group_.user ||
                   group.password != group_.password || useSsl != connectionSsl;
  connectionSsl = useSsl;
  bool groupChange = group.name != group_.name || (flags & kAlwaysSelectGroup) != 0;
  group_ = group;
  // The reply to an article asked for ahead is read only in the group it was asked in.
  if (!connected || reconnect || (groupChange && articleAhead_ >= 0)) closeConnection();
  if (socket_.IsOpen() && !socket_.IsAlive()) {
    log("Closed or errored socket detected");
    closeConnection();
  }
  // What is buffered is the start of that reply.
  if (articleAhead_ < 0) socket_.ResetLineBuffer();
  if (!socket_.IsOpen()) {
    if (!openConnection() || !socket_.IsOpen()) return false;
    groupChange = true;
    connectMessage();
    sendModeReader();
    if (authenticateOnConnect() && !group_.user.empty()) authenticate();
  }
  if ((flags & kNeverSelectGroup) != 0) groupChange = false;
  if (groupChange) groupSelect();
  // A greeting, login or GROUP that failed leaves the connection unusable: that is a failure.
  return connected;
}

bool TWorker::connectMessage() {
  if (!connected) return false;
  onConnected();
  int code = readResponse();
  if (code == 200 || code == 201) {
    setStatus(kStatConnectionsOpened, 1);
    return connected;
  }
  if (code == 502) {
    refused("connectMessage");
    return false;
  }
  unexpectedReply(code, "connectMessage");
  return false;
}

bool TWorker::sendModeReader() {
  if (!connected) return false;
  onBeforeModeReader();
  int code = command("mode reader", Interim::kNone, "sendModeReader");
  if (code == kNotSent || code == 480) return false;
  if (code == 500) {
    log("Note: Syntax error while sending \"mode reader\"");
    log("Note: This error can usually be ignored");
    return connected;
  }
  if (code == 502) {
    refused("sendModeReader");
    return false;
  }
  if (code < 0) {
    unexpectedReply(code, "sendModeReader");
    return false;
  }
  return connected;  // Any other reply is taken.
}

bool TWorker::authenticate() {
  if (!connected || group_.user.empty() || loggedIn) return false;
  if (sendCommand("AUTHINFO USER " + group_.user) != kSocketOk) return false;
  int code = readResponse();
  if (code == 381) {
    if (sendCommand("AUTHINFO PASS " + group_.password, "AUTHINFO PASS ********") != kSocketOk) return false;
    code = readResponse();
  }
  if (code == 281) {
    loggedIn = true;
    return true;
  }
  if (code == 502) {
    refused("authentication");
    return false;
  }
  if (code < 0) {
    unexpectedReply(code, "authentication");
    return false;
  }
  // 481, 482 and the like: refused; the connection itself is still in order.
  fail(code, "authentication", "Login refused by " + serverAddress() + " for user " + group_.user + ": " + replyLine_);
  return false;
}

void TWorker::dropConnection() {
  setStatus(kStatConnectionsRefused, 1);
  connected = false;
  scheduleRetry(refusedRetryLimit());
  closeConnection();
  onConnectionRefused();
}

bool TWorker::groupSelect() {
  if (!connected) return false;
  onSelectingGroup();
  int code = command("group " + group_.name, Interim::kGreeting, "groupSelect");
  if (code == kNotSent || code == 480) return false;
  int64_t count = 0, low = 0, high = 0;
  if (code == 411) {
    connected = false;
    fail(code, "groupSelect", "No group " + group_.name + " on " + serverAddress() + ": " + replyLine_);
    return false;
  }
  if (code != 211 || !ParseGroupReply(replyLine_, &count, &low, &high)) {
    unexpectedReply(code, "groupSelect");
    return false;
  }
  groupLow = low;
  groupHigh = high;
  applyGroupReply(low, high);
  return connected;
}

void TWorker::applyGroupReply(int64_t low, int64_t high) {
  XoverRangeInput in;
  in.low = low;
  in.high = high;
  in.getAll = getAllHeaders();
  in.limit = limitHeaders();
  in.maxHeaders = maxHeaders();
  if (group_.id >= 0) {
    // Held only for these few steps; nothing here reaches the window thread.
    GroupRecord* record = GroupLockById(group_.id);
    if (record == nullptr) {
      rangeFirst = rangeLast = 0;
      return;
    }
    record->serverLow = low;
    record->serverHigh = high;
    in.pointer = record->pointer;
    in.highestHeld = record->highestSeen;
    XoverRange range = ComputeXoverRange(in);
    // A pointer sent back down means the server renumbered: the numbers finished are others now.
    if (range.pointer < record->pointer) {
      GroupForgetDone(record->id);
      GroupForgetSeen(record->id);
    }
    record->pointer = range.pointer;
    group_.highestHeld = record->highestSeen;
    GroupUnlock();
    group_.pointer = range.pointer;
    rangeFirst = range.first;
    rangeLast = range.last;
  } else {
    in.pointer = group_.pointer;
    in.highestHeld = group_.highestHeld;
    XoverRange range = ComputeXoverRange(in);
    group_.pointer = range.pointer;
    rangeFirst = range.first;
    rangeLast = range.last;
  }
  group_.low = low;
  group_.high = high;
}

void TWorker::onXoverLine(std::string_view line) {
  if (group_.id >= 0) GroupQueueXoverLine(group_.id, line, std::max<int64_t>(500, overviewLineCount / 5));
}

void TWorker::onXoverFlush() {
  if (group_.id >= 0) GroupFlushPendingXover();
}

bool TWorker::doXover() {
  if (!connected) return false;
  startRateMeter();
  int code = command("xover " + std::to_string(rangeFirst) + "-" + std::to_string(rangeLast), Interim::kWith211,
                     "doXover");
  if (code == kNotSent || code == 480) return false;
  if (code == 204 || code == 221 || code == 224) {
    // Sets are handed out only once their last part is in, or the overview has ended.
    if (group_.id >= 0) GroupSetOverviewOpen(group_.id, true);
    bool ok = receiveXover();
    if (group_.id >= 0) {
      // Known before the sets are let go: a set the cut ended inside waits for the next transfer.
      GroupNoteOverviewEnd(group_.id, ok, rangeLast);
      GroupSetOverviewOpen(group_.id, false);
      wakeWorkers();
    }
    return ok;
  }
  unexpectedReply(code, "doXover");
  return false;
}

bool TWorker::receiveXover() {
  overviewLineCount = 0;
  int64_t outside = 0;
  for (;;) {
    std::string_view line;
    DataLine got = readDataLine(&line);
    if (got == DataLine::kEnd) {
      onXoverFlush();
      if (outside > 0) log("%lld overview lines outside %lld-%lld ignored", static_cast<long long>(outside),
                           static_cast<long long>(rangeFirst), static_cast<long long>(rangeLast));
      return connected;
    }
    if (got != DataLine::kLine) {
      onXoverFlush();
      // A transfer cut off is no pass that fetched everything new: it says so as a lost
      // connection does.
      if (got == DataLine::kFailed) unexpectedReply(-1, "doXover");
      return false;
    }
    addRateBytes(static_cast<int64_t>(line.size()) + 2);
    reportRate(overviewLineCount, 50);
    // An overview line too long for the buffer would arrive as pieces that parse as lines.
    if (socket_.LineWasCut() || socket_.LineIsContinuation()) continue;
    // A line the request did not ask for would move the group's pointer past articles never
    // offered (or to the end of the number range).
    int64_t number = OverviewLineNumber(line);
    if (number < rangeFirst || number > rangeLast) {
      ++outside;
      continue;
    }
    onXoverLine(line);
    ++overviewLineCount;
    onXoverProgress();
  }
}

bool TWorker::getMessage(int64_t number) {
  const int64_t next = std::exchange(nextArticle_, -1);
  if (!connected) return false;
  startRateMeter();
  articleRefused = false;
  // A reply waiting for another article than this one is read past first.
  if (articleAhead_ != number && !drainArticleAhead()) return false;
  const std::string ask = "article " + std::to_string(number);
  const bool sent = std::exchange(articleAhead_, -1) == number;
  if (!sent && sendCommand(ask) != kSocketOk) return false;
  if (next >= 0 && sendCommand("article " + std::to_string(next)) == kSocketOk) articleAhead_ = next;
  if (!connected) return false;
  int code = command(ask, Interim::kWith211, "getMessage", true);
  if (code == kNotSent || code == 480) return false;
  if (code == 220) return receiveMessage();
  if (code == 423 || code == 430) {
    // No such article: a well-formed answer; the connection stays in order.
    articleRefused = true;
    reportError(code, "getMessage", "%s", replyLine_.c_str());
    return false;
  }
  unexpectedReply(code, "getMessage");
  return false;
}

bool TWorker::receiveMessage() {
  if (!connected) return false;
  articleLineCount = 0;
  onMessageStart();
  bool inHeaders = true;
  for (;;) {
    std::string_view line;
    DataLine got = readDataLine(&line);
    if (got == DataLine::kAbandoned) return false;
    if (got == DataLine::kFailed) {
      log("Failure while receiving message");
      scheduleRetry(receiveFailureRetryLimit());
      connected = false;
      onMessageFailed();
      return false;
    }
    if (got == DataLine::kEnd) {
      log("%lld lines received", static_cast<long long>(articleLineCount));
      onMessageEnd();
      return connected;
    }
    addRateBytes(static_cast<int64_t>(line.size()) + 2);
    reportRate(articleLineCount, 200);
    if (!inHeaders) {
      onBodyLine(line);
    } else if (line.empty()) {
      inHeaders = false;
      onHeadersEnd();
      onBodyStart();
    } else {
      onHeaderLine(line);
    }
    ++articleLineCount;
    ++totalLineCount;
  }
}

bool TWorker::downloadNewsrc() {
  if (!connected) return false;
  int code = command("LIST", Interim::kGreeting, "downloadNewsrc");
  if (code == kNotSent || code == 480) return false;
  if (code == 215) return receiveList();
  unexpectedReply(code, "downloadNewsrc");
  return false;
}

bool TWorker::receiveWholeLines(void (TWorker::*hook)(std::string_view)) {
  for (;;) {
    std::string_view line;
    DataLine got = readDataLine(&line);
    if (got == DataLine::kEnd) return connected;
    if (got != DataLine::kLine) return false;
    // No group name or pattern hit is that long: such a line arrives in pieces, all dropped.
    if (socket_.LineWasCut() || socket_.LineIsContinuation()) continue;
    (this->*hook)(line);
  }
}

bool TWorker::receiveList() { return receiveWholeLines(&TWorker::onListLine); }

bool TWorker::PostMessage(const TPostMsg& post) {
  if (!connected) return false;
  lastPostReplyCode = -1;
  int code = command("post", Interim::kNone, "PostMessage");
  if (code == kNotSent) {
    code = -1;
  } else if (code == 340) {
    sendArticle(post);
  } else if (code != 480) {
    unexpectedReply(code, "PostMessage");
  }
  if (lastPostReplyCode == -1) {
    lastPostReplyCode = code;
    // Nothing was read when the command could not be sent: no older reply stands in for it.
    lastPostReplyText = code == -1 ? std::string() : replyLine_.substr(0, kMaxPostReplyText);
  }
  return connected;
}

bool TWorker::sendArticle(const TPostMsg& post) {
  std::string article = FormatArticle(post);
  if (logEnabled()) {
    size_t start = 0;
    while (start < article.size()) {
      size_t end = article.find("\r\n", start);
      log("Send: %.*s", static_cast<int>(end - start), article.data() + start);
      start = end + 2;
    }
  }
  int sent = socket_.SendString(article);
  if (sent != kSocketOk) {
    connected = false;
    log("Send failed: %s", TKVSocket::ErrorName(sent).c_str());
    lastPostReplyCode = -1;
    lastPostReplyText.clear();
    return false;
  }
  int code = readResponse();
  if (code != 240) unexpectedReply(code, "PostMessage");
  lastPostReplyCode = code;
  lastPostReplyText = replyLine_.substr(0, kMaxPostReplyText);
  return connected;
}

bool TWorker::doXpat(std::string_view headerName, std::string_view pattern) {
  if (!connected) return false;
  startRateMeter();
  int code = command(XpatCommand(headerName, groupLow, groupHigh, pattern), Interim::kWith211, "doXpat");
  if (code == 204 || code == 221 || code == 224) {
    receiveXpat();
  } else if (code != kNotSent && code != 480) {
    unexpectedReply(code, "doXpat");
  }
  log("xpat: done");
  return connected;
}

bool TWorker::receiveXpat() { return receiveWholeLines(&TWorker::onXpatLine); }

}  // namespace harlowen
