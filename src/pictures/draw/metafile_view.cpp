#include "pictures/draw/metafile_view.h"

#include <sys/stat.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

namespace harlowen {

namespace {
// As much as the converter itself reads.
constexpr qint64 kMaxMetafileBytes = qint64{64} << 20;
constexpr size_t kKeptConversions = 64;
}  // namespace

MetafileStore::MetafileStore(QObject* parent) : QObject(parent) {}

MetafileStore& MetafileStore::Instance() {
  static QPointer<MetafileStore> store;
  if (store.isNull()) store = new MetafileStore(QCoreApplication::instance());
  return *store;
}

QString MetafileStore::ConverterPath() const {
  if (!converterPath_.isEmpty()) return converterPath_;
  return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("harlowen-metafile"));
}

MetafileStore::Key MetafileStore::KeyOf(const QString& path) {
  struct stat st {};
  const QByteArray native = QFile::encodeName(path);
  if (::stat(native.constData(), &st) != 0 || !S_ISREG(st.st_mode)) return Key{};
  return Key{static_cast<int64_t>(st.st_size),
             static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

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
}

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

MetafileStore::Entry& MetafileStore::Current(const QString& path) {
  const Key key = KeyOf(path);
  auto it = entries_.find(path);
  if (it != entries_.end() && it->second.key == key) {
    it->second.lastUse = ++useCounter_;
    return it->second;
  }
  // Views still waiting for the old version's conversion wait for the new one instead.
  std::vector<Listener> waiting;
  if (it != entries_.end()) {
    StopProcess(it->second);
    waiting = std::move(it->second.listeners);
    entries_.erase(it);
  }
  Entry& entry = entries_[path];
  entry.key = key;
  entry.listeners = std::move(waiting);
  entry.lastUse = ++useCounter_;
  Start(path, entry);
  Evict();
  return entries_[path];
}

void MetafileStore::Start(const QString& path, Entry& entry) {
  entry.state = State::Failed;
  if (entry.key.size <= 0 || entry.key.size > kMaxMetafileBytes) return;
  // We open the file; the converter sees only its bytes.
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return;
  const QByteArray bytes = file.read(kMaxMetafileBytes + 1);
  if (bytes.isEmpty() || bytes.size() > kMaxMetafileBytes) return;

  auto* process = new QProcess(this);
  process->setProgram(ConverterPath());
  process->setStandardErrorFile(QProcess::nullDevice());
  entry.process = process;
  entry.state = State::Converting;
  entry.output.clear();
  entry.overflowed = false;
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
  connect(process, &QProcess::finished, this,
          [this, path, process](int exitCode, QProcess::ExitStatus status) {
            Finish(path, process, status == QProcess::NormalExit && exitCode == 0);
          });
  connect(process, &QProcess::errorOccurred, this, [this, path, process](QProcess::ProcessError e) {
    if (e == QProcess::FailedToStart) Finish(path, process, false);
  });
  entry.timer = new QTimer(this);
  entry.timer->setSingleShot(true);
  connect(entry.timer, &QTimer::timeout, process, [process] { process->kill(); });
  entry.timer->start(timeLimitMs_);
  process->start(QIODevice::ReadWrite);
  process->write(bytes);
  process->closeWriteChannel();
}

void MetafileStore::Finish(const QString& path, QProcess* process, bool success) {
  auto it = entries_.find(path);
  if (it == entries_.end() || it->second.process != process) return;
  Entry& e = it->second;
  e.output += process->readAllStandardOutput();
  if (e.output.size() > outputCap_) e.overflowed = true;
  StopProcess(e);
  e.state = State::Failed;
  if (success && !e.overflowed) {
    auto svg = std::make_unique<QSvgRenderer>(e.output);
    const QSize size = svg->defaultSize();
    if (svg->isValid() && size.width() > 0 && size.height() > 0) {
      e.svg = std::move(svg);
      e.state = State::Ready;
    }
  }
  e.output = QByteArray();
  std::vector<Listener> listeners = std::move(e.listeners);
  e.listeners.clear();
  // `e` may go while a listener runs (it could ask for another file).
  for (Listener& l : listeners) {
    if (!l.context.isNull() && l.done) l.done();
  }
}

QSvgRenderer* MetafileStore::Lookup(const QString& path, QObject* context,
                                    std::function<void()> done) {
  Entry& entry = Current(path);
  if (entry.state == State::Ready) return entry.svg.get();
  if (entry.state == State::Converting && context != nullptr && done) {
    for (Listener& l : entry.listeners) {
      if (l.context == context) {
        l.done = std::move(done);
        return nullptr;
      }
    }
    entry.listeners.push_back(Listener{context, std::move(done)});
  }
  return nullptr;
}

QSvgRenderer* MetafileStore::LookupAndWait(const QString& path) {
  Entry& entry = Current(path);
  QElapsedTimer clock;
  clock.start();
  while (entry.state == State::Converting && entry.process != nullptr) {
    QProcess* p = entry.process;
    const int left = std::max(timeLimitMs_ - static_cast<int>(clock.elapsed()), 0);
    // Reads as it goes, so a large output cannot fill the pipe and stall the converter.
    if (!p->waitForReadyRead(std::min(left, 100)) && p->state() == QProcess::NotRunning) {
      p->waitForFinished(0);
    }
    if (entry.process == p && clock.elapsed() > timeLimitMs_) p->kill();
    QCoreApplication::sendPostedEvents();
  }
  auto it = entries_.find(path);
  return it != entries_.end() && it->second.state == State::Ready ? it->second.svg.get() : nullptr;
}

MetafileStore::State MetafileStore::StateOf(const QString& path) const {
  auto it = entries_.find(path);
  if (it == entries_.end() || !(it->second.key == KeyOf(path))) return State::Failed;
  return it->second.state;
}

void PaintMetafileView(QPainter& painter, QSize control, PictureView& view, const QString& path,
                       QObject* context, std::function<void()> repaint) {
  ClearPictureView(painter, control, view.background);
  QSvgRenderer* svg = MetafileStore::Instance().Lookup(path, context, std::move(repaint));
  if (svg == nullptr) return;
  const QSize size = svg->defaultSize();
  InclusiveRect target{0, 0, control.width(), control.height()};
  const InclusiveRect source{0, 0, size.width(), size.height()};
  FitRect(target, source, (view.flags & kDecodeFitStepBack) != 0, (view.flags & kDrawCentre) != 0,
          (view.flags & kDrawNoEnlarge) != 0, size.width(), size.height(), 1);
  if (target.width() <= 0 || target.height() <= 0) return;
  svg->render(&painter, QRectF(static_cast<double>(target.left), static_cast<double>(target.top),
                               static_cast<double>(target.width()),
                               static_cast<double>(target.height())));
}

}  // namespace harlowen
