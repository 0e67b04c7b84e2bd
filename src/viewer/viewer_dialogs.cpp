/*
 * Implements the viewer's four small dialogs, each owning its generated form through ui_. The
 * colour notice and about box only wire "Ok" to accept. The confirmation beeps when constructed.
 * The quick start is a modeless pager whose check box is written into the caller's options on
 * every close through done().
 */
#include "viewer/viewer_dialogs.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>

#include <algorithm>

#include "sorter/viewer_options.h"
#include "ui/desktop_opener.h"
#include "ui/text_conversions.h"
#include "ui_about_viewer_form.h"
#include "ui_color_mode_form.h"
#include "ui_confirm_form.h"
#include "ui_viewer_quick_start_form.h"
#include "viewer/viewer_form.h"

namespace harlowen {

TFormColorMode::TFormColorMode(QWidget* owner) : QDialog(owner), ui_(std::make_unique<Ui::TFormColorMode>()) {
  ui_->setupUi(this);
  connect(ui_->ButtonOk, &QPushButton::clicked, this, &QDialog::accept);
}

TFormColorMode::~TFormColorMode() = default;

// Read by the caller after Exec returns; the dialog itself stores nothing.
bool TFormColorMode::NoMoreNotices() const { return ui_->CheckBoxNoColorNotice->isChecked(); }

TFormConfirm::TFormConfirm(QWidget* owner, int beepType, const std::string& text)
    : QDialog(owner), ui_(std::make_unique<Ui::TFormConfirm>()) {
  ui_->setupUi(this);
  ui_->LabelMessage->setText(BytesToText(text));
  connect(ui_->ButtonOk, &QPushButton::clicked, this, &QDialog::accept);
  connect(ui_->ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
  // The beep sounds while the dialog is being built, before it is shown. Type 4 means silence.
  if (beepType != 4) ViewerBeep(beepType);
}

TFormConfirm::~TFormConfirm() = default;

TFormQuickStart::TFormQuickStart(QWidget* owner, Prompter& prompter, DesktopOpener& opener)
    : QDialog(owner), ui_(std::make_unique<Ui::TFormQuickStart>()), prompter_(prompter), opener_(opener) {
  ui_->setupUi(this);
  // Kept above the viewer because it is shown modeless, so clicking the viewer would otherwise
  // bury it.
  setWindowFlag(Qt::WindowStaysOnTopHint);
  connect(ui_->LinkDocumentation, &QPushButton::clicked, this, [this] { OpenDocument("glimmerd"); });
  connect(ui_->LinkTutorial, &QPushButton::clicked, this, [this] { OpenDocument("glimmerd_tutorial"); });
  // Prev and Next do not check bounds; ShowPage clamps the page.
  connect(ui_->ButtonPrev, &QPushButton::clicked, this, [this] { ShowPage(Page() - 1); });
  connect(ui_->ButtonNext, &QPushButton::clicked, this, [this] { ShowPage(Page() + 1); });
  connect(ui_->ButtonDone, &QPushButton::clicked, this, &QDialog::accept);
  ShowPage(0);
}

TFormQuickStart::~TFormQuickStart() = default;

// The same dialog is reused across showings, so each Setup re-reads the check box from the options
// and returns to the first page. Null options leave the box unchecked.
void TFormQuickStart::Setup(ViewerOptions* options, const std::string& startFolder) {
  options_ = options;
  ui_->CheckBoxShowQuickStart->setChecked(options != nullptr && options->showquickstart != 0);
  ShowPage(0);
  startFolder_ = startFolder;
}

int TFormQuickStart::Page() const { return ui_->Pages->currentIndex(); }

void TFormQuickStart::ShowPage(int page) {
  const int last = ui_->Pages->count() - 1;
  // Example with five pages: last is 4. Asking for page 5 shows page 4 with only Prev and Done
  // visible, and asking for -1 shows page 0 with only Next.
  page = std::clamp(page, 0, last);
  ui_->Pages->setCurrentIndex(page);
  // One row of buttons serves every page: back from all but the first, on from all but the last.
  ui_->ButtonPrev->setVisible(page > 0);
  ui_->ButtonNext->setVisible(page < last);
  ui_->ButtonDone->setVisible(page == last);
}

void TFormQuickStart::OpenDocument(const char* name) { ViewDocumentation(prompter_, opener_, this, name, startFolder_, false); }

// accept and reject both end here, so the check box is written back however the dialog closes.
// Null options are skipped.
void TFormQuickStart::done(int result) {
  if (options_ != nullptr) options_->showquickstart = ui_->CheckBoxShowQuickStart->isChecked() ? 1 : 0;
  QDialog::done(result);
}

TFormAboutViewer::TFormAboutViewer(QWidget* owner) : QDialog(owner), ui_(std::make_unique<Ui::TFormAboutViewer>()) {
  ui_->setupUi(this);
  connect(ui_->ButtonOk, &QPushButton::clicked, this, &QDialog::accept);
}

TFormAboutViewer::~TFormAboutViewer() = default;

}  // namespace harlowen
