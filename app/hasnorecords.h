#pragma once

#include <QSqlDatabase>

class QWidget;
class RecordListModel;

// Guard of every report, export and the card editor: with no attendance record
// it shows the error box "No record." and returns true.
bool HasNoRecords(const RecordListModel &records, QWidget *parent);
// The same for callers that hold only the attendance connection.
bool HasNoRecords(QSqlDatabase att, QWidget *parent);
