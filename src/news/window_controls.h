#pragma once
// The controls of the reader, post and search windows that their worker threads fill. A worker
// calls them only through its UiBridge, so they run on the window thread, and never once the
// worker's `quit` is set (the window has closed). The Recording versions keep what they are
// given, for tests; their `on...` callbacks run inside the call, on the window thread.
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace harlowen {

// A list box or memo: one line per call.
class LineListControl {
 public:
  virtual ~LineListControl() = default;
  virtual void AddLine(std::string_view line) = 0;
};

// A text field that grows: each call appends to its text.
class TextControl {
 public:
  virtual ~TextControl() = default;
  virtual void AppendText(std::string_view text) = 0;
};

// A label: each call replaces its caption.
class LabelControl {
 public:
  virtual ~LabelControl() = default;
  virtual void SetCaption(std::string_view caption) = 0;
};

// A report list: a row is its caption and its sub-items.
class ListViewControl {
 public:
  virtual ~ListViewControl() = default;
  virtual void AddRow(const std::vector<std::string>& cells) = 0;
};

// The refused-connection notice of the main window: shown when a server refuses a header or
// search worker (502), with the server's words.
class RefusedConnectionNotice {
 public:
  virtual ~RefusedConnectionNotice() = default;
  virtual void ShowRefused(std::string_view serverReply) = 0;
};

class RecordingLineList : public LineListControl {
 public:
  void AddLine(std::string_view line) override;
  std::vector<std::string> Lines() const;
  std::function<void(std::string_view)> onLine;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

class RecordingText : public TextControl {
 public:
  void AppendText(std::string_view text) override;
  std::string Text() const;
  // The text of each call, in order.
  std::vector<std::string> Appends() const;
  std::function<void(std::string_view)> onAppend;

 private:
  mutable std::mutex mutex_;
  std::string text_;
  std::vector<std::string> appends_;
};

class RecordingLabel : public LabelControl {
 public:
  void SetCaption(std::string_view caption) override;
  std::string Caption() const;
  // Every caption it was given, in order.
  std::vector<std::string> History() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> history_;
};

class RecordingListView : public ListViewControl {
 public:
  void AddRow(const std::vector<std::string>& cells) override;
  std::vector<std::vector<std::string>> Rows() const;
  std::function<void(const std::vector<std::string>&)> onRow;

 private:
  mutable std::mutex mutex_;
  std::vector<std::vector<std::string>> rows_;
};

}  // namespace harlowen
