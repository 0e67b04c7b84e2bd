/*
 * Registers window shots of the downloader's configuration window, on each page in tabbed and in
 * wizard mode, along with the recall-server, SSL confirmation, quick start and about windows.
 * SampleSettings points the settings store at a scratch file beside the sample folder and fills in
 * one server profile. Every shot that reads settings calls it before building its window.
 */
#include <QTreeWidget>

#include "articles/config.h"
#include "articles/dupe_database.h"
#include "articles/intern.h"
#include "downloader/about_form.h"
#include "downloader/config_form.h"
#include "downloader/confirm_ssl_form.h"
#include "downloader/quick_start_form.h"
#include "downloader/recall_server_form.h"
#include "platform/settings_store.h"
#include "ui/desktop_opener.h"
#include "window_shots/window_shots.h"

namespace harlowen::shots {

namespace {

// The configuration window reads and writes the settings store: a sample one in the scratch
// folder, never the user's.
void SampleSettings() {
  // A static initialised by a lambda, so the store is set up once per run however many shots call
  // this.
  static const bool done = [] {
    SettingsStoreSetPath(SampleFolder() + "/../registry.ini");
    SettingsStoreReload();
    // Both modules are initialised before the window reads the profile.
    GlobstrInit();
    DupeInit();
    ProfileKey key;
    // Opens the program's settings key for writing the sample values below.
    ProfileOpen(nullptr, RegKeyName(), key, true);
    ProfileWriteString(key, "servername", "news.example.com");
    ProfileWriteString(key, "username", "pictures");
    ProfileWriteString(key, "password", "secret");
    ProfileWriteString(key, "download", SampleFolder());
    ProfileWriteInt(key, "numthreads", 4);
    ProfileWriteInt(key, "dupsubj", 1);
    ProfileWriteInt(key, "autocommentenable", 1);
    ProfileClose(key);
    return true;
  }();
  (void)done;
}

std::unique_ptr<QWidget> ConfigOn(ConfigPage page, bool wizard) {
  SampleSettings();
  static SystemDesktopOpener opener;
  auto form = std::make_unique<TFormConfig>(QuietPrompter(), opener);
  // The mode is set before the page is chosen.
  form->SetWizardMode(wizard);
  form->SelectPage(page);
  return form;
}

}  // namespace

HARLOWEN_WINDOW_SHOT(TFormConfig) { return ConfigOn(ConfigPage::Mode, false); }
HARLOWEN_WINDOW_SHOT(TFormConfig_Server) { return ConfigOn(ConfigPage::Server, false); }
HARLOWEN_WINDOW_SHOT(TFormConfig_Download) { return ConfigOn(ConfigPage::Download, false); }
HARLOWEN_WINDOW_SHOT(TFormConfig_Threads) { return ConfigOn(ConfigPage::Threads, false); }
HARLOWEN_WINDOW_SHOT(TFormConfig_DupChecker) { return ConfigOn(ConfigPage::Dup, false); }
HARLOWEN_WINDOW_SHOT(TFormConfig_MultiAssembly) { return ConfigOn(ConfigPage::Multi, false); }
HARLOWEN_WINDOW_SHOT(TFormConfig_Misc) { return ConfigOn(ConfigPage::Misc, false); }
HARLOWEN_WINDOW_SHOT(TFormConfig_AutoComment) { return ConfigOn(ConfigPage::AutoComment, false); }
HARLOWEN_WINDOW_SHOT(TFormConfig_WizardStart) { return ConfigOn(ConfigPage::StartWizard, true); }
HARLOWEN_WINDOW_SHOT(TFormConfig_WizardServer) { return ConfigOn(ConfigPage::Server, true); }
HARLOWEN_WINDOW_SHOT(TFormConfig_WizardDone) { return ConfigOn(ConfigPage::DoneWizard, true); }
// Config pressed after the wizard finished: the tabbed window.
HARLOWEN_WINDOW_SHOT(TFormConfig_ConfigAfterWizard) {
  auto form = ConfigOn(ConfigPage::DoneWizard, true);
  // With no page given, the window prepares itself as it would after the wizard, giving the tabbed
  // view.
  static_cast<TFormConfig*>(form.get())->PrepareToShow(std::nullopt);
  return form;
}

HARLOWEN_WINDOW_SHOT(TFormRecallServer) {
  SampleSettings();
  auto recall = std::make_unique<TFormRecallServer>(QuietPrompter());
  recall->AddServer("news.example.com", "pictures", true, false, "secret");
  recall->AddServer("secure.example.net", "me@example.net", true, true, "pw");
  recall->AddServer("news.isp.example", "", false, false, "");
  return recall;
}

HARLOWEN_WINDOW_SHOT(TFormConfirmSSL) { return std::make_unique<TFormConfirmSSL>(); }

HARLOWEN_WINDOW_SHOT(TFormQuickStartHarlowen) {
  SampleSettings();
  return std::make_unique<TFormQuickStartHarlowen>();
}

HARLOWEN_WINDOW_SHOT(TFormAboutHarlowen) { return std::make_unique<TFormAboutHarlowen>(); }

}  // namespace harlowen::shots
