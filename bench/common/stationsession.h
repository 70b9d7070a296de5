#pragma once

#include "stationrun.h"
#include "timedreaderlines.h"

// The built station started on a copied folder with its readers on timed
// pseudo-terminal lines, warmed up until every line has answered once.
class StationSession
{
public:
    StationSession(const QString &binFolder, const QString &folder, const QString &workFolder,
                   const QList<ReaderPeer::Line> &kinds);

    // Starts the station with these reader rows (the row of port n gets line
    // n-1's device) and sends the warm-up card on each line until it answers;
    // then forgets every stamp. Prints why when it fails.
    bool begin(QList<ReaderRow> readers, const QList<CardRights> &rights, int warmupCard,
               const QStringList &wrapper = {});
    // Stops the station and prints the rows it stored against the cards sent
    // after the warm-up; true when they match.
    bool end();

    TimedReaderLines lines;
    StationRun station;
    // From the start of the process to the first answer on the first line.
    BenchClock::duration startup{};

private:
    int m_warmupCard = 0;
};
