#pragma once

#include <QIcon>
#include <QImage>
#include <QList>
#include <QPixmap>

// The station's pictures, drawn in code: a card held to a reader.
QIcon ProgramIcon();
// Four 32 x 32 frames of the notification-area animation (waves from the reader).
QList<QIcon> TrayFrames();
QPixmap AboutLogo();
// The desktop menu's icon: the first notification-area frame at any size.
QImage MenuIconImage(int size);
