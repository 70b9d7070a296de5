#pragma once

#include <QDateTime>
#include <QString>

// Date-time columns hold local time as 'YYYY-MM-DD HH:MM:SS.zzz': text order is time order.
QString ToDbTime(const QDateTime &time);
QDateTime FromDbTime(const QString &text);

// Midnight at the start of a calendar day, in the column's text form.
QString DbDayStart(QDate day);
