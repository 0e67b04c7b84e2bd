#include "viewer/jpeg_comments_form.h"

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/prompter.h"
#include "ui/text_conversions.h"
#include "ui/window_helpers.h"

namespace harlowen {

namespace {

QPushButton* AddButton(QBoxLayout* layout, QWidget* parent, const char* name, const char* text) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(name);
  button->setAutoDefault(false);
  layout->addWidget(button);
  return button;
}

}  // namespace

TFormJpegComments::TFormJpegComments(QWidget* owner, Prompter& prompter) : QDialog(owner), prompter_(prompter) {
  setObjectName("TFormJpegComments");
  setWindowTitle("Jpeg Comment Editor");
  auto* layout = new QVBoxLayout(this);
  edit_ = new QPlainTextEdit(this);
  edit_->setObjectName("RichEditComment");
  edit_->setLineWrapMode(QPlainTextEdit::NoWrap);
  edit_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  edit_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  layout->addWidget(edit_, 1);
  auto* steps = new QHBoxLayout;
  prev_ = AddButton(steps, this, "ButtonPrev", "<< Prev");
  next_ = AddButton(steps, this, "ButtonNext", "Next >>");
  steps->addStretch();
  QPushButton* remove = AddButton(steps, this, "ButtonDelete", "Delete");
  QPushButton* add = AddButton(steps, this, "ButtonNew", "New");
  undo_ = AddButton(steps, this, "ButtonUndo", "Undo");
  layout->addLayout(steps);
  auto* ends = new QHBoxLayout;
  ends->addStretch();
  QPushButton* ok = AddButton(ends, this, "ButtonOk", "Ok");
  QPushButton* cancel = AddButton(ends, this, "ButtonCancel", "Cancel");
  ok->setDefault(true);
  layout->addLayout(ends);
  resize(520, 360);

  connect(prev_, &QPushButton::clicked, this, &TFormJpegComments::ButtonPrevClick);
  connect(next_, &QPushButton::clicked, this, &TFormJpegComments::ButtonNextClick);
  connect(remove, &QPushButton::clicked, this, &TFormJpegComments::ButtonDeleteClick);
  connect(add, &QPushButton::clicked, this, &TFormJpegComments::ButtonNewClick);
  connect(undo_, &QPushButton::clicked, this, &TFormJpegComments::ButtonUndoClick);
  connect(ok, &QPushButton::clicked, this, &TFormJpegComments::ButtonOkClick);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(edit_, &QPlainTextEdit::textChanged, this, &TFormJpegComments::TextChanged);
  ShowCurrent();
}

QString TFormJpegComments::SegmentText(const std::string& bytes) {
  QString text = BytesToText(bytes);
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return text;
}

std::string TFormJpegComments::BoxBytes(const QString& text, bool crlf) {
  QString out = text;
  if (crlf) out.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
  return TextToBytes(out);
}

int TFormJpegComments::LoadFile(const std::string& path) {
  comments_.Clear();
  path_ = path;
  const int result = comments_.Load(path);
  const auto& list = comments_.Comments();
  current_ = list.empty() ? nullptr : const_cast<TJpegComment*>(&list.front());
  ShowCurrent();
  return result;
}

const TJpegComment* TFormJpegComments::Neighbour(const TJpegComment* node, int step) const {
  const auto& list = comments_.Comments();
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (&*it != node) continue;
    if (step < 0) return it == list.begin() ? nullptr : &*std::prev(it);
    auto after = std::next(it);
    return after == list.end() ? nullptr : &*after;
  }
  return nullptr;
}

void TFormJpegComments::ShowCurrent() {
  showing_ = true;
  edit_->clear();
  if (current_ != nullptr) edit_->setPlainText(SegmentText(current_->text));
  showing_ = false;
  prev_->setEnabled(current_ != nullptr && Neighbour(current_, -1) != nullptr);
  next_->setEnabled(current_ != nullptr && Neighbour(current_, 1) != nullptr);
  edited_ = false;
  undo_->setEnabled(false);
}

void TFormJpegComments::TextChanged() {
  if (showing_) return;
  edited_ = true;
  undo_->setEnabled(true);
}

bool TFormJpegComments::StoreEdit() {
  if (!edited_) return true;
  const QString text = edit_->toPlainText();
  const bool crlf = current_ != nullptr && current_->text.find("\r\n") != std::string::npos;
  const std::string bytes = BoxBytes(text, crlf);
  if (bytes.size() > TJpegComments::kMaxCommentLength) {
    MessageBoxF(prompter_, this, {MessageButtons::Ok, MessageIcon::Error}, "Error",
                "The comment is too long (%zu bytes); a comment holds at most %zu bytes.", bytes.size(),
                TJpegComments::kMaxCommentLength);
    return false;
  }
  if (current_ != nullptr) {
    comments_.SetCommentText(current_, bytes);
  } else if (!bytes.empty()) {
    current_ = comments_.AddComment(bytes);
  }
  edited_ = false;
  return true;
}

void TFormJpegComments::ButtonPrevClick() {
  if (!StoreEdit()) return;
  if (const TJpegComment* node = Neighbour(current_, -1)) {
    current_ = const_cast<TJpegComment*>(node);
    ShowCurrent();
  }
}

void TFormJpegComments::ButtonNextClick() {
  if (!StoreEdit()) return;
  if (const TJpegComment* node = Neighbour(current_, 1)) {
    current_ = const_cast<TJpegComment*>(node);
    ShowCurrent();
  }
}

void TFormJpegComments::ButtonNewClick() {
  if (!StoreEdit()) return;
  if (TJpegComment* node = comments_.AddComment("(new comment)")) current_ = node;
  ShowCurrent();
}

void TFormJpegComments::ButtonDeleteClick() {
  if (current_ == nullptr) {
    ShowCurrent();
    return;
  }
  const TJpegComment* then = Neighbour(current_, 1);
  if (then == nullptr) then = Neighbour(current_, -1);
  comments_.DeleteComment(current_);
  current_ = const_cast<TJpegComment*>(then);
  ShowCurrent();
}

void TFormJpegComments::ButtonUndoClick() { ShowCurrent(); }

void TFormJpegComments::ButtonOkClick() {
  if (!StoreEdit()) return;
  if (comments_.changed() && comments_.Save(path_) == 0) {
    // The file is as it was; the edits stay here to be saved again or cancelled.
    MessageBoxF(prompter_, this, {MessageButtons::Ok, MessageIcon::Error}, "Error", "Unable to save the comments of %s: %s",
                path_.c_str(), comments_.lastError().c_str());
    return;
  }
  accept();
}

}  // namespace harlowen
