#pragma once
// What the reader, post and search windows need to run their own workers: the bridge their
// threads reach them through, the program's status and debug windows the workers also report
// to, the exit list that takes a worker still running when its window goes, and the main
// window's refused-connection notice (the search shows it, as the header download does).
#include <QFont>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "news/debug_log.h"
#include "news/window_controls.h"
#include "news/worker.h"

class QAction;
class QObject;

namespace harlowen {

class QtUiBridge;
class TWorkerExitList;

struct NewsWindowServices {
  QtUiBridge* bridge = nullptr;      // Also `workers.bridge`.
  WorkerServices workers;
  TWorkerExitList* exitList = nullptr;
  RefusedConnectionNotice* refusedNotice = nullptr;
};

// A worker's protocol log shown in one of its window's lists. It outlives the window with the
// worker (the thread asks Enabled() on its own), and reaches the list only through the worker's
// display calls, which stop when the window closes.
class WindowLogSink : public DebugLog {
 public:
  explicit WindowLogSink(LineListControl* list) : list_(list) {}
  bool Enabled(int) const override { return true; }
  void AddLine(int, const std::string& line) override { list_->AddLine(line); }

 private:
  LineListControl* list_;
};

// The message fonts: "Courier New" asked for with a fixed-pitch hint, "MS Sans Serif" with a
// sans-serif one, so the system puts its nearest font in their place. `base` gives the size.
QFont MessageFont(const QFont& base, bool fixed);

// The Font menu's two exclusive items: each calls `setFont` with whether it is the fixed one.
void ConnectFontMenu(QObject* owner, QAction* courier, QAction* sans, std::function<void(bool fixed)> setFont);

// A file name chosen in a save dialog, with ".<extension>" added when its last part has none.
std::string WithDefaultExtension(const std::string& path, const std::string& extension);

// Text split into lines at LF, a CR before the LF removed; text after the last line end is a
// line too, and an empty text has no lines.
std::vector<std::string> SplitLines(std::string_view text);

}  // namespace harlowen
