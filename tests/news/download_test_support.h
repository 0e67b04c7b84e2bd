#pragma once
// Window sides of the download workers that record what they are shown, and a clean group
// table for each test.
#include <algorithm>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "articles/group_table.h"
#include "news/connection_hand_over.h"
#include "news/header_downloader.h"
#include "news/newsrc.h"

namespace harlowen::test {

// Texts shown in order; safe to read while a worker runs.
class TextRecorder {
 public:
  void Add(const std::string& text) {
    std::lock_guard hold(mutex_);
    texts_.push_back(text);
  }
  std::vector<std::string> Texts() const {
    std::lock_guard hold(mutex_);
    return texts_;
  }
  bool Contains(const std::string& text) const {
    std::lock_guard hold(mutex_);
    return std::find(texts_.begin(), texts_.end(), text) != texts_.end();
  }
  int Count(const std::string& text) const {
    std::lock_guard hold(mutex_);
    return static_cast<int>(std::count(texts_.begin(), texts_.end(), text));
  }
  std::string Last() const {
    std::lock_guard hold(mutex_);
    return texts_.empty() ? std::string() : texts_.back();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> texts_;
};

// A label and a notice of the main window (the header worker's).
class RecordingHeaderView : public LabelControl, public RefusedConnectionNotice {
 public:
  void SetCaption(std::string_view text) override { status.Add(std::string(text)); }
  void ShowRefused(std::string_view reply) override { refused.Add(std::string(reply)); }
  void Attach(THeaderDownloader& worker) {
    worker.setStatusLabel(this);
    worker.setRefusedNotice(this);
  }
  TextRecorder status;
  TextRecorder refused;
};

// The group-list dialog: its label and the two questions the worker asks it.
class RecordingGroupListView : public LabelControl, public GroupListDialog {
 public:
  void SetCaption(std::string_view text) override { status.Add(std::string(text)); }
  void HideGroupListDialog() override { status.Add("<hidden>"); }
  bool ForceAuthChecked() override { return forceAuth; }
  void Attach(TNewsRc& worker) {
    worker.setStatusLabel(this);
    worker.setDialog(this);
  }
  TextRecorder status;
  bool forceAuth = false;
};

// An empty group table and no connection request left over from another test.
inline void ResetGroupTable() {
  GroupTableInit();
  GroupFlushPendingXover();
  while (GroupCount() > 0) GroupDelete(0);
  HandOver().Reset();
}

inline int64_t HeaderCountOf(int32_t id) {
  GroupRecord* record = GroupLockById(id);
  if (record == nullptr) return -1;
  int64_t n = GroupHeaderCount(record);
  GroupUnlock();
  return n;
}

}  // namespace harlowen::test
