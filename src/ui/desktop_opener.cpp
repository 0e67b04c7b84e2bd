#include "ui/desktop_opener.h"

#include "platform/file_utils.h"

namespace harlowen {

bool SystemDesktopOpener::Open(const std::string& target) { return OpenUrl(target); }

}  // namespace harlowen
