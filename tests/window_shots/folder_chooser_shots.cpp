/*
 * Registers shots of the folder browser, opened on the sample folder, and of the make-folder
 * dialog with a sample name.
 */
#include "ui/folder_chooser.h"
#include "window_shots/window_shots.h"

namespace harlowen::shots {

HARLOWEN_WINDOW_SHOT(TFormBrowse) {
  static std::string path;
  // Reset on each call because the browser holds this string's address and may write to it.
  path = SampleFolder();
  return std::make_unique<TFormBrowse>(nullptr, &path, QuietPrompter());
}

HARLOWEN_WINDOW_SHOT(TFormMkdir) {
  static std::string name = "holiday 2027";
  return std::make_unique<TFormMkdir>(nullptr, &name);
}

}  // namespace harlowen::shots
