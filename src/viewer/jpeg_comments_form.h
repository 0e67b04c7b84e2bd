#pragma once
// "Jpeg Comment Editor": steps through a JPEG file's comment segments, edits, adds and deletes
// them, and writes the file back (through TJpegComments, safely) only when something changed.
#include <QDialog>

#include <memory>
#include <string>

#include "pictures/jpeg_comments.h"

namespace Ui {
class TFormJpegComments;
}  // namespace Ui

namespace harlowen {

class Prompter;

class TFormJpegComments : public QDialog {
  Q_OBJECT

 public:
  TFormJpegComments(QWidget* owner, Prompter& prompter);
  ~TFormJpegComments() override;

  // Loads the file's comments and shows the first. 0 when the file could not be read.
  int LoadFile(const std::string& path);
  const TJpegComments& Comments() const { return comments_; }
  const TJpegComment* Current() const { return current_; }
  bool Edited() const { return edited_; }

  // A segment's bytes as the box shows them (CR LF as one line break), and the box's text back
  // as bytes for a segment that had (`crlf`) or lacked CR LF line ends.
  static QString SegmentText(const std::string& bytes);
  static std::string BoxBytes(const QString& text, bool crlf);

 private:
  void ShowCurrent();
  // Stores the box into the current segment (or a new one); false (with a message) when the
  // text is too long to be stored, leaving the editor on it.
  bool StoreEdit();
  void ButtonPrevClick();
  void ButtonNextClick();
  void ButtonNewClick();
  void ButtonDeleteClick();
  void ButtonUndoClick();
  void ButtonOkClick();
  void TextChanged();
  const TJpegComment* Neighbour(const TJpegComment* node, int step) const;

  std::unique_ptr<Ui::TFormJpegComments> ui_;
  Prompter& prompter_;
  TJpegComments comments_;
  std::string path_;
  TJpegComment* current_ = nullptr;
  bool edited_ = false;
  bool showing_ = false;
};

}  // namespace harlowen
