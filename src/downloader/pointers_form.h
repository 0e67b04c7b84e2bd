#pragma once
// TFormPointers ("Edit Newsgroup Pointer"): one group's name and its pointer + 1 to edit. Only a
// whole number of at least 1 can be confirmed. Made for each use by the newsgroup window.
#include <QDialog>

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

namespace Ui {
class TFormPointers;
}

namespace harlowen {

class TFormPointers : public QDialog {
  Q_OBJECT

 public:
  explicit TFormPointers(QWidget* owner = nullptr);
  ~TFormPointers() override;

  // `shownPointer` is the group's pointer + 1.
  void SetGroup(std::string_view name, int64_t shownPointer);
  // The number typed, when it is a whole number of at least 1.
  std::optional<int64_t> Number() const;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void EditChanged();
  std::unique_ptr<Ui::TFormPointers> ui_;
};

}  // namespace harlowen
