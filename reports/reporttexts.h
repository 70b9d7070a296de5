#pragma once

#include "patternformat.h"

#include <QString>

// Small text pieces of the attendance lines.

// "[CLOCK]", "[IN]   ", "[OUT]  " (seven characters each); "[" for an unknown mode.
QString ModeTag(int mode);
// The text followed by blanks up to `width`; unchanged when already as long.
QString PadRight(const QString &text, int width);
// "(HH:mm:ss)" of a span shorter than a day, in milliseconds.
QString DifferenceText(qint64 spanMs);
// The most characters a time takes in a record format, morning or afternoon.
int RecordFormatWidth(const QString &format, const DateTimeNames &names);
// "HH:MM:SS " of a span whose hours may pass 24, e.g. "37:05:09 ".
QString HoursTotalText(qint64 spanMs);
