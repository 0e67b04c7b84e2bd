#include "pictures/picture_pool.h"

#include <sys/stat.h>

#include <atomic>
#include <cstdio>

#include "pictures/picture_loading.h"
#include "platform/ui_bridge.h"
#include "platform/window_target.h"

namespace harlowen {

namespace {

bool IsEmpty(const std::weak_ptr<WindowTarget>& window) {
  const std::weak_ptr<WindowTarget> none;
  return !window.owner_before(none) && !none.owner_before(window);
}

}  // namespace

FileStamp ReadFileStamp(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return FileStamp{};
  return FileStamp{static_cast<int64_t>(st.st_dev), static_cast<int64_t>(st.st_ino),
                   static_cast<int64_t>(st.st_size),
                   static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

TJpegPool::TJpegPool(size_t slotCount, UiBridge* bridge, PictureDecodeFn decode)
    : bridge_(bridge), decode_(decode ? std::move(decode) : PictureDecodeFn(LoadPictureFile)) {
  slots_.reserve(slotCount);
  for (size_t i = 0; i < slotCount; ++i) {
    slots_.push_back(std::make_unique<TJpegSlot>());
    slots_.back()->pool = this;
  }
  // Started only once every slot exists, so no thread sees the vector grow.
  for (auto& slot : slots_) slot->thread = std::thread([this, s = slot.get()] { SlotThread(*s); });
}

TJpegPool::~TJpegPool() { Shutdown(); }

void TJpegPool::Shutdown() {
  std::lock_guard once(shutdownMutex_);
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  for (auto& slot : slots_) slot->requests.release();
  for (auto& slot : slots_) {
    if (slot->thread.joinable()) slot->thread.join();
  }
}

int TJpegPool::Request(const std::string& path, uint32_t width, uint32_t height, uint32_t flags,
                       std::string_view key, int64_t lParam, uint32_t message,
                       std::weak_ptr<WindowTarget> window, TJpegSlot** slotOut) {
  if (slotOut != nullptr) *slotOut = nullptr;
  const FileStamp fileStamp = ReadFileStamp(path);  // before the lock: a stat can be slow
  const bool named = !IsEmpty(window);

  std::lock_guard lock(mutex_);
  if (stopping_) return kPoolNoFreeSlot;
  TJpegSlot* slot = nullptr;
  for (auto& s : slots_) {
    // Stamp 0: never used, so its empty request matches nothing.
    const PictureRequest& r = s->request;
    if (s->stamp != 0 && r.path == path && r.key == key && r.maxWidth == width &&
        r.maxHeight == height && r.flags == flags && s->fileStamp == fileStamp) {
      slot = s.get();
      break;
    }
  }
  if (slot == nullptr) {
    for (auto& s : slots_) {
      if (s->state == kSlotIdle && (slot == nullptr || s->stamp < slot->stamp)) slot = s.get();
    }
    if (slot == nullptr) return kPoolNoFreeSlot;
    slot->request = PictureRequest{path, width, height, flags, std::string(key)};
    slot->fileStamp = fileStamp;
    slot->hasWindow = named;
    slot->window = window;
    slot->message = message;
    slot->lParam = lParam;
    slot->result = 0;
    slot->state = kSlotQueued;
    slot->requests.release();
  }
  if (!slot->hasWindow && named) {
    slot->hasWindow = true;
    slot->window = std::move(window);
    slot->message = message;
    slot->lParam = lParam;
  }
  slot->stamp = useCounter_++;
  if (slot->state != kSlotIdle) return kPoolDecoding;
  slot->state = kSlotHeld;
  if (slotOut != nullptr) {
    *slotOut = slot;
  } else {
    slot->state = kSlotIdle;  // nobody to hold it
  }
  return kPoolReady;
}

void TJpegPool::Release(TJpegSlot* slot) {
  if (slot == nullptr) return;
  std::lock_guard lock(slot->pool->mutex_);
  if (slot->state == kSlotHeld) slot->state = kSlotIdle;
}

void TJpegPool::SlotThread(TJpegSlot& slot) {
  for (;;) {
    slot.requests.acquire();
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
    }
    // The request fields change only while the slot is idle, and it is queued now.
    slot.picture.FreePixels();
    const int result = slot.request.Run(decode_, slot.picture);

    std::weak_ptr<WindowTarget> window;
    uint32_t message = 0;
    int64_t lParam = 0;
    bool notify = false;
    {
      std::lock_guard lock(mutex_);
      slot.result = result;
      // Only queued becomes idle: a held slot belongs to its holder.
      if (slot.state == kSlotQueued) slot.state = kSlotIdle;
      notify = slot.hasWindow && !stopping_ && bridge_ != nullptr;
      if (notify) {
        window = slot.window;
        message = slot.message;
        lParam = slot.lParam;
      }
    }
    // Posted, never sent: the window may be closing, and a send to it would wait on it. The
    // window is looked up on its own thread, where it is destroyed.
    if (notify && !window.expired()) {
      bridge_->Post([window = std::move(window), message, lParam] {
        if (auto target = window.lock()) target->OnWindowMessage(message, 0, lParam);
      });
    }
  }
}

// The module's two pools. Held by a plain pointer so nothing runs in a static destructor; a
// program that forgets JpegPoolShutdown leaves the threads to the process's end.
namespace {

struct PoolModule {
  std::shared_ptr<TJpegPool> a;
  std::shared_ptr<TJpegPool> b;
};

std::mutex& ModuleMutex() {
  static std::mutex* mutex = new std::mutex;
  return *mutex;
}
PoolModule* gModule = nullptr;
std::atomic<bool> gWarnedNotStarted{false};

}  // namespace

void JpegPoolInitModule(UiBridge* bridge, PictureDecodeFn decode) {
  std::lock_guard lock(ModuleMutex());
  if (gModule != nullptr || bridge == nullptr) return;  // no pool that could tell nobody
  auto* module = new PoolModule;
  module->a = std::make_shared<TJpegPool>(kJpegPoolASlots, bridge, decode);
  module->b = std::make_shared<TJpegPool>(kJpegPoolBSlots, bridge, decode);
  gModule = module;
}

int JpegPoolRequest(JpegPoolId pool, const std::string& path, uint32_t width, uint32_t height,
                    uint32_t flags, std::string_view key, int64_t lParam, uint32_t message,
                    std::weak_ptr<WindowTarget> window, TJpegSlot** slotOut) {
  if (slotOut != nullptr) *slotOut = nullptr;
  std::shared_ptr<TJpegPool> target;
  {
    std::lock_guard lock(ModuleMutex());
    if (gModule != nullptr) target = pool == JpegPoolId::kA ? gModule->a : gModule->b;
  }
  if (!target) {
    if (!gWarnedNotStarted.exchange(true)) std::fputs("Forgot to call JpegPoolInitModule()\n", stderr);
    return kPoolNotStarted;
  }
  return target->Request(path, width, height, flags, key, lParam, message, std::move(window), slotOut);
}

void JpegPoolRelease(TJpegSlot* slot) { TJpegPool::Release(slot); }

void JpegPoolShutdown() {
  PoolModule* module = nullptr;
  {
    std::lock_guard lock(ModuleMutex());
    module = gModule;
    gModule = nullptr;
    gWarnedNotStarted = false;  // a request now is worth a line again
  }
  if (module == nullptr) return;
  // Joined outside the module lock: a notification handler may be asking the module meanwhile.
  module->a->Shutdown();
  module->b->Shutdown();
  delete module;
}

}  // namespace harlowen
