// Replugged readers and the search for missing ones, in-process over
// pseudo-terminals behind symbolic links (as /dev/serial/by-id names are).
//   bench_reconnect [--replugs N] [--idle-seconds S]

#include "benchprint.h"
#include "readerarray.h"
#include "readerpeer.h"
#include "readertable.h"
#include "rfidreader.h"
#include "tdsrc.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <functional>
#include <numeric>
#include <memory>
#include <sys/resource.h>

namespace {

// Process user plus system CPU time in ms; for example 2 s 250000 µs of user time and 500000 µs of
// system time give 2000 + 750 = 2750 ms.
double cpuMs()
{
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000.0 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000.0;
}

// Polls done() about every millisecond while qWait keeps events flowing, and asks once more at the
// end so a condition met just at the timeout still counts.
bool waitFor(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < timeoutMs)
        QTest::qWait(1);
    return done();
}

// Members are destroyed in reverse order, so the peers, the readers and the data source all go
// before dir removes the temporary folder.
struct Station
{
    QTemporaryDir dir;
    std::unique_ptr<Tdsrc> ds;
    ReaderArray readers;
    std::vector<std::unique_ptr<ReaderPeer>> peers;
    QStringList links;

    // Copies both databases from the build folder, opens them, then for each port opens a peer
    // behind a link path and saves an enabled row naming that path; the array loads its readers
    // only after every row is saved, and the first failure returns false.
    bool open(int count, ReaderPeer::Line line)
    {
        for (const char *name : {"attend-b.mdb", "sysdat-b.mdb"})
            QFile::copy(QDir(QStringLiteral(PUNCHKEEP_BIN_DIR)).filePath(QLatin1String(name)),
                        dir.filePath(QLatin1String(name)));
        ds = std::make_unique<Tdsrc>(dir.path());
        if (!ds->open())
            return false;
        for (int port = 1; port <= count; ++port) {
            links << dir.filePath(QStringLiteral("usb-reader-%1").arg(port));
            peers.push_back(std::make_unique<ReaderPeer>(line));
            if (!peers.back()->open(links.last()))
                return false;
            ReaderRow row;
            row.port = port;
            row.enabled = true;
            row.desc = QStringLiteral("COM%1").arg(port);
            row.mode = 1;
            row.lockTime = 1;
            // 0 marks a PL reader and 1 a ZT one, the same mapping soakLines uses.
            row.model = line == ReaderPeer::Line::Pl ? 0 : 1;
            row.device = links.last();
            if (!ReaderTable(ds->src()).save(row))
                return false;
        }
        return readers.LoadReaders(ds->src());
    }
};

// Each round unplugs the one reader, waits for portFailed, waits 100 ms plus a random part of the
// reopen interval, plugs it back and times portRecovered and then the first card; any timeout ends
// the rounds, and only completed ones are reported.
void replugs(int count, ReaderPeer::Line line)
{
    Station st;
    if (!st.open(1, line)) {
        out() << "cannot set up the station\n";
        return;
    }
    QList<double> toOpen;
    QList<double> toCard;
    for (int i = 0; i < count; ++i) {
        // Spies are made anew each round, so their counts start at zero.
        QSignalSpy failed(&st.readers, &ReaderArray::portFailed);
        st.peers[0]->close();
        if (!failed.wait(5000))
            break;
        // Plugged back at any moment of the 2 s search.
        QTest::qWait(100 + QRandomGenerator::global()->bounded(ReaderArray::ReopenIntervalMs));
        QSignalSpy recovered(&st.readers, &ReaderArray::portRecovered);
        QSignalSpy cards(&st.readers, &ReaderArray::cardRead);
        QElapsedTimer t;
        // Both figures are measured from this moment, just before the peer reopens.
        t.start();
        st.peers[0]->open(st.links[0]);
        if (!waitFor([&] { return recovered.count() > 0; }, 10000))
            break;
        toOpen << t.nsecsElapsed() / 1e6;
        // The reader answers the station's relock (PL) as soon as it hears it.
        st.peers[0]->sendCard(1000 + i);
        if (!waitFor([&] { return cards.count() > 0; }, 5000))
            break;
        toCard << t.nsecsElapsed() / 1e6;
    }
    // Nothing is printed when not a single round reached portRecovered.
    if (toOpen.isEmpty())
        return;
    const auto mean = [](const QList<double> &v) { return std::accumulate(v.begin(), v.end(), 0.0) / v.size(); };
    out() << (line == ReaderPeer::Line::Pl ? "PL" : "ZT") << " reader replugged " << toOpen.size() << " times:\n"
          << "  plugged back -> port open:  mean " << qRound(mean(toOpen)) << " ms, worst "
          << qRound(*std::max_element(toOpen.begin(), toOpen.end())) << " ms\n"
          << "  plugged back -> card read:  mean " << qRound(mean(toCard)) << " ms, worst "
          << qRound(*std::max_element(toCard.begin(), toCard.end())) << " ms\n";
    out().flush();
}

// Closes all eight peers, waits for their failures and a settling 500 ms, then idles in a plain
// loop for the given seconds and reports process CPU per minute of wall time, e.g. 90 ms over 30 s
// gives 180 ms per minute.
void idleSearch(int seconds)
{
    Station st;
    if (!st.open(8, ReaderPeer::Line::Pl)) {
        out() << "cannot set up the station\n";
        return;
    }
    QSignalSpy failed(&st.readers, &ReaderArray::portFailed);
    for (auto &peer : st.peers)
        peer->close();
    // The wait's result is not checked; the printed failure count shows how many came.
    waitFor([&] { return failed.count() >= 8; }, 10000);
    QTest::qWait(500);
    const double cpu0 = cpuMs();
    QElapsedTimer t;
    t.start();
    // A plain event loop: qWait would wake every few milliseconds on its own.
    QEventLoop loop;
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    loop.exec();
    const double cpu = cpuMs() - cpu0;
    const double minutes = t.elapsed() / 60000.0;
    out() << "eight readers unplugged for " << seconds << " s: " << QString::number(cpu / minutes, 'f', 2)
          << " ms CPU per minute (" << failed.count() << " failures reported)\n";
    out().flush();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption replugOption(QStringLiteral("replugs"), QStringLiteral("Replugs per line."),
                                          QStringLiteral("N"), QStringLiteral("10"));
    const QCommandLineOption idleOption(QStringLiteral("idle-seconds"),
                                        QStringLiteral("How long eight readers stay unplugged."), QStringLiteral("S"),
                                        QStringLiteral("60"));
    parser.addOptions({replugOption, idleOption});
    parser.process(app);
    out() << "load average: " << loadAverage() << "\n";
    // Both lines run the same number of replugs before the idle search.
    replugs(parser.value(replugOption).toInt(), ReaderPeer::Line::Pl);
    replugs(parser.value(replugOption).toInt(), ReaderPeer::Line::Zt);
    idleSearch(parser.value(idleOption).toInt());
    return 0;
}
