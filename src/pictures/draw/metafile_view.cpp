/*
 * Shows .wmf and .emf files by piping each file's bytes through a separate converter process and
 * keeping one entry per path, keyed by file size and modification time. Lookup reaches Current,
 * which starts the process in Start. Finish then hands the SVG output to a worker thread for
 * checking. The worker posts its results and wakes TakeResults with a queued call, which marks the
 * entry Ready and runs the waiting listeners. RenderedAt queues renders at the sizes views ask
 * for, and each entry's serial lets stale results from an older file version or a Forget be
 * dropped. LookupAndWait drives the same path synchronously for printing.
 */
#include "pictures/draw/metafile_view.h"

#include <sys/stat.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QFile>
#include <QPainter>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "articles/string_helpers.h"

namespace harlowen {

bool IsMetafilePath(std::string_view path) {
  return FileHasExtension(path, ".wmf") || FileHasExtension(path, ".emf");
}

namespace {
// As much as the converter itself reads.
constexpr qint64 kMaxMetafileBytes = qint64{64} << 20;
// Evict trims the map to this many entries, but entries still converting are never evicted, so the
// map can briefly hold more.
constexpr size_t kKeptConversions = 64;
// A render larger than this many pixels is not made (a view is never that big).
constexpr int64_t kMaxRenderPixels = int64_t{64} << 20;
// The converter's exit code for an SVG its own check refused.
constexpr int kConverterRefused = 4;

// fromRawData wraps the string's bytes without copying them, and the renderer parses them as it is
// built. A renderer that is invalid or has a zero or negative default size comes back null, so
// callers never render an empty picture.
std::unique_ptr<QSvgRenderer> ReadSvg(const std::string& svg) {
  auto renderer = std::make_unique<QSvgRenderer>(
      QByteArray::fromRawData(svg.data(), static_cast<qsizetype>(svg.size())));
  const QSize size = renderer->defaultSize();
  if (!renderer->isValid() || size.width() <= 0 || size.height() <= 0) return nullptr;
  return renderer;
}
}  // namespace

// Checks, reads and renders SVG off the window thread. Jobs and results cross under a
// std::mutex; an argument-free queued call wakes the store to take the results.
class MetafileRenderThread {
 public:
  // serial ties the job to one version of an entry; the store compares it when results come back.
  struct Job {
    QString path;
    uint64_t serial = 0;
    std::shared_ptr<const std::string> svg;
    QSize size;  // empty: check and read only
    SvgLimits limits;
  };
  // render mirrors whether the job had a size, so TakeResults can tell a check result from a
  // render result.
  struct Result {
    QString path;
    uint64_t serial = 0;
    bool ok = false;
    QString failure;
    QSize size;   // the picture's own size (check) or the render's
    QImage image;  // a render
    bool render = false;
  };

