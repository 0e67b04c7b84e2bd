/*
 * A thin widget that forwards painting and left-button clicks to its owning TFormViewer by role.
 * The Picture role passes presses, moves, releases and double clicks with their positions. The
 * Dupe role passes only a click.
 */
#include "viewer/picture_box.h"

#include <QMouseEvent>
#include <QPainter>

#include "viewer/viewer_form.h"

namespace harlowen {

ViewerPictureBox::ViewerPictureBox(TFormViewer& viewer, Role role, QWidget* parent)
    : QWidget(parent), viewer_(viewer), role_(role) {
  // A picture still decoding leaves the last one in place rather than a blank box.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMinimumSize(16, 16);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void ViewerPictureBox::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (role_ == Role::Picture) {
    viewer_.PaintPicture(painter, size());
  } else {
    viewer_.PaintDupePicture(painter, size());
  }
}

void ViewerPictureBox::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  if (role_ == Role::Picture) {
    viewer_.PictureMousePress(event->position().toPoint());
  } else {
    viewer_.DupePictureClick();
  }
}

void ViewerPictureBox::mouseMoveEvent(QMouseEvent* event) {
  if (role_ == Role::Picture) viewer_.PictureMouseMove(event->position().toPoint());
}

void ViewerPictureBox::mouseReleaseEvent(QMouseEvent*) {
  if (role_ == Role::Picture) viewer_.PictureMouseRelease();
}

void ViewerPictureBox::mouseDoubleClickEvent(QMouseEvent* event) {
  if (role_ == Role::Picture && event->button() == Qt::LeftButton) viewer_.PictureDoubleClick();
}

void ViewerPictureBox::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // A resize of box A sets clearRequested on the viewer's view A before repainting; box B only
  // repaints.
  if (role_ == Role::Picture) viewer_.ViewA().clearRequested = true;
  update();
}

}  // namespace harlowen
