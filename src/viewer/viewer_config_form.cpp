/*
 * Builds the viewer's options dialog. The tables kChecks and kClickGroups drive both directions
 * through member pointers. FormCreate copies each listed option field into its check box or radio
 * group, and ButtonOkClick copies them back, so adding a switch means adding one table row. Until
 * OK, the option record is left unchanged. The font, category save and load, and rescan buttons
 * act at once on the caller's font, the category table and options_->categoriesChanged. Every
 * widget name in the tables must exist in the form, since findChild results are used without a
 * null check.
 */
#include "viewer/viewer_config_form.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontDialog>
#include <QPushButton>
#include <QRadioButton>

#include <array>
#include <utility>
#include <vector>

#include "platform/file_utils.h"
#include "platform/settings_store.h"
#include "sorter/category_table.h"
#include "ui/prompter.h"
#include "ui/window_helpers.h"
#include "ui_viewer_config_form.h"

namespace harlowen {
namespace {

// Combo item index to stored sound value, in item order. SoundValue and SoundItem both read this
// table, so reordering it changes which stored value each combo item means.
constexpr std::array<int32_t, 6> kSoundValues = {4, 64, 48, 16, 32, 0};
// Section name used for category files on disk, both when saving them and when probing and loading
// them in ButtonCatLoadClick.
constexpr char kCatSection[] = "glimmerd";

// One check box and the int32 option it mirrors. A nonzero value shows as checked, and OK writes
// back 1 or 0, so any other nonzero value becomes 1.
struct CheckField {
  const char* box;
  int32_t ViewerOptions::*field;
};

constexpr CheckField kChecks[] = {
    {"CheckBoxArrowsSelectPicture", &ViewerOptions::arrowsselectpicture},
    {"CheckBoxUseRecycleBin", &ViewerOptions::userecyclebin},
    {"CheckBoxShowSlideShow", &ViewerOptions::showslideshow},
    {"CheckBoxShowKB", &ViewerOptions::showkb},
    {"CheckBoxShowSize", &ViewerOptions::showsize},
    {"CheckBoxShowComments", &ViewerOptions::showcomments},
    {"CheckBoxFastMode", &ViewerOptions::fastmode},
    {"CheckBoxGrayScale", &ViewerOptions::grayscale},
    {"CheckBoxAlwaysFlat", &ViewerOptions::alwaysflat},
    {"CheckBoxLookahead", &ViewerOptions::lookahead},
    {"CheckBoxConfirmDelete", &ViewerOptions::confirmdelete},
    {"CheckBoxConfirmMove", &ViewerOptions::confirmmove},
    {"CheckBoxConfirmCopy", &ViewerOptions::confirmcopy},
    {"CheckBoxConfirmMulti", &ViewerOptions::confirmmulti},
    {"CheckBoxDirCreate", &ViewerOptions::dircreate},
    {"CheckBoxAddBackslash", &ViewerOptions::addbackslash},
    {"CheckBoxProgKey", &ViewerOptions::progkey},
    {"CheckBoxResetCatNewImage", &ViewerOptions::resetcatnewimage},
    {"CheckBoxExactName", &ViewerOptions::dupeexactname},
    {"CheckBoxSameName", &ViewerOptions::dupesamename},
    {"CheckBoxExactSize", &ViewerOptions::dupeexactsize},
    {"CheckBoxSameSize", &ViewerOptions::dupesamesize},
    {"CheckBoxLExactName", &ViewerOptions::ldupeexactname},
    {"CheckBoxLSameName", &ViewerOptions::ldupesamename},
    {"CheckBoxLExactSize", &ViewerOptions::ldupeexactsize},
    {"CheckBoxLSameSize", &ViewerOptions::ldupesamesize},
    {"CheckBoxDupeDisable", &ViewerOptions::dupedisable},
    {"CheckBoxDupeHide", &ViewerOptions::dupehide},
    {"CheckBoxDupeRestrictBank", &ViewerOptions::duperestrictbank},
    {"CheckBoxDupeRestrictCat", &ViewerOptions::duperestrictcat},
    {"CheckBoxDupeCheckMove", &ViewerOptions::dupecheckmove},
    {"CheckBoxDupeKeepDatabase", &ViewerOptions::dupekeepdatabase},
    {"CheckBoxRatingEnable", &ViewerOptions::ratingenable},
    {"CheckBoxRatingDelay", &ViewerOptions::ratingdelay},
    {"CheckBoxRatingRequire", &ViewerOptions::ratingrequire},
    {"CheckBoxRatingCat", &ViewerOptions::ratingcat},
    {"CheckBoxRatingEquals", &ViewerOptions::ratingequals},
};

// One click-mode radio group. Its buttons are named "RadioButton" + prefix + suffix, and only a
// group with popup set has the "Popup" button.
struct ClickGroup {
  const char* prefix;
  int32_t ViewerOptions::*field;
  bool popup;
};

constexpr ClickGroup kClickGroups[] = {
    {"LeftClick", &ViewerOptions::singleclickmode, false},
    {"RightClick", &ViewerOptions::rightclickmode, true},
    {"ShiftClick", &ViewerOptions::shiftclickmode, false},
    {"CtrlClick", &ViewerOptions::controlclickmode, false},
};

// The buttons of a click group in write-back order, with their values.
std::vector<std::pair<QRadioButton*, int32_t>> ClickButtons(const QObject& form, const ClickGroup& group) {
  // Example: the "RightClick" group yields RadioButtonRightClickMove=1, Copy=2, Switch=3, Popup=6,
  // None=4. The other groups skip Popup and yield four buttons.
  std::vector<std::pair<QRadioButton*, int32_t>> buttons;
  // The array order is the order ButtonOkClick scans, so if several buttons were checked, the
  // first one in this list would win.
  const std::pair<const char*, int32_t> names[] = {{"Move", 1}, {"Copy", 2}, {"Switch", 3}, {"Popup", 6}, {"None", 4}};
  for (const auto& [suffix, value] : names) {
    if (value == 6 && !group.popup) continue;
    const QString name = QStringLiteral("RadioButton%1%2").arg(QLatin1String(group.prefix), QLatin1String(suffix));
    buttons.emplace_back(form.findChild<QRadioButton*>(name), value);
  }
  return buttons;
}

// A name with no dot anywhere gets ".cat". For example, "mine" becomes "mine.cat", while
// "mine.txt" is kept as it is.
std::string ChosenCatFile(std::string name) {
  if (name.find('.') == std::string::npos) name += ".cat";
  return name;
}

}  // namespace

// The options pointer and font pointer may be null. Each handler checks them before use, and the
// dialog then only shows its default widget states.
TFormViewerConfig::TFormViewerConfig(QWidget* owner, ViewerOptions* options, QFont* categoryFont, Prompter& prompter)
    : QDialog(owner),
      ui_(std::make_unique<Ui::TFormViewerConfig>()),
      options_(options),
      categoryFont_(categoryFont),
      prompter_(prompter),
      fontChooser_([](QWidget* parent, const QFont& initial) -> std::optional<QFont> {
        // The default chooser maps Cancel to nullopt, so ButtonCatFontClick leaves the font
        // untouched when the dialog is dismissed.
        bool ok = false;
        QFont font = QFontDialog::getFont(&ok, initial, parent);
        if (!ok) return std::nullopt;
        return font;
      }) {
  ui_->setupUi(this);
  connect(ui_->ButtonOk, &QPushButton::clicked, this, &TFormViewerConfig::ButtonOkClick);
  connect(ui_->ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(ui_->ButtonCatFont, &QPushButton::clicked, this, &TFormViewerConfig::ButtonCatFontClick);
  connect(ui_->ButtonCatSave, &QPushButton::clicked, this, &TFormViewerConfig::ButtonCatSaveClick);
  connect(ui_->ButtonCatLoad, &QPushButton::clicked, this, &TFormViewerConfig::ButtonCatLoadClick);
  connect(ui_->ButtonRescan, &QPushButton::clicked, this, &TFormViewerConfig::ButtonRescanClick);
  // FormCreate must run after setupUi, because it looks up every widget by object name.
  FormCreate();
  CenterForm(owner, this);
}

TFormViewerConfig::~TFormViewerConfig() = default;

int32_t TFormViewerConfig::SoundValue(int item) {
  // Any index outside the table, such as -1 for an empty combo, falls back to the first entry, 4.
  // Item 2 gives 48.
  return item >= 0 && item < static_cast<int>(kSoundValues.size()) ? kSoundValues[static_cast<size_t>(item)]
                                                                    : kSoundValues[0];
}

int TFormViewerConfig::SoundItem(int32_t value) {
  // Linear search over the six entries. For example, 16 gives item 3, and an unknown value such as
  // 99 gives item 0.
  for (size_t i = 0; i < kSoundValues.size(); ++i) {
    if (kSoundValues[i] == value) return static_cast<int>(i);
  }
  return 0;
}

void TFormViewerConfig::SetPage(int page) {
  // Pages 0 to 4 map to the same tab index, and page 6 maps to tab 5. A 5 or any other number
  // leaves the current tab unchanged.
  if (page >= 0 && page <= 4) {
    ui_->PageControl->setCurrentIndex(page);
  } else if (page == 6) {
    ui_->PageControl->setCurrentIndex(5);
  }
}

void TFormViewerConfig::FormCreate() {
  if (options_ == nullptr) return;
  // Every name in kChecks must resolve to a QCheckBox, because the result of findChild is
  // dereferenced directly.
  for (const CheckField& c : kChecks) findChild<QCheckBox*>(c.box)->setChecked(options_->*c.field != 0);
  for (const ClickGroup& g : kClickGroups) {
    for (auto [button, value] : ClickButtons(*this, g)) {
      // A value without a button leaves the whole group unselected.
      button->setAutoExclusive(false);
      button->setChecked(options_->*g.field == value);
      button->setAutoExclusive(true);
    }
  }
  ui_->ComboBoxConfirmationSound->setCurrentIndex(SoundItem(options_->confirmsound));
  (options_->ratingprefix != 0 ? ui_->RadioButtonRatingPrefix : ui_->RadioButtonRatingSuffix)->setChecked(true);
}

void TFormViewerConfig::ButtonOkClick() {
  if (options_ != nullptr) {
    for (const CheckField& c : kChecks) options_->*c.field = findChild<QCheckBox*>(c.box)->isChecked() ? 1 : 0;
    for (const ClickGroup& g : kClickGroups) {
      // With no checked button (the state FormCreate leaves for an unknown stored value), the
      // group is stored as 4, which ClickModeText shows as "none".
      int32_t chosen = 4;
      for (auto [button, value] : ClickButtons(*this, g)) {
        if (button->isChecked()) {
          chosen = value;
          break;
        }
      }
      options_->*g.field = chosen;
    }
    // An empty combo returns index -1, which SoundValue turns into the first table value.
    options_->confirmsound = SoundValue(ui_->ComboBoxConfirmationSound->currentIndex());
    // Exactly one of the two rating radios is checked by FormCreate, so this reads only the prefix
    // button.
    options_->ratingprefix = ui_->RadioButtonRatingPrefix->isChecked() ? 1 : 0;
  }
  accept();
}

void TFormViewerConfig::ButtonCatFontClick() {
  // Without a target font the button does nothing. A chosen font is written straight into the
  // caller's QFont, without waiting for OK.
  if (categoryFont_ == nullptr) return;
  // The stored colour is the viewer's; a font dialog has none to change.
  if (auto font = fontChooser_(this, *categoryFont_)) *categoryFont_ = *font;
}

void TFormViewerConfig::ButtonCatSaveClick() {
  auto chosen = prompter_.SaveFileName(this, "Save To Disk", "glimrd.cat", "Category Files (*.cat)");
  // A cancelled prompt (nullopt) and an empty name both end here without saving.
  if (!chosen || chosen->empty()) return;
  const std::string file = ChosenCatFile(*chosen);
  // On failure the message pairs the file name with the settings store's last error text.
  if (!CatSave(kCatSection, file)) {
    MessageBoxF(prompter_, this, {MessageButtons::Ok, MessageIcon::Error}, "Error", "Unable to save categories to %s\n%s",
                file.c_str(), SettingsStoreLastError().c_str());
  }
}

void TFormViewerConfig::ButtonCatLoadClick() {
  auto chosen = prompter_.OpenFileName(this, "Load From Disk", "glimrd.cat", "Categories (*.cat)");
  if (!chosen || chosen->empty()) return;
  std::string file = *chosen;
  // A name typed without its extension is retried with ".cat", but only if the bare name does not
  // exist and the extended one does.
  if (!FileExists(file) && FileExists(file + ".cat")) file += ".cat";
  // A file that is not a category file would leave only "default bank", which the viewer
  // would then store over its categories.
  bool readable = false;
  std::string fault = ProfileFileReadError(file, &readable);
  // Both checks must pass before the file is opened. The probe then requires a "catcount" entry of
  // 0 or more in kCatSection, and a missing key reads as -1 and rejects the file.
  bool loadable = readable && FileExists(file);
  if (loadable) {
    ProfileKey key;
    ProfileOpen(file.c_str(), kCatSection, key, false);
    loadable = ProfileReadInt(key, "catcount", -1) >= 0;
    ProfileClose(key);
  }
  // A failed probe or a failed CatLoad both report here. The fault text, when present, can come
  // from the read check or from CatLoad itself.
  if (!loadable || !CatLoad(kCatSection, file, &fault)) {
    if (fault.empty()) {
      MessageBoxF(prompter_, this, {MessageButtons::Ok, MessageIcon::Error}, "Error",
                  "Unable to load categories from %s", file.c_str());
    } else {
      MessageBoxF(prompter_, this, {MessageButtons::Ok, MessageIcon::Error}, "Error",
                  "Unable to load categories from %s\n%s", file.c_str(), fault.c_str());
    }
    return;
  }
  // What was passed over stays in the file, which is now kept from saves.
  if (!fault.empty()) {
    MessageBoxF(prompter_, this, {MessageButtons::Ok, MessageIcon::Warning}, "Warning",
                "Categories loaded from %s, but some of its lines were passed over:\n%s", file.c_str(), fault.c_str());
  }
  // Set only after a successful load, so the caller knows the category table changed. A failed
  // load returns above and leaves the flag untouched.
  if (options_ != nullptr) options_->categoriesChanged = true;
}

void TFormViewerConfig::ButtonRescanClick() {
  // Only flags the request; the caller acts on categoriesChanged after the dialog closes.
  if (options_ != nullptr) options_->categoriesChanged = true;
}

}  // namespace harlowen
