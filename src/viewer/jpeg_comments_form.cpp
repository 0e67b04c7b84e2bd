/*
 * A dialog that edits a JPEG file's comment segments in memory and writes them out only on OK.
 * LoadFile fills comments_ and points current_ at the first segment. ShowCurrent puts current_
 * into the box and resets the edit state, while TextChanged marks edits the person types. Each
 * move, new segment and OK first calls StoreEdit, which writes the box back into current_ or
 * refuses when the text is too long, so stepping away never loses typed text. The file is written
 * only when the comment list reports a change.
 */
#include "viewer/jpeg_comments_form.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QPlainTextEdit>
#include <QPushButton>

#include "ui/prompter.h"
#include "ui/text_conversions.h"
#include "ui/window_helpers.h"
#include "ui_jpeg_comments_form.h"

namespace harlowen {

namespace {

// The picture (where a link points) is one nobody may write, or this user may not.
bool IsReadOnly(const std::string& path) {
  struct stat st;
  // A failed stat counts as writable, so a missing file brings no question. Otherwise the file is
  // read-only when no write bit is set at all, or when access denies this user.
  return ::stat(path.c_str(), &st) == 0 && ((st.st_mode & 0222) == 0 || ::access(path.c_str(), W_OK) != 0);
}

}  // namespace

TFormJpegComments::TFormJpegComments(QWidget* owner, Prompter& prompter)
    : QDialog(owner), ui_(std::make_unique<Ui::TFormJpegComments>()), prompter_(prompter) {
  ui_->setupUi(this);
  connect(ui_->ButtonPrev, &QPushButton::clicked, this, &TFormJpegComments::ButtonPrevClick);
  connect(ui_->ButtonNext, &QPushButton::clicked, this, &TFormJpegComments::ButtonNextClick);
  connect(ui_->ButtonDelete, &QPushButton::clicked, this, &TFormJpegComments::ButtonDeleteClick);
  connect(ui_->ButtonNew, &QPushButton::clicked, this, &TFormJpegComments::ButtonNewClick);
  connect(ui_->ButtonUndo, &QPushButton::clicked, this, &TFormJpegComments::ButtonUndoClick);
  connect(ui_->ButtonOk, &QPushButton::clicked, this, &TFormJpegComments::ButtonOkClick);
  connect(ui_->ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(ui_->RichEditComment, &QPlainTextEdit::textChanged, this, &TFormJpegComments::TextChanged);
  ShowCurrent();
}

TFormJpegComments::~TFormJpegComments() = default;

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
  // The first segment, or none for a file without comments.
  current_ = list.empty() ? nullptr : const_cast<TJpegComment*>(&list.front());
  ShowCurrent();
  return result;
}

// Searches the list in order for node. A step below zero gives the segment before it and any other
// step the one after. The result is null at either end of the list, or when node is null or not in
// the list.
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
  // clear and setPlainText both fire textChanged; showing_ keeps TextChanged from taking them as
  // an edit.
  showing_ = true;
  ui_->RichEditComment->clear();
  if (current_ != nullptr) ui_->RichEditComment->setPlainText(SegmentText(current_->text));
  showing_ = false;
  ui_->ButtonPrev->setEnabled(current_ != nullptr && Neighbour(current_, -1) != nullptr);
  ui_->ButtonNext->setEnabled(current_ != nullptr && Neighbour(current_, 1) != nullptr);
  edited_ = false;
  ui_->ButtonUndo->setEnabled(false);
}

void TFormJpegComments::TextChanged() {
  if (showing_) return;
  edited_ = true;
  ui_->ButtonUndo->setEnabled(true);
}

bool TFormJpegComments::StoreEdit() {
  if (!edited_) return true;
  const QString text = ui_->RichEditComment->toPlainText();
  // A segment that held CR LF gets it back at every line break, and any other segment keeps bare
  // LF. For example, stored "a\r\nb" shows as "a\nb" and is stored back as "a\r\nb".
  const bool crlf = current_ != nullptr && current_->text.find("\r\n") != std::string::npos;
  const std::string bytes = BoxBytes(text, crlf);
  // The limit is checked on the bytes after CR LF expansion, since those are what the segment
  // holds.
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
  // If AddComment gives null, current_ stays as it was and is shown again.
  if (TJpegComment* node = comments_.AddComment("(new comment)")) current_ = node;
  ShowCurrent();
  // Typing replaces the placeholder.
  ui_->RichEditComment->selectAll();
  ui_->RichEditComment->setFocus();
}

void TFormJpegComments::ButtonDeleteClick() {
  if (current_ == nullptr) {
    ShowCurrent();
    return;
  }
  // The next segment is preferred, then the previous one. Both are found before the delete,
  // because Neighbour cannot search for a node once it has left the list. Unstored edits to the
  // deleted segment are dropped.
  const TJpegComment* then = Neighbour(current_, 1);
  if (then == nullptr) then = Neighbour(current_, -1);
  comments_.DeleteComment(current_);
  current_ = const_cast<TJpegComment*>(then);
  ShowCurrent();
}

void TFormJpegComments::ButtonUndoClick() { ShowCurrent(); }

void TFormJpegComments::ButtonOkClick() {
  if (!StoreEdit()) return;
  // With no change, the dialog closes without touching the file.
  if (!comments_.changed()) {
    accept();
    return;
  }
  // Saving replaces the file, which a read-only file's own mode would not stop.
  if (IsReadOnly(path_) &&
      MessageBoxF(prompter_, this, {MessageButtons::YesNo, MessageIcon::Question, true}, "Confirm",
                  "%s is read-only. Save the comments into it anyway?", path_.c_str()) != MessageReply::Yes) {
    return;
  }
  if (comments_.Save(path_) == 0) {
    // The file is as it was; the edits stay here to be saved again or cancelled.
    MessageBoxF(prompter_, this, {MessageButtons::Ok, MessageIcon::Error}, "Error", "Unable to save the comments of %s: %s",
                path_.c_str(), comments_.lastError().c_str());
    return;
  }
  accept();
}

}  // namespace harlowen
