/*
 * Serves picture loads on one worker thread and hands each request over through three binary
 * semaphores. free_ admits one caller, posted_ wakes the thread once request_ is filled, and done_
 * hands back record_ and result_. The thread starts on the first Load, under startMutex_, and
 * Shutdown sets stopping_ and wakes it one last time so it returns. The process-wide loader sits
 * behind a heap-held shared_ptr, so callers that already hold a copy keep it alive through
 * shutdown.
 */
#include "pictures/picture_loader.h"

#include <memory>
#include <utility>

#include "pictures/picture_loading.h"

namespace harlowen {

// An empty function falls back to LoadPictureFile, so decode_ always holds something to call.
TPictureLoader::TPictureLoader(PictureDecodeFn decode)
    : decode_(decode ? std::move(decode) : PictureDecodeFn(LoadPictureFile)) {}

TPictureLoader::~TPictureLoader() { Shutdown(); }

int TPictureLoader::Load(const std::string& path, uint32_t maxWidth, uint32_t maxHeight,
                         PictureRecord& record, uint32_t flags, std::string_view key) {
  {
    std::lock_guard lock(startMutex_);
    // Once stopping_ is set, this object never starts a thread again; only a new loader gets one.
    if (!thread_.joinable() && !stopping_.load()) thread_ = std::thread([this] { LoaderThread(); });
  }
  free_.acquire();
  // Tested after free_ is taken, so a caller that waited through Shutdown gives up instead of
  // posting to a thread that has returned.
  if (stopping_.load()) {
    free_.release();
    record = PictureRecord{};
    return kPictureCannotOpen;
  }
  request_ = PictureRequest{path, maxWidth, maxHeight, flags, std::string(key)};
  posted_.release();
  // The thread writes record_ and result_ before it releases done_, so they are complete when read
  // here.
  done_.acquire();
  record = std::move(record_);
  record_ = PictureRecord{};
  const int result = result_;
  free_.release();
  return result;
}

void TPictureLoader::Shutdown() {
  std::lock_guard lock(startMutex_);
  free_.acquire();  // the caller being served goes first
  // The exchange makes a second Shutdown skip the join, and a loader whose thread never started
  // has nothing to join.
  const bool running = !stopping_.exchange(true) && thread_.joinable();
  if (running) {
    posted_.release();
    thread_.join();
  }
  free_.release();  // later callers find it stopped
}

void TPictureLoader::LoaderThread() {
  for (;;) {
    posted_.acquire();
    // After stopping_ is set, a post is the wake-up from Shutdown, not a request.
    if (stopping_.load()) return;
    const PictureRequest served = request_;
    record_ = PictureRecord{};
    result_ = served.Run(decode_, record_);
    done_.release();
  }
}

namespace {

// Held by a plain pointer so its thread is never joined under static destructors.
std::mutex& LoaderMutex() {
  static std::mutex* mutex = new std::mutex;
  return *mutex;
}
std::shared_ptr<TPictureLoader>* gLoader = nullptr;

}  // namespace

int LoadPictureInBackground(const std::string& path, uint32_t maxWidth, uint32_t maxHeight,
                            PictureRecord& record, uint32_t flags, std::string_view key) {
  std::shared_ptr<TPictureLoader> loader;
  {
    std::lock_guard lock(LoaderMutex());
    // After PictureLoaderShutdown has reset gLoader to null, the next call builds a fresh loader.
    if (gLoader == nullptr) gLoader = new std::shared_ptr<TPictureLoader>(std::make_shared<TPictureLoader>());
    loader = *gLoader;
  }
  return loader->Load(path, maxWidth, maxHeight, record, flags, key);
}

void PictureLoaderShutdown() {
  std::shared_ptr<TPictureLoader>* loader = nullptr;
  {
    std::lock_guard lock(LoaderMutex());
    // Swapped out under the lock, so only one caller shuts a given loader down.
    std::swap(loader, gLoader);
  }
  if (loader == nullptr) return;
  (*loader)->Shutdown();  // callers still inside finish first; their copies keep it alive
  delete loader;
}

}  // namespace harlowen
