#pragma once
// TWorker: the base of every thread that talks to a news server. It owns one socket, its own
// copy of the group it works on, the control words through which the window thread starts,
// pauses and stops it, the state the windows show, the logging and status reports, a
// byte-rate meter, and the NNTP command layer (nntp_commands.cpp). Subclasses override
// Execute() with their polling loop and fill in the hooks.
//
// Threads: the window thread writes the control words and calls hardStop(),
// interruptConnection() and Terminate(); everything else runs on the worker's own thread (or,
// in tests, on the one thread that drives the worker without starting it). Display calls are
// queued to the window thread with copies of their texts; once `quit` is set they change
// nothing, even those already queued.
//
// A class that overrides Execute() calls Terminate() in its destructor, so the thread never
// runs into a half-destroyed object.
#include <atomic>
#include <chrono>
#include <cstdarg>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>

#include "news/client_socket.h"
#include "news/post_msg.h"

namespace harlowen {

class UiBridge;
class LabelControl;
class WindowTarget;
class StatusReports;
class DebugLog;
class WorkerClock;
class ConnectionHandOver;
class WakeSignal;
struct HeaderRecord;

struct GroupRecord;

// vsnprintf into a string of any length.
std::string FormatV(const char* format, va_list args);

// The worker's copy of the group record it works on: the group's name and id, the server
// settings of its connection, and the article numbers the overview range is worked out from.
// A copy with id -1 stands for no group of the group table (the numbers are then its own).
struct WorkerGroup {
  int32_t id = -1;
  std::string name;
  std::string server;
  std::string user;
  std::string password;
  int64_t low = 0;          // Server's numbers of the last GROUP reply.
  int64_t high = 0;
  int64_t pointer = 0;      // Last article taken.
  int64_t highestHeld = 0;  // Highest header already held (0: none).
};

WorkerGroup WorkerGroupFromRecord(const GroupRecord& record);
// Copies a record of the group table (under its lock); false when there is none.
bool WorkerGroupById(int32_t id, WorkerGroup* out);
bool WorkerGroupAtIndex(int index, WorkerGroup* out);

// Where a worker reports to. Null members are allowed: their reports are dropped, and the
// clock, hand-over and wake-up default to the process's own.
struct WorkerServices {
  UiBridge* bridge = nullptr;
  StatusReports* status = nullptr;
  DebugLog* debugLog = nullptr;
  WorkerClock* clock = nullptr;
  ConnectionHandOver* handOver = nullptr;
  WakeSignal* wake = nullptr;
};

enum WorkerState : int {
  kStateIdle = 0,
  kStateTerminated = 1,
  kStateWorking = 2,
  kStateStopped = 3,
  kStatePaused = 4,
  kStateDisabled = 5,
  kStateWaitingForConnection = 6,
  kStateDisabledForHeaders = 7,
};
const char* WorkerStateText(int state);

// sendCommand's answer for a command it would not send (too long, or a line break inside).
inline constexpr int kCommandRefused = -100;

// ensureConnected flags.
inline constexpr int kAlwaysSelectGroup = 1;
inline constexpr int kNeverSelectGroup = 2;

// The control words, shared with display calls still queued after the worker is gone.
struct WorkerControl {
  std::atomic<bool> stopped{false};
  std::atomic<bool> stopRequested{false};
  std::atomic<bool> paused{false};
  std::atomic<bool> quit{false};
  std::atomic<bool> skip{false};
  std::atomic<bool> terminated{false};
  std::atomic<int> state{kStateIdle};
};

class TWorker {
  // The first member: the control words below are references into it.
  std::shared_ptr<WorkerControl> control_;

 public:
  explicit TWorker(const WorkerServices& services);
  virtual ~TWorker();
  TWorker(const TWorker&) = delete;
  TWorker& operator=(const TWorker&) = delete;

