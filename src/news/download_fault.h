#pragma once
// A download folder that cannot be written (no permission, a read-only or full file system, a
// quota) stops every message worker: nothing else would be written there either. The first
// worker to meet it raises the fault and reports it once; the others see it and stop after
// the article in hand. Every article not written keeps its group's stored pointer below it.
// Start clears it.
#include <optional>
#include <string>

namespace harlowen {

struct DownloadFault {
  std::string folder;
  int error = 0;  // errno
};

// The errors that are the folder's or the disk's, not one file's.
bool IsDownloadFolderError(int error);
// True for the call that raised the fault; false when it was raised already.
bool RaiseDownloadFault(const std::string& folder, int error);
bool DownloadFaultRaised();
std::optional<DownloadFault> CurrentDownloadFault();
void ClearDownloadFault();
// The one message: "Downloading stopped: the download folder <folder> cannot be written (<why>)".
std::string DownloadFaultText(const DownloadFault& fault);

}  // namespace harlowen
