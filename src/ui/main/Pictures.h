#pragma once
// The program's pictures, drawn from the SVG resources at the size the
// window shows them, sharp on any screen.
#include <QIcon>
#include <QPixmap>

namespace kelvo {

inline constexpr int kLedPictureCount = 3;   // grey, green, red
inline constexpr int kStatePictureCount = 8; // the discs of the test state

// 32 by 32; index outside 0..2 gives the grey LED.
QPixmap LedPicture(int index);
// 64 by 64; index outside 0..7 gives the grey disc.
QPixmap StatePicture(int index);
// The dialogs' button pictures, 48 by 48: 0 a check mark, 1 a cross.
QIcon ButtonPicture(int index);
// The about box's picture.
QPixmap BoardPicture();
// The program's icon (the one its menu entry shows), at the usual sizes.
QIcon ProgramIcon();

} // namespace kelvo
