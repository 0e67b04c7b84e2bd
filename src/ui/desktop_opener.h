#pragma once
// Documents, folders and web addresses open with the desktop's handler through this interface,
// so window tests can see what would have opened without starting anything.
#include <string>

namespace harlowen {

class DesktopOpener {
 public:
  virtual ~DesktopOpener() = default;
  // A file, a folder or an address. False when no handler could be started.
  virtual bool Open(const std::string& target) = 0;
};

// Hands the target to the desktop (OpenUrl).
class SystemDesktopOpener : public DesktopOpener {
 public:
  bool Open(const std::string& target) override;
};

}  // namespace harlowen
