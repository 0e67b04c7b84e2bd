#pragma once
// The background loader: one thread that loads a picture for one caller at a time, so a window
// thread can wait for a full-size load (the viewer's printing) without decoding itself.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <semaphore>
#include <string>
#include <string_view>
#include <thread>

#include "pictures/picture_pool.h"
#include "pictures/picture_record.h"

namespace harlowen {

class TPictureLoader {
 public:
  // `decode` is LoadPictureFile unless a test puts in its own. The thread starts on first use.
  explicit TPictureLoader(PictureDecodeFn decode = {});
  ~TPictureLoader();
  TPictureLoader(const TPictureLoader&) = delete;
  TPictureLoader& operator=(const TPictureLoader&) = delete;

  // Waits for its turn and for the load; `record` receives the result, pixels included, and
  // owns them. The loader's answer; 119 with a cleared record once shut down.
  int Load(const std::string& path, uint32_t maxWidth, uint32_t maxHeight, PictureRecord& record,
           uint32_t flags, std::string_view key);
  // Lets the caller being served finish, then joins the thread. Idempotent.
  void Shutdown();

 private:
  void LoaderThread();

  const PictureDecodeFn decode_;
  std::mutex startMutex_;
  std::thread thread_;
  std::atomic<bool> stopping_{false};
  std::binary_semaphore posted_{0};
  std::binary_semaphore done_{0};
  std::binary_semaphore free_{1};  // one caller at a time
  // Touched only by the caller holding `free_` and the thread, ordered by `posted_`/`done_`.
  PictureRequest request_;
  PictureRecord record_;
  int result_ = 0;
};

// Through one process-wide loader, started on first use.
int LoadPictureInBackground(const std::string& path, uint32_t maxWidth, uint32_t maxHeight,
                            PictureRecord& record, uint32_t flags, std::string_view key);
// Joins the process-wide loader's thread; call it at exit. A later load starts a new one.
void PictureLoaderShutdown();

}  // namespace harlowen
