#pragma once
// Picture pools: a few slots, each with its own decoding thread, that decode a file at a size
// with flags and keep the result until the slot is needed for another picture. A window asks;
// when the picture is not ready yet its slot's thread tells the window by a posted message, and
// the window's next paint asks again and holds the finished record while it paints.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <semaphore>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "pictures/picture_record.h"

namespace harlowen {

class UiBridge;
class WindowTarget;

// The viewer's message for a finished picture and the duplicate search window's.
inline constexpr uint32_t kPictureReadyMessage = 1126;
inline constexpr uint32_t kDupePictureReadyMessage = 1225;

// JpegPoolRequest's answers.
inline constexpr int kPoolReady = 0;         // the slot is handed out, held until released
inline constexpr int kPoolDecoding = 1;      // the window named is told when it is ready
inline constexpr int kPoolNoFreeSlot = 2;    // every slot is held or decoding: ask again later
inline constexpr int kPoolNotStarted = 3;    // JpegPoolInitModule was not called

// Slot states.
inline constexpr uint32_t kSlotIdle = 0;     // result available, or never used
inline constexpr uint32_t kSlotQueued = 1;   // queued or decoding
inline constexpr uint32_t kSlotHeld = 2;     // handed to a caller

// What a slot thread runs; LoadPictureFile unless a test puts in its own.
using PictureDecodeFn = std::function<int(const std::string& path, uint32_t maxWidth,
                                          uint32_t maxHeight, PictureRecord& record,
                                          uint32_t flags, std::string_view key)>;

// A file's identity beside its name, so a file replaced or rewritten under the same name is
// decoded again. All -1 for a file that cannot be read.
struct FileStamp {
  int64_t device = -1;
  int64_t inode = -1;
  int64_t size = -1;
  int64_t mtimeNs = -1;
  bool operator==(const FileStamp&) const = default;
};
FileStamp ReadFileStamp(const std::string& path);

// What to load: the file, the maximum size, the decode flags and the descrambling key.
struct PictureRequest {
  std::string path;
  uint32_t maxWidth = 0;
  uint32_t maxHeight = 0;
  uint32_t flags = 0;
  std::string key;
  int Run(const PictureDecodeFn& decode, PictureRecord& record) const {
    return decode(path, maxWidth, maxHeight, record, flags, key);
  }
};

class TJpegPool;

struct TJpegSlot {
  // Written under the pool mutex while the slot is idle.
  PictureRequest request;
  FileStamp fileStamp;
  // The decoded picture: the slot thread's while queued, the holder's while held.
  PictureRecord picture;
  int result = 0;
  uint64_t stamp = 0;  // last use, from the pool's use counter
  uint32_t state = kSlotIdle;
  // Notification of the first requester that named a window.
  bool hasWindow = false;
  std::weak_ptr<WindowTarget> window;
  uint32_t message = 0;
  int64_t lParam = 0;

  TJpegPool* pool = nullptr;
  std::counting_semaphore<1024> requests{0};
  std::thread thread;
};

class TJpegPool {
 public:
  // Starts `slotCount` slot threads. The bridge carries notifications to the windows and must
  // outlive the pool.
  TJpegPool(size_t slotCount, UiBridge* bridge, PictureDecodeFn decode = {});
  // Shuts down.
  ~TJpegPool();
  TJpegPool(const TJpegPool&) = delete;
  TJpegPool& operator=(const TJpegPool&) = delete;

  // kPoolReady with `*slotOut` held (release it with Release as soon as it is painted);
  // kPoolDecoding when it is queued or decoding; kPoolNoFreeSlot. Once shut down, always
  // kPoolNoFreeSlot. `window` may be empty (a look-ahead); it is told with `message`, wParam 0
  // and `lParam` on the window thread, unless it has gone by then.
  int Request(const std::string& path, uint32_t width, uint32_t height, uint32_t flags,
              std::string_view key, int64_t lParam, uint32_t message,
              std::weak_ptr<WindowTarget> window, TJpegSlot** slotOut);
  // Gives a held slot back; null is ignored.
  static void Release(TJpegSlot* slot);
  // Stops taking requests, lets decodes in flight finish (their windows are not told) and
  // joins every slot thread. Idempotent.
  void Shutdown();

  size_t SlotCount() const { return slots_.size(); }

 private:
  void SlotThread(TJpegSlot& slot);

  UiBridge* const bridge_;
  const PictureDecodeFn decode_;
  std::mutex mutex_;  // slot search, set-up, states, stamps, window fields
  uint64_t useCounter_ = 1;
  bool stopping_ = false;
  std::vector<std::unique_ptr<TJpegSlot>> slots_;
  std::mutex shutdownMutex_;
};

// The process's two pools: A (4 slots) for the viewer's picture and its look-ahead, B (8 slots)
// for duplicate thumbnails.
enum class JpegPoolId { kA, kB };
inline constexpr size_t kJpegPoolASlots = 4;
inline constexpr size_t kJpegPoolBSlots = 8;

// Creates both pools once; later calls do nothing until JpegPoolShutdown, and so does a call
// without a bridge. `decode` is for tests.
void JpegPoolInitModule(UiBridge* bridge, PictureDecodeFn decode = {});
// As TJpegPool::Request on the pool named. Before JpegPoolInitModule (or after shutdown):
// kPoolNotStarted, and the first such request writes "Forgot to call JpegPoolInitModule()" to
// stderr.
int JpegPoolRequest(JpegPoolId pool, const std::string& path, uint32_t width, uint32_t height,
                    uint32_t flags, std::string_view key, int64_t lParam, uint32_t message,
                    std::weak_ptr<WindowTarget> window, TJpegSlot** slotOut);
void JpegPoolRelease(TJpegSlot* slot);
// Joins every slot thread (decodes in flight finish first) and frees both pools; call it at
// exit, before the bridge goes, with no slot held. A later JpegPoolInitModule starts afresh.
void JpegPoolShutdown();

}  // namespace harlowen
