#include "ui/desktop_opener.h"

#include "articles/string_helpers.h"
#include "platform/file_utils.h"
#include "ui/prompter.h"
#include "ui/window_helpers.h"

namespace harlowen {

bool SystemDesktopOpener::Open(const std::string& target) { return OpenUrl(target); }

bool EnsureDirectoryAndExplore(Prompter& prompter, DesktopOpener& opener, QWidget* parent, const std::string& folder) {
  if (!IsDirectory(folder)) {
    if (MessageBoxF(prompter, parent, {MessageButtons::YesNo, MessageIcon::Question}, "Confirm",
                    "The directory '%s' does not exist. Create it ?", folder.c_str()) != MessageReply::Yes) {
      return false;
    }
    std::string path = folder;
    AddBackslash(path);  // So that the last folder is made too.
    CreateDirectoryPath(path, true);
    if (!IsDirectory(folder)) {
      prompter.Message(parent, {MessageButtons::Ok, MessageIcon::Error}, "Error",
                       "The directory could not be created. Please check your settings and try again");
      return false;
    }
  }
  return opener.Open(CheckVirtualStore(folder));
}

bool ViewDocumentation(Prompter& prompter, DesktopOpener& opener, QWidget* parent, const std::string& name,
                       const std::string& folder, bool quiet) {
  return ViewDocumentation(
      name, folder, quiet,
      [&](const std::string& message) {
        prompter.Message(parent, {MessageButtons::Ok, MessageIcon::Error}, "error", message);
      },
      [&](const std::string& path) { return opener.Open(path); });
}

}  // namespace harlowen
