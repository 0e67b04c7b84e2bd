/*
 * Answers the Prompter interface from a queue of expected questions. Each Expect call appends one
 * entry and returns the prompter, so a test can chain the whole script. Each Prompter override
 * passes its kind, caption and text to Take, which records the question, takes the front entry and
 * compares it. The override then gives back the scripted reply, or the negative answer when Take
 * failed the test. The destructor fails the test for every entry still queued.
 */
#include "qtsupport/scripted_prompter.h"

#include <gtest/gtest.h>

namespace harlowen::test {

// Used in failure messages and in the "Kind: caption | text" strings of Asked(); "?" covers a
// value that matches no case of the switch.
const char* KindName(QuestionKind kind) {
  switch (kind) {
    case QuestionKind::Message: return "Message";
    case QuestionKind::Input: return "Input";
    case QuestionKind::OpenFile: return "OpenFile";
    case QuestionKind::SaveFile: return "SaveFile";
    case QuestionKind::Folder: return "Folder";
    case QuestionKind::Printer: return "Printer";
    case QuestionKind::Exec: return "Exec";
  }
  return "?";
}

// Runs when the prompter is destroyed, usually at the end of the test's scope, so a question the
// code never reached shows as a failure; "*" stands in the message for an entry whose caption was
// left open.
ScriptedPrompter::~ScriptedPrompter() {
  for (const auto& e : script_) {
    ADD_FAILURE() << "scripted " << KindName(e.kind) << " question never asked (caption \""
                  << e.caption.value_or("*") << "\")";
  }
}

ScriptedPrompter& ScriptedPrompter::ExpectMessage(std::optional<std::string> caption, std::optional<std::string> text,
                                                  MessageReply reply) {
  // Brace order follows Expected: kind, caption, text, reply, answer, printer, drive; the empty
  // braces leave the unused fields empty.
  script_.push_back({QuestionKind::Message, std::move(caption), std::move(text), reply, {}, {}, {}});
  return *this;
}

ScriptedPrompter& ScriptedPrompter::ExpectInput(std::optional<std::string> caption, std::optional<std::string> answer) {
  script_.push_back({QuestionKind::Input, std::move(caption), {}, {}, std::move(answer), {}, {}});
  return *this;
}

ScriptedPrompter& ScriptedPrompter::ExpectOpenFile(std::optional<std::string> caption,
                                                   std::optional<std::string> answer) {
  script_.push_back({QuestionKind::OpenFile, std::move(caption), {}, {}, std::move(answer), {}, {}});
  return *this;
}

ScriptedPrompter& ScriptedPrompter::ExpectSaveFile(std::optional<std::string> caption,
                                                   std::optional<std::string> answer) {
  script_.push_back({QuestionKind::SaveFile, std::move(caption), {}, {}, std::move(answer), {}, {}});
  return *this;
}

ScriptedPrompter& ScriptedPrompter::ExpectFolder(std::optional<std::string> start, std::optional<std::string> answer) {
  // The start folder goes in the text slot, because Folder() hands `start` to Take as the text and
  // "" as the caption.
  script_.push_back({QuestionKind::Folder, {}, std::move(start), {}, std::move(answer), {}, {}});
  return *this;
}

ScriptedPrompter& ScriptedPrompter::ExpectPrinter(std::function<std::unique_ptr<QPrinter>()> make) {
  script_.push_back({QuestionKind::Printer, {}, {}, {}, {}, std::move(make), {}});
  return *this;
}

ScriptedPrompter& ScriptedPrompter::ExpectExec(std::optional<std::string> caption,
                                               std::function<void(QDialog&)> drive) {
  script_.push_back({QuestionKind::Exec, std::move(caption), {}, {}, {}, {}, std::move(drive)});
  return *this;
}

std::optional<ScriptedPrompter::Expected> ScriptedPrompter::Take(QuestionKind kind, const std::string& caption,
                                                                 const std::string& text) {
  // Recorded before any check, so Asked() also lists unexpected and mismatched questions.
  asked_.push_back(std::string(KindName(kind)) + ": " + caption + " | " + text);
  if (script_.empty()) {
    ADD_FAILURE() << "unexpected " << KindName(kind) << " question: caption \"" << caption << "\", text \"" << text
                  << "\"";
    return std::nullopt;
  }
  // The front entry is used up even when it does not match, so after one mismatch the next
  // question is compared with the entry after it.
  Expected e = std::move(script_.front());
  script_.pop_front();
  bool ok = true;
  if (e.kind != kind) {
    ADD_FAILURE() << "expected a " << KindName(e.kind) << " question, got " << KindName(kind) << ": caption \""
                  << caption << "\", text \"" << text << "\"";
    ok = false;
  }
  // An unset caption or text matches anything; a set one must be equal byte for byte.
  if (e.caption && *e.caption != caption) {
    ADD_FAILURE() << KindName(kind) << " caption: expected \"" << *e.caption << "\", got \"" << caption << "\"";
    ok = false;
  }
  if (e.text && *e.text != text) {
    ADD_FAILURE() << KindName(kind) << " text: expected \"" << *e.text << "\", got \"" << text << "\"";
    ok = false;
  }
  if (!ok) return std::nullopt;
  return e;
}

MessageReply ScriptedPrompter::Message(QWidget*, MessageStyle style, const std::string& caption,
                                       const std::string& text) {
  // Stored before Take, so LastStyle() also reports a message box the script did not expect.
  lastStyle_ = style;
  auto e = Take(QuestionKind::Message, caption, text);
  if (!e) {
    // The negative answer depends on the buttons offered: YesNo answers No, OkCancel answers
    // Cancel, and any other set answers Ok.
    return style.buttons == MessageButtons::YesNo     ? MessageReply::No
           : style.buttons == MessageButtons::OkCancel ? MessageReply::Cancel
                                                       : MessageReply::Ok;
  }
  return e->reply;
}

std::optional<std::string> ScriptedPrompter::Input(QWidget*, const std::string& caption, const std::string& prompt,
                                                   const std::string&) {
  auto e = Take(QuestionKind::Input, caption, prompt);
  return e ? e->answer : std::nullopt;
}

std::optional<std::string> ScriptedPrompter::OpenFileName(QWidget*, const std::string& caption,
                                                          const std::string& start, const std::string&) {
  // The start path is compared as the text; ExpectOpenFile never sets text, so in practice only
  // the caption is checked.
  auto e = Take(QuestionKind::OpenFile, caption, start);
  return e ? e->answer : std::nullopt;
}

std::optional<std::string> ScriptedPrompter::SaveFileName(QWidget*, const std::string& caption,
                                                          const std::string& start, const std::string&) {
  auto e = Take(QuestionKind::SaveFile, caption, start);
  return e ? e->answer : std::nullopt;
}

std::optional<std::string> ScriptedPrompter::Folder(QWidget*, const std::string& start) {
  auto e = Take(QuestionKind::Folder, "", start);
  return e ? e->answer : std::nullopt;
}

std::unique_ptr<QPrinter> ScriptedPrompter::Printer(QWidget*) {
  auto e = Take(QuestionKind::Printer, "", "");
  // An entry with no function stands for Cancel and gives no printer.
  if (!e || !e->printer) return nullptr;
  return e->printer();
}

int ScriptedPrompter::Exec(QDialog& dialog) {
  // The dialog's window title is the caption that ExpectExec compares.
  auto e = Take(QuestionKind::Exec, dialog.windowTitle().toStdString(), "");
  if (!e) return QDialog::Rejected;
  // Reset first, so a missing drive, or one that neither accepts nor rejects, answers Rejected
  // rather than whatever result the dialog held before; a drive that calls dialog.accept() makes
  // Exec answer Accepted.
  dialog.setResult(QDialog::Rejected);
  if (e->drive) e->drive(dialog);
  return dialog.result();
}

}  // namespace harlowen::test
