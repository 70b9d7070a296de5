#pragma once

#include <QStringList>

// Serial devices present on this PC, for the reader editor's device list:
// /dev/ttyS*, /dev/ttyUSB*, /dev/ttyACM* and the stable /dev/serial/by-id links.
QStringList ListSerialDevices();
