#pragma once

#include <QRect>
#include <QSize>

class QWidget;

// Where the station's windows open: on a screen, title bar included, so that
// the operator can always take one by it.

// Whether the strip where the title bar of a window with these client bounds
// goes lies on some screen; false when the monitor it was on has gone.
bool TitleBarOnAScreen(const QRect &bounds);

// Sizes a top-level window and centres it, frame included, on the available
// area of its parent's screen (or the primary one), never above its top.
void PlaceCentred(QWidget *window, QSize size);

// From now on every dialog opens centred on the screen, and one placed
// elsewhere by its own code is brought back when its title bar is off every
// screen. Call once, after the application object exists.
void InstallDialogPlacement();
