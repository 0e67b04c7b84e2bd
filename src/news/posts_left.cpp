/*
 * Keeps one process-wide record, behind a single mutex, of whether a message worker held posts
 * back and the last failure it noted. Each note raises a counter that clears never reset, so a
 * pass can take PostsLeftMark first and later clear with ClearPostsLeftAt only if no note came in
 * between.
 */
#include "news/posts_left.h"

#include <mutex>

namespace harlowen {
namespace {

struct LeftState {
  std::mutex mutex;
  bool left = false;
  // Only ever grows; a clear leaves it as it is, so an earlier mark stays comparable.
  uint64_t mark = 0;
  std::string failure;
};

LeftState& State() {
  static LeftState state;
  return state;
}

}  // namespace

void NotePostsLeft(const std::string& failure) {
  LeftState& s = State();
  std::lock_guard hold(s.mutex);
  s.left = true;
  ++s.mark;
  s.failure = failure;
}

bool PostsLeft() {
  LeftState& s = State();
  std::lock_guard hold(s.mutex);
  return s.left;
}

std::optional<std::string> PostsLeftFailure() {
  LeftState& s = State();
  std::lock_guard hold(s.mutex);
  if (!s.left) return std::nullopt;
  return s.failure;
}

std::optional<std::string> PostsLeftText() {
  std::optional<std::string> failure = PostsLeftFailure();
  if (!failure) return std::nullopt;
  return failure->empty() ? std::string(kPostsLeftAdvice) : *failure + "\n" + kPostsLeftAdvice;
}

uint64_t PostsLeftMark() {
  LeftState& s = State();
  std::lock_guard hold(s.mutex);
  return s.mark;
}

void ClearPostsLeft() {
  LeftState& s = State();
  std::lock_guard hold(s.mutex);
  s.left = false;
  s.failure.clear();
}

void ClearPostsLeftAt(uint64_t mark) {
  LeftState& s = State();
  std::lock_guard hold(s.mutex);
  // A note made after `mark` was taken keeps the record standing.
  if (s.mark != mark) return;
  s.left = false;
  s.failure.clear();
}

}  // namespace harlowen
