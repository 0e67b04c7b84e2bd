#pragma once
// The viewer's small dialogs: the low-colour notice, the confirmation ("Confirm!"), the quick
// start and the about box.
// Each viewer makes its own when it needs one.
#include <QDialog>

#include <memory>
#include <string>

namespace Ui {
class TFormColorMode;
class TFormConfirm;
class TFormQuickStart;
class TFormAboutViewer;
}  // namespace Ui

namespace harlowen {

class DesktopOpener;
class Prompter;
struct ViewerOptions;

// "Low Quality Color Mode": shown when a viewer opens on a screen of at most 256 colours;
// its check box says not to show it again.
class TFormColorMode : public QDialog {
  Q_OBJECT

 public:
  explicit TFormColorMode(QWidget* owner);
  ~TFormColorMode() override;
  bool NoMoreNotices() const;

 private:
  std::unique_ptr<Ui::TFormColorMode> ui_;
};

// "Confirm!": the question under a red heading, "Ok" (default) and "Cancel". Beeps `beepType`
// when made, unless it is 4 (silent).
class TFormConfirm : public QDialog {
  Q_OBJECT

 public:
  TFormConfirm(QWidget* owner, int beepType, const std::string& text);
  ~TFormConfirm() override;

 private:
  std::unique_ptr<Ui::TFormConfirm> ui_;
};

// "Quick Start": five pages; the check box goes into the options' `showquickstart` whenever
// the window closes.
class TFormQuickStart : public QDialog {
  Q_OBJECT

 public:
  TFormQuickStart(QWidget* owner, Prompter& prompter, DesktopOpener& opener);
  ~TFormQuickStart() override;

  // The options written at close (may be null) and the folder the documentation is looked
  // for in; shows the first page.
  void Setup(ViewerOptions* options, const std::string& startFolder);
  int Page() const;
  void done(int result) override;

 private:
  void ShowPage(int page);
  void OpenDocument(const char* name);

  std::unique_ptr<Ui::TFormQuickStart> ui_;
  Prompter& prompter_;
  DesktopOpener& opener_;
  ViewerOptions* options_ = nullptr;
  std::string startFolder_;
};

// "About": the version and "Ok".
class TFormAboutViewer : public QDialog {
  Q_OBJECT

 public:
  explicit TFormAboutViewer(QWidget* owner);
  ~TFormAboutViewer() override;

 private:
  std::unique_ptr<Ui::TFormAboutViewer> ui_;
};

}  // namespace harlowen
