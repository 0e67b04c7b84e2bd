#pragma once
// Keeps what would have been opened on the desktop, and answers `result`.
#include <string>
#include <vector>

#include "ui/desktop_opener.h"

namespace harlowen::test {

class RecordingDesktopOpener : public DesktopOpener {
 public:
  bool Open(const std::string& target) override {
    opened.push_back(target);
    return result;
  }
  std::vector<std::string> opened;
  bool result = true;
};

}  // namespace harlowen::test
