// The viewer's tool windows.
#include "viewer/nuke_folder_form.h"
#include "window_shots.h"

namespace harlowen {

HARLOWEN_WINDOW_SHOT(TFormNukeFolder) {
  return std::make_unique<TFormNukeFolder>(nullptr, shots::QuietPrompter(), "", "/home/user/Pictures/old holiday");
}

}  // namespace harlowen
