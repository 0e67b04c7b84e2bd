#include <QTabWidget>

#include "articles/config.h"
#include "articles/filter.h"
#include "articles/header_record.h"
#include "articles/intern.h"
#include "downloader/add_list_dialog.h"
#include "downloader/filter_form.h"
#include "news/engine_settings.h"
#include "platform/settings_store.h"
#include "window_shots/window_shots.h"

namespace harlowen::shots {
namespace {

// The filter window loads from and stores to the settings store: point it at the run's scratch
// folder with sample lists and limits, never at the user's own.
void StoreSampleFilter() {
  SettingsStoreSetPath(SampleFolder() + "/../filter-shots.ini");
  SettingsStoreReload();
  const struct {
    TReStringManager* (*list)();
    std::vector<const char*> entries;
  } lists[] = {
      {FilterBlackList, {"*repost*", "spam@example.invalid", "password protected", "[wanted]", "caf\xE9 (old)"}},
      {FilterWhiteList, {"lighthouse", "aviation", "sunset"}},
      {FilterBlackFileList, {"*.exe", "*.scr", "*.zip"}},
      {FilterWhiteFileList, {"*.jpg", "*.jpeg", "*.png", "*.gif"}},
  };
  for (const auto& l : lists) {
    FilterClear(l.list());
    for (const char* e : l.entries) FilterAdd(l.list(), e);
  }
  FilterListsSave(nullptr);
  FilterSettings f;
  f.minLines = 40;
  f.minLinesOn = true;
  f.maxBytes = 25000000;
  f.maxBytesOn = true;
  f.blackEnable = true;
  f.blackFileEnable = true;
  FilterSettingsSave(f, nullptr);
}

std::unique_ptr<TFormFilter> SampleFilter(const char* page) {
  StoreSampleFilter();
  auto form = std::make_unique<TFormFilter>(nullptr, QuietPrompter());
  auto* pages = form->findChild<QTabWidget*>("PageControl1");
  pages->setCurrentWidget(form->findChild<QWidget*>(page));
  return form;
}

}  // namespace

HARLOWEN_WINDOW_SHOT(TFormFilter) { return SampleFilter("TabSheetKeywords"); }
HARLOWEN_WINDOW_SHOT(TFormFilterLimits) { return SampleFilter("TabSheetLimits"); }
HARLOWEN_WINDOW_SHOT(TFormFilterFilename) {
  auto form = SampleFilter("TabSheetFilename");
  auto* inner = form->findChild<QTabWidget*>("PageControlFilename");
  inner->setCurrentWidget(form->findChild<QWidget*>("TabSheetWhiteFile"));
  return form;
}

// Puts the published record back when the window it belongs to goes.
class ConfigRestorer : public QObject {
 public:
  ConfigRestorer(QObject* owner, std::shared_ptr<const ConfigRecord> record) : QObject(owner), record_(record) {}
  ~ConfigRestorer() override { ConfigPublish(*record_); }

 private:
  std::shared_ptr<const ConfigRecord> record_;
};

// The white list page in pick and choose mode, with its notice; the mode is back to what it
// was once the shot is taken.
HARLOWEN_WINDOW_SHOT(TFormFilterPickMode) {
  auto form = SampleFilter("TabSheetKeywords");
  auto* inner = form->findChild<QTabWidget*>("PageControlKeywords");
  inner->setCurrentWidget(form->findChild<QWidget*>("TabSheetWhite"));
  new ConfigRestorer(form.get(), ConfigSnapshot());
  ConfigRecord pick = *ConfigSnapshot();
  pick.pickMode = true;
  ConfigPublish(pick);
  return form;
}

HARLOWEN_WINDOW_SHOT(TFormAddList) {
  static HeaderRecord header{};
  HeaderSetSubject(&header, "Lighthouse at dusk, Cape Wrath [03/12] - \"cape_wrath_03.jpg\" yEnc (1/4)");
  header.from = InternString("Morag Finlay <morag@example.invalid>");
  return std::make_unique<TFormAddList>(nullptr, &header, FilterBlackList());
}

HARLOWEN_WINDOW_SHOT(TFormAddListWhite) {
  static HeaderRecord header{};
  HeaderSetSubject(&header, "Sunset over the harbour - \"harbour_sunset.jpg\" yEnc (1/2)");
  header.from = InternString("Piet Okonkwo <piet@example.invalid>");
  auto dialog = std::make_unique<TFormAddList>(nullptr, &header, FilterWhiteList());
  dialog->setWindowTitle("Add to White List");
  dialog->SetOkText("Add Selected Fields to White List");
  return dialog;
}

}  // namespace harlowen::shots
