#pragma once
// The program's one icon: every window's (through the application), the tray's and the About
// box's. Drawn here, so no image file has to travel with the program.
#include <QIcon>

namespace harlowen {

// The icon, drawn at any size asked for (16 to 256 pixels listed as its sizes).
QIcon ApplicationIcon();

}  // namespace harlowen
