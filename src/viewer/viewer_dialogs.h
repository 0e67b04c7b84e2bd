#pragma once
// The viewer's small dialogs: the confirmation ("Confirm!"), the quick start and the about box.
// Each viewer makes its own when it needs one.
#include <QDialog>

#include <string>

class QCheckBox;
class QLabel;
class QStackedWidget;

namespace harlowen {

class DesktopOpener;
class Prompter;
struct ViewerOptions;

// "Confirm!": the question under a red heading, "Ok" (default) and "Cancel". Beeps `beepType`
// when made, unless it is 4 (silent).
class TFormConfirm : public QDialog {
  Q_OBJECT

 public:
  TFormConfirm(QWidget* owner, int beepType, const std::string& text);
};

// "Quick Start": five pages; the check box goes into the options' `showquickstart` whenever
// the window closes.
class TFormQuickStart : public QDialog {
  Q_OBJECT

 public:
  TFormQuickStart(QWidget* owner, Prompter& prompter, DesktopOpener& opener);

  // The options written at close (may be null) and the folder the documentation is looked
  // for in; shows the first page.
  void Setup(ViewerOptions* options, const std::string& startFolder);
  int Page() const;
  void done(int result) override;

 private:
  void ShowPage(int page);
  void OpenDocument(const char* name);

  Prompter& prompter_;
  DesktopOpener& opener_;
  ViewerOptions* options_ = nullptr;
  std::string startFolder_;
  QStackedWidget* pages_ = nullptr;
  QCheckBox* showAtStart_ = nullptr;
};

// "About": the version and "Ok".
class TFormAboutViewer : public QDialog {
  Q_OBJECT

 public:
  explicit TFormAboutViewer(QWidget* owner);
};

}  // namespace harlowen
