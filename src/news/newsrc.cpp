/*
 * Keeps one process-wide list of newsgroup names behind one mutex, loads it from and saves it to
 * newsrc.lst in a chosen folder, and runs a worker that refreshes it from the server. During a
 * LIST transfer, onListLine fills a separate list, which is swapped in under the mutex and saved
 * only when the transfer completes. StartDownload and CancelDownload set atomic flags that Execute
 * checks after each wake.
 */
#include "news/newsrc.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <memory>

#include "articles/intern.h"
#include "articles/string_helpers.h"
#include "news/debug_log.h"
#include "platform/atomic_file.h"
#include "platform/file_utils.h"
#include "platform/line_reader.h"

namespace harlowen {
namespace {

constexpr int kListHashBits = 10;

// Shared by every function here; the function-local static is built on the first call to State.
struct NewsRcState {
  std::mutex mutex;
  std::unique_ptr<TStringManager> list;
  std::string folder;
  std::atomic<int32_t> downloads{0};
};

NewsRcState& State() {
  static NewsRcState state;
  return state;
}

// Nodes keep the interned text itself.
std::unique_ptr<TStringManager> MakeList() {
  return std::make_unique<TStringManager>(sizeof(StringNodeHeader), kListHashBits, kStringNoCopy);
}

}  // namespace

int64_t NewsRcInit(const std::string& startFolder) {
  NewsRcState& s = State();
  {
    std::lock_guard hold(s.mutex);
    s.folder = startFolder.empty() ? CurrentFolder(".") : startFolder;
    s.list = MakeList();
    s.downloads.store(0);
  }
  // Called after the lock is released: NewsRcLoad takes the same non-recursive mutex, so holding
  // it here would deadlock.
  return NewsRcLoad();
}

std::string NewsRcPath() {
  NewsRcState& s = State();
  std::lock_guard hold(s.mutex);
  // The fallback lets NewsRcLoad and NewsRcSave work even before NewsRcInit has set a folder.
  return JoinPath(s.folder.empty() ? CurrentFolder(".") : s.folder, "newsrc.lst");
}

int64_t NewsRcLoad() {
  // Read before locking, since NewsRcPath locks the same mutex.
  std::string path = NewsRcPath();
  NewsRcState& s = State();
  std::lock_guard hold(s.mutex);
  if (!s.list) s.list = MakeList();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  // A missing or unreadable file leaves the list as it is and reports nothing skipped.
  if (fd < 0) return 0;
  int64_t skipped = 0;
  BoundedLineReader reader(fd, kMaxNameLength);
  for (;;) {
    BoundedLineReader::Result result = reader.Next();
    // Any result other than kLine or kTooLong ends the loop.
    if (result == BoundedLineReader::Result::kTooLong) {
      ++skipped;
    } else if (result != BoundedLineReader::Result::kLine) {
      break;
    } else if (std::string_view name = reader.Line(); !name.empty()) {
      if (name.back() == '\r') name.remove_suffix(1);  // written on Windows
      // A line holding only a CR is empty after trimming and adds nothing.
      if (!name.empty()) s.list->Add(InternString(name));
    }
  }
  ::close(fd);
  return skipped;
}

bool NewsRcSave(std::string* error) {
  std::string path = NewsRcPath();
  std::string text;
  NewsRcState& s = State();
  {
    // Only the text is built under the lock; the file is written after it is released.
    std::lock_guard hold(s.mutex);
    if (s.list) {
      for (StringNodeHeader* node = s.list->GetFirst(); node != nullptr; node = node->next) {
        text.append(node->text).push_back('\n');
      }
    }
  }
  // With no list, or an empty one, the file is replaced by an empty file.
  return WriteFileAtomic(path, text, 0644, error);
}

// NewsRcList does not lock, so callers pair these calls around any walk of the list.
void NewsRcLock() { State().mutex.lock(); }
void NewsRcUnlock() { State().mutex.unlock(); }

TStringManager* NewsRcList() {
  NewsRcState& s = State();
  // Unlocked creation: callers are expected to hold NewsRcLock.
  if (!s.list) s.list = MakeList();
  return s.list.get();
}

int64_t NewsRcCount() {
  NewsRcState& s = State();
  std::lock_guard hold(s.mutex);
  return s.list ? s.list->Count() : 0;
}

int32_t NewsRcDownloadCount() { return State().downloads.load(); }

// ---- TNewsRc

TNewsRc::TNewsRc(const WorkerServices& services) : TWorker(services) { workerNumber = kGroupListWorker; }

TNewsRc::~TNewsRc() { Terminate(); }

void TNewsRc::StartDownload(std::string_view server, std::string_view user, std::string_view password) {
  {
    std::lock_guard hold(requestMutex_);
    server_.assign(server.substr(0, kMaxFieldLength));
    user_.assign(user.substr(0, kMaxFieldLength));
    password_.assign(password.substr(0, kMaxFieldLength));
  }
  // Cleared before start is raised, so the worker never sees a new request together with an old
  // cancel.
  cancelled_.store(false);
  start_.store(true);
  wakeWorkers();
}

void TNewsRc::CancelDownload() {
  // The flag first: a connection begun after this sees it, one begun before is stopped.
  cancelled_.store(true);
  interruptConnection();
  wakeWorkers();
}

void TNewsRc::onConnecting() {
  // The look-up has just cleared any earlier stop of the socket: a cancel that came during it
  // is carried out now.
  if (cancelled_.load()) interruptConnection();
}

void TNewsRc::Execute() {
  while (!Terminated()) {
    uint64_t mark = wakeMark();
    if (start_.load()) {
      if (!cancelled_.load()) DownloadGroupList();
      // Counted even when a cancel skipped the transfer, so anyone watching the count learns that
      // the request ended.
      State().downloads.fetch_add(1);
      // Cleared only after the transfer, so a StartDownload made during it is absorbed rather than
      // queued.
      start_.store(false);
    }
    if (!waitForWake(500, mark)) break;
  }
}

void TNewsRc::setStatusText(const char* format, ...) {
  va_list args;
  va_start(args, format);
  formatCaption(label_, statusText_, format, args);
  va_end(args);
}

bool TNewsRc::authenticateOnConnect() {
  bool force = false;
  if (dialog_ != nullptr) {
    GroupListDialog* dialog = dialog_;
    // The checkbox is read on the window thread; the result comes back through the captured
    // reference.
    callOnWindow([&] { force = dialog->ForceAuthChecked(); });
  }
  forceLogin_ = force;
  return force;
}

void TNewsRc::DownloadGroupList() {
  WorkerGroup group;
  group.name = "newsgroup_downloader";
  {
    std::lock_guard hold(requestMutex_);
    group.server = server_;
    group.user = user_;
    group.password = password_;
  }
  received_ = 0;
  // A new empty list for each transfer; onListLine drops lines whenever there is none.
  fresh_ = MakeList();

  setStatusText("Initializing connection....");
  failure_.clear();
  if (!ensureConnected(group, kAlwaysSelectGroup)) {
    if (cancelled_.load()) {
      setStatusText("Stopped");
    } else if (failure_.empty()) {
      setStatusText("Failed to initialize connection...");
    } else {
      setStatusText("Failed to initialize connection... %s", failure_.c_str());
    }
    closeConnection();
    fresh_.reset();
    return;
  }
  setStatusText("Preparing to download NewsRc....");
  bool complete = downloadNewsrc() && connected;
  if (complete) {
    {
      std::lock_guard hold(State().mutex);
      // After the swap, fresh_ holds the old list, which is freed at the end of this method,
      // outside the lock.
      State().list.swap(fresh_);
    }
    std::string error;
    // Saved after the swap, so the file holds the names just received.
    if (!NewsRcSave(&error)) log("Unable to write %s: %s", NewsRcPath().c_str(), error.c_str());
    log("Successful completion");
    setStatusText("Successful completion");
    if (dialog_ != nullptr) {
      GroupListDialog* dialog = dialog_;
      postToWindow([dialog] { dialog->HideGroupListDialog(); }, false);
    }
  } else if (cancelled_.load()) {
    log("Stopped");
    setStatusText("Stopped");
  } else {
    log("Unsuccessful completion");
    if (failure_.empty()) {
      setStatusText("Unsuccessful completion");
    } else {
      setStatusText("Unsuccessful completion: %s", failure_.c_str());
    }
  }
  fresh_.reset();
  closeConnection();
}

void TNewsRc::onListLine(std::string_view line) {
  // For "alt.test 42 1 y", blank is 8 and "alt.test" is added; a line with no blank, or one that
  // starts with a blank, is ignored.
  size_t blank = line.find(' ');
  // A name longer than any group's would be refused when the list is read again.
  if (blank == std::string_view::npos || blank == 0 || blank > kMaxNameLength || !fresh_) return;
  fresh_->Add(InternString(line.substr(0, blank)));
  ++received_;
  // Reports at 100, 200 and so on, which keeps status updates rare.
  if (received_ % 100 == 0) setStatusText("%lld groups received", static_cast<long long>(received_));
}

}  // namespace harlowen
