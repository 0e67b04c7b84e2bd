#pragma once
// TFormWriter ("Post Message"): the user writes a message and posts it. Each press of Post
// starts a TMsgWriter of its own, whose answer comes back to this window tagged with that
// thread, so two posts in a row each report their own reply. A refused post shows the
// server's line; a post taken shows TFormPostSuccess. TFormRequestWizard fills the subject and
// body from the request template. Shown modally by its opener and deleted afterwards; a post
// still going when the window closes is finished by its thread (the exit list keeps it).
// Window thread only.
#include <QDialog>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "downloader/news_window_services.h"

namespace Ui {
class TFormWriter;
class TFormRequestWizard;
class TFormPostSuccess;
}  // namespace Ui

namespace harlowen {

class Prompter;
class QtWindowTarget;
class TMsgWriter;
class TrimmedListLog;

// `text` in place of the first `token` of `templ` (cut to 1023 characters first); a template
// without the token is answered unchanged.
std::string ReplaceFirstToken(std::string_view templ, std::string_view token, std::string_view text);

class TFormRequestWizard : public QDialog {
  Q_OBJECT

 public:
  explicit TFormRequestWizard(QWidget* parent = nullptr);
  ~TFormRequestWizard() override;
  // The text typed, as bytes (at most 1023).
  std::string RequestText() const;

 private:
  std::unique_ptr<Ui::TFormRequestWizard> ui_;
};

class TFormPostSuccess : public QDialog {
  Q_OBJECT

 public:
  explicit TFormPostSuccess(QWidget* parent = nullptr);
  ~TFormPostSuccess() override;
  void SetResponse(std::string_view reply);

 private:
  std::unique_ptr<Ui::TFormPostSuccess> ui_;
};

class TFormWriter : public QDialog {
  Q_OBJECT

 public:
  static constexpr int64_t kHistoryEntries = 10;
  static constexpr const char* kFromHistory = "writer_from_combo";
  static constexpr const char* kSubjectHistory = "write_subj_combo";
  static constexpr const char* kRequestSubject = "REQ: $SUBJ$";
  static constexpr const char* kRequestBody = "Please post \"$SUBJ$\". \r\n\r\nThank You!";

  TFormWriter(const NewsWindowServices& services, Prompter& prompter, QWidget* parent = nullptr);
  ~TFormWriter() override;

  // The five lines added under every message.
  static const std::vector<std::string>& PostSignature();

  // Chooses the newsgroup entry named as group `groupId` is (without case), when there is one.
  void SelectNewsgroup(int32_t groupId);
  // Field texts as bytes.
  void SetNewsgroupText(std::string_view bytes);
  void SetSubjectText(std::string_view bytes);
  void SetBodyLines(const std::vector<std::string>& lines);
  // The body as the post takes it: one entry per line, as bytes.
  std::vector<std::string> BodyLines() const;
  void SetFont(bool fixed);

  // Threads started by this window and not yet let go (ended ones go at the next Post).
  size_t RunningPosts() const { return jobs_.size(); }

  void done(int result) override;

 protected:
  bool event(QEvent* event) override;

 private:
  struct Job;

  void ButtonPostClick();
  void PostDone(int64_t serial);
  void RequestWizard();
  void SaveTextAs();
  void ImportText();
  void ShowBodyMenu(const QPoint& pos);
  // Every thread is told to quit; those still posting finish in the exit list.
  void ReleaseJobs(bool onlyEnded);

  std::unique_ptr<Ui::TFormWriter> ui_;
  NewsWindowServices services_;
  Prompter& prompter_;
  std::unique_ptr<TrimmedListLog> statusList_;
  std::shared_ptr<WindowLogSink> logSink_;
  std::shared_ptr<QtWindowTarget> target_;
  std::vector<std::unique_ptr<Job>> jobs_;
  int64_t serial_ = 0;
};

}  // namespace harlowen
