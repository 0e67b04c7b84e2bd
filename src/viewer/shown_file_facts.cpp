/*
 * One worker thread answers the viewer's questions one at a time. Ask and LookAhead store into
 * optional slots under mutex_ and wake the thread, starting it on first use. Run takes question_
 * before lookAhead_ and does the lookups without the lock. It keeps an answer in answer_ only if
 * no newer question arrived meanwhile, then posts message_ with the serial. The window calls Take
 * with that serial to collect the answer once.
 */
#include "viewer/shown_file_facts.h"

#include <utility>

#include "platform/window_target.h"
#include "sorter/dupe_lookup.h"

namespace harlowen {

ShownFileFacts::ShownFileFacts(std::weak_ptr<WindowTarget> window, uint32_t message)
    : window_(std::move(window)), message_(message) {}

ShownFileFacts::~ShownFileFacts() { Stop(); }

void ShownFileFacts::Ask(ShownFileQuestion question) {
  std::lock_guard lock(mutex_);
  if (stopping_) return;
  // The previous answer is dropped even if the window has not taken it yet.
  answer_.reset();
  question_ = std::move(question);
  if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
  wake_.notify_one();
}

void ShownFileFacts::LookAhead(const std::string& path, const ViewerOptions& options, const std::string& bank,
                               const std::string& category) {
  std::lock_guard lock(mutex_);
  if (stopping_) return;
  ShownFileQuestion warm;
  warm.path = path;
  warm.dupes = true;
  warm.options = options;
  warm.bank = bank;
  warm.category = category;
  lookAhead_ = std::move(warm);
  if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
  wake_.notify_one();
}

bool ShownFileFacts::Take(uint64_t serial, ShownFileAnswer* answer) {
  std::lock_guard lock(mutex_);
  if (!answer_ || answer_->serial != serial) return false;
  *answer = std::move(*answer_);
  answer_.reset();
  return true;
}

void ShownFileFacts::Stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    question_.reset();
    lookAhead_.reset();
    wake_.notify_one();
  }
  if (thread_.joinable()) thread_.join();
}

void ShownFileFacts::Run() {
  for (;;) {
    ShownFileQuestion question;
    bool warmOnly = false;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || question_ || lookAhead_; });
      // Stopping wins even over a question that is waiting.
      if (stopping_) return;
      if (question_) {
        question = std::move(*question_);
        question_.reset();
      } else {
        question = std::move(*lookAhead_);
        lookAhead_.reset();
        warmOnly = true;
      }
    }
    ShownFileAnswer answer;
    answer.serial = question.serial;
    if (question.dupes) {
      CatFindDupes(answer.dupes, question.path, question.options, question.bank, question.category, 0);
      answer.dupesDone = true;
    }
    // A look-ahead only fills the checksum cache; its result is thrown away and nothing is posted.
    if (warmOnly) continue;
    if (question.subject) {
      answer.hasSubject = question.subject(question.path, answer.subject);
      answer.subjectDone = true;
    }
    {
      std::lock_guard lock(mutex_);
      // A newer question makes this answer stale; it is dropped rather than posted.
      if (stopping_ || question_) continue;
      answer_ = std::move(answer);
    }
    // The message is posted outside the lock, and a window already destroyed gets nothing.
    if (auto window = window_.lock()) window->OnWindowMessage(message_, static_cast<int64_t>(question.serial), 0);
  }
}

}  // namespace harlowen
