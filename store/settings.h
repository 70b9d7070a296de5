#pragma once

#include <QString>
#include <QTime>

// The per-user settings store. Every value is text; every call opens the store
// afresh so a value written anywhere is seen by the next read everywhere.
bool ReadBoolSetting(const QString &name, bool defaultValue);
void WriteBoolSetting(const QString &name, bool value);
int ReadIntSetting(const QString &name, int defaultValue);
void WriteIntSetting(const QString &name, int value);
QString ReadStrSetting(const QString &name, const QString &defaultValue);
void WriteStrSetting(const QString &name, const QString &value);
QTime ReadTimeSetting(const QString &name, QTime defaultValue);
void WriteTimeSetting(const QString &name, QTime value);

// Lenient time-of-day parsing used for stored times: "9:0:0", "17:30", "5:30:00 PM".
// Returns an invalid QTime when the text is no time of day.
QTime ParseTimeOfDay(const QString &text);