  // The thread starts inside the initialiser, which is why thread_ is declared after every member
  // Run touches.
  explicit MetafileRenderThread(QObject* store) : store_(store), thread_([this] { Run(); }) {}
  // Pending jobs are dropped and Run leaves at the top of its loop, so a job already running
  // finishes before join returns.
  ~MetafileRenderThread() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
      jobs_.clear();
    }
    changed_.notify_all();
    thread_.join();
  }

  // Only render jobs of the same serial are replaced; check jobs (empty size) are never removed.
  // For example, a view asking 100x80 and then 120x96 before the worker starts gets only the
  // 120x96 render.
  void Add(Job job) {
    {
      std::lock_guard lock(mutex_);
      // A newer size for the same picture replaces one not yet begun.
      if (!job.size.isEmpty()) {
        std::erase_if(jobs_, [&](const Job& j) { return j.serial == job.serial && !j.size.isEmpty(); });
      }
      jobs_.push_back(std::move(job));
    }
    changed_.notify_all();
  }
  // Only queued jobs go; a job already running still posts a result, which TakeResults ignores
  // once its entry is gone or has a new serial.
  void DropAll() {
    std::lock_guard lock(mutex_);
    jobs_.clear();
  }
  // Clearing wakePending_ here lets the next result post a fresh wake-up to the store.
  std::deque<Result> Take() {
    std::lock_guard lock(mutex_);
    wakePending_ = false;
    return std::exchange(results_, {});
  }
  // Waits up to `ms` for a result to be there.
  void WaitForResult(int ms) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return !results_.empty(); });
  }

 private:
  // read holds the last parsed renderer and readSerial its entry, so repeated renders of one
  // picture parse the SVG once; a check job always re-reads it.
  void Run() {
    uint64_t readSerial = 0;
    std::unique_ptr<QSvgRenderer> read;
    for (;;) {
      Job job;
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return stop_ || !jobs_.empty(); });
        if (stop_) break;
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      // Members in declaration order: path, serial, ok, failure, size, image, render.
      Result result{job.path, job.serial, false, {}, {}, {}, !job.size.isEmpty()};
      if (!result.render) {
        const SvgCheck check = CheckMetafileSvg(*job.svg, job.limits);
        read.reset();
        if (!check.ok) {
          result.failure = QStringLiteral("The converted picture was refused: %1")
                               .arg(QString::fromStdString(check.reason));
        } else if ((read = ReadSvg(*job.svg)) == nullptr) {
          result.failure = QStringLiteral("The converted picture could not be read");
        } else {
          readSerial = job.serial;
          result.ok = true;
          result.size = read->defaultSize();
        }
      } else {
        // A render for a different entry, or after a failed read, parses that entry's SVG again.
        if (read == nullptr || readSerial != job.serial) {
          read = ReadSvg(*job.svg);
          readSerial = job.serial;
        }
        if (read != nullptr) {
          // A failed allocation gives a null image, leaving ok false, so the store keeps its
          // previous image.
          QImage image(job.size, QImage::Format_ARGB32_Premultiplied);
          if (!image.isNull()) {
            image.fill(Qt::transparent);
            QPainter painter(&image);
            read->render(&painter, QRectF(0, 0, job.size.width(), job.size.height()));
            painter.end();
            result.ok = true;
            result.size = job.size;
            result.image = std::move(image);
          }
        }
      }
      bool wake = false;
      {
        std::lock_guard lock(mutex_);
        results_.push_back(std::move(result));
        // Only the first result since the last Take posts a wake-up; later ones ride on the same
        // TakeResults call instead of piling up queued calls.
        wake = !std::exchange(wakePending_, true);
      }
      // Also wakes WaitForResult.
      changed_.notify_all();
      if (wake) QMetaObject::invokeMethod(store_, "TakeResults", Qt::QueuedConnection);
    }
  }

  QObject* const store_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Job> jobs_;
  std::deque<Result> results_;
  bool wakePending_ = false;
  bool stop_ = false;
  std::thread thread_;  // last: starts once the members above exist
};

MetafileStore::MetafileStore(QObject* parent) : QObject(parent) {}

// Processes are killed before the thread is joined, and the thread's results are never taken after
// this.
MetafileStore::~MetafileStore() {
  Forget();
  thread_.reset();
}

// The QPointer turns null if the application deletes the store, and the next call then makes a new
// one.
MetafileStore& MetafileStore::Instance() {
  static QPointer<MetafileStore> store;
  if (store.isNull()) store = new MetafileStore(QCoreApplication::instance());
  return *store;
}

// The worker thread is made on first use, so a program that never shows a metafile starts none.
MetafileRenderThread& MetafileStore::Thread() {
  if (thread_ == nullptr) thread_ = std::make_unique<MetafileRenderThread>(this);
  return *thread_;
}

QString MetafileStore::ConverterPath() const {
  if (!converterPath_.isEmpty()) return converterPath_;
  // Beside the program in the build, in PREFIX/libexec/harlowen once installed.
  const QDir bin(QCoreApplication::applicationDirPath());
  const QString beside = bin.filePath(QStringLiteral("harlowen-metafile"));
  const QString installed = QDir::cleanPath(bin.filePath(QStringLiteral("../libexec/harlowen/harlowen-metafile")));
  // The installed path is taken only when the program beside the binary is absent and the
  // installed one exists; when neither exists the beside path is returned and starting it fails.
  return QFileInfo::exists(beside) || !QFileInfo::exists(installed) ? beside : installed;
}

