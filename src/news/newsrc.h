#pragma once
// The server's list of newsgroup names, offered by the add-group window: loaded from newsrc.lst
// in the start folder, refilled by a LIST transfer on the user's request (TNewsRc, worker
// number 100, owned by the group-list dialog) and written back after every successful one.
//
// newsrc.lst: one name per line. Lines written on Windows (CR LF) read the same.
//
// Locking: NewsRcLock guards the list; readers hold it while they walk it. A transfer fills a
// list of its own and swaps it in whole when it succeeded, so a failed refresh leaves the old
// names in place. The download counter tells readers that a transfer ended.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "articles/string_manager.h"
#include "news/window_controls.h"
#include "news/worker.h"

namespace harlowen {

// The longest group name kept: a line of newsrc.lst, or a name from the server, that is longer
// is no group's name and is left out.
constexpr size_t kMaxNameLength = 1023;

// Start-up (after the global string table): makes the list and loads newsrc.lst from
// `startFolder` (the current folder when empty). Again later: starts over with that folder.
// Answers NewsRcLoad's.
int64_t NewsRcInit(const std::string& startFolder = "");
std::string NewsRcPath();
// Adds every line of newsrc.lst to the list; a missing file adds nothing. Answers how many
// lines were left out for being longer than kMaxNameLength.
int64_t NewsRcLoad();
// Replaces newsrc.lst with the list's names (atomically); false with `error` on failure.
bool NewsRcSave(std::string* error = nullptr);
void NewsRcLock();
void NewsRcUnlock();
// The list (walk it with GetFirst / next while holding NewsRcLock). Nodes hold interned texts.
TStringManager* NewsRcList();
int64_t NewsRcCount();
// Transfers ended so far, successful or not.
int32_t NewsRcDownloadCount();

// The group-list dialog ("NewsRc Downloader"), on the window thread.
class GroupListDialog {
 public:
  virtual ~GroupListDialog() = default;
  // After a successful transfer.
  virtual void HideGroupListDialog() = 0;
  // The configuration window's "force authentication" box.
  virtual bool ForceAuthChecked() = 0;
};

class TNewsRc : public TWorker {
 public:
  static constexpr size_t kMaxFieldLength = 255;

  explicit TNewsRc(const WorkerServices& services);
  ~TNewsRc() override;

  void setDialog(GroupListDialog* dialog) { dialog_ = dialog; }
  void setStatusLabel(LabelControl* label) { label_ = label; }
  // Window thread: asks for one transfer from this server (texts cut to 255 characters). A
  // request while a transfer runs is absorbed by it.
  void StartDownload(std::string_view server, std::string_view user, std::string_view password);
  bool StartPending() const { return start_.load(); }
  // Window thread: ends the transfer in hand at once, its connection with it, and drops one
  // asked for and not begun (the dialog closed or stopped). The next StartDownload asks again.
  void CancelDownload();

  // One transfer (the thread runs it when asked; tests call it directly).
  void DownloadGroupList();
  void setStatusText(const char* format, ...) __attribute__((format(printf, 2, 3)));
  const std::string& statusText() const { return statusText_; }
  int64_t received() const { return received_; }
  bool forceLogin() const { return forceLogin_; }

  void onListLine(std::string_view line) override;
  bool authenticateOnConnect() override;
  // There is no group to select on this connection.
  bool groupSelect() override { return connected; }
  bool onBeforeConnect() override { return !cancelled_.load(); }
  void onConnecting() override;
  void onFailure(const std::string& text) override { failure_ = text; }

 protected:
  void Execute() override;

 private:
  GroupListDialog* dialog_ = nullptr;
  LabelControl* label_ = nullptr;
  std::atomic<bool> start_{false};
  std::atomic<bool> cancelled_{false};
  std::string failure_;
  std::mutex requestMutex_;
  std::string server_, user_, password_;
  std::unique_ptr<TStringManager> fresh_;  // The list of the transfer in hand.
  int64_t received_ = 0;
  bool forceLogin_ = false;
  std::string statusText_;
};

}  // namespace harlowen
