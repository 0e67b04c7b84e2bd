#pragma once
// What the viewer shows beside a picture that may need whole files read: its duplicates, when a
// checksum is not cached yet, and the subject the downloader knows the file by. Worked out on a
// thread of its own, so a key shows the next picture at once; the window is told by a message
// and takes the answer if it still shows that file. The next file's duplicates are looked up
// too, between questions, so that stepping on finds its checksums cached.
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "sorter/viewer_options.h"
#include "ui/window_openers.h"

namespace harlowen {

class WindowTarget;

// Posted to the window with the question's serial as wParam.
inline constexpr uint32_t kShownFileFactsMessage = 1227;

struct ShownFileQuestion {
  uint64_t serial = 0;
  std::string path;
  // The duplicate lookup, as the window would run it.
  bool dupes = false;
  ViewerOptions options;
  std::string bank;
  std::string category;
  // The subject; empty for none.
  WindowOpeners::SubjectByContents subject;
};

struct ShownFileAnswer {
  uint64_t serial = 0;
  bool dupesDone = false;
  DupeList dupes;
  bool subjectDone = false;
  bool hasSubject = false;
  std::string subject;
};

class ShownFileFacts {
 public:
  ShownFileFacts(std::weak_ptr<WindowTarget> window, uint32_t message = kShownFileFactsMessage);
  // Stop().
  ~ShownFileFacts();
  ShownFileFacts(const ShownFileFacts&) = delete;
  ShownFileFacts& operator=(const ShownFileFacts&) = delete;

  // Replaces any question not yet started and any answer not taken. The thread starts on first use.
  void Ask(ShownFileQuestion question);
  // Warms the checksum cache for a file likely to be shown next, when nothing else is asked.
  void LookAhead(const std::string& path, const ViewerOptions& options, const std::string& bank,
                 const std::string& category);
  // The answer to the question with that serial, once; false when it is not there (yet).
  bool Take(uint64_t serial, ShownFileAnswer* answer);
  // Lets a lookup in flight finish and joins the thread. Idempotent; nothing is asked after it.
  void Stop();

 private:
  void Run();

  const std::weak_ptr<WindowTarget> window_;
  const uint32_t message_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::optional<ShownFileQuestion> question_;
  std::optional<ShownFileQuestion> lookAhead_;
  std::optional<ShownFileAnswer> answer_;
  std::thread thread_;
};

}  // namespace harlowen
