#pragma once

#include "names.h"
#include "patternformat.h"

#include <QSqlDatabase>

#include <optional>
#include <QString>

#include <functional>

enum class ExportFormat { Text, Workbook };

// How an export ended. `message` is the operator's text, `reason` the
// technical cause behind it (empty when there is none).
struct ExportOutcome
{
    enum class Result { Done, NoRecord, TargetFailed, TargetRefused, ReadFailed };
    Result result = Result::Done;
    QString message;
    QString reason;
    qint64 rows = 0;

    bool ok() const { return result == Result::Done; }

    static ExportOutcome failure(Result result, QString message, QString reason);
    // "Cannot read the attendance records." with the database's reason.
    static ExportOutcome readFailure(QString reason);
};

// The outcome an export ends with before it starts: "No record." for an empty
// attendance table, or the read failure; nullopt when there is something to export.
std::optional<ExportOutcome> NothingToExport(QSqlDatabase att);

// What an export reads and where it writes.
struct ExportJob
{
    ExportFormat format = ExportFormat::Text;
    QString attendancePath; // attend.mdb
    QString systemPath;     // sysdat.mdb, for the holders' names
    QString target;
    PortLabels ports;       // the readers' descriptions at export time
    DateTimeNames names = DateTimeNames::system();
};

// Writes the whole attendance table, oldest swipe first, as text lines or as
// the RECORDS sheet of a workbook. Reads through connections of its own in one
// read transaction, so it may run on any thread while swipes are stored; rows
// stream from one query to the file. The target is replaced only by a complete
// file. `progress` gets (rows done, rows in all) now and then.
ExportOutcome ExportRecords(const ExportJob &job,
                            const std::function<void(qint64 done, qint64 total)> &progress = {});

// The operator's message when the target cannot be written.
QString ExportTargetMessage(ExportFormat format, const QString &target);
