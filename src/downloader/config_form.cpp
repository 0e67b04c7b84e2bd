/*
 * Drives the configuration window and first-run wizard by moving values between its controls and
 * EngineSettings. LoadSettings fills the controls from the store, and ControlSettings reads them
 * back over a copy of what was loaded, so fields without a control keep their loaded values. While
 * the window lives, option changes publish the config record at once, server edits push the login
 * to the groups, and duplicate controls set the dupe options. The download folder is published
 * only after typing pauses, through a repeating 3-second timer. Closing and destruction both store
 * the settings, merging the window's values into a fresh read of the store.
 */
#include "downloader/config_form.h"

#include <QCloseEvent>
#include <QEvent>
#include <QTabBar>
#include <QTimer>

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <vector>

#include "articles/config.h"
#include "articles/string_helpers.h"
#include "news/group_folder.h"
#include "downloader/confirm_ssl_form.h"
#include "downloader/recall_server_form.h"
#include "platform/file_utils.h"
#include "ui/dialog_keys.h"
#include "ui/desktop_opener.h"
#include "ui/prompter.h"
#include "ui/text_conversions.h"
#include "ui/window_helpers.h"
#include "ui_config_form.h"

namespace harlowen {

namespace {

// Read once, when the window is made, so the folder handed to every later load, save and help
// lookup stays the same even if the process's current folder changes.
std::string StartFolderNow() {
  std::string folder = CurrentFolder(".");
  return AddBackslash(folder);
}

// Wizard order: the page after and before each wizard page; other pages keep what was set.
struct WizardStep {
  ConfigPage page;
  std::optional<ConfigPage> next;
  std::optional<ConfigPage> back;
};
// Example: on Server, Next goes to Download and Back to Mode. StartWizard has no Back and
// DoneWizard no Next, so PageChanged hides that button there. Dup, Multi, Misc and AutoComment are
// not listed, so reaching them leaves nextPage_ and backPage_ as they were.
constexpr std::array<WizardStep, 6> kWizardSteps{{
    {ConfigPage::StartWizard, ConfigPage::Mode, std::nullopt},
    {ConfigPage::Mode, ConfigPage::Server, ConfigPage::StartWizard},
    {ConfigPage::Server, ConfigPage::Download, ConfigPage::Mode},
    {ConfigPage::Download, ConfigPage::Threads, ConfigPage::Server},
    {ConfigPage::Threads, ConfigPage::DoneWizard, ConfigPage::Download},
    {ConfigPage::DoneWizard, std::nullopt, ConfigPage::Threads},
}};

// What a person can do about a download folder that cannot be written, for the reason found.
const char* FolderAdvice(int error) {
  // Only the errno values below get their own advice; any other code, including the 0 that
  // ButtonCloseClick starts with when FolderWritable sets none, gets the general line.
  switch (error) {
    case EACCES:
    case EPERM:
      return "choose another folder or change its permissions.";
    case EROFS:
      return "choose a folder on a disk that can be written.";
    case ENOTDIR:
      return "choose another folder, or move the file that stands in its path out of the way.";
    case ENOSPC:
    case EDQUOT:
      return "make room on its disk or choose a folder on another one.";
    default:
      return "choose another folder.";
  }
}

}  // namespace

TFormConfig::TFormConfig(Prompter& prompter, DesktopOpener& opener, QWidget* parent)
    : QWidget(parent, Qt::Window),
      ui_(std::make_unique<Ui::TFormConfig>()),
      prompter_(prompter),
      opener_(opener),
      timerTyping_(new QTimer(this)),
      startFolder_(StartFolderNow()) {
  ui_->setupUi(this);
  timerTyping_->setObjectName("TimerTyping");
  // Timer1 runs without stop. The first tick after a key only clears typedRecently_ and the next
  // one publishes, so a typed folder reaches the record 3 to 6 seconds after the last key.
  timerTyping_->setInterval(3000);
  ConnectHandlers();

  // The controls are filled while created_ is still false, so the toggles and edits fired by
  // loading publish nothing and send no login or dupe options.
  LoadSettings();
  QTabWidget* pages = ui_->PageControl1;
  // The two wizard tabs never show on the bar; they are reached only through SelectPage,
  // PrepareToShow or Next and Back.
  pages->setTabVisible(pages->indexOf(ui_->TabSheetStartWizard), false);
  pages->setTabVisible(pages->indexOf(ui_->TabSheetDoneWizard), false);
  SelectPage(ConfigPage::Mode);
  // Set before the calls below, so ApplyDupSettings here does hand the loaded duplicate options to
  // the engine once.
  created_ = true;
  UpdateCommentEnabling();
  UpdateDupEnabling();
  ApplyDupSettings();
  // Filling the folder edit ran DownloadDirEdited; both marks are cleared so the timer does not
  // publish again what UpdateConfigSettings publishes just below.
  updatePending_ = false;
  typedRecently_ = false;
  timerTyping_->start();
  UpdateConfigSettings();
  UpdateDownloadExamples();
}

TFormConfig::~TFormConfig() {
  std::string error;
  // A failure here is only written to standard error; no box is shown.
  if (!SaveSettings(&error)) std::fprintf(stderr, "harlowen: the settings could not be stored: %s\n", error.c_str());
}

// Every control the window reacts to is wired here, before LoadSettings, so filling the controls
// fires these handlers; that is why most of them check created_ first.
void TFormConfig::ConnectHandlers() {
  Ui::TFormConfig& u = *ui_;
  for (QRadioButton* radio : {u.RadioButtonModeStream, u.RadioButtonModePick, u.RadioButtonClassifyOneDir,
                              u.RadioButtonClassifyGroupName, u.RadioButtonClassifyShortGroupName,
                              u.RadioButtonOrderSequential, u.RadioButtonOrderPrimitive, u.RadioButtonOrderAdvanced}) {
    // The button turned off by the switch reports too; one fill per switch is enough.
    connect(radio, &QRadioButton::toggled, this, [this](bool on) {
      if (on) OptionChanged();
    });
  }
  for (QCheckBox* box : {u.CheckBoxSkipMissingPieces, u.CheckBoxDeleteNotTerminated, u.CheckBoxDeleteFailedPart,
                         u.CheckBoxContinuallyScan, u.CheckBoxAlwaysDownloadCompleteHeaders,
                         u.CheckBoxDisableViewers, u.CheckBoxCaseConvert, u.CheckBoxForceAuth,
                         // Field boxes of the comment fill the record at once too, so a picture saved
                         // next is commented as the boxes show.
                         u.CheckBoxAutoCommentSubject, u.CheckBoxAutoCommentFrom, u.CheckBoxAutoCommentPostingHost,
                         u.CheckBoxAutoCommentNumber, u.CheckBoxAutoCommentBytes, u.CheckBoxAutoCommentLines,
                         u.CheckBoxAutoCommentNewsgroup}) {
    connect(box, &QCheckBox::toggled, this, &TFormConfig::OptionChanged);
  }
  // The field boxes are enabled or disabled first, then the record is published with the new
  // enable state.
  connect(u.CheckBoxAutoCommentEnable, &QCheckBox::toggled, this, [this] {
    UpdateCommentEnabling();
    OptionChanged();
  });
  // The limit edit is usable only while its box is ticked, as LoadSettings also sets it.
  connect(u.CheckBoxLimitHeaders, &QCheckBox::toggled, this, [this](bool on) {
    ui_->EditLimitHeaders->setEnabled(on);
    OptionChanged();
  });
  connect(u.ComboBoxThreads, &QComboBox::currentIndexChanged, this, &TFormConfig::OptionChanged);
  connect(u.EditLimitHeaders, &QLineEdit::textChanged, this, &TFormConfig::OptionChanged);

  // Each keystroke in any of the three edits sends all three values to the groups through
  // ServerEdited and ApplyServerToGroups.
  for (QLineEdit* edit : {u.EditServerName, u.EditUserName, u.EditPassword}) {
    connect(edit, &QLineEdit::textChanged, this, &TFormConfig::ServerEdited);
  }
  // The folder is not published on each key: DownloadDirEdited only marks it and redraws the
  // examples, and the timer or focus into the edit publishes it.
  connect(u.EditDownloadDir, &QLineEdit::textChanged, this, &TFormConfig::DownloadDirEdited);
  // Lets eventFilter see focus entering the folder edit.
  u.EditDownloadDir->installEventFilter(this);
  connect(timerTyping_, &QTimer::timeout, this, &TFormConfig::TimerTypingTimer);

  // Turning a method on or off updates which of its sub-boxes can be used before the options are
  // read and sent.
  connect(u.CheckBoxSubjectEnable, &QCheckBox::toggled, this, [this] {
    UpdateDupEnabling();
    ApplyDupSettings();
  });
  connect(u.CheckBoxFileEnable, &QCheckBox::toggled, this, [this] {
    UpdateDupEnabling();
    ApplyDupSettings();
  });
  for (QCheckBox* box : {u.CheckBoxDupEnable, u.CheckBoxSubjectAuthor, u.CheckBoxSubjectLines, u.CheckBoxFileAuthor,
                         u.CheckBoxFileLines, u.CheckBoxContentsEnable}) {
    connect(box, &QCheckBox::toggled, this, &TFormConfig::ApplyDupSettings);
  }
  connect(u.EditDupEntries, &QLineEdit::textChanged, this, &TFormConfig::ApplyDupSettings);
  connect(u.CheckBoxUseSSL, &QCheckBox::toggled, this, &TFormConfig::CheckBoxUseSSLToggled);

  connect(u.PageControl1, &QTabWidget::currentChanged, this, &TFormConfig::PageChanged);
  connect(u.ButtonNext, &QPushButton::clicked, this, &TFormConfig::ButtonNextClick);
  connect(u.ButtonBack, &QPushButton::clicked, this, &TFormConfig::ButtonBackClick);
  connect(u.ButtonStoreServer, &QPushButton::clicked, this, &TFormConfig::ButtonStoreServerClick);
  connect(u.ButtonRecallServer, &QPushButton::clicked, this, &TFormConfig::ButtonRecallServerClick);
  connect(u.ButtonBrowse, &QPushButton::clicked, this, &TFormConfig::ButtonBrowseClick);
  connect(u.Button1, &QPushButton::clicked, this, &TFormConfig::ButtonExploreClick);
  connect(u.ButtonHelp, &QPushButton::clicked, this, &TFormConfig::ButtonHelpClick);
  connect(u.ButtonClose, &QPushButton::clicked, this, &TFormConfig::ButtonCloseClick);
  DialogKeys(this, u.ButtonClose, u.ButtonClose);
}

std::string TFormConfig::ServerName() const { return GetEditTextA(ui_->EditServerName); }
std::string TFormConfig::UserName() const { return GetEditTextA(ui_->EditUserName); }
std::string TFormConfig::Password() const { return GetEditTextA(ui_->EditPassword); }
bool TFormConfig::ForceAuth() const { return ui_->CheckBoxForceAuth->isChecked(); }
std::string TFormConfig::DownloadFolderText() const { return GetEditTextA(ui_->EditDownloadDir); }

void TFormConfig::LoadSettings() {
  // The whole record is kept, so ControlSettings can start from it and fields without a control
  // survive.
  loaded_ = EngineSettingsLoad(startFolder_);
  const EngineSettings& s = loaded_;
  const ConfigRecord& c = s.config;
  Ui::TFormConfig& u = *ui_;
  SetEditTextA(u.EditServerName, s.serverName);
  SetEditTextA(u.EditUserName, s.userName);
  SetEditTextA(u.EditPassword, s.password);
  SetEditTextA(u.EditDownloadDir, c.downloadFolder);
  (c.classify == 0   ? u.RadioButtonClassifyOneDir
   : c.classify == 1 ? u.RadioButtonClassifyGroupName
                     : u.RadioButtonClassifyShortGroupName)
      ->setChecked(true);
  // The combo's index is the thread count less one: a count of 4 selects index 3.
  u.ComboBoxThreads->setCurrentIndex(c.threadCount - 1);
  u.CheckBoxDupEnable->setChecked(s.dupes.enabled);
  u.EditDupEntries->setText(QString::number(s.dupes.maximum));
  u.CheckBoxSubjectEnable->setChecked(s.dupes.bySubject);
  u.CheckBoxSubjectAuthor->setChecked(s.dupes.subjectSamePoster);
  u.CheckBoxSubjectLines->setChecked(s.dupes.subjectSimilarLines);
  u.CheckBoxFileEnable->setChecked(s.dupes.byName);
  u.CheckBoxFileAuthor->setChecked(s.dupes.nameSamePoster);
  u.CheckBoxFileLines->setChecked(s.dupes.nameSimilarLines);
  u.CheckBoxContentsEnable->setChecked(s.dupes.byContents);
  (c.orderAdvanced ? u.RadioButtonOrderAdvanced : c.orderPrimitive ? u.RadioButtonOrderPrimitive
                                                                   : u.RadioButtonOrderSequential)
      ->setChecked(true);
  u.CheckBoxSkipMissingPieces->setChecked(c.skipMissingPieces);
  u.CheckBoxDeleteNotTerminated->setChecked(c.deleteNotTerminated);
  u.CheckBoxDeleteFailedPart->setChecked(c.deleteFailedPart);
  u.CheckBoxContinuallyScan->setChecked(c.continuallyScan);
  u.CheckBoxAlwaysDownloadCompleteHeaders->setChecked(c.alwaysDownloadComplete);
  u.CheckBoxForceAuth->setChecked(c.forceAuth);
  u.CheckBoxUseSSL->setChecked(c.useSsl);
  u.CheckBoxDisableViewers->setChecked(c.disableViewers);
  u.CheckBoxLimitHeaders->setChecked(c.limitHeaders);
  u.EditLimitHeaders->setText(QString::number(c.headerLimit));
  u.EditLimitHeaders->setEnabled(c.limitHeaders);
  u.CheckBoxCaseConvert->setChecked(c.caseConvert);
  u.CheckBoxAutoCommentEnable->setChecked(c.autoCommentEnable);
  u.CheckBoxAutoCommentSubject->setChecked(c.autoCommentSubject);
  u.CheckBoxAutoCommentFrom->setChecked(c.autoCommentFrom);
  u.CheckBoxAutoCommentNewsgroup->setChecked(c.autoCommentNewsgroup);
  u.CheckBoxAutoCommentPostingHost->setChecked(c.autoCommentPostingHost);
  u.CheckBoxAutoCommentNumber->setChecked(c.autoCommentNumber);
  u.CheckBoxAutoCommentBytes->setChecked(c.autoCommentBytes);
  u.CheckBoxAutoCommentLines->setChecked(c.autoCommentLines);
  (c.pickMode ? u.RadioButtonModePick : u.RadioButtonModeStream)->setChecked(true);
}

EngineSettings TFormConfig::ControlSettings() const {
  // A copy of what was loaded, so every field no control covers leaves as it came in.
  EngineSettings s = loaded_;
  ConfigRecord& c = s.config;
  const Ui::TFormConfig& u = *ui_;
  s.serverName = ServerName();
  s.userName = UserName();
  s.password = Password();
  c.downloadFolder = DownloadFolderText();
  // The inverse of LoadSettings: one folder gives 0, group name 1, and anything else 2.
  c.classify = u.RadioButtonClassifyOneDir->isChecked() ? 0 : u.RadioButtonClassifyGroupName->isChecked() ? 1 : 2;
  // Index plus one: index 3 gives a count of 4.
  c.threadCount = u.ComboBoxThreads->currentIndex() + 1;
  s.dupes.enabled = u.CheckBoxDupEnable->isChecked();
  s.dupes.maximum = SettingsDecimal(GetEditTextA(u.EditDupEntries));
  s.dupes.bySubject = u.CheckBoxSubjectEnable->isChecked();
  s.dupes.subjectSamePoster = u.CheckBoxSubjectAuthor->isChecked();
  s.dupes.subjectSimilarLines = u.CheckBoxSubjectLines->isChecked();
  s.dupes.byName = u.CheckBoxFileEnable->isChecked();
  s.dupes.nameSamePoster = u.CheckBoxFileAuthor->isChecked();
  s.dupes.nameSimilarLines = u.CheckBoxFileLines->isChecked();
  s.dupes.byContents = u.CheckBoxContentsEnable->isChecked();
  c.orderAdvanced = u.RadioButtonOrderAdvanced->isChecked();
  // Primitive only when advanced is off, matching LoadSettings, where advanced wins.
  c.orderPrimitive = !c.orderAdvanced && u.RadioButtonOrderPrimitive->isChecked();
  c.skipMissingPieces = u.CheckBoxSkipMissingPieces->isChecked();
  c.deleteNotTerminated = u.CheckBoxDeleteNotTerminated->isChecked();
  c.deleteFailedPart = u.CheckBoxDeleteFailedPart->isChecked();
  c.continuallyScan = u.CheckBoxContinuallyScan->isChecked();
  c.alwaysDownloadComplete = u.CheckBoxAlwaysDownloadCompleteHeaders->isChecked();
  c.forceAuth = u.CheckBoxForceAuth->isChecked();
  c.useSsl = u.CheckBoxUseSSL->isChecked();
  c.disableViewers = u.CheckBoxDisableViewers->isChecked();
  c.limitHeaders = u.CheckBoxLimitHeaders->isChecked();
  c.headerLimit = SettingsDecimal(GetEditTextA(u.EditLimitHeaders));
  c.caseConvert = u.CheckBoxCaseConvert->isChecked();
  c.autoCommentEnable = u.CheckBoxAutoCommentEnable->isChecked();
  c.autoCommentSubject = u.CheckBoxAutoCommentSubject->isChecked();
  c.autoCommentFrom = u.CheckBoxAutoCommentFrom->isChecked();
  c.autoCommentNewsgroup = u.CheckBoxAutoCommentNewsgroup->isChecked();
  c.autoCommentPostingHost = u.CheckBoxAutoCommentPostingHost->isChecked();
  c.autoCommentNumber = u.CheckBoxAutoCommentNumber->isChecked();
  c.autoCommentBytes = u.CheckBoxAutoCommentBytes->isChecked();
  c.autoCommentLines = u.CheckBoxAutoCommentLines->isChecked();
  c.pickMode = u.RadioButtonModePick->isChecked();
  return s;
}

bool TFormConfig::SaveSettings(std::string* error) {
  // The store also holds values this window does not own (the filter window's, "sslverify"):
  // they are written back as they stand now.
  EngineSettings stored = EngineSettingsLoad(startFolder_);
  const EngineSettings shown = ControlSettings();
  stored.serverName = shown.serverName;
  stored.userName = shown.userName;
  stored.password = shown.password;
  // Taken from the fresh read, not from loaded_: shown.config carries the value read when the
  // window was made, which may have changed in the store since. The fields of stored not
  // overwritten here also keep their current stored values.
  const bool sslVerify = stored.config.sslVerify;
  stored.config = shown.config;
  stored.config.sslVerify = sslVerify;
  stored.dupes = shown.dupes;
  return EngineSettingsSave(stored, error);
}

// Publishes only the config record; the login and the duplicate options reach the engine through
// their own calls.
void TFormConfig::UpdateConfigSettings() { ConfigPublish(ControlSettings().config); }

void TFormConfig::ApplyServerToGroups() {
  // The flag makes a repeated call do nothing until another server edit sets it again.
  if (!serverChanged_) return;
  serverChanged_ = false;
  EngineApplyServerToGroups(ServerName(), UserName(), Password());
}

void TFormConfig::ApplyDupSettings() {
  if (!created_) return;
  // The whole record is read from the controls each time, so one box's change sends every
  // duplicate option as shown.
  DupeSetOptions(ControlSettings().dupes);
}

void TFormConfig::UpdateDownloadExamples() {
  // The edit's text with AddBackslash applied is put before the group's full name in the first
  // example and before ShortGroupName's form of it in the second; only the folder part follows the
  // edit.
  std::string folder = DownloadFolderText();
  AddBackslash(folder);
  const std::string prefix = "Example: alt.binaries.pictures.aviation = " + folder;
  ui_->LabelDownloadExample1->setText(BytesToText(prefix + "alt.binaries.pictures.aviation/"));
  ui_->LabelDownloadExample2->setText(BytesToText(prefix + ShortGroupName("alt.binaries.pictures.aviation") + "/"));
}

void TFormConfig::OptionChanged() {
  if (created_) UpdateConfigSettings();
}

void TFormConfig::ServerEdited() {
  if (!created_) return;
  serverChanged_ = true;
  ApplyServerToGroups();
}

void TFormConfig::DownloadDirEdited() {
  // Both marks are needed: typedRecently_ holds off the next tick, and updatePending_ makes the
  // tick after it publish.
  typedRecently_ = true;
  updatePending_ = true;
  UpdateDownloadExamples();
}

void TFormConfig::TimerTypingTimer() {
  // A tick that finds a key since the last tick only clears the mark; the first quiet tick after
  // that publishes once, so a burst of keys costs one publish.
  if (typedRecently_) {
    typedRecently_ = false;
  } else if (updatePending_) {
    updatePending_ = false;
    UpdateConfigSettings();
  }
}

bool TFormConfig::eventFilter(QObject* watched, QEvent* event) {
  // Focus entering the folder edit publishes at once. updatePending_ is left as it is, so a tick
  // still pending publishes once more.
  if (watched == ui_->EditDownloadDir && event->type() == QEvent::FocusIn && created_) UpdateConfigSettings();
  return QWidget::eventFilter(watched, event);
}

void TFormConfig::UpdateDupEnabling() {
  // The same-poster and similar-lines boxes of a method can be used only while that method's box
  // is ticked.
  const bool subject = ui_->CheckBoxSubjectEnable->isChecked();
  ui_->CheckBoxSubjectAuthor->setEnabled(subject);
  ui_->CheckBoxSubjectLines->setEnabled(subject);
  const bool file = ui_->CheckBoxFileEnable->isChecked();
  ui_->CheckBoxFileAuthor->setEnabled(file);
  ui_->CheckBoxFileLines->setEnabled(file);
}

void TFormConfig::UpdateCommentEnabling() {
  const bool on = ui_->CheckBoxAutoCommentEnable->isChecked();
  for (QCheckBox* box : {ui_->CheckBoxAutoCommentSubject, ui_->CheckBoxAutoCommentFrom,
                         ui_->CheckBoxAutoCommentPostingHost, ui_->CheckBoxAutoCommentNumber,
                         ui_->CheckBoxAutoCommentBytes, ui_->CheckBoxAutoCommentLines,
                         ui_->CheckBoxAutoCommentNewsgroup}) {
    box->setEnabled(on);
  }
}

void TFormConfig::CheckBoxUseSSLToggled(bool checked) {
  if (!created_) return;
  // recalling_ skips the question when a recalled server sets the box, and unticking never asks.
  if (checked && !recalling_) {
    TFormConfirmSSL confirm(this);
    CenterForm(this, &confirm);
    // Any answer but 1 unticks the box. The blocker keeps that change from running this handler
    // again, and the record published below then has SSL off.
    if (prompter_.Exec(confirm) != 1) {
      QSignalBlocker block(ui_->CheckBoxUseSSL);
      ui_->CheckBoxUseSSL->setChecked(false);
    }
  }
  // At once: a connection made right after must not send the login in the clear.
  UpdateConfigSettings();
}

// Maps each page to its tab; the AutoComment page is TabSheet1. The return after the switch covers
// a value outside the enumeration.
QWidget* TFormConfig::PageWidget(ConfigPage page) const {
  const Ui::TFormConfig& u = *ui_;
  switch (page) {
    case ConfigPage::StartWizard: return u.TabSheetStartWizard;
    case ConfigPage::Mode: return u.TabSheetMode;
    case ConfigPage::Server: return u.TabSheetServerConfig;
    case ConfigPage::Download: return u.TabSheetDownload;
    case ConfigPage::Threads: return u.TabSheetThreads;
    case ConfigPage::DoneWizard: return u.TabSheetDoneWizard;
    case ConfigPage::Dup: return u.TabSheetDup;
    case ConfigPage::Multi: return u.TabSheetMulti;
    case ConfigPage::Misc: return u.TabSheetMisc;
    case ConfigPage::AutoComment: return u.TabSheet1;
  }
  return u.TabSheetMode;
}

ConfigPage TFormConfig::CurrentPage() const {
  // The pages stand in the tab widget in the order of the enumeration.
  return static_cast<ConfigPage>(ui_->PageControl1->currentIndex());
}

void TFormConfig::SelectPage(ConfigPage page) {
  ui_->PageControl1->setCurrentWidget(PageWidget(page));
  PageChanged();
}

void TFormConfig::PrepareToShow(std::optional<ConfigPage> page) {
  // Wizard mode is on only for the start page; any other page, or none, turns it off.
  wizardMode_ = page == ConfigPage::StartWizard;
  if (!page) {
    const ConfigPage current = CurrentPage();
    // Example: reopened with no page after the wizard ended on DoneWizard, the window shows Mode
    // and the tab bar again.
    if (current == ConfigPage::StartWizard || current == ConfigPage::DoneWizard) page = ConfigPage::Mode;
  }
  if (page) {
    SelectPage(*page);
  } else {
    // PageChanged still runs, so Next and Back follow the new wizard mode even when the page
    // stays.
    PageChanged();
  }
}

void TFormConfig::SetWizardMode(bool on) {
  wizardMode_ = on;
  PageChanged();
}

void TFormConfig::PageChanged() {
  const ConfigPage current = CurrentPage();
  // A hidden tab that is current leaves a stray bit of its caption on the bar; the two wizard
  // pages show without the bar.
  QTabWidget* pages = ui_->PageControl1;
  pages->tabBar()->setVisible(pages->isTabVisible(pages->currentIndex()));
  // Only the listed pages change the targets; on an unlisted page the targets of the last wizard
  // page stay.
  for (const WizardStep& step : kWizardSteps) {
    if (step.page != current) continue;
    nextPage_ = step.next ? PageWidget(*step.next) : nullptr;
    backPage_ = step.back ? PageWidget(*step.back) : nullptr;
  }
  // Outside wizard mode both buttons are hidden whatever the targets are.
  ui_->ButtonNext->setVisible(wizardMode_ && nextPage_ != nullptr);
  ui_->ButtonBack->setVisible(wizardMode_ && backPage_ != nullptr);
}

void TFormConfig::ButtonNextClick() {
  // No target means the last wizard page; the click does nothing then.
  if (nextPage_ == nullptr) return;
  ui_->PageControl1->setCurrentWidget(nextPage_);
  PageChanged();
}

void TFormConfig::ButtonBackClick() {
  if (backPage_ == nullptr) return;
  ui_->PageControl1->setCurrentWidget(backPage_);
  PageChanged();
}

void TFormConfig::ButtonStoreServerClick() {
  // Storing shows no dialog: the list is loaded, the current server and its options are added, and
  // the list is saved at once.
  TFormRecallServer recall(prompter_, this);
  recall.LoadList();
  recall.AddServer(ServerName(), UserName(), ui_->CheckBoxForceAuth->isChecked(), ui_->CheckBoxUseSSL->isChecked(),
                   Password());
  recall.SaveList();
}

void TFormConfig::ButtonRecallServerClick() {
  TFormRecallServer recall(prompter_, this);
  recall.LoadList();
  CenterForm(this, &recall);
  // Only a result of 1 copies the recalled server into the controls.
  if (prompter_.Exec(recall) == 1) {
    const RecalledServer& r = recall.Recalled();
    SetEditTextA(ui_->EditServerName, r.server);
    SetEditTextA(ui_->EditUserName, r.user);
    SetEditTextA(ui_->EditPassword, r.password);
    ui_->CheckBoxForceAuth->setChecked(r.sendAuth);
    // Confirmed when it was stored; asking again would only be noise.
    recalling_ = true;
    ui_->CheckBoxUseSSL->setChecked(r.useTls);
    recalling_ = false;
    // The login already reached the groups through the edits' ServerEdited; this publishes the
    // rest, Force Auth and SSL included.
    UpdateConfigSettings();
  }
  // Deletions made in the list stand even after Cancel.
  recall.SaveList();
}

void TFormConfig::ButtonBrowseClick() {
  if (std::optional<std::string> folder = prompter_.Folder(this, DownloadFolderText())) {
    SetEditTextA(ui_->EditDownloadDir, *folder);
  }
}

void TFormConfig::ButtonExploreClick() {
  OpenOnDesktop(prompter_, opener_, this, CheckVirtualStore(DownloadFolderText()));
}

void TFormConfig::ButtonHelpClick() {
  ViewDocumentation(prompter_, opener_, this, "harlowen", startFolder_, false);
}

void TFormConfig::ButtonCloseClick() {
  // The controls are published now and the typing marks cleared, so the timer does not publish the
  // same folder again later.
  UpdateConfigSettings();
  typedRecently_ = false;
  updatePending_ = false;
  const std::string folder = DownloadFolderText();
  std::string reason;
  int error = 0;
  // Only a warning: the window closes whether or not the folder can be written.
  if (!FolderWritable(folder, &reason, &error)) {
    MessageBoxF(prompter_, this, {MessageButtons::Ok, MessageIcon::Warning}, "Download Folder",
                "The download folder %s cannot be written: %s.\n\nNothing can be downloaded until it can: %s",
                folder.c_str(), reason.c_str(), FolderAdvice(error));
  }
  // close() leads to closeEvent, which stores the settings.
  close();
}

void TFormConfig::closeEvent(QCloseEvent* event) {
  std::string error;
  // A store that fails shows an error, yet the window still closes; the destructor later tries to
  // store again.
  if (!SaveSettings(&error)) {
    MessageBoxF(prompter_, this, {MessageButtons::Ok, MessageIcon::Error}, "Error",
                "The settings could not be stored: %s", error.c_str());
  }
  QWidget::closeEvent(event);
}

}  // namespace harlowen