// A missing path or a non-regular file gives the default Key with size -1, which Start reports as
// unreadable. A modification time of 5 s and 7 ns becomes 5000000007.
MetafileStore::Key MetafileStore::KeyOf(const QString& path) {
  struct stat st {};
  const QByteArray native = QFile::encodeName(path);
  if (::stat(native.constData(), &st) != 0 || !S_ISREG(st.st_mode)) return Key{};
  return Key{static_cast<int64_t>(st.st_size),
             static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

// Disconnecting from this stops the finished and error handlers from reaching Finish for a process
// the entry no longer owns. deleteLater lets this run from inside that process's own signal.
void MetafileStore::StopProcess(Entry& entry) {
  if (entry.timer != nullptr) {
    entry.timer->stop();
    entry.timer->deleteLater();
    entry.timer = nullptr;
  }
  if (entry.process != nullptr) {
    QProcess* p = entry.process;
    entry.process = nullptr;
    p->disconnect(this);
    if (p->state() != QProcess::NotRunning) {
      p->kill();
      p->waitForFinished(1000);  // reaps it; SIGKILL ends it at once
    }
    p->deleteLater();
  }
}

void MetafileStore::Forget() {
  for (auto& [path, entry] : entries_) StopProcess(entry);
  entries_.clear();
  if (thread_ != nullptr) thread_->DropAll();
}

// Removes the least recently used entry that is not converting. If every entry is converting it
// stops early rather than kill a running conversion.
void MetafileStore::Evict() {
  while (entries_.size() > kKeptConversions) {
    auto oldest = entries_.end();
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (it->second.state == State::Converting) continue;
      if (oldest == entries_.end() || it->second.lastUse < oldest->second.lastUse) oldest = it;
    }
    if (oldest == entries_.end()) return;
    entries_.erase(oldest);
  }
}

// Every call stats the file, so a changed file is treated as unknown here until Current replaces
// its entry.
MetafileStore::Entry* MetafileStore::Find(const QString& path) {
  auto it = entries_.find(path);
  return it == entries_.end() || !(it->second.key == KeyOf(path)) ? nullptr : &it->second;
}

const MetafileStore::Entry* MetafileStore::Find(const QString& path) const {
  auto it = entries_.find(path);
  return it == entries_.end() || !(it->second.key == KeyOf(path)) ? nullptr : &it->second;
}

// A matching key only refreshes lastUse. Otherwise the old process is stopped and the new entry
// gets a fresh serial, so worker results for the old version are ignored.
MetafileStore::Entry& MetafileStore::Current(const QString& path) {
  const Key key = KeyOf(path);
  auto it = entries_.find(path);
  if (it != entries_.end() && it->second.key == key) {
    it->second.lastUse = ++useCounter_;
    return it->second;
  }
  // Views still waiting for the old version wait for the new one instead.
  std::vector<Listener> waiting;
  if (it != entries_.end()) {
    StopProcess(it->second);
    waiting = std::move(it->second.listeners);
    entries_.erase(it);
  }
  Entry& entry = entries_[path];
  entry.key = key;
  entry.serial = ++serialCounter_;
  entry.listeners = std::move(waiting);
  entry.lastUse = ++useCounter_;
  Start(path, entry);
  Evict();
  return entries_[path];
}

void MetafileStore::Start(const QString& path, Entry& entry) {
  // Set first, so every early return below leaves a Failed entry with its reason.
  entry.state = State::Failed;
  if (entry.key.size < 0) {
    entry.failure = QStringLiteral("The file could not be read");
    return;
  }
  if (entry.key.size == 0 || entry.key.size > kMaxMetafileBytes) {
    entry.failure = QStringLiteral("The file is empty or too large to be a metafile");
    return;
  }
  // We open the file; the converter sees only its bytes.
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    entry.failure = QStringLiteral("The file could not be read");
    return;
  }
  // Reading one byte past the cap catches a file that grew after it was stat'ed.
  const QByteArray bytes = file.read(kMaxMetafileBytes + 1);
  if (bytes.isEmpty() || bytes.size() > kMaxMetafileBytes) {
    entry.failure = QStringLiteral("The file could not be read");
    return;
  }

  auto* process = new QProcess(this);
  process->setProgram(ConverterPath());
  process->setStandardErrorFile(QProcess::nullDevice());
  entry.process = process;
  entry.state = State::Converting;
  entry.output.clear();
  entry.overflowed = false;
  entry.timedOut = false;
  // The path and process checks ignore output from a process whose entry was replaced. Past the
  // cap, the output is dropped and the process is killed, and Finish then reports the overflow.
  connect(process, &QProcess::readyReadStandardOutput, this, [this, path, process] {
    auto it = entries_.find(path);
    if (it == entries_.end() || it->second.process != process) return;
    Entry& e = it->second;
    e.output += process->readAllStandardOutput();
    if (e.output.size() > outputCap_) {
      e.overflowed = true;
      e.output.clear();
      process->kill();
    }
  });
  // Success needs a normal exit with code 0; a crash or a kill counts as failure.
  connect(process, &QProcess::finished, this,
          [this, path, process](int exitCode, QProcess::ExitStatus status) {
            Finish(path, process, status == QProcess::NormalExit && exitCode == 0, exitCode);
          });
  // Only a failure to start reaches Finish from here; -1 selects the start message there.
  connect(process, &QProcess::errorOccurred, this, [this, path, process](QProcess::ProcessError e) {
    if (e == QProcess::FailedToStart) Finish(path, process, false, -1);
  });
  entry.timer = new QTimer(this);
  entry.timer->setSingleShot(true);
  // Using the process as the context disconnects this handler when the process is deleted.
  // timedOut makes Finish report the time limit rather than a bare failure.
  connect(entry.timer, &QTimer::timeout, process, [this, path, process] {
    auto it = entries_.find(path);
    if (it != entries_.end() && it->second.process == process) it->second.timedOut = true;
    process->kill();
  });
  entry.timer->start(timeLimitMs_);
  // All bytes are queued before stdin is closed, so the converter reads to end of file.
  process->start(QIODevice::ReadWrite);
  process->write(bytes);
  process->closeWriteChannel();
}

