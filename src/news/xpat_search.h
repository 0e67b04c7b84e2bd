#pragma once
// TXPat: the search of the XPAT window. A Search runs one pass over the enabled groups of the
// group table, on one connection to their server: for each group GROUP, then XPAT of the
// chosen header over the group's whole range, each hit a row of the results list (group name,
// article number, header text). Then it tells its window (1126, queued) and waits for the
// next Search. Stop ends the pass at once; its window is told too, once per Search. A search
// that failed in a group says so on the label until the next one (why, and in how many groups).
//
// The search's connection counts against the configured number: like the header worker it
// waits for message worker N to give its connection up, and withdraws only its own request.
// The window creates it, sets its label, list and window (and the refused-connection notice),
// calls Start() and then StartSearch() and StopSearch(). Closing the window sets `quit`.
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "news/worker.h"

namespace harlowen {

class LabelControl;
class ListViewControl;
class RefusedConnectionNotice;

class TXPat : public TGroupScanWorker {
 public:
  explicit TXPat(const WorkerServices& services);
  ~TXPat() override;

  // --- Window thread, before Start().
  void SetWindow(WindowTarget* window) { window_ = window; }
  void SetResultsList(ListViewControl* list) { results_ = list; }
  void SetStatusLabel(LabelControl* label) { label_ = label; }
  void SetRefusedNotice(RefusedConnectionNotice* notice) { refusedNotice_ = notice; }

  // --- Window thread.
  // Search: one pass over the enabled groups with this pattern in this header ("From",
  // "Subject"). The rows of earlier searches stay.
  void StartSearch(std::string_view pattern, std::string_view headerName);
  // Stop: ends the pass in hand.
  void StopSearch();

  // --- Worker thread: one cycle's work and the overridden hooks.
  void SearchAll();
  void SearchGroup(int index);
  void onXpatLine(std::string_view line) override;
  void onConnecting() override;
  void onConnected() override;
  void onSelectingGroup() override;
  void onConnectionRefused() override;
  void onFailure(const std::string& text) override;

  // The last hit (worker thread).
  int64_t hitNumber = 0;
  std::string hitText;

 protected:
  void Execute() override;
  void showState() override;

 private:
  void setStatusText(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void ShowCaption(std::string text);

  WindowTarget* window_ = nullptr;
  ListViewControl* results_ = nullptr;
  LabelControl* label_ = nullptr;
  RefusedConnectionNotice* refusedNotice_ = nullptr;
  std::string statusText_;  // The caption last shown.

  // What the window asked for, under runMutex_: searches asked for, and searches taken
  // (run or cancelled by a stop); the pattern and header of the last one.
  std::mutex runMutex_;
  uint64_t requested_ = 0;
  uint64_t taken_ = 0;
  std::string pattern_ = "nothing";
  std::string headerName_ = "nothing";
  // The run in hand (worker thread).
  std::string runPattern_;
  std::string runHeader_;
  std::string failure_;         // the last failure of the group being searched
  std::string restingCaption_;  // what the last search left to say instead of the state
  uint64_t rowsAdded_ = 0;      // rows this worker put on the list, every search counted
};

}  // namespace harlowen
