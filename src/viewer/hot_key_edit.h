#pragma once
// A field that takes one key with its modifiers as a category hot key and shows it as the
// category list does ("Ctrl+A"); its clear button empties it.
#include <QLineEdit>

#include <cstdint>

namespace harlowen {

class THotKeyEdit : public QLineEdit {
  Q_OBJECT

 public:
  explicit THotKeyEdit(QWidget* parent = nullptr);

  uint16_t ShortCut() const { return shortCut_; }
  void SetShortCut(uint16_t shortCut);

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  uint16_t shortCut_ = 0;
};

}  // namespace harlowen
