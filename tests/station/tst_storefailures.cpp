#include "readerpeer.h"
#include "recordertable.h"
#include "station.h"
#include "stationfixture.h"
#include "stationlog.h"
#include "testmain.h"
#include "tpunchkeep.h"

#include <QApplication>
#include <QLabel>
#include <QSqlError>
#include <QSignalSpy>
#include <QSqlQuery>

// A swipe that cannot be stored is seen: in the log, in the status bar and the
// notification area, with the reason and the count since the last stored one.
class TestStoreFailures : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void cleanup() { StationLog::uninstall(); }
    void failedWriteIsSeenUntilTheNextGoodSwipe_data();
    void failedWriteIsSeenUntilTheNextGoodSwipe();
    void stationWithoutAWindowCountsAndLogs();
};

namespace {

QString logText(const QString &folder)
{
    QFile file(QDir(folder).filePath(StationLog::fileName()));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Sets up the fault on a connection of its own, so a held lock is another writer's.
struct Fault
{
    QString how;
    QSqlDatabase db;

    Fault(const QString &kind, const QString &attendPath)
        : how(kind)
    {
        db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fault"));
        db.setDatabaseName(attendPath);
        if (!db.open())
            qFatal("cannot open the fault connection");
    }
    ~Fault()
    {
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("fault"));
    }
    bool begin(QSqlDatabase stationDb)
    {
        QSqlQuery q(how == QStringLiteral("read-only") ? stationDb : db);
        if (how == QStringLiteral("full disk"))
            return q.exec(QStringLiteral("CREATE TRIGGER full BEFORE INSERT ON recorder "
                                         "BEGIN SELECT RAISE(FAIL, 'database or disk is full'); END"));
        if (how == QStringLiteral("read-only"))
            return q.exec(QStringLiteral("PRAGMA query_only = ON"));
        return q.exec(QStringLiteral("BEGIN IMMEDIATE"));
    }
    bool end(QSqlDatabase stationDb)
    {
        QSqlQuery q(how == QStringLiteral("read-only") ? stationDb : db);
        if (how == QStringLiteral("full disk"))
            return q.exec(QStringLiteral("DROP TRIGGER full"));
        if (how == QStringLiteral("read-only"))
            return q.exec(QStringLiteral("PRAGMA query_only = OFF"));
        return q.exec(QStringLiteral("COMMIT"));
    }
};

} // namespace

void TestStoreFailures::failedWriteIsSeenUntilTheNextGoodSwipe_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("reason");
    QTest::newRow("full disk") << QStringLiteral("full disk") << QStringLiteral("database or disk is full");
    QTest::newRow("read-only file") << QStringLiteral("read-only") << QStringLiteral("readonly");
    QTest::newRow("file locked by another writer") << QStringLiteral("locked") << QStringLiteral("locked");
}

void TestStoreFailures::failedWriteIsSeenUntilTheNextGoodSwipe()
{
    QFETCH(QString, fault);
    QFETCH(QString, reason);
    StationFixture st;
    StationLog::install(st.folder.folder());
    ReaderPeer &reader = st.attach(StationFixture::row(1, 1, 0), ReaderPeer::Line::Zt);
    TPunchkeep w(*st.station);
    w.show();
    auto *status = w.findChild<QLabel *>(QStringLiteral("statusStore"));
    QVERIFY(status);
    QVERIFY(status->isHidden());
    QTRY_VERIFY_WITH_TIMEOUT(st.readers.reader(1)->Connected(), 5000);

    Fault sabotage(fault, st.folder.path(QStringLiteral("attend.mdb")));
    QVERIFY(sabotage.begin(st.ds.att()));
    QSignalSpy failed(st.station.get(), &Station::storeFailed);
    QVERIFY(reader.sendCard(501));
    QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, 20000);
    QVERIFY(reader.sendCard(502));
    QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 2, 20000);
    QCOMPARE(st.station->failedStores(), 2);
    QVERIFY(!status->isHidden());
    QVERIFY2(status->text().startsWith(QStringLiteral("2 swipes could not be stored: ")), qPrintable(status->text()));
    QVERIFY2(status->text().contains(reason, Qt::CaseInsensitive), qPrintable(status->text()));
    const QString log = logText(st.folder.folder());
    QVERIFY2(log.contains(QStringLiteral("punchkeep.swipe: swipe of card 501 on COM1 not stored:")), qPrintable(log));
    QVERIFY(log.contains(QStringLiteral("swipe of card 502 on COM1 not stored:")));
    QCOMPARE(RecorderTable(st.ds.att()).count(), 0);

    QVERIFY(sabotage.end(st.ds.att()));
    QSignalSpy recovered(st.station.get(), &Station::storeRecovered);
    QVERIFY(reader.sendCard(503));
    QTRY_COMPARE_WITH_TIMEOUT(recovered.size(), 1, 20000);
    QCOMPARE(st.station->failedStores(), 0);
    QVERIFY(status->isHidden());
    QCOMPARE(RecorderTable(st.ds.att()).count(), 1);
    QVERIFY(logText(st.folder.folder()).contains(QStringLiteral("swipes are stored again after 2 failed")));
}

void TestStoreFailures::stationWithoutAWindowCountsAndLogs()
{
    StationFixture st;
    StationLog::install(st.folder.folder());
    ReaderPeer &reader = st.attach(StationFixture::row(1, 1, 0), ReaderPeer::Line::Zt);
    st.station->setPanes(nullptr);
    st.station->start();
    QTRY_VERIFY_WITH_TIMEOUT(st.readers.reader(1)->Connected(), 5000);
    QSqlQuery q(st.ds.att());
    QVERIFY(q.exec(QStringLiteral("CREATE TRIGGER full BEFORE INSERT ON recorder "
                                  "BEGIN SELECT RAISE(FAIL, 'database or disk is full'); END")));
    QSignalSpy failed(st.station.get(), &Station::storeFailed);
    QVERIFY(reader.sendCard(601));
    QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, 20000);
    QCOMPARE(failed.first().at(0).toInt(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(logText(st.folder.folder()).contains(QStringLiteral("swipe of card 601 on COM1 not stored")),
                             5000);
    QVERIFY(q.exec(QStringLiteral("DROP TRIGGER full")));
    QVERIFY(reader.sendCard(602));
    QTRY_COMPARE_WITH_TIMEOUT(st.station->failedStores(), 0, 20000);
    QCOMPARE(RecorderTable(st.ds.att()).count(), 1);
}

PUNCHKEEP_TEST_MAIN(TestStoreFailures, QApplication)
#include "tst_storefailures.moc"
