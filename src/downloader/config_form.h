#pragma once
// The configuration window and first-run wizard. It loads the engine's settings when made and
// stores them when destroyed; in between it publishes the record, hands the duplicate options
// and the server login to the engine as the controls change. All of that goes through
// news/engine_settings.h: the window only moves values between it and its controls.
// Window thread only.
#include <QWidget>

#include <memory>
#include <optional>
#include <string>

#include "downloader/window_links.h"
#include "news/engine_settings.h"

class QTimer;

namespace Ui {
class TFormConfig;
}

namespace harlowen {

class DesktopOpener;
class Prompter;

// The pages, in tab order.
enum class ConfigPage { StartWizard, Mode, Server, Download, Threads, DoneWizard, Dup, Multi, Misc, AutoComment };

class TFormConfig : public QWidget, public ConfigFormLink {
  Q_OBJECT

 public:
  // Loads the settings (seeding the defaults into an empty store) and publishes them. The start
  // folder of the "download" default is the current folder.
  TFormConfig(Prompter& prompter, DesktopOpener& opener, QWidget* parent = nullptr);
  // Stores the settings.
  ~TFormConfig() override;

  // ConfigFormLink.
  std::string ServerName() const override;
  std::string UserName() const override;
  std::string Password() const override;
  bool ForceAuth() const override;
  std::string DownloadFolderText() const override;
  void UpdateConfigSettings() override;

  // The wizard: the main window turns it on and opens the start page. Next and Back show only
  // in wizard mode.
  void SetWizardMode(bool on);
  bool WizardMode() const { return wizardMode_; }
  void SelectPage(ConfigPage page);
  ConfigPage CurrentPage() const;
  // Before the window is shown: wizard mode only for the wizard start page; without a page the
  // page it shows stays, unless that is one of the wizard's own (the tabbed window opens then).
  void PrepareToShow(std::optional<ConfigPage> page);

  void LoadSettings();
  // False with `error` when the store could not be written.
  bool SaveSettings(std::string* error = nullptr);
  void ApplyServerToGroups();
  void ApplyDupSettings();
  void UpdateDownloadExamples();
  // The settings as the controls show them.
  EngineSettings ControlSettings() const;

  // 3000 ms; a typed folder is published on the second tick after the last key.
  QTimer* TimerTyping() const { return timerTyping_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  // What the window shows is stored as it closes, so a kill later loses none of it.
  void closeEvent(QCloseEvent* event) override;

 private:
  void ConnectHandlers();
  void OptionChanged();
  void ServerEdited();
  void DownloadDirEdited();
  void TimerTypingTimer();
  void UpdateDupEnabling();
  void UpdateCommentEnabling();
  void CheckBoxUseSSLToggled(bool checked);
  void PageChanged();
  void ButtonNextClick();
  void ButtonBackClick();
  void ButtonStoreServerClick();
  void ButtonRecallServerClick();
  void ButtonBrowseClick();
  void ButtonExploreClick();
  void ButtonHelpClick();
  void ButtonCloseClick();
  QWidget* PageWidget(ConfigPage page) const;

  std::unique_ptr<Ui::TFormConfig> ui_;
  Prompter& prompter_;
  DesktopOpener& opener_;
  QTimer* timerTyping_;
  std::string startFolder_;
  EngineSettings loaded_;  // Values the window does not show ("sslverify") keep what was read.
  bool serverChanged_ = false;
  bool typedRecently_ = false;
  bool updatePending_ = false;
  bool wizardMode_ = false;
  bool created_ = false;
  bool recalling_ = false;
  QWidget* nextPage_ = nullptr;
  QWidget* backPage_ = nullptr;
};

}  // namespace harlowen