  // --- The thread.
  // Runs Execute() on a new thread (the owner sets workerNumber and its fields first).
  void Start();
  // Tells the thread to end (ending any network wait and sleep at once) and waits up to
  // `bound` for it; false when it had not ended by then (the destructor still joins it).
  bool Terminate(std::chrono::milliseconds bound = std::chrono::seconds(10));
  bool Terminated() const { return control_->terminated.load(); }
  // Sleeps on the worker's clock; false (at once) when the thread is told to end.
  bool SleepMs(int64_t ms);
  // The polling wait: note wakeMark() before looking for work, then wait up to `ms` unless a
  // wake-up came since. False when the thread is told to end; `woken` says whether a wake-up
  // (rather than the time) ended it.
  uint64_t wakeMark() const;
  bool waitForWake(int64_t ms, uint64_t mark, bool* woken = nullptr);
  // Any thread, after changing what workers wait for (a control word, work handed out, a
  // connection given back): every worker sharing this wake-up looks again at once.
  void wakeWorkers();

  // --- Control words: written by the window thread, polled by the worker.
  std::atomic<bool>& stopped;        // Take no new work.
  std::atomic<bool>& stopRequested;  // Graceful stop; becomes `stopped` at the next cycle.
  std::atomic<bool>& paused;
  std::atomic<bool>& quit;           // The owning window is closing: display calls do nothing.
  std::atomic<bool>& skip;           // Abandon the current article (message workers).
  std::atomic<int>& state;
  int workerNumber = 0;              // 0 header (and reader, poster, search), 1-4 messages, 100 group list.

  // --- Window thread.
  // Second press of Stop: when `stopped` is set, ends the connection's blocked call (and
  // wakes the workers to see the flag).
  void hardStop();
  // Any thread: ends the connection's current or next blocked call (Skip, exit).
  void interruptConnection() { socket_.Stop(); }
  const char* stateText() const { return WorkerStateText(state.load()); }
  // A window that shows this worker's log itself (set before Start).
  void setLogSink(DebugLog* sink) { logSink_ = sink; }

