/*
 * Edits the filter engine's four string lists and its line and byte limits. Each of the four tree
 * views gets its own one-column item model, paired with the accessor for its engine list. The list
 * buttons act on whichever list the active tabs select through CurrentList, then refill that view
 * from a sorted copy of the engine list. Every control change is pushed to the engine at once, so
 * the engine follows the window without an explicit save. The stored lists and settings are loaded
 * into the engine during construction and written back on close and on destruction.
 */
#include "downloader/filter_form.h"

#include <QCloseEvent>
#include <QStandardItemModel>

#include <string>
#include <vector>

#include "articles/config.h"
#include "articles/filter.h"
#include "news/filter_list_files.h"
#include "platform/atomic_file.h"
#include "ui/dialog_keys.h"
#include "ui/text_conversions.h"
#include "ui/window_helpers.h"
#include "ui_filter_form.h"

namespace harlowen {

namespace {

constexpr MessageStyle kError{MessageButtons::Ok, MessageIcon::Error};
constexpr char kTextFiles[] = "Text Files (*.txt)";
// The row's entry bytes (the shown text may be their Latin-1 reading).
constexpr int kEntryRole = Qt::UserRole + 1;

// Returns the exact entry bytes stored under kEntryRole. Copying by size keeps any embedded NUL
// bytes.
std::string EntryOf(const QModelIndex& index) {
  const QByteArray bytes = index.data(kEntryRole).toByteArray();
  return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

}  // namespace

TFormFilter::TFormFilter(QWidget* parent, Prompter& prompter)
    : QWidget(parent, Qt::Window), ui_(std::make_unique<Ui::TFormFilter>()), prompter_(prompter) {
  ui_->setupUi(this);
  // This table fixes the order of views_: black string, white string, black filename, white
  // filename. ViewOf finds a view by comparing each accessor's result, so each accessor must
  // return a distinct list.
  const struct {
    QTreeView* view;
    const char* column;
    TReStringManager* (*list)();
  } views[] = {
      {ui_->ListViewBlack, "Lockout String", FilterBlackList},
      {ui_->ListViewWhite, "Search String", FilterWhiteList},
      {ui_->ListViewBlackFile, "Lockout Filename", FilterBlackFileList},
      {ui_->ListViewWhiteFile, "Search Filename", FilterWhiteFileList},
  };
  for (size_t i = 0; i < std::size(views); ++i) {
    auto* model = new QStandardItemModel(0, 1, this);
    model->setHorizontalHeaderLabels({QString::fromLatin1(views[i].column)});
    views[i].view->setModel(model);
    // The accessor itself is stored, not its result, so ViewOf calls it each time it searches.
    views_[i] = {views[i].view, model, views[i].list};
  }

  // The order matters. The stored lists and settings reach the engine and the controls first, then
  // the Apply calls push the control values into the engine, and then FillAll shows the lists. The
  // change signals are connected only afterwards, so the setText and setChecked calls in
  // ShowSettings trigger no handlers.
  FilterListsLoad();
  ShowSettings(FilterSettingsLoad());
  ApplyLimits();
  ApplyStringSwitches();
  ApplyFileSwitches();
  FillAll();

  for (QLineEdit* edit : {ui_->EditMinLines, ui_->EditMaxLines, ui_->EditMinBytes, ui_->EditMaxBytes}) {
    connect(edit, &QLineEdit::textChanged, this, &TFormFilter::ApplyLimits);
  }
  for (QCheckBox* box : {ui_->CheckBoxEnableMinLines, ui_->CheckBoxEnableMaxLines, ui_->CheckBoxEnableMinBytes,
                         ui_->CheckBoxEnableMaxBytes}) {
    connect(box, &QCheckBox::toggled, this, &TFormFilter::ApplyLimits);
  }
  connect(ui_->CheckBoxBlackEnable, &QCheckBox::toggled, this, &TFormFilter::ApplyStringSwitches);
  connect(ui_->CheckBoxWhiteEnable, &QCheckBox::toggled, this, &TFormFilter::ApplyStringSwitches);
  connect(ui_->CheckBoxBlackFileEnable, &QCheckBox::toggled, this, &TFormFilter::ApplyFileSwitches);
  connect(ui_->CheckBoxWhiteFileEnable, &QCheckBox::toggled, this, &TFormFilter::ApplyFileSwitches);

  // Both buttons of each pair call the same slot. CurrentList picks the list from the active tabs,
  // not from which button was pressed.
  for (QPushButton* b : {ui_->ButtonAddKey, ui_->Button1}) connect(b, &QPushButton::clicked, this, &TFormFilter::AddItem);
  for (QPushButton* b : {ui_->ButtonDelKey, ui_->Button2}) {
    connect(b, &QPushButton::clicked, this, &TFormFilter::DeleteSelected);
  }
  // Delete waits for an entry of the list shown.
  for (const ListView& v : views_) FollowSelection(v.view, [this](int) { UpdateDeleteButtons(); });
  // A tab switch also re-evaluates the buttons, since each delete button follows the selection in
  // the list on its page's current tab.
  connect(ui_->PageControlKeywords, &QTabWidget::currentChanged, this, &TFormFilter::UpdateDeleteButtons);
  connect(ui_->PageControlFilename, &QTabWidget::currentChanged, this, &TFormFilter::UpdateDeleteButtons);
  for (QPushButton* b : {ui_->ButtonClearKey, ui_->ButtonClearFilter}) {
    connect(b, &QPushButton::clicked, this, &TFormFilter::ClearList);
  }
  for (QPushButton* b : {ui_->ButtonImportKey, ui_->ButtonImport}) {
    connect(b, &QPushButton::clicked, this, &TFormFilter::ImportList);
  }
  for (QPushButton* b : {ui_->ButtonExportKey, ui_->ButtonExport}) {
    connect(b, &QPushButton::clicked, this, &TFormFilter::ExportList);
  }
  connect(ui_->ButtonClose, &QPushButton::clicked, this, &QWidget::close);
  DialogKeys(this, nullptr, ui_->ButtonClose);

  ui_->PageControl1->setCurrentWidget(ui_->TabSheetKeywords);
  UpdatePickNotice();
}

TFormFilter::~TFormFilter() {
  // At exit nobody is left to tell; the store keeps its last good file on failure.
  SaveFilterSettings(nullptr);
}

// Refreshes only the view. FillListView finds the view through ViewOf.
void TFormFilter::RefreshWhiteList() { FillListView(FilterWhiteList()); }
void TFormFilter::RefreshBlackList() { FillListView(FilterBlackList()); }

// For example, with the filename page showing its white tab, name becomes "white filename" and the
// result is FilterWhiteFileList().
TReStringManager* TFormFilter::CurrentList(std::string* name) const {
  const bool keywords = ui_->PageControl1->currentWidget() == ui_->TabSheetKeywords;
  const bool white = keywords ? ui_->PageControlKeywords->currentWidget() == ui_->TabSheetWhite
                              : ui_->PageControlFilename->currentWidget() == ui_->TabSheetWhiteFile;
  if (name != nullptr) *name = std::string(white ? "white " : "black ") + (keywords ? "string" : "filename");
  if (keywords) return white ? FilterWhiteList() : FilterBlackList();
  return white ? FilterWhiteFileList() : FilterBlackFileList();
}

bool TFormFilter::SaveFilterSettings(std::string* error) {
  // The lists are stored first. If that fails, the settings are not written and error holds the
  // list failure.
  return FilterListsSave(error) && FilterSettingsSave(SettingsFromControls(), error);
}

void TFormFilter::closeEvent(QCloseEvent* event) {
  // Stored now too, so edits survive a crash before exit.
  std::string error;
  if (!SaveFilterSettings(&error)) {
    MessageBoxF(prompter_, this, kError, "Error", "Unable to store the filter settings: %s", error.c_str());
  }
  // The close goes ahead even when storing failed; the message box is the only trace.
  event->accept();
}

void TFormFilter::showEvent(QShowEvent* event) {
  UpdatePickNotice();
  QWidget::showEvent(event);
}

bool TFormFilter::event(QEvent* event) {
  // pickMode is re-read on every activation, so a change made in another window shows once this
  // one regains focus.
  if (event->type() == QEvent::WindowActivate) UpdatePickNotice();
  return QWidget::event(event);
}

// Reads the twelve values from the controls. ApplyLimits uses them for live engine updates, and
// SaveFilterSettings uses them when saving, so both read the same control state.
FilterSettings TFormFilter::SettingsFromControls() const {
  FilterSettings f;
  f.minLines = SettingsDecimal(TextToBytes(ui_->EditMinLines->text()));
  f.maxLines = SettingsDecimal(TextToBytes(ui_->EditMaxLines->text()));
  f.minLinesOn = ui_->CheckBoxEnableMinLines->isChecked();
  f.maxLinesOn = ui_->CheckBoxEnableMaxLines->isChecked();
  f.minBytes = SettingsDecimal(TextToBytes(ui_->EditMinBytes->text()));
  f.maxBytes = SettingsDecimal(TextToBytes(ui_->EditMaxBytes->text()));
  f.minBytesOn = ui_->CheckBoxEnableMinBytes->isChecked();
  f.maxBytesOn = ui_->CheckBoxEnableMaxBytes->isChecked();
  f.whiteEnable = ui_->CheckBoxWhiteEnable->isChecked();
  f.blackEnable = ui_->CheckBoxBlackEnable->isChecked();
  f.whiteFileEnable = ui_->CheckBoxWhiteFileEnable->isChecked();
  f.blackFileEnable = ui_->CheckBoxBlackFileEnable->isChecked();
  return f;
}

void TFormFilter::ShowSettings(const FilterSettings& f) {
  ui_->EditMinLines->setText(QString::number(f.minLines));
  ui_->EditMaxLines->setText(QString::number(f.maxLines));
  ui_->CheckBoxEnableMinLines->setChecked(f.minLinesOn);
  ui_->CheckBoxEnableMaxLines->setChecked(f.maxLinesOn);
  ui_->EditMinBytes->setText(QString::number(f.minBytes));
  ui_->EditMaxBytes->setText(QString::number(f.maxBytes));
  ui_->CheckBoxEnableMinBytes->setChecked(f.minBytesOn);
  ui_->CheckBoxEnableMaxBytes->setChecked(f.maxBytesOn);
  ui_->CheckBoxWhiteEnable->setChecked(f.whiteEnable);
  ui_->CheckBoxBlackEnable->setChecked(f.blackEnable);
  ui_->CheckBoxWhiteFileEnable->setChecked(f.whiteFileEnable);
  ui_->CheckBoxBlackFileEnable->setChecked(f.blackFileEnable);
}

void TFormFilter::ApplyLimits() {
  const FilterSettings f = SettingsFromControls();
  // Every edit or checkbox change resends all four limits; typing in EditMaxBytes, for example,
  // also resends the line limits.
  FilterSetLineLimits(f.minLinesOn, f.minLines, f.maxLinesOn, f.maxLines);
  FilterSetByteLimits(f.minBytesOn, f.minBytes, f.maxBytesOn, f.maxBytes);
  const struct {
    QLabel* label;
    QLineEdit* edit;
    bool on;
  } rows[] = {{ui_->LabelMinLines, ui_->EditMinLines, f.minLinesOn},
              {ui_->LabelMaxLines, ui_->EditMaxLines, f.maxLinesOn},
              {ui_->LabelMinBytes, ui_->EditMinBytes, f.minBytesOn},
              {ui_->LabelMaxBytes, ui_->EditMaxBytes, f.maxBytesOn}};
  // A disabled limit greys out its label and edit but keeps the typed value, which is still sent
  // to the engine and stored.
  for (const auto& row : rows) {
    row.label->setEnabled(row.on);
    row.edit->setEnabled(row.on);
  }
}

void TFormFilter::ApplyStringSwitches() {
  FilterTouch();
  // Both switches of the pair are sent together, whichever checkbox changed.
  FilterSetStringEnables(ui_->CheckBoxBlackEnable->isChecked(), ui_->CheckBoxWhiteEnable->isChecked());
}

void TFormFilter::ApplyFileSwitches() {
  FilterTouch();
  FilterSetFileEnables(ui_->CheckBoxBlackFileEnable->isChecked(), ui_->CheckBoxWhiteFileEnable->isChecked());
}

// Re-evaluated on show and on activation only, not when the configuration itself changes.
void TFormFilter::UpdatePickNotice() { ui_->PanelWhiteListDisabled->setVisible(ConfigSnapshot()->pickMode); }

const TFormFilter::ListView* TFormFilter::ViewOf(TReStringManager* list) const {
  for (const ListView& v : views_) {
    if (v.list() == list) return &v;
  }
  return nullptr;
}

void TFormFilter::FillListView(TReStringManager* list) {
  const ListView* v = ViewOf(list);
  // A list with no view is ignored.
  if (v == nullptr) return;
  // Copied under the filter lock; the view is filled after it is released.
  const std::vector<std::string> entries = FilterSortedEntries(list);
  // The model is rebuilt from scratch, so the view's selection is lost after each add, delete,
  // clear or import.
  v->model->removeRows(0, v->model->rowCount());
  for (const std::string& entry : entries) {
    auto* item = new QStandardItem(BytesToText(entry));
    // The entry bytes are kept next to the display text so EntryOf can read them back.
    item->setData(QByteArray(entry.data(), static_cast<qsizetype>(entry.size())), kEntryRole);
    v->model->appendRow(item);
  }
}

void TFormFilter::FillAll() {
  for (const ListView& v : views_) FillListView(v.list());
}

void TFormFilter::AddItem() {
  std::string name;
  TReStringManager* list = CurrentList(&name);
  const std::string caption = "Add " + name;
  const std::optional<std::string> text = prompter_.Input(this, caption, caption, "");
  // Cancelling, empty input, or an entry already in the list does nothing: no duplicate is added
  // and no message is shown.
  if (!text || text->empty() || FilterContains(list, *text)) return;
  FilterAdd(list, *text);
  FillListView(list);
}

void TFormFilter::UpdateDeleteButtons() {
  // A view without a selection model counts as having no selection.
  auto any = [](const QTreeView* view) {
    return view->selectionModel() != nullptr && view->selectionModel()->hasSelection();
  };
  const bool white = ui_->PageControlKeywords->currentWidget() == ui_->TabSheetWhite;
  // Both delete buttons are updated every time, each from the current tab of its own page,
  // regardless of which page is showing.
  ui_->ButtonDelKey->setEnabled(any(white ? ui_->ListViewWhite : ui_->ListViewBlack));
  const bool whiteFile = ui_->PageControlFilename->currentWidget() == ui_->TabSheetWhiteFile;
  ui_->Button2->setEnabled(any(whiteFile ? ui_->ListViewWhiteFile : ui_->ListViewBlackFile));
}

void TFormFilter::DeleteSelected() {
  TReStringManager* list = CurrentList();
  // v is used without a null check. Every list CurrentList can return has a view registered in the
  // constructor.
  const ListView* v = ViewOf(list);
  std::vector<std::string> selected;
  // Entries come from kEntryRole, so the bytes passed to FilterDelete are the engine's own
  // entries.
  for (const QModelIndex& index : v->view->selectionModel()->selectedRows()) selected.push_back(EntryOf(index));
  if (selected.empty()) {
    MessageBoxF(prompter_, this, kError, "Error", "Please select an item first");
    return;
  }
  const MessageStyle confirm{MessageButtons::OkCancel, MessageIcon::Question};
  // A single entry is named in the prompt; several are counted instead, so three selected rows
  // give "Confirm deletion of 3 string(s) ?".
  const MessageReply reply =
      selected.size() == 1
          ? MessageBoxF(prompter_, this, confirm, "Confirm", "Confirm delete of %s ?", selected.front().c_str())
          : MessageBoxF(prompter_, this, confirm, "Confirm", "Confirm deletion of %lld string(s) ?",
                        static_cast<long long>(selected.size()));
  if (reply != MessageReply::Ok) return;
  // Deletes every selected entry, then refills the view once.
  for (const std::string& entry : selected) FilterDelete(list, entry);
  FillListView(list);
}

void TFormFilter::ClearList() {
  // Only an explicit Yes clears the list; No, or closing the box, leaves it unchanged.
  if (MessageBoxF(prompter_, this, {MessageButtons::YesNo, MessageIcon::Warning}, "Confirm!",
                  "This will delete all items in the list!") != MessageReply::Yes) {
    return;
  }
  TReStringManager* list = CurrentList();
  FilterClear(list);
  FillListView(list);
}

void TFormFilter::ImportList() {
  TReStringManager* list = CurrentList();
  const std::optional<std::string> path = prompter_.OpenFileName(this, "Import", "", kTextFiles);
  if (!path) return;
  // A negative result from FilterImportFile is reported as a failure to open the file. Otherwise
  // the view is refilled from the engine list.
  if (FilterImportFile(list, *path) < 0) {
    MessageBoxF(prompter_, this, kError, "Error", "Failed to open file");
    return;
  }
  FillListView(list);
}

void TFormFilter::ExportList() {
  TReStringManager* list = CurrentList();
  const std::optional<std::string> path = prompter_.SaveFileName(this, "Export", "list.txt", kTextFiles);
  if (!path) return;
  std::string error;
  // Takes the list's export text at this moment and writes it atomically with mode 0644.
  if (!WriteFileAtomic(*path, FilterExportText(list), 0644, &error)) {
    MessageBoxF(prompter_, this, kError, "Error", "Failed to write %s\n%s", path->c_str(), error.c_str());
  }
}

}  // namespace harlowen
