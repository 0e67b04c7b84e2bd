#pragma once
// A Prompter that answers from a script, for window tests. Each expected question names its kind
// and, where given, its exact caption and text; an unexpected question, or one that differs from
// the script, fails the test and gets the negative answer (Cancel, No, nothing, Rejected). Exec
// never enters an event loop: the script's function drives the dialog (fills fields, clicks a
// button) and Exec answers the dialog's result.
#include <QDialog>
#include <QPrinter>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ui/prompter.h"

namespace harlowen::test {

enum class QuestionKind { Message, Input, OpenFile, SaveFile, Folder, Printer, Exec };
const char* KindName(QuestionKind kind);

class ScriptedPrompter : public Prompter {
 public:
  ScriptedPrompter() = default;
  // Fails the test when scripted answers were never asked for.
  ~ScriptedPrompter() override;

  // Message boxes: caption and text must match exactly when given.
  ScriptedPrompter& ExpectMessage(std::optional<std::string> caption, std::optional<std::string> text,
                                  MessageReply reply);
  // Input box, file names and folder: the answer, or nothing for Cancel. For Input the caption is
  // compared; for file names the caption; for Folder the start folder when given.
  ScriptedPrompter& ExpectInput(std::optional<std::string> caption, std::optional<std::string> answer);
  ScriptedPrompter& ExpectOpenFile(std::optional<std::string> caption, std::optional<std::string> answer);
  ScriptedPrompter& ExpectSaveFile(std::optional<std::string> caption, std::optional<std::string> answer);
  ScriptedPrompter& ExpectFolder(std::optional<std::string> start, std::optional<std::string> answer);
  // The print dialog: `make` builds the chosen printer (for example one that writes a PDF);
  // an empty function stands for Cancel.
  ScriptedPrompter& ExpectPrinter(std::function<std::unique_ptr<QPrinter>()> make);
  // One of our dialogs, whose window title must be `caption` when given.
  ScriptedPrompter& ExpectExec(std::optional<std::string> caption, std::function<void(QDialog&)> drive);

  bool AllAnswered() const { return script_.empty(); }
  // What was asked, as "Kind: caption | text", in order (for failure messages and checks).
  const std::vector<std::string>& Asked() const { return asked_; }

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

  // The style of the last message box asked.
  MessageStyle LastStyle() const { return lastStyle_; }

 private:
  struct Expected {
    QuestionKind kind;
    std::optional<std::string> caption;
    std::optional<std::string> text;
    MessageReply reply = MessageReply::Ok;
    std::optional<std::string> answer;
    std::function<std::unique_ptr<QPrinter>()> printer;
    std::function<void(QDialog&)> drive;
  };
  // The next scripted entry when it is of `kind` and matches; nothing (the test failed) otherwise.
  std::optional<Expected> Take(QuestionKind kind, const std::string& caption, const std::string& text);

  std::deque<Expected> script_;
  std::vector<std::string> asked_;
  MessageStyle lastStyle_;
};

}  // namespace harlowen::test
