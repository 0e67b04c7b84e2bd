/*
 * Composes a post and hands it to a writer thread; also holds the request-wizard and post-success
 * dialogs. ButtonPostClick builds a TPostMsg from the three combos, the body and the fixed
 * signature, then starts a TMsgWriter whose end message reaches the window through a SerialTarget
 * tagged with the job's serial. event() sends that message to PostDone, which reads the reply and
 * reports failure or success. Answered, terminated jobs are released on the next post, and every
 * job is released when the dialog ends or is destroyed.
 */
#include "downloader/writer_form.h"

#include <QComboBox>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>

#include <algorithm>

#include "articles/config.h"
#include "articles/group_table.h"
#include "news/msg_writer.h"
#include "platform/ascii.h"
#include "platform/atomic_file.h"
#include "platform/window_target.h"
#include "ui/qt_ui_bridge.h"
#include "ui/qt_window_target.h"
#include "ui/text_conversions.h"
#include "ui/trimmed_list.h"
#include "ui/window_helpers.h"
#include "ui/worker_exit_list.h"
#include "ui_post_success_form.h"
#include "ui_request_wizard_form.h"
#include "ui_writer_form.h"

namespace harlowen {

namespace {

constexpr size_t kFieldBytes = 1024;  // The fields' 8-bit buffers: at most 1023 bytes each.

// Hands a thread's end-of-post message on to the window, tagged with the thread it came from.
class SerialTarget : public WindowTarget {
 public:
  SerialTarget(std::shared_ptr<QtWindowTarget> window, int64_t serial) : window_(std::move(window)), serial_(serial) {}
  // The thread's own wParam is dropped and replaced by the job's serial, so PostDone can tell
  // which post answered.
  void OnWindowMessage(uint32_t message, int64_t, int64_t lParam) override {
    window_->OnWindowMessage(message, serial_, lParam);
  }

