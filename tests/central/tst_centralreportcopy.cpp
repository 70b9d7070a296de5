/*
 * Checks the copy that reports read, against a real PostgreSQL cluster. One test seeds cards,
 * station cursors and recorder rows, points the central settings at the cluster, then asks
 * CentralReportCopy::make for a copy and reads its recorder table, staff names and completeness
 * text. The other test points the settings at a cluster, stops that server, and expects make to
 * fail with an error that names the socket folder. In both tests the settings are written before
 * make is called, because make takes its connection from them.
 */
#include "centralfixture.h"
#include "centralreportcopy.h"
#include "recordertable.h"
#include "settingvalues.h"
#include "testmain.h"

#include <QCoreApplication>
#include <QSqlQuery>

// The window's reports read the site's history through a copy made on a
// worker thread from the station's own central settings.
class TestCentralReportCopy : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void copiesTheSiteHistoryWithItsCompleteness();
    void aServerAwaySaysWhy();
};

namespace {

QString binFolder()
{
    // The folder handed to make is read from the environment each time, so each test sees the same
    // value.
    return QString::fromLocal8Bit(qgetenv("PUNCHKEEP_BIN_DIR"));
}

// Writes the five central settings that make reads, so it must run before make. The cluster's
// socket folder is used as the host, which is why the failure message can be checked for that
// folder.
void pointSettingsAt(const PgCluster &cluster)
{
    Setting::CentralHost.set(cluster.socketDir());
    Setting::CentralPort.set(cluster.port());
    Setting::CentralDatabase.set(QStringLiteral("punchkeep"));
    Setting::CentralUser.set(QStringLiteral("postgres"));
    Setting::CentralSslMode.set(QStringLiteral("disable"));
}

} // namespace

void TestCentralReportCopy::init()
{
    if (!PgCluster::available())
        QSKIP("PostgreSQL server binaries are not installed");
}

void TestCentralReportCopy::copiesTheSiteHistoryWithItsCompleteness()
{
    CentralServer server(QStringLiteral("report-copy"));
    QVERIFY2(server.start(CentralServer::Schema::Made), qPrintable(server.errorString()));
    PgCluster &cluster = server.cluster();
    // Seeds two cards and two stations, north with a completeness mark and south without one. It
    // also adds three recorder rows, and the last is erased. The name holding %1 checks that the
    // name reaches the copy literally.
    QVERIFY(cluster.psql(QStringLiteral(
        "INSERT INTO cards (cardno, name) VALUES (7, 'Ann %1 Lee'), (8, 'Bo');"
        "INSERT INTO station_cursor (station_id, epoch, complete_until) VALUES "
        "  ('north', '00000000-0000-0000-0000-000000000001', '2026-12-13 10:00:00'),"
        "  ('south', '00000000-0000-0000-0000-000000000002', NULL);"
        "INSERT INTO recorder (station_id, epoch, seq, systime, site, maker, cardno, mode, reader, lock, deleted) VALUES "
        "  ('north', '00000000-0000-0000-0000-000000000001', 1, '2026-12-13 08:00:00', 255, 0, 7, 1, 1, 1, false),"
        "  ('south', '00000000-0000-0000-0000-000000000002', 1, '2026-12-13 08:01:00', 255, 0, 8, 1, 1, 0, false),"
        "  ('south', '00000000-0000-0000-0000-000000000002', 2, '2026-12-13 17:00:00', 255, 0, 8, 2, 1, 0, true)")));
    // The settings are written only after seeding, right before make connects.
    pointSettingsAt(cluster);

    QString error;
    std::unique_ptr<CentralReportCopy> copy = CentralReportCopy::make(binFolder(), &error);
    QVERIFY2(copy, qPrintable(error));
    // The erased row stays on the server as a tombstone, not in a report.
    QCOMPARE(RecorderTable(copy->data().att()).count(), 2);
    // Staff names are read from the copy's other database, so cards are carried over alongside the
    // recorder.
    QSqlQuery names(copy->data().src());
    QVERIFY(names.exec(QStringLiteral("SELECT NAME FROM staffs ORDER BY CARDNO")));
    QVERIFY(names.next());
    QCOMPARE(names.value(0).toString(), QStringLiteral("Ann %1 Lee"));
    // North's mark yields its time, and south's NULL yields the nothing-received line. The lines
    // are joined by a newline, with none after the last.
    QCOMPARE(copy->completeness(), QStringLiteral("Station north: complete up to 2026-12-13 10:00:00\n"
                                                  "Station south: nothing received yet"));
}

void TestCentralReportCopy::aServerAwaySaysWhy()
{
    PgCluster cluster;
    QVERIFY2(cluster.start(), qPrintable(cluster.errorString()));
    pointSettingsAt(cluster);
    // Stopping after the settings are written leaves them pointing at a socket folder that nothing
    // answers, so the failure comes from connecting.
    QVERIFY(cluster.stopServer());
    QString error;
    QVERIFY(!CentralReportCopy::make(binFolder(), &error));
    QVERIFY2(error.contains(cluster.socketDir()), qPrintable(error));
}

PUNCHKEEP_TEST_MAIN(TestCentralReportCopy, QCoreApplication)

#include "tst_centralreportcopy.moc"
