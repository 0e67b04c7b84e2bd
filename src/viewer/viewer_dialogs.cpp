#include "viewer/viewer_dialogs.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "sorter/viewer_options.h"
#include "ui/desktop_opener.h"
#include "viewer/viewer_form.h"

namespace harlowen {
namespace {

QPushButton* AddButton(QBoxLayout* layout, QWidget* parent, const char* name, const QString& text) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(name);
  layout->addWidget(button);
  return button;
}

QLabel* Heading(QWidget* parent, const char* name, const QString& text, int pointSize, const char* colour) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(name);
  QFont font = label->font();
  font.setBold(true);
  font.setPointSize(pointSize);
  label->setFont(font);
  if (colour != nullptr) label->setStyleSheet(QString("color: %1;").arg(colour));
  return label;
}

}  // namespace

TFormConfirm::TFormConfirm(QWidget* owner, int beepType, const std::string& text) : QDialog(owner) {
  setObjectName("TFormConfirm");
  setWindowTitle("Confirm!");
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Heading(this, "LabelHeading", "Confirm!", 20, "red"));
  auto* message = new QLabel(QString::fromUtf8(text), this);
  message->setObjectName("LabelMessage");
  message->setWordWrap(true);
  QFont font = message->font();
  font.setBold(true);
  message->setFont(font);
  message->setMinimumWidth(320);
  layout->addWidget(message);
  auto* row = new QHBoxLayout;
  row->addStretch();
  QPushButton* ok = AddButton(row, this, "ButtonOk", "Ok");
  QPushButton* cancel = AddButton(row, this, "ButtonCancel", "Cancel");
  layout->addLayout(row);
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  if (beepType != 4) ViewerBeep(beepType);
}

TFormQuickStart::TFormQuickStart(QWidget* owner, Prompter& prompter, DesktopOpener& opener)
    : QDialog(owner), prompter_(prompter), opener_(opener) {
  setObjectName("TFormQuickStart");
  setWindowTitle("Quick Start");
  setWindowFlag(Qt::WindowStaysOnTopHint);
  auto* layout = new QVBoxLayout(this);
  pages_ = new QStackedWidget(this);
  pages_->setObjectName("Pages");
  layout->addWidget(pages_);
  struct PageText {
    const char* heading;
    const char* text;
  };
  static const PageText kPages[] = {
      {"Welcome to Glimmerd!",
       "Glimmerd shows your pictures one at a time and sorts them into categories: folders you "
       "name, grouped in banks. The next pages show the window and the few steps to sort a "
       "folder of pictures."},
      {"Getting Started: The Glimmerd Window",
       "File / Directory Panel: (far left)\n    the folders and the pictures of the folder shown.\n"
       "Viewer Panel: (center)\n    the picture; double-click it to see it at full size.\n"
       "Categorization Panel: (far right)\n    the banks and their categories.\n"
       "Duplicate Panel: (bottom)\n    a picture in your categories that looks like this one."},
      {"Getting Started: Finding Images",
       "Double-click a folder in the folder list to open it; its pictures appear in the list below. "
       "Click a picture to show it, and step with \"<\" and \">\" or the arrow keys. The slide show "
       "steps on its own."},
      {"Getting Started: Using Categories",
       "Press \"New\" to make a category: a name, its folder and, if you like, a hot key. Then file "
       "the picture shown by clicking the category, by its hot key, or with \"Move\"."},
      {"Finished",
       "That is all you need to start. The documentation explains every setting; \"Help\" opens it "
       "at any time."},
  };
  for (const PageText& text : kPages) {
    auto* page = new QWidget(pages_);
    auto* pageLayout = new QVBoxLayout(page);
    pageLayout->addWidget(Heading(page, "LabelHeading", text.heading, 14, nullptr));
    auto* body = new QLabel(text.text, page);
    body->setObjectName("LabelText");
    body->setWordWrap(true);
    body->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    pageLayout->addWidget(body, 1);
    auto* row = new QHBoxLayout;
    const int index = pages_->count();
    if (index == 0) {
      auto* links = new QVBoxLayout;
      QPushButton* docs = AddButton(links, page, "LinkDocumentation", "Glimmerd Documentation");
      QPushButton* tutorial = AddButton(links, page, "LinkTutorial", "Getting Started Tutorial");
      for (QPushButton* link : {docs, tutorial}) {
        link->setFlat(true);
        link->setStyleSheet("color: blue; text-decoration: underline; text-align: left;");
        link->setCursor(Qt::PointingHandCursor);
      }
      connect(docs, &QPushButton::clicked, this, [this] { OpenDocument("glimmerd"); });
      connect(tutorial, &QPushButton::clicked, this, [this] { OpenDocument("glimmerd_tutorial"); });
      pageLayout->addLayout(links);
      showAtStart_ = new QCheckBox("Always show \"Quick Start\" on startup", page);
      showAtStart_->setObjectName("CheckBoxShowQuickStart");
      pageLayout->addWidget(showAtStart_);
    }
    row->addStretch();
    if (index > 0) {
      connect(AddButton(row, page, "ButtonPrev", "<< Prev"), &QPushButton::clicked, this,
              [this, index] { ShowPage(index - 1); });
    }
    if (index < 4) {
      connect(AddButton(row, page, "ButtonNext", "Next >>"), &QPushButton::clicked, this,
              [this, index] { ShowPage(index + 1); });
    } else {
      connect(AddButton(row, page, "ButtonDone", "Done !"), &QPushButton::clicked, this, &QDialog::accept);
    }
    pageLayout->addLayout(row);
    pages_->addWidget(page);
  }
  resize(460, 340);
}

void TFormQuickStart::Setup(ViewerOptions* options, const std::string& startFolder) {
  options_ = options;
  showAtStart_->setChecked(options != nullptr && options->showquickstart != 0);
  ShowPage(0);
  startFolder_ = startFolder;
}

int TFormQuickStart::Page() const { return pages_->currentIndex(); }

void TFormQuickStart::ShowPage(int page) { pages_->setCurrentIndex(page); }

void TFormQuickStart::OpenDocument(const char* name) { ViewDocumentation(prompter_, opener_, this, name, startFolder_, false); }

void TFormQuickStart::done(int result) {
  if (options_ != nullptr) options_->showquickstart = showAtStart_->isChecked() ? 1 : 0;
  QDialog::done(result);
}

TFormAboutViewer::TFormAboutViewer(QWidget* owner) : QDialog(owner) {
  setObjectName("TFormAboutViewer");
  setWindowTitle("About");
  auto* layout = new QVBoxLayout(this);
  QLabel* version = Heading(this, "LabelVersion", "Glimmerd 2.9f", 16, nullptr);
  version->setAlignment(Qt::AlignCenter);
  layout->addWidget(version);
  auto* row = new QHBoxLayout;
  row->addStretch();
  QPushButton* ok = AddButton(row, this, "ButtonOk", "Ok");
  row->addStretch();
  layout->addLayout(row);
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  resize(260, 120);
}

}  // namespace harlowen