  // --- Worker thread: reports (queued to the window thread).
  void log(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void logText(std::string text);
  // An error row that still shows when the worker stops meanwhile: the reason it stopped.
  void reportStopReason(int code, const std::string& operation, const std::string& message);
  // An error row; the same row again, before a connection opened or another error came
  // between, is left out (a server down meets every retry with the same words).
  void reportError(int code, const std::string& operation, const char* format, ...)
      __attribute__((format(printf, 4, 5)));
  void setStatus(int code, int64_t amount);
  // The header's subject and status bits are copied now, under the group lock.
  void addMessageLog(const HeaderRecord* header, int code, std::string fileName);
  // The article was passed over: its copy in `group` was received.
  void addCrossPostLog(const HeaderRecord* header, std::string group);
  void addReceivedFile(std::string folder, std::string fileName, const HeaderRecord* header);
  bool logEnabled() const;

  // --- Worker thread: bookkeeping.
  void scheduleRetry(int limit);
  bool checkStopRequest();
  void startRateMeter();
  void addRateBytes(int64_t n);
  double rate() const;  // Bytes per second since the start; 0 before a whole second has passed.
  // Reports the KB/s as statistic 100 + worker number when `count` is a multiple of `every`
  // and a second has passed since the meter started.
  void reportRate(int64_t count, int64_t every);

  // --- Connection hand-over.
  // The header worker before it opens a connection: registers its request and waits (state 6,
  // shown through showState()) until a connection is free. False when it was stopped or told to
  // end while waiting.
  bool waitForSocket();
  // The end of the pass that needed the connection (after closing it).
  void releaseConnectionRequest();
  // Message workers, once per cycle (closes this worker's connection when it hands it over).
  bool threadMayRun(int allowed, bool* headersWaiting);

  // --- The NNTP command layer (worker thread).
  // Sends one command line (CR LF added). A command over 510 octets or holding a line break is
  // refused with an error row; nothing is sent. `logAs` replaces the text in the log.
  int sendCommand(std::string_view command, std::string_view logAs = {});
  // The next reply's code (-1 when the read failed); replyLine() holds its text.
  int readResponse();
  const std::string& replyLine() const { return replyLine_; }
  bool openConnection();
  void closeConnection();
  // Takes a connected plain stream descriptor as this worker's connection to `group`, greeting
  // not yet read (socketpairs in tests and fuzzing).
  void adoptConnection(int fd, const WorkerGroup& group);
  bool ensureConnected(const WorkerGroup& group, int flags);
  // The article to ask for on this connection before the reply to the next getMessage is read,
  // so the server is not left idle between the two; -1: none. Taken by that getMessage.
  void setNextArticle(int64_t number) { nextArticle_ = number; }
  // An article asked for ahead and not read is given up with the connection, as a cut would.
  void dropArticleAhead();

  virtual bool authenticate();
  virtual void dropConnection();
  virtual bool sendModeReader();
  virtual bool connectMessage();
  virtual bool groupSelect();
  virtual bool doXover();
  virtual bool receiveXover();
  virtual bool receiveMessage();
  virtual bool getMessage(int64_t number);
  virtual bool downloadNewsrc();
  virtual bool receiveList();
  virtual bool PostMessage(const TPostMsg& post);
  virtual bool sendArticle(const TPostMsg& post);
  virtual bool doXpat(std::string_view headerName, std::string_view pattern);
  virtual bool receiveXpat();

  // --- Hooks (nothing in the base). Line hooks get the line without its stuffing; a line
  // longer than the line buffer's limit reaches onHeaderLine / onBodyLine in pieces
  // (lineIsContinuation() tells the later ones); overview, list and pattern lines that long
  // are dropped.
  virtual bool onBeforeConnect() { return true; }  // False: do not connect now.
  virtual void onListLine(std::string_view) {}
  virtual void onBodyLine(std::string_view) {}
  virtual void onHeaderLine(std::string_view) {}
  virtual void onMessageStart() {}
  virtual void onHeadersEnd() {}
  virtual void onBodyStart() {}
  virtual void onMessageEnd() {}
  virtual void onMessageFailed() {}
  virtual void onXpatLine(std::string_view) {}
  virtual void onXoverProgress() {}
  virtual void onConnecting() {}
  virtual void onConnected() {}
  virtual void onBeforeModeReader() {}
  virtual void onSelectingGroup() {}
  // Overview lines are queued for the group's header table (group table); the queue is
  // flushed at the end of a transfer, whatever ended it.
  virtual void onXoverLine(std::string_view line);
  virtual void onXoverFlush();
  // Settings and small services.
  virtual bool limitHeaders() { return false; }
  virtual int64_t maxHeaders() { return 0; }
  virtual bool getAllHeaders() { return false; }
  virtual int receiveFailureRetryLimit() { return 5; }
  virtual int refusedRetryLimit() { return 1000; }
  virtual bool authenticateOnConnect() { return false; }
  virtual void rescanNow() {}
  virtual void onConnectionRefused() {}
  // A connection step failed: `text` says what and where (server host:port, and the group when
  // it was the group), for the status line or panel a person looks at. Also in the Error Log.
  virtual void onFailure(const std::string& text) { (void)text; }
  // The configured number of connections, 1-5.
  virtual int threadCount();
  // Takes the GROUP reply's numbers into the group's record (and the copy) and works out the
  // overview range from its pointer and the headers it holds; a group no longer in the table
  // gets the empty range 0-0.
  virtual void applyGroupReply(int64_t low, int64_t high);

  bool lineIsContinuation() const { return socket_.LineIsContinuation(); }
  TKVSocket& socket() { return socket_; }
  const WorkerGroup& group() const { return group_; }
  // "host:port" of the connection being made or held (the server text as typed before any
  // connection was tried).
  std::string serverAddress() const;
  WorkerClock& clock() { return *clock_; }

  // --- Fields of the worker thread.
  bool retryWanted = false;  // "TryAgain": set by scheduleRetry, cleared by openConnection.
  int retriesLeft = 0;
  bool connected = false;    // The connection is usable; 0 makes ensureConnected reconnect.
  bool loggedIn = false;
  int64_t groupLow = 0;
  int64_t groupHigh = 0;
  int64_t rangeFirst = 0;
  int64_t rangeLast = 0;
  int64_t articleLineCount = 0;
  int64_t totalLineCount = 0;
  int64_t overviewLineCount = 0;
  bool connectionSsl = false;  // "usessl" when the connection was made.
  bool articleRefused = false;  // The last ARTICLE was answered 423 or 430.
  int lastPostReplyCode = 0;
  std::string lastPostReplyText;
  int groupIndex = 0;  // Position of the header scan.

 protected:
  virtual void Execute() {}
  // Shows stateText() where this worker shows its state (its label); nothing in the base.
  virtual void showState() {}
  // For subclasses' own display calls (labels, panels): queued to the window thread with the
  // same gate as log() (`silencedWhenStopped`) or as setStatus(); `fn` must hold copies only.
  void postToWindow(std::function<void()> fn, bool silencedWhenStopped);
  // Formats a status caption into `text` and shows it in `label` (queued; nothing without one).
  void formatCaption(LabelControl* label, std::string& text, const char* format, va_list args);
  // Runs `fn` on the window thread and waits for it; false (without running it) once `quit`
  // is set or the thread is told to end.
  bool callOnWindow(const std::function<void()>& fn);
  // Sends a window its private message (wParam and lParam 0): with `wait` the window's handler
  // runs and the worker waits for it (SendMessage), otherwise it is queued (PostMessage).
  // Nothing reaches a window that has closed (`quit`), even a message queued before; false
  // then, and without a window.
  bool notifyWindow(WindowTarget* window, uint32_t message, bool wait);

 private:
  enum class DataLine { kLine, kEnd, kFailed, kAbandoned };
  // The next line of a multi-line reply, unstuffed. On kFailed / kAbandoned the connection is
  // marked unusable: the rest of the reply must never be read as the answer to a command.
  DataLine readDataLine(std::string_view* line);
  bool stopOrEnd() const { return Terminated() || stopped.load(); }
  // The lines of a LIST or XPAT reply, each to `hook`.
  bool receiveWholeLines(void (TWorker::*hook)(std::string_view));
  // An unexpected reply: an error row (unless the read was ended by a stop) and connected 0.
  void unexpectedReply(int code, const char* operation);
  // A 502: the server will not serve us now; an error row, and the connection is dropped.
  void refused(const char* operation);
  // An error row and onFailure() with the same words.
  void fail(int code, const char* operation, const std::string& text);
  // An Error Log row, queued with postToWindow's gate.
  void postErrorRow(int code, const std::string& operation, std::string message, bool silencedWhenStopped);
  // Reads past interim 200/201/211 lines (a late greeting); answers the first other code.
  int readFinalReply(bool allow211);
  // Interim replies read past before a command's answer: none, a late greeting (200/201), or
  // those and 211.
  enum class Interim { kNone, kGreeting, kWith211 };
  static constexpr int kNotSent = -1000;
  // Sends one command and answers its reply's code. A 480 logs in and sends it once more; a
  // 480 that stays is reported for `operation` and leaves the connection unusable. kNotSent
  // when the command did not go out (the connection is then unusable too).
  // `sent`: the command already went out (with one asked for ahead).
  int command(std::string_view command, Interim interim, const char* operation, bool sent = false);
  // Reads past the reply to the article asked for ahead, text and all; false (the connection
  // unusable) when it cannot be read whole.
  bool drainArticleAhead();

  UiBridge* bridge_;
  StatusReports* status_;
  DebugLog* debugLog_;
  DebugLog* logSink_ = nullptr;
  WorkerClock* clock_;
  ConnectionHandOver* handOver_;
  WakeSignal* wake_;
  bool wantsConnection_ = false;
  // The last error row said, as code, operation and message; reportError may run on the
  // worker's file finisher too.
  std::mutex lastErrorMutex_;
  std::string lastError_;

  TKVSocket socket_;
  WorkerGroup group_;
  std::string replyLine_;
  int lastReadCode_ = 0;
  int64_t nextArticle_ = -1;
  int64_t articleAhead_ = -1;  // Asked for on this connection, reply not read yet.

  int64_t rateBytes_ = 0;
  int64_t rateStartMs_ = 0;

  std::stop_source stopSource_;
  std::thread thread_;
  std::mutex finishMutex_;
  std::condition_variable finishCv_;
  bool finished_ = false;
};

// Base of the workers that walk the enabled groups by article range (the header download and
// the XPAT search): range and login rules come from the configuration, and they wait for a
// connection as the header download does.
class TGroupScanWorker : public TWorker {
 public:
  using TWorker::TWorker;
  bool onBeforeConnect() override { return waitForSocket(); }
  bool limitHeaders() override;
  int64_t maxHeaders() override;
  bool getAllHeaders() override;
  bool authenticateOnConnect() override;
};

}  // namespace harlowen
