#pragma once
// The program's one icon: every window's (through the application), the tray's and the About
// box's, and the icon files installed for the desktop's menus, all drawn by this code.
#include <QIcon>
#include <QImage>

class QPainter;

namespace harlowen {

// The icon, drawn at any size asked for (16 to 256 pixels listed as its sizes).
QIcon ApplicationIcon();
// The icon drawn on any paint device (an image, an SVG file), `size` units square.
void PaintApplicationIcon(QPainter& painter, double size);
// One size of it, with a transparent background.
QImage ApplicationIconImage(int size);

}  // namespace harlowen
