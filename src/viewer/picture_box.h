#pragma once
// The viewer's two picture boxes: opaque widgets that leave painting and the mouse to their
// viewer (picture box A and the duplicate's thumbnail B).
#include <QWidget>

namespace harlowen {

class TFormViewer;

class ViewerPictureBox : public QWidget {
  Q_OBJECT

 public:
  enum class Role { Picture, Dupe };
  ViewerPictureBox(TFormViewer& viewer, Role role, QWidget* parent);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  TFormViewer& viewer_;
  const Role role_;
};

}  // namespace harlowen
