/*
 * Implements the worker base: copies of group-table records, the thread's start and bounded
 * termination, polling waits on the worker clock and the shared wake signal, display reports
 * queued to the window thread, a byte-rate meter, and the connection hand-over calls. Every report
 * goes through postToWindow, which holds a shared pointer to the control words, so a call still
 * queued after the worker is destroyed can read the flags and drop itself. A connection request
 * opened by waitForSocket stays counted until releaseConnectionRequest or the destructor gives the
 * connection back and removes the request.
 */
#include "news/worker.h"

#include <cstdarg>
#include <cstdio>

#include "articles/config.h"
#include "articles/group_table.h"
#include "news/connection_hand_over.h"
#include "news/debug_log.h"
#include "news/status_reports.h"
#include "news/window_controls.h"
#include "news/worker_clock.h"
#include "news/worker_wake.h"
#include "platform/ui_bridge.h"
#include "platform/window_target.h"

namespace harlowen {

// Formats into a 512-byte stack buffer using a copy of `args`, because a va_list may be consumed
// by one use. For a 600-character result the first call answers 600, so a 601-byte string is
// formatted again from the untouched `args` and cut back to 600, dropping the terminator. A
// negative answer (a formatting error) gives an empty string.
std::string FormatV(const char* format, va_list args) {
  char small[512];
  va_list copy;
  va_copy(copy, args);
  int n = vsnprintf(small, sizeof small, format, copy);
  va_end(copy);
  if (n < 0) return {};
  if (static_cast<size_t>(n) < sizeof small) return std::string(small, static_cast<size_t>(n));
  std::string out(static_cast<size_t>(n) + 1, '\0');
  vsnprintf(out.data(), out.size(), format, args);
  out.resize(static_cast<size_t>(n));
  return out;
}

WorkerGroup WorkerGroupFromRecord(const GroupRecord& record) {
  // Null text fields of the record become empty strings.
  auto text = [](const char* s) { return s ? std::string(s) : std::string(); };
  WorkerGroup g;
  g.id = record.id;
  g.name = text(record.name);
  g.server = text(record.host);
  g.user = text(record.user);
  g.password = text(record.password);
  g.low = record.serverLow;
  g.high = record.serverHigh;
  g.pointer = record.pointer;
  g.highestHeld = record.highestSeen;
  return g;
}

bool WorkerGroupById(int32_t id, WorkerGroup* out) {
  GroupRecord copy;
  if (!GroupCopyById(copy, id)) return false;
  *out = WorkerGroupFromRecord(copy);
  return true;
}

bool WorkerGroupAtIndex(int index, WorkerGroup* out) {
  GroupRecord copy;
  if (!GroupCopyAtIndex(copy, index)) return false;
  *out = WorkerGroupFromRecord(copy);
  return true;
}

const char* WorkerStateText(int state) {
  switch (state) {
    case kStateIdle:
      return "(idle)";
    case kStateTerminated:
      return "(terminated)";
    case kStateWorking:
      return "(working)";
    case kStateStopped:
      return "(stopped)";
    case kStatePaused:
      return "(paused)";
    case kStateDisabled:
      return "(disabled)";
    case kStateWaitingForConnection:
      return "(waiting for a worker thread to give up it's socket)";
    case kStateDisabledForHeaders:
      return "(temporarily disabled while retrieving headers)";
    default:
      return "(confused)";
  }
}

// The reference members bind into control_, which must be constructed before them. Missing clock,
// hand-over and wake services fall back to the process-wide ones.
TWorker::TWorker(const WorkerServices& services)
    : control_(std::make_shared<WorkerControl>()),
      stopped(control_->stopped),
      stopRequested(control_->stopRequested),
      paused(control_->paused),
      quit(control_->quit),
      skip(control_->skip),
      state(control_->state),
      bridge_(services.bridge),
      status_(services.status),
      debugLog_(services.debugLog),
      clock_(services.clock ? services.clock : &SystemWorkerClock()),
      handOver_(services.handOver ? services.handOver : &HandOver()),
      wake_(services.wake ? services.wake : &WorkerWake()) {
  socket_.SetTimeout(TKVSocket::kDefaultTimeoutSeconds);
}

// Terminate may time out, but join still waits for the thread. An outstanding connection request
// is settled in the same order as releaseConnectionRequest, so other workers are not left waiting
// on a count this worker can no longer remove.
TWorker::~TWorker() {
  Terminate();
  if (thread_.joinable()) thread_.join();
  if (wantsConnection_) {
    handOver_->GiveBack(this);
    handOver_->RemoveRequest();
    wake_->Notify();
  }
}

void TWorker::Start() {
  if (thread_.joinable()) return;
  // finished_ is set under finishMutex_ after Execute returns, so the predicate in Terminate's
  // wait sees it.
  thread_ = std::thread([this] {
    Execute();
    state.store(kStateTerminated);
    std::lock_guard lock(finishMutex_);
    finished_ = true;
    finishCv_.notify_all();
  });
}

// The flag, the stop token and the socket stop end, between them, the loop's checks, any sleep and
// any blocked network call. A thread that was never started counts as ended at once. On timeout
// the thread stays joinable for the destructor.
bool TWorker::Terminate(std::chrono::milliseconds bound) {
  control_->terminated.store(true);
  stopSource_.request_stop();
  socket_.Stop();
  if (!thread_.joinable()) return true;
  std::unique_lock lock(finishMutex_);
  if (!finishCv_.wait_for(lock, bound, [this] { return finished_; })) return false;
  lock.unlock();
  thread_.join();
  return true;
}

bool TWorker::SleepMs(int64_t ms) {
  if (Terminated()) return false;
  clock_->SleepMs(ms, stopSource_.get_token());
  return !Terminated();
}

uint64_t TWorker::wakeMark() const { return wake_->Generation(); }

// The mark comes from before the caller looked for work, so a Notify in between ends this wait at
// once instead of being lost. When already terminated there is no wait, and `woken` is false.
bool TWorker::waitForWake(int64_t ms, uint64_t mark, bool* woken) {
  bool byWake = false;
  if (!Terminated()) byWake = clock_->WaitMs(ms, stopSource_.get_token(), *wake_, mark);
  if (woken != nullptr) *woken = byWake;
  return !Terminated();
}

void TWorker::wakeWorkers() { wake_->Notify(); }

// Acts only on the second press, after the first one has set `stopped`.
void TWorker::hardStop() {
  if (!stopped.load()) return;
  socket_.Stop();
  wakeWorkers();
}

// --- Reports.

void TWorker::postToWindow(std::function<void()> fn, bool silencedWhenStopped) {
  // Without a bridge, every display call is dropped.
  if (bridge_ == nullptr) return;
  auto control = control_;
  auto silenced = [control, silencedWhenStopped] {
    return control->quit.load() || control->terminated.load() ||
           (silencedWhenStopped && control->stopped.load());
  };
  // The same test runs on the window thread, since the flags may change while the call is queued.
  if (silenced()) return;
  // Checked again on the window thread: a window that closed meanwhile is left alone.
  bridge_->Post([silenced, fn = std::move(fn)] {
    if (!silenced()) fn();
  });
}

void TWorker::formatCaption(LabelControl* label, std::string& text, const char* format, va_list args) {
  // `text` is filled even when there is no label to show it in.
  text = FormatV(format, args);
  if (label == nullptr) return;
  postToWindow([label, caption = text] { label->SetCaption(caption); }, false);
}

bool TWorker::callOnWindow(const std::function<void()>& fn) {
  if (bridge_ == nullptr || quit.load() || Terminated()) return false;
  auto control = control_;
  bool ran = false;
  // Call blocks until the window thread has run the lambda, which is why `ran` and `fn` can be
  // captured by reference. `ran` stays false when the flags were set by then.
  bridge_->Call([&] {
    if (control->quit.load() || control->terminated.load()) return;
    fn();
    ran = true;
  });
  return ran;
}

// With `wait`, the answer says whether the handler ran. A queued message answers true once it is
// queued, even if it is dropped later.
bool TWorker::notifyWindow(WindowTarget* window, uint32_t message, bool wait) {
  if (window == nullptr) return false;
  if (wait) return callOnWindow([window, message] { window->OnWindowMessage(message, 0, 0); });
  if (bridge_ == nullptr || quit.load() || Terminated()) return false;
  postToWindow([window, message] { window->OnWindowMessage(message, 0, 0); }, false);
  return true;
}

bool TWorker::logEnabled() const {
  // A window's own sink replaces the default log. Without a bridge the lines could not reach a
  // window, so logging counts as off.
  DebugLog* sink = logSink_ ? logSink_ : debugLog_;
  return sink != nullptr && bridge_ != nullptr && sink->Enabled(workerNumber);
}

void TWorker::log(const char* format, ...) {
  if (!logEnabled()) return;
  va_list args;
  va_start(args, format);
  std::string text = FormatV(format, args);
  va_end(args);
  logText(std::move(text));
}

void TWorker::logText(std::string text) {
  if (!logEnabled()) return;
  DebugLog* sink = logSink_ ? logSink_ : debugLog_;
  int number = workerNumber;
  // Log lines are silenced once the worker is stopped, unlike status rows.
  postToWindow([sink, number, text = std::move(text)] { sink->AddLine(number, text); }, true);
}

void TWorker::postErrorRow(int code, const std::string& operation, std::string message, bool silencedWhenStopped) {
  if (status_ == nullptr) return;
  StatusReports* status = status_;
  int number = workerNumber;
  postToWindow([status, number, code, operation, message = std::move(message)] {
    status->AddError(number, code, operation, message);
  }, silencedWhenStopped);
}

void TWorker::reportStopReason(int code, const std::string& operation, const std::string& message) {
  // Not silenced by `stopped`, so the reason for a stop still shows after the stop.
  postErrorRow(code, operation, message, false);
}

void TWorker::reportError(int code, const std::string& operation, const char* format, ...) {
  if (status_ == nullptr) return;
  va_list args;
  va_start(args, format);
  std::string message = FormatV(format, args);
  va_end(args);
  {
    // NUL separators keep fields from running together: code 1 with operation "23" and code 12
    // with operation "3" give different keys. Only an exact repeat of the previous row is skipped.
    std::string key = std::to_string(code) + '\0' + operation + '\0' + message;
    std::lock_guard hold(lastErrorMutex_);
    if (key == lastError_) return;
    lastError_ = std::move(key);
  }
  postErrorRow(code, operation, std::move(message), true);
}

void TWorker::setStatus(int code, int64_t amount) {
  if (status_ == nullptr) return;
  StatusReports* status = status_;
  postToWindow([status, code, amount] { status->AddStatistic(code, amount); }, false);
}

void TWorker::addMessageLog(const HeaderRecord* header, int code, std::string fileName) {
  if (status_ == nullptr) return;
  StatusReports* status = status_;
  postToWindow([status, copy = CopyHeaderForReport(header), code, fileName = std::move(fileName)] {
    status->AddMessageLog(copy, code, fileName);
  }, false);
}

void TWorker::addCrossPostLog(const HeaderRecord* header, std::string group) {
  if (status_ == nullptr) return;
  StatusReports* status = status_;
  ReportedHeader copy = CopyHeaderForReport(header);
  copy.crossPostedIn = std::move(group);
  postToWindow([status, copy = std::move(copy)] { status->AddMessageLog(copy, kLogCrossPosted, ""); }, false);
}

void TWorker::addReceivedFile(std::string folder, std::string fileName, const HeaderRecord* header) {
  if (status_ == nullptr) return;
  StatusReports* status = status_;
  postToWindow([status, folder = std::move(folder), fileName = std::move(fileName),
                copy = CopyHeaderForReport(header)] {
    status->AddReceivedFile(folder, fileName, copy);
  }, false);
}

// --- Bookkeeping.

void TWorker::scheduleRetry(int limit) {
  // A limit of zero or less is ignored. Otherwise retriesLeft is only ever lowered: at 5, a limit
  // of 1000 keeps 5 and a limit of 3 lowers it to 3.
  if (limit <= 0) return;
  retryWanted = true;
  if (limit < retriesLeft) retriesLeft = limit;
}

bool TWorker::checkStopRequest() {
  // exchange clears the request so it is turned into `stopped` only once. `stopped` itself is not
  // cleared here.
  if (stopRequested.exchange(false)) stopped.store(true);
  return stopped.load();
}

void TWorker::startRateMeter() {
  rateBytes_ = 0;
  rateStartMs_ = clock_->NowMs();
}

// Counted for every line, so the clock is read only when the rate is asked for.
void TWorker::addRateBytes(int64_t n) { rateBytes_ += n; }

// Answers 0 under one second, so a few bytes over a few milliseconds do not show a huge rate. For
// example, 2,048,000 bytes over 4000 ms gives 512,000 B/s, which reportRate shows as 500 KB/s.
double TWorker::rate() const {
  int64_t elapsed = clock_->NowMs() - rateStartMs_;
  if (rateBytes_ == 0 || elapsed < 1000) return 0.0;
  return static_cast<double>(rateBytes_) * 1000.0 / static_cast<double>(elapsed);
}

void TWorker::reportRate(int64_t count, int64_t every) {
  // A non-positive `every` returns early, before it could be used as a divisor.
  if (every <= 0 || count % every != 0) return;
  if (clock_->NowMs() - rateStartMs_ < 1000) return;
  setStatus(kStatThroughputBase + workerNumber, static_cast<int64_t>(rate() / 1024.0));
}

int TWorker::threadCount() {
  // Clamps the configured count into 1..kMaxConnections.
  int n = ConfigSnapshot()->threadCount;
  if (n < 1) return 1;
  return n > ConnectionHandOver::kMaxConnections ? ConnectionHandOver::kMaxConnections : n;
}

// --- Connection hand-over.

bool TWorker::waitForSocket() {
  // The request is this worker's own share of the count, so the end of another requester's
  // pass never withdraws it. Message worker N is woken to give its connection up.
  if (!wantsConnection_) {
    wantsConnection_ = true;
    handOver_->AddRequest();
    wakeWorkers();
  }
  bool waiting = false;
  bool free = false;
  for (;;) {
    // The mark is taken before TryBorrow, so a GiveBack that wakes the workers between the failed
    // borrow and the wait is not missed.
    uint64_t mark = wakeMark();
    if (handOver_->TryBorrow(this, threadCount())) {
      free = true;
      break;
    }
    // Leaving on stop or termination answers false, but the request stays registered until
    // releaseConnectionRequest or the destructor.
    if (stopped.load() || Terminated()) break;
    if (!waiting) {
      waiting = true;
      // The waiting state is shown once, on the first failed borrow, and turned back to working
      // after the loop.
      state.store(kStateWaitingForConnection);
      showState();
    }
    // The 500 ms cap makes the worker retry the borrow and recheck the flags even when no wake-up
    // comes.
    waitForWake(500, mark);
  }
  if (waiting) {
    state.store(kStateWorking);
    showState();
  }
  return free;
}

void TWorker::releaseConnectionRequest() {
  if (!wantsConnection_) return;
  wantsConnection_ = false;
  // Given back before the request ends: worker N takes its connection back only then, and
  // another borrower may be waiting for it.
  handOver_->GiveBack(this);
  handOver_->RemoveRequest();
  // Message worker N may take its connection back.
  wakeWorkers();
}

bool TWorker::threadMayRun(int allowed, bool* headersWaiting) {
  // The hand-over count before and after the call shows whether a connection moved, so the workers
  // are woken only then.
  int before = handOver_->ConnectionHandedOver();
  // The callback closes this worker's own connection when the hand-over gives it away.
  bool may = handOver_->ThreadMayRun(workerNumber, allowed, headersWaiting, [this] { closeConnection(); });
  // A connection handed over (or taken back): the header worker may be waiting for it.
  if (handOver_->ConnectionHandedOver() != before) wakeWorkers();
  return may;
}

bool TGroupScanWorker::limitHeaders() { return ConfigSnapshot()->limitHeaders; }
int64_t TGroupScanWorker::maxHeaders() { return ConfigSnapshot()->headerLimit; }
bool TGroupScanWorker::getAllHeaders() {
  auto config = ConfigSnapshot();
  // Either setting asks for every header.
  return config->alwaysDownloadComplete || config->pickMode;
}
bool TGroupScanWorker::authenticateOnConnect() { return ConfigSnapshot()->forceAuth; }

}  // namespace harlowen
