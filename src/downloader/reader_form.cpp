/*
 * Open starts a TMsgReader worker, which appends text into the two ByteText fields and log lines
 * into the trimmed list, and reports completion by posting kWorkerDoneMessage through the window
 * target. EndReader stops any worker and hands it, together with the sink and target, to
 * ReleaseWorker. Closing first closes the target, then ends the reader and clears both texts.
 * SaveAs and Reply work on the raw bytes that the ByteText fields keep.
 */
#include "downloader/reader_form.h"

#include <QCloseEvent>
#include <QPlainTextEdit>
#include <QTextCursor>

#include "articles/encoded_words.h"
#include "articles/string_helpers.h"
#include "downloader/writer_form.h"
#include "news/msg_reader.h"
#include "platform/ascii.h"
#include "platform/atomic_file.h"
#include "platform/window_target.h"
#include "ui/dialog_keys.h"
#include "ui/form_list.h"
#include "ui/qt_ui_bridge.h"
#include "ui/qt_window_target.h"
#include "ui/text_conversions.h"
#include "ui/trimmed_list.h"
#include "ui/window_helpers.h"
#include "ui/worker_exit_list.h"
#include "ui_reader_form.h"

namespace harlowen {

// A subject already beginning with "re:" in any case is kept: "RE: x" stays as it is, and "x"
// becomes "Re: x".
std::string ReplySubject(std::string_view subject) {
  if (StartsWithNoCase(subject, "re:")) return std::string(subject);
  return "Re: " + std::string(subject);
}

std::vector<std::string> ReplyBody(std::string_view body) {
  std::vector<std::string> lines = {"", ""};
  size_t start = 0;
  // Stops after kReplyLines lines or at the end of the body; a last line without CR LF runs to the
  // end of the body.
  for (int n = 0; n < TFormIReader::kReplyLines && start < body.size(); ++n) {
    size_t end = body.find("\r\n", start);
    if (end == std::string_view::npos) end = body.size();
    lines.push_back("> " + CutOnCharBoundary(std::string(body.substr(start, end - start)), TFormIReader::kReplyLineBytes));
    // Skips the CR LF; after the last line, start passes the size and ends the loop.
    start = end + 2;
  }
  return lines;
}

void TFormIReader::ByteText::AppendText(std::string_view text) {
  bytes_.append(text);
  // The bytes are kept raw; only the shown copy is decoded (header lines through HeaderToText),
  // and CR LF becomes one line break in the editor.
  QString shown = headerLines_ ? HeaderToText(text) : BytesToText(text);
  shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  // At the end of the document, whatever the reader has selected or scrolled to.
  QTextCursor cursor(edit_->document());
  cursor.movePosition(QTextCursor::End);
  cursor.insertText(shown);
}

void TFormIReader::ByteText::Clear() {
  bytes_.clear();
  edit_->clear();
}

TFormIReader::TFormIReader(const NewsWindowServices& services, Prompter& prompter, QWidget* parent)
    : QMainWindow(parent),
      ui_(std::make_unique<Ui::TFormIReader>()),
      services_(services),
      prompter_(prompter),
      headers_(nullptr, true),
      body_(nullptr, false) {
  ui_->setupUi(this);
  // The window deletes itself once closed, so the destructor runs after closeEvent.
  setAttribute(Qt::WA_DeleteOnClose);
  // Rebuilt here because the edit fields exist only after setupUi; the initialisers only gave
  // these members a value.
  headers_ = ByteText(ui_->RichEditHeaders, true);
  body_ = ByteText(ui_->RichEditMessage, false);
  logList_ = std::make_unique<TrimmedListLog>(ui_->ListBoxDebug);
  logSink_ = std::make_shared<WindowLogSink>(logList_.get());
  target_ = QtWindowTarget::Create(this, *services_.bridge);

  ConnectFontMenu(this, ui_->MenuFontCourier, ui_->MenuFontSans, [this](bool fixed) { SetFont(fixed); });
  connect(ui_->MenuSaveTextAs, &QAction::triggered, this, &TFormIReader::SaveAs);
  connect(ui_->ButtonSaveAs, &QPushButton::clicked, this, &TFormIReader::SaveAs);
  connect(ui_->ButtonClose, &QPushButton::clicked, this, &QWidget::close);
  DialogKeys(this, nullptr, ui_->ButtonClose);
  connect(ui_->ButtonStop, &QPushButton::clicked, this, &TFormIReader::ButtonStopClick);
  connect(ui_->ButtonReply, &QPushButton::clicked, this, &TFormIReader::Reply);
  // Starts in the fixed-width font, which also sets the menu checks.
  SetFont(true);
  // The main window closes every reader before the program ends.
  FormListAdd(FormList(), this);
}

TFormIReader::~TFormIReader() {
  EndReader();
  if (target_) target_->Close();
}

void TFormIReader::Open(const HeaderRecord* header) {
  // Any earlier worker is stopped and released first, so only one reader writes into the fields.
  EndReader();
  reader_ = std::make_unique<TMsgReader>(services_.workers);
  reader_->SetHeader(header);
  reader_->SetHeaderTargets(nullptr, &headers_);
  reader_->SetBodyTargets(nullptr, &body_);
  reader_->setLogSink(logSink_.get());
  // Completion arrives as kWorkerDoneMessage through target_ and is handled in event().
  reader_->SetNotifyWindow(target_.get(), kWorkerDoneMessage);
  reader_->Start();
}

LineListControl& TFormIReader::LogList() { return *logList_; }

// True while a worker exists that has not reached kStateTerminated.
bool TFormIReader::Reading() const { return reader_ && reader_->state.load() != kStateTerminated; }

const std::string& TFormIReader::HeaderBytes() const { return headers_.Bytes(); }
const std::string& TFormIReader::BodyBytes() const { return body_.Bytes(); }

void TFormIReader::SetFont(bool fixed) {
  // Only the message body changes font; the header field keeps its own.
  ui_->RichEditMessage->setFont(MessageFont(font(), fixed));
  ui_->MenuFontCourier->setChecked(fixed);
  ui_->MenuFontSans->setChecked(!fixed);
}

bool TFormIReader::event(QEvent* event) {
  if (event->type() == WindowMessageEvent::TypeOf(kWorkerDoneMessage)) {
    // One queued before the window closed finds it closed.
    if (!target_->Closed()) ArticleDone();
    // The message is consumed either way and never reaches QMainWindow.
    return true;
  }
  return QMainWindow::event(event);
}

void TFormIReader::closeEvent(QCloseEvent* event) {
  // Nothing of the thread reaches the window from here on; then the texts go.
  if (target_) target_->Close();
  EndReader();
  headers_.Clear();
  body_.Clear();
  QMainWindow::closeEvent(event);
}

void TFormIReader::ArticleDone() {
  // The body takes the place of the connection log.
  ui_->LabelDebug->hide();
  ui_->ListBoxDebug->hide();
}

void TFormIReader::ButtonStopClick() {
  if (!reader_) return;
  reader_->stopped = true;
  reader_->hardStop();
}

void TFormIReader::EndReader() {
  if (!reader_) return;
  reader_->stopped = true;
  // Both the stop flag and hardStop are set before the worker is handed on.
  reader_->hardStop();
  // The thread may still point at the sink and the target: they go with it.
  auto keep = std::make_shared<std::pair<std::shared_ptr<WindowLogSink>, std::shared_ptr<QtWindowTarget>>>(logSink_, target_);
  ReleaseWorker(std::move(reader_), true, *services_.exitList, std::move(keep));
}

void TFormIReader::SaveAs() {
  std::optional<std::string> name = prompter_.SaveFileName(this, "Save As", "export.txt", "Text Files (*.txt)");
  if (!name || name->empty()) return;
  const std::string path = WithDefaultExtension(*name, "txt");
  // Writes the headers, a CR LF, then the body; the first failing step skips the rest, including
  // Commit, and one message covers every failure.
  AtomicFileWriter file;
  bool ok = file.Open(path);
  ok = ok && file.Write(headers_.Bytes());
  ok = ok && file.Write("\r\n");
  ok = ok && file.Write(body_.Bytes());
  ok = ok && file.Commit();
  if (!ok) {
    prompter_.Message(this, {MessageButtons::Ok, MessageIcon::Error}, "Unable to open file", "Unable to open file");
  }
}

void TFormIReader::Reply() {
  // The writer lives on the stack, so prompter_.Exec must run it to its end before Reply returns.
  TFormWriter writer(services_, prompter_, this);
  // Without a worker, the subject and newsgroups are left as the writer has them; the body is
  // still quoted from the kept bytes.
  if (reader_) {
    // Quoted as it reads; the post encodes it again.
    writer.SetSubjectText(ReplySubject(DecodeEncodedWords(reader_->Subject())));
    writer.SetNewsgroupText(reader_->Newsgroups());
  }
  writer.SetBodyLines(ReplyBody(body_.Bytes()));
  CenterForm(this, &writer);
  prompter_.Exec(writer);
}

}  // namespace harlowen
