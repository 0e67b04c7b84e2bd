#pragma once
// The search for duplicates of a folder's files among the files filed in the categories, run
// on a thread of its own. It reports to its window only through UiBridge::Post and the link
// both share, so a window that has gone (or detached) receives nothing.
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "sorter/viewer_options.h"

namespace harlowen {

class UiBridge;

struct AutoDupeResult {
  std::string path;  // the file of the folder searched
  DupeEntry dupe;    // its chosen duplicate
};

// The window as the thread sees it. Every call runs on the window thread.
class AutoDupeView {
 public:
  virtual ~AutoDupeView() = default;
  virtual void ShowProgress(int64_t examined) = 0;
  virtual void ScanFinished(std::vector<AutoDupeResult> results, int64_t examined) = 0;
};

class AutoDupeLink {
 public:
  // Window thread only.
  void Attach(AutoDupeView* view) { view_ = view; }
  void Detach() { view_ = nullptr; }
  AutoDupeView* View() const { return view_; }

 private:
  AutoDupeView* view_ = nullptr;
};

// Whether two files hold the same bytes (both readable, same size, same contents).
bool SameFileBytes(const std::string& a, const std::string& b);

class TThreadAutoDupe {
 public:
  // Fills the duplicates of one file (CatFindDupes by default).
  using Lookup = std::function<void(DupeList& result, const std::string& path)>;
  // The category lookup with `options` as the user set them, restricted to `bank` and
  // `category` when they are not empty. Only Duplicate and Same Contents results are listed.
  static Lookup Categories(const ViewerOptions& options, std::string bank, std::string category);

  TThreadAutoDupe(UiBridge& bridge, std::shared_ptr<AutoDupeLink> link, std::vector<std::string> paths,
                  Lookup lookup);
  // Stop() and Join().
  ~TThreadAutoDupe();
  TThreadAutoDupe(const TThreadAutoDupe&) = delete;
  TThreadAutoDupe& operator=(const TThreadAutoDupe&) = delete;

  void Start();
  // The thread finishes with what it has examined; the finish is still reported.
  void Stop() { stop_.store(true); }
  void Join();
  bool Running() const { return thread_.joinable(); }

  // Picks the duplicate to list for `path` among its lookup results (sorted here), or none.
  // Kinds Duplicate and Same Contents only; one in another folder wins; in the same folder
  // (compared as folder objects) only the longer, or at equal length greater, name is listed.
  // A candidate must hold the same bytes.
  static bool ChooseDuplicate(const std::string& path, DupeList& found, DupeEntry& chosen);

 private:
  void Execute();
  void Post(std::function<void(AutoDupeView&)> fn);

  UiBridge& bridge_;
  const std::shared_ptr<AutoDupeLink> link_;
  std::vector<std::string> paths_;
  const Lookup lookup_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace harlowen
