#pragma once
// Metafiles (.wmf, .emf) on a view. The harlowen-metafile program converts them to SVG in a
// process of its own; the SVG is kept per path, size and modification time and drawn with
// QSvgRenderer. Painting never waits for a conversion.
#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QString>
#include <QTimer>
#include <QSvgRenderer>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "pictures/draw/picture_view.h"

namespace harlowen {

// Used on the window thread only.
class MetafileStore : public QObject {
  Q_OBJECT
 public:
  enum class State { Converting, Ready, Failed };

  // The one store of the program, made on first use and owned by the application object.
  static MetafileStore& Instance();

  // harlowen-metafile beside the running program, unless tests named another.
  QString ConverterPath() const;
  void SetConverterPath(const QString& path) { converterPath_ = path; }
  void SetTimeLimit(int milliseconds) { timeLimitMs_ = milliseconds; }
  void SetOutputCap(qint64 bytes) { outputCap_ = bytes; }
  // Drops every kept conversion; running ones are killed.
  void Forget();

  // The SVG of `path`, or null while it converts or when it cannot be drawn. A conversion is
  // started when the file is new or changed; when it ends, `done` runs (while `context` lives).
  QSvgRenderer* Lookup(const QString& path, QObject* context, std::function<void()> done);
  // The same, waiting up to the time limit for a conversion (for printing).
  QSvgRenderer* LookupAndWait(const QString& path);
  // Of the path's current version; Failed also when nothing is known.
  State StateOf(const QString& path) const;

 private:
  explicit MetafileStore(QObject* parent);
  struct Key {
    int64_t size = -1;
    int64_t mtimeNs = -1;
    bool operator==(const Key&) const = default;
  };
  struct Listener {
    QPointer<QObject> context;
    std::function<void()> done;
  };
  struct Entry {
    Key key;
    State state = State::Failed;
    std::unique_ptr<QSvgRenderer> svg;
    QProcess* process = nullptr;
    QTimer* timer = nullptr;
    QByteArray output;
    bool overflowed = false;
    std::vector<Listener> listeners;
    uint64_t lastUse = 0;
  };
  static Key KeyOf(const QString& path);
  Entry& Current(const QString& path);
  void Start(const QString& path, Entry& entry);
  void Finish(const QString& path, QProcess* process, bool success);
  void StopProcess(Entry& entry);
  void Evict();

  std::map<QString, Entry> entries_;
  QString converterPath_;
  int timeLimitMs_ = 15000;
  qint64 outputCap_ = qint64{64} << 20;
  uint64_t useCounter_ = 0;
};

// Clears the control, then draws the metafile fitted (flags 8, 32 and 16 of the view, its own
// size as the limit) once its conversion is ready; until then `repaint` is called (on the
// window thread, while `context` lives) when the conversion ends.
void PaintMetafileView(QPainter& painter, QSize control, PictureView& view, const QString& path,
                       QObject* context, std::function<void()> repaint);

}  // namespace harlowen
