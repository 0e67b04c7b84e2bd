/*
 * Recording controls store each call's argument under their own mutex, and their getters hand out
 * copies. The on... callback runs after the lock is released, so a callback that reads back from
 * the same control does not deadlock on that control's mutex.
 */
#include "news/window_controls.h"

namespace harlowen {

void RecordingLineList::AddLine(std::string_view line) {
  {
    std::lock_guard lock(mutex_);
    lines_.emplace_back(line);
  }
  if (onLine) onLine(line);
}

std::vector<std::string> RecordingLineList::Lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

void RecordingText::AppendText(std::string_view text) {
  {
    std::lock_guard lock(mutex_);
    text_.append(text);
    appends_.emplace_back(text);
  }
  if (onAppend) onAppend(text);
}

std::string RecordingText::Text() const {
  std::lock_guard lock(mutex_);
  return text_;
}

std::vector<std::string> RecordingText::Appends() const {
  std::lock_guard lock(mutex_);
  return appends_;
}

void RecordingLabel::SetCaption(std::string_view caption) {
  std::lock_guard lock(mutex_);
  history_.emplace_back(caption);
}

std::string RecordingLabel::Caption() const {
  std::lock_guard lock(mutex_);
  // Before the first SetCaption this is an empty string; afterwards it is the latest caption.
  return history_.empty() ? std::string() : history_.back();
}

std::vector<std::string> RecordingLabel::History() const {
  std::lock_guard lock(mutex_);
  return history_;
}

void RecordingListView::AddRow(const std::vector<std::string>& cells) {
  {
    std::lock_guard lock(mutex_);
    rows_.push_back(cells);
  }
  if (onRow) onRow(cells);
}

std::vector<std::vector<std::string>> RecordingListView::Rows() const {
  std::lock_guard lock(mutex_);
  return rows_;
}

}  // namespace harlowen
