#pragma once

#include <QDate>
#include <QSqlDatabase>
#include <QString>

#include <optional>

// What an erase of attendance records did.
struct EraseOutcome
{
    bool ok = false;
    qint64 rowsErased = 0;
    qint64 rowsKept = 0; // not yet on the central server, so not erased
    int filesDeleted = 0;
    QString errorString; // why nothing was erased
};

// Erases the attendance records, all of them or those of the days before
// `before`, in one transaction, then deletes the snapshot files of exactly the
// erased rows from the photos folder (a file that cannot be deleted is skipped).
// On failure nothing is erased and no file is touched. While forwarding to a
// central server, rows that still wait to go up are kept, with their files.

EraseOutcome EraseAttendanceRecords(QSqlDatabase att, const QString &photosFolder,
                                    std::optional<QDate> before = std::nullopt);

// "N records not yet on the central server were kept", empty when none were.
QString ErasedKeptText(const EraseOutcome &outcome);
