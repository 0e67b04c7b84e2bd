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

bool IsDownloadFolderError(int error) {
  // EFBIG: the file may not grow, as on a full disk (a file size limit).
  return error == EACCES || error == EPERM || error == EROFS || error == ENOSPC || error == EDQUOT ||
         error == EFBIG;
}

bool RaiseDownloadFault(const std::string& folder, int error) {
  FaultState& s = State();
  std::lock_guard hold(s.mutex);
  if (s.raised.load()) return false;
  s.fault = DownloadFault{folder, error};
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
  return "Downloading stopped: the download folder " + fault.folder + " cannot be written (" +
         std::strerror(fault.error) + ")";
}

}  // namespace harlowen
