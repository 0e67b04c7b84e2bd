/*
 * Registers a window shot of the all-scan form partway through, with sample progress numbers.
 */
#include "viewer/all_scan_form.h"
#include "window_shots/window_shots.h"

namespace harlowen::shots {

HARLOWEN_WINDOW_SHOT(TFormAllScan) {
  auto form = std::make_unique<TFormAllScan>(nullptr);
  form->ShowProgress(12, 48213);
  return form;
}

}  // namespace harlowen::shots
