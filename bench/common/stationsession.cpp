/*
 * Runs one bench session of the station. The constructor sets up the reader lines before the
 * station run, in the order the members are declared. begin() gives each reader row the device
 * path of its line's pseudo-terminal, then prepares and starts the station. It then sends the
 * warm-up card on every line until each one answers, and clears all stamps. end() stops the
 * station and compares the rows stored per port, leaving out the warm-up card, with the card
 * frames sent after the warm-up. end() needs the warm-up card that begin() recorded.
 */
#include "stationsession.h"

#include "benchprint.h"

using namespace std::chrono_literals;

StationSession::StationSession(const QString &binFolder, const QString &folder, const QString &workFolder,
                               const QList<ReaderPeer::Line> &kinds)
    : lines(kinds)
    , station(binFolder, folder, workFolder)
{
}

bool StationSession::begin(QList<ReaderRow> readers, const QList<CardRights> &rights, int warmupCard,
                           const QStringList &wrapper)
{
    m_warmupCard = warmupCard;
    if (!lines.isValid()) {
        out() << "cannot set up the reader lines: " << lines.errorString() << "\n";
        return false;
    }
    // Port n takes line n-1's device; a row whose port is outside 1..count() keeps the device it
    // came with.
    for (ReaderRow &row : readers) {
        if (row.port >= 1 && row.port <= lines.count())
            row.device = lines.line(row.port - 1).peer->devicePath();
    }
    if (!station.prepare(readers, rights) || !station.start(wrapper)) {
        out() << "cannot start the station: " << station.errorString() << "\n";
        return false;
    }
    // Until every port is open, a card goes unanswered; the first answer ends the start-up.
    const auto started = BenchClock::now();
    // One deadline covers all lines together, so 300 s is the whole start-up budget and not a
    // budget per line.
    const auto deadline = started + 300s;
    for (int i = 0; i < lines.count(); ++i) {
        // Resends the warm-up card every 200 ms until the line answers. The extra frames this
        // sends are dropped by clearStamps() below.
        while (lines.line(i).answered.empty() && BenchClock::now() < deadline) {
            lines.sendCard(i, warmupCard);
            lines.pumpUntil(BenchClock::now() + 200ms, [&] { return !lines.line(i).answered.empty(); });
        }
        if (lines.line(i).answered.empty()) {
            out() << "the station never answered on line " << i + 1 << "; see " << station.folder() << "/station.log\n";
            return false;
        }
        // Measured from when start() returns, so the time to prepare the folder is not included.
        if (i == 0)
            startup = BenchClock::now() - started;
    }
    // Let late answers to queued warm-up frames arrive before measuring.
    lines.pumpUntil(BenchClock::now() + 1500ms);
    // Without this, the warm-up frames would be counted in end() as swipes sent.
    lines.clearStamps();
    return true;
}

bool StationSession::end()
{
    if (!station.stop())
        out() << "station stop: " << station.errorString() << "\n";
    // The cards sent while the station started are left out: some went before a port was open.
    const QMap<int, qint64> stored = station.storedPerPort(m_warmupCard);
    // Line i reports as port i+1; a port with no stored rows counts as 0.
    qint64 sent = 0, kept = 0;
    for (int i = 0; i < lines.count(); ++i) {
        sent += qint64(lines.line(i).sent.size());
        kept += stored.value(i + 1);
    }
    out() << "  stored " << kept << " of " << sent << " swipes sent";
    // For example, 298 stored of 300 sent prints each reader as "stored/sent".
    if (kept != sent) {
        out() << "; per reader:";
        for (int i = 0; i < lines.count(); ++i)
            out() << " " << stored.value(i + 1) << "/" << qint64(lines.line(i).sent.size());
    }
    out() << "\n";
    // outboxEntries() gives -1 when the outbox cannot be read.
    if (station.forwarding())
        out() << "  outbox: " << station.outboxEntries() << " entries waiting (the server is away)\n";
    return kept == sent;
}
