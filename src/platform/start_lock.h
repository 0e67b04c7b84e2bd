#pragma once
// One running copy of the program per start folder and settings key: a second one would load
// dup.lst and the groups as the first last saved them and later write its own over the first's.
// The lock is flock() on a hidden file in the start folder named after the key, held until the
// process ends; a copy that is killed lets go with its descriptors, so no stale lock ever
// refuses a start. The file itself stays (removing it would let two copies lock two files).
#include <string>

namespace harlowen {

enum class StartLock {
  kHeld,            // this process holds it (a second call for the same folder and key too)
  kTakenByAnother,  // another process holds it
  kUnavailable,     // the file could not be made or locked; `error` says why
};

// The lock file for `key` in `folder`; keys compare without case, as settings keys do.
std::string StartLockPath(const std::string& folder, const std::string& key);

// Takes the lock for the rest of the process's life without waiting.
StartLock HoldStartLock(const std::string& folder, const std::string& key, std::string* error = nullptr);

}  // namespace harlowen
