#pragma once
// Documents, folders and web addresses open with the desktop's handler through this interface,
// so window tests can see what would have opened without starting anything.
#include <string>

class QWidget;

namespace harlowen {

class Prompter;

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

// Opens the target; when nothing on the desktop opens it (no xdg-open, or no handler), says so in a
// box instead of doing nothing. False then.
bool OpenOnDesktop(Prompter& prompter, DesktopOpener& opener, QWidget* parent, const std::string& target);

// Offers to create a missing folder (with its parents), then opens it on the desktop. False when
// the folder is missing in the end or could not be opened.
bool EnsureDirectoryAndExplore(Prompter& prompter, DesktopOpener& opener, QWidget* parent, const std::string& folder);

// Opens "<name>.html" or "<name>.htm" from `folder`, the current folder or the program's folder;
// when none exists says so, unless `quiet`.
bool ViewDocumentation(Prompter& prompter, DesktopOpener& opener, QWidget* parent, const std::string& name,
                       const std::string& folder, bool quiet);

}  // namespace harlowen
