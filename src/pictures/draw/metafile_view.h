#pragma once
// Metafiles (.wmf, .emf) on a view. The harlowen-metafile program converts them to SVG in a
// process of its own; the SVG is kept per path, size and modification time, checked, and
// rendered off the window thread at the size shown. Painting never waits.
#include <QByteArray>
#include <QImage>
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
#include <string_view>
#include <vector>

#include "pictures/draw/picture_view.h"
#include "pictures/svg_check.h"

namespace harlowen {

class MetafileRenderThread;

// The path ends in ".wmf" or ".emf", in any letter case: shown through the converter.
bool IsMetafilePath(std::string_view path);

// Used on the window thread only. A conversion's SVG is checked (CheckMetafileSvg) and read on
// a thread of the store's own, then rendered there once for each size a view asks; views paint
// the rendered image and never wait.
class MetafileStore : public QObject {
  Q_OBJECT
 public:
  enum class State { Converting, Ready, Failed };

  // The one store of the program, made on first use and owned by the application object.
  static MetafileStore& Instance();
  ~MetafileStore() override;

  // harlowen-metafile beside the running program or in ../libexec/harlowen from its folder,
  // unless tests named another.
  QString ConverterPath() const;
  void SetConverterPath(const QString& path) { converterPath_ = path; }
  void SetTimeLimit(int milliseconds) { timeLimitMs_ = milliseconds; }
  void SetOutputCap(qint64 bytes) { outputCap_ = bytes; }
  void SetSvgLimits(const SvgLimits& limits) { svgLimits_ = limits; }
  // Drops every kept conversion; running ones are killed.
  void Forget();

  // The state of the path's current version; a conversion is started when the file is new or
  // changed. While it converts, `done` runs (while `context` lives) when it ends.
  State Lookup(const QString& path, QObject* context, std::function<void()> done);
  // The picture's own size, once Ready.
  QSize PictureSize(const QString& path) const;
  // The picture rendered at `size` once that render is done. Until then the render is asked
  // for, `done` runs when it is ready, and the answer is the last render at another size (to
  // be scaled) or a null image.
  QImage RenderedAt(const QString& path, QSize size, QObject* context, std::function<void()> done);
  // Waits up to the time limit for the conversion and its check (for printing, which draws
  // the SVG itself).
  QSvgRenderer* LookupAndWait(const QString& path);
  // Of the path's current version; Failed also when nothing is known.
  State StateOf(const QString& path) const;
  // True while a conversion, its check or a render of the path is under way.
  bool Busy(const QString& path) const;
  // Why the path's picture cannot be shown; empty unless it Failed.
  QString FailureOf(const QString& path) const;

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
    uint64_t serial = 0;
    State state = State::Failed;
    QString failure;
    QProcess* process = nullptr;
    QTimer* timer = nullptr;
    QByteArray output;
    bool overflowed = false;
    bool timedOut = false;
    std::shared_ptr<const std::string> svg;  // checked
    QSize pictureSize;
    QImage image;
    QSize renderAsked;  // valid while a render is under way
    std::unique_ptr<QSvgRenderer> printRenderer;
    std::vector<Listener> listeners;
    uint64_t lastUse = 0;
  };
  static Key KeyOf(const QString& path);
  Entry* Find(const QString& path);
  const Entry* Find(const QString& path) const;
  Entry& Current(const QString& path);
  void Start(const QString& path, Entry& entry);
  void Finish(const QString& path, QProcess* process, bool success, int exitCode);
  void StopProcess(Entry& entry);
  void Listen(Entry& entry, QObject* context, std::function<void()> done);
  void Notify(const QString& path);
  void Evict();
  MetafileRenderThread& Thread();
  Q_INVOKABLE void TakeResults();

  std::map<QString, Entry> entries_;
  QString converterPath_;
  int timeLimitMs_ = 15000;
  qint64 outputCap_ = qint64{64} << 20;
  SvgLimits svgLimits_;
  uint64_t useCounter_ = 0;
  uint64_t serialCounter_ = 0;
  std::unique_ptr<MetafileRenderThread> thread_;
};

// Clears the control, then draws the metafile fitted (flags 8, 32 and 16 of the view, its own
// size as the limit) once it is rendered at that size; until then `repaint` is called (on the
// window thread, while `context` lives) when the conversion or the render ends.
void PaintMetafileView(QPainter& painter, QSize control, PictureView& view, const QString& path,
                       QObject* context, std::function<void()> repaint);

}  // namespace harlowen
