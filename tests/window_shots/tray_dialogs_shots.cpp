#include <QLineEdit>

#include "downloader/restore_dialog.h"
#include "downloader/shrink_dialog.h"
#include "window_shots/window_shots.h"

namespace harlowen::shots {

HARLOWEN_WINDOW_SHOT(TFormShrink) {
  auto shrink = std::make_unique<TFormShrink>(QuietPrompter());
  shrink->SetValues("secret", true, true);
  return shrink;
}

HARLOWEN_WINDOW_SHOT(TFormRestore) {
  auto restore = std::make_unique<TFormRestore>();
  restore->findChild<QLineEdit*>("EditPassword")->setText("secret");
  return restore;
}

}  // namespace harlowen::shots
