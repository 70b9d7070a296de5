#pragma once

#include <QDateTime>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <optional>

// How far a station's history on the server can be trusted for a report.
struct StationCompleteness
{
    QString stationId;
    bool known = false; // the server has heard of the station
    // Station time up to which every swipe of the station is on the server
    // (the latest over its epochs); none when nothing has arrived yet.
    std::optional<QDateTime> completeUntil;

    // "Station A: complete up to 2026-12-13 10:00:00", as the report tool says it.
    QString describe() const;
};

// What a copy of the central history holds.
struct CentralHistoryCopy
{
    qint64 swipes = 0;
    qint64 cards = 0;
    // The chosen stations in the order given, or every known station by id.
    QList<StationCompleteness> stations;
};

// The central history as a program folder: the swipes of every station or of
// the chosen ones and the cards, read in one snapshot, written into a fresh
// attend.mdb and sysdat.mdb made from the blank copies, so that every report,
// export and printout runs on it as on a station's own files.
class CentralHistory
{
public:
    // `stations` empty: every station.
    CentralHistory(QSqlDatabase central, QStringList stations);

    // Makes attend.mdb and sysdat.mdb in `folder` from the blank copies in
    // `blankFolder`. A folder that holds either file already is refused, so a
    // station's own files are never mixed with the server's. nullopt with
    // errorString() set on failure; the folder's files are then incomplete
    // and belong thrown away.
    std::optional<CentralHistoryCopy> copyInto(const QString &blankFolder, const QString &folder);

    const QString &errorString() const { return m_error; }

private:
    std::optional<CentralHistoryCopy> copyInSnapshot(QSqlDatabase att, QSqlDatabase src);
    bool fail(const QString &text);

    QSqlDatabase m_central;
    QStringList m_stations;
    QString m_error;
};
