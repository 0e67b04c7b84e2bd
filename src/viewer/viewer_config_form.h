#pragma once
// The viewer's options dialog ("Configuration"): the option record's switches on six pages,
// written back on OK only; the category font, saving and loading the categories and a rescan
// request take effect at once.
#include <QDialog>
#include <QFont>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "sorter/viewer_options.h"

namespace Ui {
class TFormViewerConfig;
}  // namespace Ui

namespace harlowen {

class Prompter;

class TFormViewerConfig : public QDialog {
  Q_OBJECT

 public:
  // The font chooser "Font" opens (a QFontDialog unless a test replaced it): the chosen font,
  // or nothing on Cancel.
  using FontChooser = std::function<std::optional<QFont>(QWidget* parent, const QFont& initial)>;

  // `categoryFont` (may be null) is the viewer's category list font, changed at once by "Font".
  TFormViewerConfig(QWidget* owner, ViewerOptions* options, QFont* categoryFont, Prompter& prompter);
  ~TFormViewerConfig() override;

  // 0 "User Interface", 1 "Display Settings", 2 "Confirmation", 3 "Categorization",
  // 4 "Dup Checker", 6 "Advanced"; other numbers leave the page.
  void SetPage(int page);
  void SetFontChooser(FontChooser chooser) { fontChooser_ = std::move(chooser); }

  // The confirmation sound list: the stored value of each item, and the item of a value
  // (0 for a value not in the list).
  static int32_t SoundValue(int item);
  static int SoundItem(int32_t value);

 private:
  void FormCreate();
  void ButtonOkClick();
  void ButtonCatFontClick();
  void ButtonCatSaveClick();
  void ButtonCatLoadClick();
  void ButtonRescanClick();

  std::unique_ptr<Ui::TFormViewerConfig> ui_;
  ViewerOptions* options_;
  QFont* categoryFont_;
  Prompter& prompter_;
  FontChooser fontChooser_;
};

}  // namespace harlowen
