#pragma once
// Every modal question the windows ask goes through a Prompter: the Qt one shows the dialog,
// tests answer from a script, so nothing ever blocks in exec() under test. Texts are the
// program's bytes (shown as UTF-8 where valid, else Latin-1); file and folder names come back
// as the file system's bytes.
#include <QPrinter>
#include <QString>

#include <memory>
#include <optional>
#include <string>

class QDialog;
class QWidget;

namespace harlowen {

enum class MessageButtons { Ok, OkCancel, YesNo };
enum class MessageIcon { None, Information, Warning, Error, Question };

struct MessageStyle {
  MessageButtons buttons = MessageButtons::Ok;
  MessageIcon icon = MessageIcon::None;
  // No (or Cancel) is the default button: for questions whose Yes cannot be undone.
  bool defaultNegative = false;
};

// The button that ended a message box. A box closed without a button answers Cancel (OK/Cancel),
// No (Yes/No) or Ok (a lone OK).
enum class MessageReply { Ok, Cancel, Yes, No };

class Prompter {
 public:
  virtual ~Prompter() = default;

  virtual MessageReply Message(QWidget* parent, MessageStyle style, const std::string& caption,
                               const std::string& text) = 0;
  // The input box: the typed text, or nothing when cancelled.
  virtual std::optional<std::string> Input(QWidget* parent, const std::string& caption, const std::string& prompt,
                                           const std::string& initial) = 0;
  // `filter` is like "Text Files (*.txt)"; several are separated by ";;". `start` is a folder or
  // a proposed file name.
  virtual std::optional<std::string> OpenFileName(QWidget* parent, const std::string& caption,
                                                  const std::string& start, const std::string& filter) = 0;
  virtual std::optional<std::string> SaveFileName(QWidget* parent, const std::string& caption,
                                                  const std::string& start, const std::string& filter) = 0;
  // The program's folder chooser (TFormBrowse), opened on `start`: the chosen path, or nothing.
  virtual std::optional<std::string> Folder(QWidget* parent, const std::string& start) = 0;
  // The print dialog: a printer set up as the user chose, or none when cancelled.
  virtual std::unique_ptr<QPrinter> Printer(QWidget* parent) = 0;
  // Runs one of the program's own dialogs modally; answers its result code
  // (QDialog::Accepted is 1, Rejected 0, or what the dialog passed to done()).
  virtual int Exec(QDialog& dialog) = 0;
};

// The texts of the question boxes' buttons, the program's own confirmations included, so every
// Yes answers Alt+Y and every No Alt+N ("&Yes", "&No", "OK", "Cancel"; Return and Escape serve
// the last two).
QString ReplyButtonText(MessageReply reply);

// The width a window needs for its whole caption in a title bar (the caption's text plus room
// for the bar's icon and buttons).
int TitleWidth(const QWidget& window);

// Hiding the whole program (the notification area's boss key) hides its boxes with its windows
// and shows them again later. A box a QtPrompter runs (a message, an input box, a dialog run with
// Exec) hidden by HideForAWhile keeps waiting for its answer and comes back still modal with
// ShowAgain; minimised, it waits too and comes back with its window; hidden any other way it
// ends, as exec() does.
void HideForAWhile(QWidget& window);
void ShowAgain(QWidget& window);
// Whether `window`, if it is a modal box, would still be answered after HideForAWhile. False for
// a box the program shows otherwise (the file choosers and the print dialog).
bool AnswersAfterHiding(const QWidget& window);

// Shows real dialogs, each parented to the given window or else to the active window, each wide
// enough for its caption.
class QtPrompter : public Prompter {
 public:
  MessageReply Message(QWidget* parent, MessageStyle style, const std::string& caption,
                       const std::string& text) override;
  std::optional<std::string> Input(QWidget* parent, const std::string& caption, const std::string& prompt,
                                   const std::string& initial) override;
  std::optional<std::string> OpenFileName(QWidget* parent, const std::string& caption, const std::string& start,
                                          const std::string& filter) override;
  std::optional<std::string> SaveFileName(QWidget* parent, const std::string& caption, const std::string& start,
                                          const std::string& filter) override;
  std::optional<std::string> Folder(QWidget* parent, const std::string& start) override;
  std::unique_ptr<QPrinter> Printer(QWidget* parent) override;
  int Exec(QDialog& dialog) override;
};

}  // namespace harlowen
