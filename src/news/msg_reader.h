#pragma once
// TMsgReader: fetches one article for the reader window and shows it as text while it
// arrives: header lines one by one, body lines in blocks of up to about 28 KiB (one window
// update per block, not per line) unless the window wants them as list lines. It keeps the
// article's From, Subject and Newsgroups values for the window's Reply, and sends the window
// its message when the whole article has arrived; a failed or stopped transfer sends nothing
// and leaves shown what arrived.
//
// The window creates it, sets the article, the targets, its log (setLogSink) and the notify
// window, then calls Start(). Stop: set `stopped` and call hardStop(). Closing the window sets
// `quit`: from then on nothing reaches the window.
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "news/worker.h"

namespace harlowen {

class LineListControl;
class TextControl;

class TMsgReader : public TWorker {
 public:
  // Header lines of this length or more are not shown.
  static constexpr size_t kLongLine = 2049;
  // The buffered body is shown once it holds more than this many bytes.
  static constexpr size_t kFlushAt = 28672;
  // The From, Subject and Newsgroups values keep at most this many characters.
  static constexpr size_t kMaxValue = 1023;

  explicit TMsgReader(const WorkerServices& services);
  ~TMsgReader() override;

  // --- Window thread, before Start().
  // The article: the header's group and number are taken now. Null: nothing is fetched.
  void SetHeader(const HeaderRecord* header);
  void SetArticle(int32_t groupId, int64_t number);
  void SetHeaderTargets(LineListControl* list, TextControl* text);
  void SetBodyTargets(LineListControl* list, TextControl* text);
  // Gets `message` at the end of the article (none by default).
  void SetNotifyWindow(WindowTarget* window, uint32_t message);

  // --- Any thread: the article's header values (empty until their lines have arrived).
  std::string From() const;
  std::string Subject() const;
  std::string Newsgroups() const;

  // --- Worker thread.
  void fetchArticle();
  void onHeaderLine(std::string_view line) override;
  void onBodyLine(std::string_view line) override;
  void onMessageEnd() override;

 protected:
  void Execute() override { fetchArticle(); }

 private:
  // False (with the log line) for a line that is not shown: too long, or a later piece of one.
  bool ShowableLine(std::string_view line);
  // Shows `text` in the current targets (one list line; text and CR LF appended).
  void Display(LineListControl* list, TextControl* text, std::string_view pending);
  void FlushBody();

  bool haveArticle_ = false;
  int32_t groupId_ = -1;
  int64_t number_ = 0;
  LineListControl* headerList_ = nullptr;
  TextControl* headerText_ = nullptr;
  LineListControl* bodyList_ = nullptr;
  TextControl* bodyText_ = nullptr;
  WindowTarget* notifyWindow_ = nullptr;
  uint32_t notifyMessage_ = 0;

  // Body lines waiting to be shown, joined by CR LF; its size is what it really holds.
  std::string bodyBuffer_;
  bool bodyBuffered_ = false;  // At least one line (perhaps an empty one) is in the buffer.

  mutable std::mutex valuesMutex_;
  std::string from_;
  std::string subject_;
  std::string newsgroups_;
  // The value the last header line gave, which its folded continuation lines go on.
  std::string* unfolding_ = nullptr;
};

}  // namespace harlowen
