/*
 * Each data row blocks writes to the attendance file in one way, then sends two swipes. It checks
 * that both swipes are held and counted in the status label, reported through storeFailed, and
 * logged with the reason. The fault is then lifted, and the test waits until the same swipes reach
 * the recorder table, the label hides, and the log says all are stored.
 */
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

// Swipes that cannot be stored are seen: in the log, in the status bar and the
// notification area, with how many wait and why, until they are written.
class TestStoreFailures : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Runs after each data row so the next one installs the log afresh.
    void cleanup() { StationLog::uninstall(); }
    void failedWriteIsSeenUntilTheSwipesAreStored_data();
    void failedWriteIsSeenUntilTheSwipesAreStored();
};

namespace {

QString logText(const QString &folder)
{
    // An unreadable log gives an empty string, so the checks on its text simply fail.
    QFile file(QDir(folder).filePath(StationLog::fileName()));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The fault of one test row, on the connection the door writes on or on
// another writer's.
struct Fault
{
    QString how;
    QSqlDatabase other;

    Fault(const QString &kind, const QString &attendPath)
        : how(kind)
    {
        // A second SQLite connection named "fault" on the same file, for the faults that come from
        // another writer.
        other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fault"));
        other.setDatabaseName(attendPath);
        if (!other.open())
            qFatal("cannot open the fault connection");
    }
    ~Fault()
    {
        // The handle is dropped before removeDatabase, which warns while a QSqlDatabase still
        // refers to the connection.
        other.close();
        other = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("fault"));
    }
    bool apply(QSqlDatabase door, bool on)
    {
        // query_only makes the door's own connection refuse writes.
        if (how == QStringLiteral("read-only"))
            return QSqlQuery(door).exec(on ? QStringLiteral("PRAGMA query_only = ON") : QStringLiteral("PRAGMA query_only = OFF"));
        QSqlQuery q(other);
        // The trigger fails each insert into recorder with SQLite's full-disk message; dropping it
        // lets inserts through again.
        if (how == QStringLiteral("full disk"))
            return q.exec(on ? QStringLiteral("CREATE TRIGGER full BEFORE INSERT ON recorder "
                                              "BEGIN SELECT RAISE(FAIL, 'database or disk is full'); END")
                             : QStringLiteral("DROP TRIGGER full"));
        // Any other kind opens an immediate transaction on the other connection, so the door's
        // inserts find the file locked until COMMIT.
        return q.exec(on ? QStringLiteral("BEGIN IMMEDIATE") : QStringLiteral("COMMIT"));
    }
};

} // namespace

void TestStoreFailures::failedWriteIsSeenUntilTheSwipesAreStored_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("reason");
    // reason is matched case-insensitively as a part of the status text, and each one comes from
    // that fault's own SQLite message.
    QTest::newRow("full disk") << QStringLiteral("full disk") << QStringLiteral("database or disk is full");
    QTest::newRow("read-only file") << QStringLiteral("read-only") << QStringLiteral("readonly");
    QTest::newRow("file locked by another writer") << QStringLiteral("locked") << QStringLiteral("locked");
}

void TestStoreFailures::failedWriteIsSeenUntilTheSwipesAreStored()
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
    QVERIFY(st.handler.store().open());

    Fault sabotage(fault, st.folder.path(QStringLiteral("attend.mdb")));
    QVERIFY(sabotage.apply(st.handler.store().attendance(), true));
    QSignalSpy failed(st.station.get(), &Station::storeFailed);
    QVERIFY(reader.sendCard(501));
    // Each swipe that could not be written is kept and counted.
    QTRY_COMPARE_WITH_TIMEOUT(st.station->swipesWaiting(), 1, 20000);
    QVERIFY(reader.sendCard(502));
    QTRY_COMPARE_WITH_TIMEOUT(st.station->swipesWaiting(), 2, 20000);
    QVERIFY(!status->isHidden());
    QVERIFY2(status->text().startsWith(QStringLiteral("2 swipes waiting to be stored: ")), qPrintable(status->text()));
    QVERIFY2(status->text().contains(reason, Qt::CaseInsensitive), qPrintable(status->text()));
    QVERIFY(!failed.isEmpty());
    const QString log = logText(st.folder.folder());
    QVERIFY2(log.contains(QStringLiteral("punchkeep.swipe: swipe of card 501 on COM1 not stored, kept until the file takes it:")),
             qPrintable(log));
    // Nothing reached the file while the fault held.
    QCOMPARE(RecorderTable(st.ds.att()).count(), 0);

    // Once the file takes writes again, the waiting swipes are written and the message goes.
    QVERIFY(sabotage.apply(st.handler.store().attendance(), false));
    QTRY_VERIFY_WITH_TIMEOUT(status->isHidden(), 20000);
    QCOMPARE(RecorderTable(st.ds.att()).count(), 2);
    QCOMPARE(st.station->swipesWaiting(), 0);
    QVERIFY(logText(st.folder.folder()).contains(QStringLiteral("every waiting swipe is stored")));
}

PUNCHKEEP_TEST_MAIN(TestStoreFailures, QApplication)
#include "tst_storefailures.moc"
