#pragma once
#include <string>

namespace harlowen::fuzz {

// A folder of this process's own under $TMPDIR (else /tmp), made at the first call and removed
// with all it holds when the process exits. A run that crashed cannot remove its own: the first
// call also removes those that processes no longer running left there. A folder that cannot be
// made there ends the run.
const std::string& TempFolder(const char* name);

}  // namespace harlowen::fuzz
