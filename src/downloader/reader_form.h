#pragma once
// TFormIReader ("Message Reader"): one article as text. Its TMsgReader fills the header and body
// fields while the article arrives and its protocol log the connection list; at the end of the
// article the log gives way to the body. The window keeps the bytes it was given: it shows them
// as UTF-8 where valid, else Latin-1, and saves and quotes the bytes themselves. Made on the
// heap; it enters the open-forms list and is destroyed when closed. Window thread only.
#include <QMainWindow>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "downloader/news_window_services.h"
#include "news/window_controls.h"

class QPlainTextEdit;

namespace Ui {
class TFormIReader;
}

namespace harlowen {

class Prompter;
class QtWindowTarget;
class TMsgReader;
class TrimmedListLog;
struct HeaderRecord;

// The answer's subject: "Re: " before a subject that does not begin with "re:" in any case.
std::string ReplySubject(std::string_view subject);
// The answer's body: two empty lines, then "> " and each of the first 1000 lines of `body`
// (lines ended by CR LF), each cut to 1023 bytes.
std::vector<std::string> ReplyBody(std::string_view body);

class TFormIReader : public QMainWindow {
  Q_OBJECT

 public:
  static constexpr int kReplyLines = 1000;
  static constexpr size_t kReplyLineBytes = 1023;

  TFormIReader(const NewsWindowServices& services, Prompter& prompter, QWidget* parent = nullptr);
  ~TFormIReader() override;

  // Starts fetching the article of `header` (null: nothing is fetched).
  void Open(const HeaderRecord* header);

  // The bytes shown: header lines and body, each line ended by CR LF.
  const std::string& HeaderBytes() const;
  const std::string& BodyBytes() const;
  // The controls the reader thread fills (through its display calls).
  TextControl& HeaderText() { return headers_; }
  TextControl& BodyText() { return body_; }
  LineListControl& LogList();
  // A transfer is going on.
  bool Reading() const;
  // The font menu's choice.
  void SetFont(bool fixed);

 protected:
  bool event(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  // A text field that keeps the bytes it shows; header lines are shown with their
  // encoded-words decoded.
  class ByteText : public TextControl {
   public:
    ByteText(QPlainTextEdit* edit, bool headerLines) : edit_(edit), headerLines_(headerLines) {}
    void AppendText(std::string_view text) override;
    void Clear();
    const std::string& Bytes() const { return bytes_; }

   private:
    QPlainTextEdit* edit_;
    bool headerLines_;
    std::string bytes_;
  };

  void ArticleDone();
  void ButtonStopClick();
  void SaveAs();
  void Reply();
  // The worker is told to quit and goes (ended, or to the exit list).
  void EndReader();

  std::unique_ptr<Ui::TFormIReader> ui_;
  NewsWindowServices services_;
  Prompter& prompter_;
  ByteText headers_;
  ByteText body_;
  std::unique_ptr<TrimmedListLog> logList_;
  std::shared_ptr<WindowLogSink> logSink_;
  std::shared_ptr<QtWindowTarget> target_;
  std::unique_ptr<TMsgReader> reader_;
};

}  // namespace harlowen
