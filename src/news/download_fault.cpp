#include "news/download_fault.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

namespace harlowen {
namespace {

struct FaultState {
  std::mutex mutex;
  std::atomic<bool> raised{false};
  DownloadFault fault;
};

FaultState& State() {
  static FaultState state;
  return state;
}

}  // namespace

namespace {

// The folder is there but takes nothing. EFBIG: the file may not grow, as on a full disk (a
// file size limit).
bool CannotBeWritten(int error) {
  return error == EACCES || error == EPERM || error == EROFS || error == ENOSPC || error == EDQUOT ||
         error == EFBIG;
}

// Rounded down, so a figure below the limit never reads as the limit.
std::string SpaceText(uint64_t bytes) {
  return bytes < 1024 ? std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes") : std::to_string(bytes / 1024) + " KB";
}

}  // namespace

bool IsDownloadFolderError(int error) {
  // A file is created with O_EXCL under a name without "/": these can only be the folder's path
  // (a file or a dangling or looping link in it, a folder gone, a network folder gone stale).
  return CannotBeWritten(error) || error == ENOTDIR || error == ENOENT || error == ELOOP || error == ESTALE;
}

bool IsFolderPathError(int error) { return IsDownloadFolderError(error) || error == ENAMETOOLONG; }

bool RaiseDownloadFault(const DownloadFault& fault) {
  FaultState& s = State();
  std::lock_guard hold(s.mutex);
  if (s.raised.load()) return false;
  s.fault = fault;
  s.raised.store(true);
  return true;
}

bool DownloadFaultRaised() { return State().raised.load(); }

std::optional<DownloadFault> CurrentDownloadFault() {
  FaultState& s = State();
  std::lock_guard hold(s.mutex);
  if (!s.raised.load()) return std::nullopt;
  return s.fault;
}

void ClearDownloadFault() {
  FaultState& s = State();
  std::lock_guard hold(s.mutex);
  s.raised.store(false);
  s.fault = DownloadFault{};
}

std::string DownloadFaultText(const DownloadFault& fault) {
  std::string text = "Downloading stopped: the download folder " + fault.folder;
  if (fault.freeBytes) {
    return text + " has too little free space (" + SpaceText(*fault.freeBytes) + " free, less than " +
           SpaceText(kDownloadMinFreeBytes) + ")";
  }
  return text + (CannotBeWritten(fault.error) ? " cannot be written (" : " cannot be used (") +
         std::strerror(fault.error) + ")";
}

}  // namespace harlowen
