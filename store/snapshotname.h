#pragma once

#include <QDateTime>
#include <QString>

// Snapshot file of a swipe: <photos folder>/yyMMdd-hhmmss-<card>.jpg (24-hour
// clock, card 0 for bypass shots). Two swipes of one card in the same second
// share one file.
QString SnapshotFileName(const QString &photosFolder, qint64 cardNo, const QDateTime &time);

// The file name alone (no folder) of a row as stored: SYSTIME text and CARDNO.
QString SnapshotBaseName(qint64 cardNo, const QDateTime &time);

// SQL expression giving the same base name from the columns of table recorder;
// lets a bulk erase find the snapshot files of the rows it removes in one pass.
QString SnapshotBaseNameSql(const QString &timeColumn = QStringLiteral("SYSTIME"),
                            const QString &cardColumn = QStringLiteral("CARDNO"));
