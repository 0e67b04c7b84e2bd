#pragma once
#include <string>

namespace harlowen::fuzz {

// A folder of this process's own under $TMPDIR (else /tmp), made at the first call and removed
// with all it holds when the process exits. A run of many inputs, or many runs side by side,
// leave nothing behind; a folder that cannot be made there ends the run.
const std::string& TempFolder(const char* name);

}  // namespace harlowen::fuzz
