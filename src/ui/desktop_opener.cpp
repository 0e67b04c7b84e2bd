/*
 * Routes every open through a DesktopOpener and every message through a Prompter, so tests can
 * replace both. OpenOnDesktop reports a failed open in an error box.
 */
#include "ui/desktop_opener.h"

#include "articles/string_helpers.h"
#include "platform/file_utils.h"
#include "ui/prompter.h"
#include "ui/window_helpers.h"

namespace harlowen {

bool SystemDesktopOpener::Open(const std::string& target) { return OpenUrl(target); }

bool OpenOnDesktop(Prompter& prompter, DesktopOpener& opener, QWidget* parent, const std::string& target) {
  if (opener.Open(target)) return true;
  prompter.Message(parent, {MessageButtons::Ok, MessageIcon::Error}, "Error",
                   "Nothing could open " + target +
                       ": no program on this desktop is set to open it (xdg-open, from the xdg-utils package, "
                       "found none).");
  return false;
}

bool EnsureDirectoryAndExplore(Prompter& prompter, DesktopOpener& opener, QWidget* parent, const std::string& folder) {
  if (!IsDirectory(folder)) {
    // Any reply but Yes leaves the folder missing and returns false without a message.
    if (MessageBoxF(prompter, parent, {MessageButtons::YesNo, MessageIcon::Question}, "Confirm",
                    "The directory '%s' does not exist. Create it ?", folder.c_str()) != MessageReply::Yes) {
      return false;
    }
    std::string path = folder;
    AddBackslash(path);  // So that the last folder is made too.
    // Its result is not used; the IsDirectory test after it decides success.
    CreateDirectoryPath(path, true);
    if (!IsDirectory(folder)) {
      prompter.Message(parent, {MessageButtons::Ok, MessageIcon::Error}, "Error",
                       "The directory could not be created. Please check your settings and try again");
      return false;
    }
  }
  // The folder is opened under the path CheckVirtualStore returns for it.
  return OpenOnDesktop(prompter, opener, parent, CheckVirtualStore(folder));
}

bool ViewDocumentation(Prompter& prompter, DesktopOpener& opener, QWidget* parent, const std::string& name,
                       const std::string& folder, bool quiet) {
  // The other ViewDocumentation overload does the search for the file. Of its two callbacks, one
  // shows its error text in a box and the other opens the path it found on the desktop.
  return ViewDocumentation(
      name, folder, quiet,
      [&](const std::string& message) {
        prompter.Message(parent, {MessageButtons::Ok, MessageIcon::Error}, "error", message);
      },
      [&](const std::string& path) { return OpenOnDesktop(prompter, opener, parent, path); });
}

}  // namespace harlowen