 private:
  std::shared_ptr<QtWindowTarget> window_;
  int64_t serial_;
};

// Returns the index of the first item equal to the bytes without regard to case, or -1 when none
// matches.
int FindNoCase(const QComboBox* combo, std::string_view bytes) {
  for (int i = 0; i < combo->count(); ++i) {
    if (EqualsNoCase(ComboItemA(combo, i), bytes)) return i;
  }
  return -1;
}

}  // namespace

struct TFormWriter::Job {
  int64_t serial = 0;
  bool answered = false;  // Its PostDone has run.
  std::shared_ptr<SerialTarget> target;
  std::unique_ptr<TMsgWriter> writer;
};

// Replaces only the first occurrence of the token, after cutting the template to 1023 bytes; the
// inserted text is not cut. Example: "Req: $SUBJ$" with "cats" gives "Req: cats". An empty token,
// or one that is not found, returns the cut template.
std::string ReplaceFirstToken(std::string_view templ, std::string_view token, std::string_view text) {
  templ = templ.substr(0, 1023);
  const size_t at = token.empty() ? std::string_view::npos : templ.find(token);
  if (at == std::string_view::npos) return std::string(templ);
  std::string out(templ.substr(0, at));
  out.append(text).append(templ.substr(at + token.size()));
  return out;
}

TFormRequestWizard::TFormRequestWizard(QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TFormRequestWizard>()) {
  ui_->setupUi(this);
  connect(ui_->ButtonOk, &QPushButton::clicked, this, &QDialog::accept);
  connect(ui_->ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
}

TFormRequestWizard::~TFormRequestWizard() = default;

std::string TFormRequestWizard::RequestText() const { return GetEditTextA(ui_->EditRequest, kFieldBytes); }

TFormPostSuccess::TFormPostSuccess(QWidget* parent) : QDialog(parent), ui_(std::make_unique<Ui::TFormPostSuccess>()) {
  ui_->setupUi(this);
  // The server response box gets a cyan background with black text.
  QPalette aqua = ui_->EditServerResponse->palette();
  aqua.setColor(QPalette::Base, QColor(0, 255, 255));
  aqua.setColor(QPalette::Text, Qt::black);
  ui_->EditServerResponse->setPalette(aqua);
  connect(ui_->ButtonClose, &QPushButton::clicked, this, &QDialog::accept);
  connect(ui_->ButtonLeave, &QPushButton::clicked, this, &QDialog::reject);
  // Close accepts and Leave rejects; PostDone closes the writer as well only when Close is chosen.
  ui_->ButtonClose->setFocus();
}

TFormPostSuccess::~TFormPostSuccess() = default;

void TFormPostSuccess::SetResponse(std::string_view reply) { SetEditTextA(ui_->EditServerResponse, reply); }

const std::vector<std::string>& TFormWriter::PostSignature() {
  // These five lines go after every post body; the empty first line separates them from the text.
  static const std::vector<std::string> lines = {
      "",
      std::string(59, '-'),
      "> Posted using Harlowen",
      "> ... the ultimate tool for newsgroup downloading!",
      std::string(59, '-'),
  };
  return lines;
}

TFormWriter::TFormWriter(const NewsWindowServices& services, Prompter& prompter, QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TFormWriter>()), services_(services), prompter_(prompter) {
  ui_->setupUi(this);
  ui_->layoutMain->setMenuBar(ui_->MainMenu);
  statusList_ = std::make_unique<TrimmedListLog>(ui_->ListBoxStatus);
  logSink_ = std::make_shared<WindowLogSink>(statusList_.get());
  // Thread messages reach this window through the bridge. target_ is closed before the jobs are
  // released, both in done and in the destructor.
  target_ = QtWindowTarget::Create(this, *services_.bridge);

  ConnectFontMenu(this, ui_->MenuFontCourier, ui_->MenuFontSans, [this](bool fixed) { SetFont(fixed); });
  connect(ui_->MenuImportText, &QAction::triggered, this, &TFormWriter::ImportText);
  connect(ui_->MenuSaveTextAs, &QAction::triggered, this, &TFormWriter::SaveTextAs);
  // The menu and popup entries for copy, cut and paste each call the same slot on the body.
  for (auto [menu, popup, fn] : {std::tuple{ui_->MenuCopy, ui_->PopupCopy, &QPlainTextEdit::copy},
                                 std::tuple{ui_->MenuCut, ui_->PopupCut, &QPlainTextEdit::cut},
                                 std::tuple{ui_->MenuPaste, ui_->PopupPaste, &QPlainTextEdit::paste}}) {
    connect(menu, &QAction::triggered, ui_->RichEditMessage, fn);
    connect(popup, &QAction::triggered, ui_->RichEditMessage, fn);
  }
  connect(ui_->RichEditMessage, &QWidget::customContextMenuRequested, this, &TFormWriter::ShowBodyMenu);
  connect(ui_->ButtonPost, &QPushButton::clicked, this, &TFormWriter::ButtonPostClick);
  connect(ui_->ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(ui_->ButtonRequestWizard, &QPushButton::clicked, this, &TFormWriter::RequestWizard);

  {
    // GroupHold is kept for the whole loop that reads the table by index; a null record is
    // skipped.
    GroupHold hold;
    for (int i = 0; i < GroupCount(); ++i) {
      if (const GroupRecord* g = GroupAtIndex(i)) AddComboItemA(ui_->ComboBoxNewsgroup, g->name);
    }
  }
  // Selects the first group; SelectNewsgroup or SetNewsgroupText may change it later.
  if (ui_->ComboBoxNewsgroup->count() > 0) ui_->ComboBoxNewsgroup->setCurrentIndex(0);
  LoadComboHistory(ui_->ComboBoxFrom, RegKeyName(), kFromHistory, 1);
  LoadComboHistory(ui_->ComboBoxSubject, RegKeyName(), kSubjectHistory, 0);
  // The subject starts blank even though its history is loaded.
  ui_->ComboBoxSubject->setCurrentIndex(-1);
  SetFont(true);
  ui_->RichEditMessage->clear();
  ui_->ComboBoxSubject->setFocus();
}

// Repeats what done does. If done has already run, jobs_ is already empty here.
TFormWriter::~TFormWriter() {
  target_->Close();
  ReleaseJobs(false);
}

void TFormWriter::SelectNewsgroup(int32_t groupId) {
  std::string name;
  // The group is locked only to copy its name; an unknown id leaves the selection as it is.
  if (GroupRecord* g = GroupLockById(groupId)) {
    name = g->name;
    GroupUnlock();
  } else {
    return;
  }
  const int index = FindNoCase(ui_->ComboBoxNewsgroup, name);
  if (index >= 0) ui_->ComboBoxNewsgroup->setCurrentIndex(index);
}

void TFormWriter::SetNewsgroupText(std::string_view bytes) {
  const int index = FindNoCase(ui_->ComboBoxNewsgroup, bytes);
  if (index >= 0) {
    ui_->ComboBoxNewsgroup->setCurrentIndex(index);
  } else {
    // A group that is not in the list is put into the combo as typed text.
    SetComboTextA(ui_->ComboBoxNewsgroup, bytes);
  }
}

void TFormWriter::SetSubjectText(std::string_view bytes) { SetComboTextA(ui_->ComboBoxSubject, bytes); }

void TFormWriter::SetBodyLines(const std::vector<std::string>& lines) {
  QStringList shown;
  for (const auto& line : lines) shown << BytesToText(line);
  // Each line's bytes become text on their own, and the lines are joined with newlines, with none
  // after the last.
  ui_->RichEditMessage->setPlainText(shown.join(QChar('\n')));
}

std::vector<std::string> TFormWriter::BodyLines() const {
  const QString text = ui_->RichEditMessage->toPlainText();
  std::vector<std::string> lines;
  if (text.isEmpty()) return lines;
  // Example: "a\nb\n" splits into a, b and an empty part, and the empty last part is dropped,
  // giving two lines; "a\n\nb" keeps its blank middle line.
  QStringList parts = text.split(QChar('\n'));
  // A last line end starts no line of its own.
  if (text.endsWith(QChar('\n'))) parts.removeLast();
  for (const QString& part : parts) lines.push_back(TextToBytes(part));
  return lines;
}

void TFormWriter::SetFont(bool fixed) {
  const QFont font = MessageFont(this->font(), fixed);
  ui_->RichEditMessage->setFont(font);
  ui_->LabelRuler->setFont(font);
  // The ruler is shown only with the fixed font, where its columns line up with the text.
  ui_->LabelRuler->setVisible(fixed);
  // The ruler's columns stand over the body's.
  const int inset = ui_->RichEditMessage->frameWidth() +
                    static_cast<int>(ui_->RichEditMessage->document()->documentMargin());
  ui_->LabelRuler->setContentsMargins(inset, 0, 0, 0);
  ui_->MenuFontCourier->setChecked(fixed);
  ui_->MenuFontSans->setChecked(!fixed);
}

bool TFormWriter::event(QEvent* event) {
  // The thread's done message carries the job serial as WParam, put there by SerialTarget.
  if (event->type() == WindowMessageEvent::TypeOf(kWorkerDoneMessage)) {
    PostDone(static_cast<WindowMessageEvent*>(event)->WParam());
    return true;
  }
  return QDialog::event(event);
}

void TFormWriter::ButtonPostClick() {
  TPostMsg post;
  post.SetNewsgroups(GetComboTextA(ui_->ComboBoxNewsgroup, kFieldBytes));
  post.SetFrom(GetComboTextA(ui_->ComboBoxFrom, kFieldBytes));
  post.SetSubject(GetComboTextA(ui_->ComboBoxSubject, kFieldBytes));
  for (const auto& line : BodyLines()) post.AddLine(line);
  for (const auto& line : PostSignature()) post.AddLine(line);
  ui_->ListBoxStatus->clear();
  // Jobs that were answered and have terminated are released before the new one starts; jobs still
  // running stay.
  ReleaseJobs(true);

  auto job = std::make_unique<Job>();
  // Each post gets the next serial, so a message from an earlier job can only match that job.
  job->serial = ++serial_;
  job->target = std::make_shared<SerialTarget>(target_, job->serial);
  job->writer = std::make_unique<TMsgWriter>(services_.workers);
  // The writer gets plain pointers to the log sink and the target; ReleaseJobs later hands shared
  // owners of both along with the writer.
  job->writer->setLogSink(logSink_.get());
  job->writer->SetNotifyWindow(job->target.get(), kWorkerDoneMessage);
  job->writer->AddMessage(std::move(post));
  job->writer->Start();
  jobs_.push_back(std::move(job));
}

void TFormWriter::PostDone(int64_t serial) {
  // A serial whose job was already released finds nothing and is ignored.
  auto it = std::find_if(jobs_.begin(), jobs_.end(), [serial](const auto& j) { return j->serial == serial; });
  if (it == jobs_.end()) return;
  // Written by the thread before it told the window; it writes them no more.
  const int code = (*it)->writer->lastPostReplyCode;
  const std::string text = (*it)->writer->lastPostReplyText;
  (*it)->answered = true;
  // 240 is the only reply code taken as posted. Any other code shows the server's text as an error
  // and leaves the writer open.
  if (code != 240) {
    MessageBoxF(prompter_, this, {MessageButtons::Ok, MessageIcon::Error}, "Error",
                "Message send failure. Server Response: '%s'", text.c_str());
    return;
  }
  TFormPostSuccess success(this);
  success.SetResponse(text);
  CenterForm(this, &success);
  // Close on the success dialog also closes the writer; Leave keeps it open for another post.
  if (prompter_.Exec(success) == QDialog::Accepted) accept();
}

void TFormWriter::RequestWizard() {
  TFormRequestWizard wizard(this);
  CenterForm(this, &wizard);
  if (prompter_.Exec(wizard) != QDialog::Accepted) return;
  const std::string request = wizard.RequestText();
  // The request text replaces the first $SUBJ$ in both the subject template and the body template.
  SetSubjectText(ReplaceFirstToken(kRequestSubject, "$SUBJ$", request));
  SetBodyLines(SplitLines(ReplaceFirstToken(kRequestBody, "$SUBJ$", request)));
}

void TFormWriter::SaveTextAs() {
  std::optional<std::string> name = prompter_.SaveFileName(this, "Save Text As", "message.txt", "Text Files (*.txt)");
  if (!name || name->empty()) return;
  std::string text;
  // Every line ends with a newline, the last one included.
  for (const auto& line : BodyLines()) text.append(line).append("\n");
  AtomicFileWriter file;
  // A failure to open, write or commit shows the same message.
  if (!file.Open(*name) || !file.Write(text) || !file.Commit()) {
    prompter_.Message(this, {MessageButtons::Ok, MessageIcon::Error}, "Error", "Failed to open file");
  }
}

void TFormWriter::ImportText() {
  std::optional<std::string> name = prompter_.OpenFileName(this, "Import Text", "", "Text Files (*.txt)");
  if (!name || name->empty()) return;
  std::string bytes;
  if (!ReadWholeFile(*name, bytes)) {
    prompter_.Message(this, {MessageButtons::Ok, MessageIcon::Error}, "Error", "Failed to open file");
    return;
  }
  // Imported lines are appended after the current body rather than replacing it.
  std::vector<std::string> lines = BodyLines();
  for (auto& line : SplitLines(bytes)) lines.push_back(std::move(line));
  SetBodyLines(lines);
}

void TFormWriter::ShowBodyMenu(const QPoint& pos) {
  QMenu menu(this);
  menu.addAction(ui_->PopupCopy);
  menu.addAction(ui_->PopupCut);
  menu.addAction(ui_->PopupPaste);
  // The position comes in the body's viewport coordinates, so it is mapped from the viewport to
  // the screen.
  menu.exec(ui_->RichEditMessage->viewport()->mapToGlobal(pos));
}

// Every way the dialog ends, whether Close after a post, Cancel or the window's close box, saves
// both histories and releases all jobs.
void TFormWriter::done(int result) {
  SaveComboHistory(ui_->ComboBoxFrom, RegKeyName(), kFromHistory, kHistoryEntries);
  SaveComboHistory(ui_->ComboBoxSubject, RegKeyName(), kSubjectHistory, kHistoryEntries);
  target_->Close();
  ReleaseJobs(false);
  QDialog::done(result);
}

void TFormWriter::ReleaseJobs(bool onlyEnded) {
  std::erase_if(jobs_, [&](std::unique_ptr<Job>& job) {
    // With onlyEnded, a job stays until its PostDone has run and its thread reports terminated;
    // otherwise every job goes.
    if (onlyEnded && (!job->answered || job->writer->state.load() != kStateTerminated)) return false;
    // The thread keeps its target and the log sink until it has been joined.
    auto keep = std::make_shared<std::pair<std::shared_ptr<SerialTarget>, std::shared_ptr<WindowLogSink>>>(
        job->target, logSink_);
    // The writer is moved out, so the erased entry no longer owns it.
    ReleaseWorker(std::move(job->writer), false, *services_.exitList, std::move(keep));
    return true;
  });
}

}  // namespace harlowen
