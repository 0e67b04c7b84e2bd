#pragma once
// The options of shrinking to the notification area: the restore password (typed twice), its
// switch and the boss key. Ends with kShrinkNow or kSaveOnly once both password fields agree,
// or with 0 (Rejected) for Cancel. Window thread only.
#include <QDialog>

#include <memory>
#include <string>

#include "ui/prompter.h"

namespace Ui {
class TFormShrink;
}

namespace harlowen {

// The password setting holds at most this many bytes less one; typed passwords are cut the same
// way, so what is typed is what is stored and asked for.
inline constexpr size_t kHideTaskPasswordBuffer = 1024;

class TFormShrink : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kShrinkNow = 1;
  static constexpr int kSaveOnly = 2;

  explicit TFormShrink(Prompter& prompter, QWidget* owner = nullptr);
  ~TFormShrink() override;

  // Both password fields show `password`.
  void SetValues(const std::string& password, bool usePassword, bool useBossKey);
  // The first password field's bytes.
  std::string Password() const;
  bool UsePassword() const;
  bool UseBossKey() const;

 private:
  // Ends with `result` when both password fields hold the same text, else says so and stays.
  void EndIfSame(int result);

  std::unique_ptr<Ui::TFormShrink> ui_;
  Prompter& prompter_;
};

}  // namespace harlowen