// Stale calls are ignored, from a process already stopped or an entry replaced since it started.
// The final read collects output still buffered when the process ended.
void MetafileStore::Finish(const QString& path, QProcess* process, bool success, int exitCode) {
  auto it = entries_.find(path);
  if (it == entries_.end() || it->second.process != process) return;
  Entry& e = it->second;
  e.output += process->readAllStandardOutput();
  if (e.output.size() > outputCap_) e.overflowed = true;
  const bool timedOut = e.timedOut;
  StopProcess(e);
  // On success the state stays Converting and listeners wait until the worker's check result
  // arrives in TakeResults.
  if (success && !e.overflowed && !e.output.isEmpty()) {
    // Still converting until the SVG is checked and read on the render thread.
    e.svg = std::make_shared<const std::string>(e.output.constData(),
                                                static_cast<size_t>(e.output.size()));
    e.output = QByteArray();
    Thread().Add({path, e.serial, e.svg, QSize(), svgLimits_});
    return;
  }
  e.state = State::Failed;
  // The order decides the message when several apply: a start failure, then overflow, then
  // timeout, then the converter's refusal code, then anything else.
  if (exitCode == -1) {
    e.failure = QStringLiteral("The metafile converter could not be started");
  } else if (e.overflowed) {
    e.failure = QStringLiteral("The converted picture is too large");
  } else if (timedOut) {
    e.failure = QStringLiteral("The metafile took too long to convert");
  } else if (exitCode == kConverterRefused) {
    e.failure = QStringLiteral("The converted picture was refused: it refers to other files or "
                               "holds too many elements");
  } else {
    e.failure = QStringLiteral("The metafile could not be converted");
  }
  e.output = QByteArray();
  Notify(path);
}

// Results whose serial differs from their entry's belong to an older file version or an entry
// already gone, and are skipped.
void MetafileStore::TakeResults() {
  if (thread_ == nullptr) return;
  for (auto& r : thread_->Take()) {
    auto it = entries_.find(r.path);
    if (it == entries_.end() || it->second.serial != r.serial) continue;
    Entry& e = it->second;
    if (!r.render) {
      // A check result counts only while the entry still waits for it.
      if (e.state != State::Converting) continue;
      if (r.ok) {
        e.state = State::Ready;
        e.pictureSize = r.size;
      } else {
        e.state = State::Failed;
        e.failure = r.failure;
        e.svg.reset();
      }
    } else {
      // renderAsked is cleared only when the finished size is the one last asked, so Busy stays
      // true while a newer size is pending. Even an older-size image replaces the kept one, to
      // stand in until then.
      if (r.size == e.renderAsked) e.renderAsked = QSize();
      if (r.ok) e.image = std::move(r.image);
    }
    Notify(r.path);
  }
}

// Listeners are moved out before any runs, since a listener can call Lookup on another path and
// that can erase this entry. Listeners whose context was destroyed are skipped.
void MetafileStore::Notify(const QString& path) {
  auto it = entries_.find(path);
  if (it == entries_.end()) return;
  std::vector<Listener> listeners = std::move(it->second.listeners);
  it->second.listeners.clear();
  // The entry may go while a listener runs (it could ask for another file).
  for (Listener& l : listeners) {
    if (!l.context.isNull() && l.done) l.done();
  }
}

// One listener per context; a later call from the same context replaces its callback. A null
// context or an empty callback registers nothing.
void MetafileStore::Listen(Entry& entry, QObject* context, std::function<void()> done) {
  if (context == nullptr || !done) return;
  for (Listener& l : entry.listeners) {
    if (l.context == context) {
      l.done = std::move(done);
      return;
    }
  }
  entry.listeners.push_back(Listener{context, std::move(done)});
}

// A listener is registered only while converting; Ready and Failed answer at once with nothing to
// wait for.
MetafileStore::State MetafileStore::Lookup(const QString& path, QObject* context,
                                           std::function<void()> done) {
  Entry& entry = Current(path);
  if (entry.state == State::Converting) Listen(entry, context, std::move(done));
  return entry.state;
}

