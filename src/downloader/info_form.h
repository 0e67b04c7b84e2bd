#pragma once
// TFormInfo ("Message Information"): the fields of one header, copied under the group lock when
// the window is made, so the record may change or go while it stays open. Shown not modal.
#include <QDialog>

#include <memory>

namespace Ui {
class TFormInfo;
}

namespace harlowen {

struct HeaderRecord;

class TFormInfo : public QDialog {
  Q_OBJECT

 public:
  // Placed over `owner`; a null header leaves every field empty.
  TFormInfo(QWidget* owner, const HeaderRecord* header);
  ~TFormInfo() override;

 private:
  std::unique_ptr<Ui::TFormInfo> ui_;
};

// Opens one, deleted when closed.
TFormInfo* ShowHeaderInfo(QWidget* owner, const HeaderRecord* header);

}  // namespace harlowen
