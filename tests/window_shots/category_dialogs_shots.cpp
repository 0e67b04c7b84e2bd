/*
 * Registers window shots of the category dialogs and of the viewer configuration pages, each
 * filled with sample values and answered by the quiet prompter. The dialogs take pointers to the
 * values they edit, so those values are function statics that outlive the returned window.
 * SampleOptions is the one options object shared by all of them.
 */
#include <QLineEdit>
#include <QListWidget>

#include "sorter/category_table.h"
#include "viewer/category_dialogs.h"
#include "viewer/viewer_config_form.h"
#include "window_shots/window_shots.h"

namespace harlowen::shots {
namespace {

ViewerOptions& SampleOptions() {
  static ViewerOptions options;
  return options;
}

// Builds the viewer configuration window over the shared options and a static font, opened at the
// given page index.
std::unique_ptr<QWidget> ConfigOn(int page) {
  static QFont font;
  auto form = std::make_unique<TFormViewerConfig>(nullptr, &SampleOptions(), &font, QuietPrompter());
  form->SetPage(page);
  return form;
}

}  // namespace

HARLOWEN_WINDOW_SHOT(TFormNewCategory) {
  return std::make_unique<TFormNewCategory>(nullptr, &SampleOptions(), "Landscapes", QuietPrompter());
}

HARLOWEN_WINDOW_SHOT(TFormEditCat) {
  static std::string name = "Sunsets", path = SampleFolder() + "/sunsets/";
  // Each key combines a modifier flag with a character code in one 16-bit value.
  static uint16_t moveKey = kShortCutCtrl | 'A', copyKey = kShortCutShift | 114;
  return std::make_unique<TFormEditCat>(nullptr, "Landscapes", &name, &path, &moveKey, &copyKey, QuietPrompter());
}

HARLOWEN_WINDOW_SHOT(TFormDeleteCat) {
  return std::make_unique<TFormDeleteCat>(nullptr, "Sunsets", "Landscapes", QuietPrompter());
}

HARLOWEN_WINDOW_SHOT(TFormRename) {
  static std::string name = "beach_0042.jpg";
  auto form = std::make_unique<TFormRename>(nullptr, &name, SampleFolder());
  // Sample finds: the lookup needs category folders, which a shot does not scan.
  auto* list = form->findChild<QListWidget*>("ListBoxDupes");
  list->clear();
  list->addItem(QString::fromStdString(SampleFolder() + "/sunsets/beach_0042.jpg"));
  list->addItem(QString::fromStdString(SampleFolder() + "/holiday/beach_0042.jpg"));
  return form;
}

HARLOWEN_WINDOW_SHOT(TFormViewerConfigUserInterface) { return ConfigOn(0); }
HARLOWEN_WINDOW_SHOT(TFormViewerConfigDisplay) { return ConfigOn(1); }
HARLOWEN_WINDOW_SHOT(TFormViewerConfigConfirmation) { return ConfigOn(2); }
HARLOWEN_WINDOW_SHOT(TFormViewerConfigCategorization) { return ConfigOn(3); }
HARLOWEN_WINDOW_SHOT(TFormViewerConfigDupChecker) { return ConfigOn(4); }
HARLOWEN_WINDOW_SHOT(TFormViewerConfigAdvanced) { return ConfigOn(6); }

}  // namespace harlowen::shots