QSize MetafileStore::PictureSize(const QString& path) const {
  const Entry* e = Find(path);
  return e != nullptr && e->state == State::Ready ? e->pictureSize : QSize();
}

// 64 << 20 equals 8192 x 8192, so a square render up to that size is asked for, and anything
// larger returns null without asking. Asking again for the pending size queues nothing new, but
// the listener is still recorded.
QImage MetafileStore::RenderedAt(const QString& path, QSize size, QObject* context,
                                 std::function<void()> done) {
  Entry* e = Find(path);
  if (e == nullptr || e->state != State::Ready || size.isEmpty()) return {};
  if (e->image.size() == size) return e->image;
  if (int64_t{size.width()} * size.height() > kMaxRenderPixels) return {};
  if (e->renderAsked != size) {
    e->renderAsked = size;
    Thread().Add({path, e->serial, e->svg, size, svgLimits_});
  }
  Listen(*e, context, std::move(done));
  return e->image;
}

// Blocks the window thread for printing, in slices of at most 100 ms, until the entry leaves
// Converting or the time limit passes.
QSvgRenderer* MetafileStore::LookupAndWait(const QString& path) {
  Current(path);
  QElapsedTimer clock;
  clock.start();
  for (;;) {
    Entry* entry = Find(path);
    if (entry == nullptr || entry->state != State::Converting || clock.elapsed() > timeLimitMs_) break;
    if (QProcess* p = entry->process; p != nullptr) {
      const int left = std::max(timeLimitMs_ - static_cast<int>(clock.elapsed()), 0);
      // Reads as it goes, so a large output cannot fill the pipe and stall the converter.
      if (!p->waitForReadyRead(std::min(left, 100)) && p->state() == QProcess::NotRunning) {
        p->waitForFinished(0);
      }
      if (entry->process == p && clock.elapsed() > timeLimitMs_) p->kill();
      // Delivers events posted to this thread, such as queued calls, while no event loop runs.
      QCoreApplication::sendPostedEvents();
    } else {
      // With the process gone, the entry waits only on the worker's check, so results are taken
      // directly rather than by the queued wake-up.
      Thread().WaitForResult(100);
      TakeResults();
    }
  }
  Entry* entry = Find(path);
  if (entry == nullptr || entry->state != State::Ready || entry->svg == nullptr) return nullptr;
  // The printing renderer is made once per entry on this thread, apart from the renderer the
  // worker thread keeps.
  if (entry->printRenderer == nullptr) entry->printRenderer = ReadSvg(*entry->svg);
  return entry->printRenderer.get();
}

MetafileStore::State MetafileStore::StateOf(const QString& path) const {
  const Entry* e = Find(path);
  return e == nullptr ? State::Failed : e->state;
}

bool MetafileStore::Busy(const QString& path) const {
  const Entry* e = Find(path);
  // renderAsked is valid only while a render requested through RenderedAt has not come back.
  return e != nullptr && (e->state == State::Converting || e->renderAsked.isValid());
}

QString MetafileStore::FailureOf(const QString& path) const {
  const Entry* e = Find(path);
  // A path with no entry, or one whose file changed since its entry was made, reports a read
  // failure.
  if (e == nullptr) return QStringLiteral("The file could not be read");
  return e->state == State::Failed ? e->failure : QString();
}

void PaintMetafileView(QPainter& painter, QSize control, PictureView& view, const QString& path,
                       QObject* context, std::function<void()> repaint) {
  // Cleared first, so a converting or failed picture leaves only the background.
  ClearPictureView(painter, control, view.background);
  MetafileStore& store = MetafileStore::Instance();
  if (store.Lookup(path, context, repaint) != MetafileStore::State::Ready) return;
  const QSize size = store.PictureSize(path);
  InclusiveRect target{0, 0, control.width(), control.height()};
  const InclusiveRect source{0, 0, size.width(), size.height()};
  // The picture's own size is the limit and the zoom is 1.
  FitRect(target, source, (view.flags & kDecodeFitStepBack) != 0, (view.flags & kDrawCentre) != 0,
          (view.flags & kDrawNoEnlarge) != 0, size.width(), size.height(), 1);
  if (target.width() <= 0 || target.height() <= 0) return;
  const QSize shown(static_cast<int>(target.width()), static_cast<int>(target.height()));
  const QImage image = store.RenderedAt(path, shown, context, std::move(repaint));
  if (image.isNull()) return;
  // A render at an older size stands in, scaled, until the new one is there.
  painter.drawImage(QRect(QPoint(static_cast<int>(target.left), static_cast<int>(target.top)), shown),
                    image);
}

}  // namespace harlowen
