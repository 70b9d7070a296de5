#include "pgcluster.h"
#include "twostations.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <algorithm>
#include <cstdio>

// Door latency of a headless station with no central server and with its
// forwarder draining a backlog (same run, same folder), and the drain rate of
// that backlog into a PostgreSQL cluster on the local socket.
namespace {

struct Figures
{
    qint64 p50 = 0;
    qint64 p99 = 0;
    qint64 max = 0;
};

Figures percentiles(QList<qint64> ms)
{
    std::sort(ms.begin(), ms.end());
    if (ms.isEmpty())
        return {};
    return {ms.at(ms.size() / 2), ms.at(qMin<qsizetype>(ms.size() - 1, ms.size() * 99 / 100)), ms.constLast()};
}

QList<qint64> swipes(SiteStation &station, int count, int firstCard, const std::function<bool()> &until = {})
{
    QList<qint64> took;
    for (int i = 0; i < count || (until && !until()); ++i) {
        const qint64 ms = station.swipe(firstCard + i % 500);
        if (ms < 0) {
            std::fprintf(stderr, "no answer to swipe %d\n", i);
            break;
        }
        took << ms;
        QTest::qWait(5);
    }
    return took;
}

bool insertBacklog(const QString &folder, int rows)
{
    Tdsrc ds(folder);
    if (!ds.open())
        return false;
    QSqlQuery q(ds.att());
    if (!q.exec(QStringLiteral("BEGIN IMMEDIATE"))
        || !q.prepare(QStringLiteral("INSERT INTO recorder (SYSTIME, SITE, MAKER, CARDNO, MODE, READER, LOCK) "
                                     "VALUES (?, 255, 0, ?, 1, 1, 0)")))
        return false;
    const QDateTime start = QDateTime::currentDateTime().addDays(-60);
    for (int i = 0; i < rows; ++i) {
        q.addBindValue(start.addSecs(i * 20).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")));
        q.addBindValue(3000 + i % 300);
        if (!q.exec())
            return false;
    }
    return QSqlQuery(ds.att()).exec(QStringLiteral("COMMIT"));
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    qputenv("PUNCHKEEP_BIN_DIR", PUNCHKEEP_BIN_DIR);
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({QStringLiteral("backlog"), QStringLiteral("Rows waiting when the server comes back."),
                      QStringLiteral("rows"), QStringLiteral("100000")});
    parser.addOption({QStringLiteral("swipes"), QStringLiteral("Swipes timed with the forwarder off."),
                      QStringLiteral("count"), QStringLiteral("300")});
    parser.process(app);
    const int backlog = parser.value(QStringLiteral("backlog")).toInt();
    const int count = parser.value(QStringLiteral("swipes")).toInt();

    PgCluster cluster;
    if (!cluster.start()) {
        std::fprintf(stderr, "cluster: %s\n", qPrintable(cluster.errorString()));
        return 1;
    }
    SiteStation station(QStringLiteral("bench"), cluster);

    // Forwarder off: no central server in the settings.
    station.setCentral(nullptr);
    if (!station.start() || !station.waitForLog(QStringLiteral("station started"), 20000))
        return 1;
    const Figures off = percentiles(swipes(station, count, 1));
    if (!station.stop())
        return 1;

    // Forwarder on, server away while the backlog piles up, then back.
    station.setCentral(&cluster);
    if (!cluster.stopServer(QStringLiteral("fast")) || !station.start()
        || !station.waitForLog(QStringLiteral("central server not reachable"), 30000))
        return 1;
    if (!insertBacklog(station.folder(), backlog))
        return 1;
    const qint64 waiting = station.outboxWaiting();
    if (!cluster.startServer())
        return 1;
    // Timed from the first batch the server took, so the reconnect back-off is left out.
    qint64 first = waiting;
    while ((first = station.outboxWaiting()) == waiting)
        QTest::qWait(20);
    QElapsedTimer drain;
    drain.start();
    qint64 drainedMs = -1;
    // Looked at twice a second only: opening the file and counting the outbox
    // at every swipe would load the machine the door shares.
    qint64 lastLook = -1000;
    auto drained = [&] {
        if (drainedMs < 0 && drain.elapsed() - lastLook >= 500) {
            lastLook = drain.elapsed();
            if (station.outboxWaiting() == 0)
                drainedMs = drain.elapsed();
        }
        return drainedMs >= 0;
    };
    const Figures busy = percentiles(swipes(station, 0, 1, drained));
    const QString central = cluster.query(QStringLiteral("SELECT count(*) FROM recorder"));
    station.stop();

    std::printf("door answer, forwarder off:      p50 %lld ms, p99 %lld ms, max %lld ms (%d swipes)\n",
                qint64(off.p50), qint64(off.p99), qint64(off.max), count);
    std::printf("door answer, forwarder draining: p50 %lld ms, p99 %lld ms, max %lld ms\n", qint64(busy.p50),
                qint64(busy.p99), qint64(busy.max));
    std::printf("backlog of %lld outbox entries: the last %lld drained in %lld ms, %.0f swipes/s (central rows %s)\n",
                qint64(waiting), qint64(first), qint64(drainedMs),
                drainedMs > 0 ? double(first) * 1000.0 / double(drainedMs) : 0.0, qPrintable(central));
    return 0;
}
