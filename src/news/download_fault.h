#pragma once
// A download folder that cannot be written (no permission, a read-only or full file system, a
// quota) or used at all (a file where it should be, a link that leads nowhere, a path too long)
// stops every message worker: nothing else would be written there either. The first
// worker to meet it raises the fault and reports it once; the others see it and stop after
// the article in hand. Every article not written keeps its group's stored pointer below it.
// Start clears it.
#include <cstdint>
#include <optional>
#include <string>

namespace harlowen {

// Below this much free space on the download folder's disk the download stops as on a full one.
inline constexpr uint64_t kDownloadMinFreeBytes = 262144;

struct DownloadFault {
  std::string folder;
  int error = 0;  // errno
  // Set when the disk check stopped it: the disk had room, only less than kDownloadMinFreeBytes.
  std::optional<uint64_t> freeBytes;
};

// The errors that are the folder's or the disk's, not one file's, wherever they are met.
bool IsDownloadFolderError(int error);
// Those, and a path too long, met making or reaching the folder itself (creating a file in it,
// a name too long is that file's).
bool IsFolderPathError(int error);
// True for the call that raised the fault; false when it was raised already.
bool RaiseDownloadFault(const DownloadFault& fault);
bool DownloadFaultRaised();
std::optional<DownloadFault> CurrentDownloadFault();
void ClearDownloadFault();
// The one message: "Downloading stopped: the download folder <folder> cannot be written (<why>)",
// or "... cannot be used (<why>)" when the folder itself is not there to write in; stopped by the
// disk check, "... has too little free space (212 KB free, less than 256 KB)": the disk is not
// full, so the system's "No space left on device" would be untrue.
std::string DownloadFaultText(const DownloadFault& fault);

}  // namespace harlowen
