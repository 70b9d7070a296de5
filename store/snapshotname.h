#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

// Snapshot file of a swipe: <photos folder>/yyMMdd-hhmmss-<card>.jpg (24-hour
// clock, card 0 for bypass shots). Two swipes of one card in the same second
// share one file.
QString SnapshotFileName(const QString &photosFolder, qint64 cardNo, const QDateTime &time);

// The file name alone (no folder) of a row as stored: SYSTIME text and CARDNO.
QString SnapshotBaseName(qint64 cardNo, const QDateTime &time);

// The parts of a snapshot file name (no folder): the card number and the time
// stamp "yyMMdd-hhmmss"; nullopt for any other name.
struct SnapshotNameParts
{
    qint64 cardNo = 0;
    QString stamp;
};
std::optional<SnapshotNameParts> ParseSnapshotBaseName(const QString &name);
