#include "apbtable.h"
#include "readerpeer.h"
#include "recordertable.h"
#include "settings.h"
#include "stafftable.h"
#include "stationfixture.h"
#include "stationlog.h"
#include "swipestore.h"
#include "testmain.h"

#include <QProcess>
#include <QSignalSpy>
#include <QSqlError>
#include <QSqlQuery>

using Texts = QList<QByteArray>;

// Swipes while the attendance file will not take a write: each is answered as
// usual at once, kept in memory in order with its own time, and written when
// the file takes writes again; the operator sees how many wait and why.
class TestSwipeQueue : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    // QtTest calls cleanup after every test function. Some cases install the log into the
    // fixture's folder, which does not outlive the test.
    void cleanup() { StationLog::uninstall(); }
    void swipesOutliveAFileThatRefusesWrites_data();
    void swipesOutliveAFileThatRefusesWrites();
    void antiPassbackFollowsTheWaitingSwipes();
    void fullQueueDeniesAndLosesNothingKept();
    void stopTriesOnceMoreThenCountsTheLost();
};

namespace {

// Another program holding a write transaction on the file for a while.
class ForeignWriter
{
public:
    // Starts a separate process that takes SQLite's write lock with BEGIN IMMEDIATE on the file at
    // path and holds it for holdMs milliseconds before committing. It returns true only once the
    // process has printed "locked", so the lock is held before any swipe is sent.
    bool start(const QString &path, int holdMs)
    {
        const QString script = QStringLiteral(
            "import sqlite3, sys, time\n"
            "c = sqlite3.connect(sys.argv[1], isolation_level=None)\n"
            "c.execute('BEGIN IMMEDIATE')\n"
            "print('locked', flush=True)\n"
            "time.sleep(int(sys.argv[2]) / 1000)\n"
            "c.execute('COMMIT')\n");
        m_process.start(QStringLiteral("python3"), {QStringLiteral("-c"), script, path, QString::number(holdMs)});
        return m_process.waitForStarted(10000) && m_process.waitForReadyRead(10000)
            && m_process.readAllStandardOutput().contains("locked");
    }
    // The lock counts as held for as long as the process runs.
    bool holding() const { return m_process.state() == QProcess::Running; }
    // Waits up to 60 s, which is longer than the 20 s hold, and accepts only a clean exit.
    bool finish() { return m_process.waitForFinished(60000) && m_process.exitCode() == 0; }

private:
    QProcess m_process;
};

// The fault of one test row, set up and taken away.
struct Fault
{
    // "locked", "read-only" or anything else, which installs the disk-full trigger.
    QString kind;
    int holdMs = 0;
    ForeignWriter writer;

    bool begin(StationFixture &st)
    {
        if (kind == QStringLiteral("locked"))
            return writer.start(st.folder.path(QStringLiteral("attend.mdb")), holdMs);
        // query_only applies per connection in SQLite, so it is set on the store's own attendance
        // connection. A trigger lives in the file's schema, so the fixture's connection can create
        // it for every writer.
        QSqlQuery q(kind == QStringLiteral("read-only") ? st.handler.store().attendance() : st.ds.att());
        if (kind == QStringLiteral("read-only"))
            return q.exec(QStringLiteral("PRAGMA query_only = ON"));
        return q.exec(QStringLiteral("CREATE TRIGGER full BEFORE INSERT ON recorder "
                                     "BEGIN SELECT RAISE(FAIL, 'database or disk is full'); END"));
    }
    bool active() const { return kind != QStringLiteral("locked") || writer.holding(); }
    bool end(StationFixture &st)
    {
        if (kind == QStringLiteral("locked"))
            return writer.finish();
        QSqlQuery q(kind == QStringLiteral("read-only") ? st.handler.store().attendance() : st.ds.att());
        if (kind == QStringLiteral("read-only"))
            return q.exec(QStringLiteral("PRAGMA query_only = OFF"));
        return q.exec(QStringLiteral("DROP TRIGGER full"));
    }
};

// Returns an empty string if the log file cannot be opened, so any contains() check then fails.
QString logText(const StationFixture &st)
{
    QFile file(st.folder.path(StationLog::fileName()));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

void TestSwipeQueue::init()
{
    WriteBoolSetting(QStringLiteral("EmailEnabled"), false);
}

void TestSwipeQueue::swipesOutliveAFileThatRefusesWrites_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("holdMs");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<int>("swipes");
    // A 0.5 s lock leaves time for only one swipe before the fault must still be active. The
    // longer faults use four.
    QTest::newRow("another program writes for 0.5 s") << "locked" << 500 << "locked" << 1;
    QTest::newRow("another program writes for 3 s") << "locked" << 3000 << "locked" << 4;
    QTest::newRow("another program writes for 20 s") << "locked" << 20000 << "locked" << 4;
    // reason is matched case-insensitively against the error text carried by the last
    // pendingChanged signal.
    QTest::newRow("full file system") << "full disk" << 0 << "disk is full" << 4;
    QTest::newRow("read-only file") << "read-only" << 0 << "readonly" << 4;
}

void TestSwipeQueue::swipesOutliveAFileThatRefusesWrites()
{
    QFETCH(QString, fault);
    QFETCH(int, holdMs);
    QFETCH(QString, reason);
    QFETCH(int, swipes);
    StationFixture st;
    StationLog::install(st.folder.folder());
    ReaderPeer &reporter = st.attach(StationFixture::row(1, 1, 2), ReaderPeer::Line::Zt);
    ReaderPeer &lock = st.attach(StationFixture::row(2, 1, 0), ReaderPeer::Line::Zt);
    QVERIFY(st.load());
    QVERIFY(StaffTable(st.ds.src()).save(holder(321, QStringLiteral("Eve"), {1, 2})));
    QVERIFY(st.handler.store().open());
    // The spy is attached after the store opens, so it records only changes caused by the fault.
    QSignalSpy waiting(&st.handler.store(), &SwipeStore::pendingChanged);

    Fault sabotage{fault, holdMs, {}};
    QVERIFY(sabotage.begin(st));
    // Cards held to the reader one after the other while the file refuses them.
    QList<QDateTime> sent;
    for (int i = 0; i < swipes; ++i) {
        reporter.clearCommands();
        lock.clearCommands();
        sent << QDateTime::currentDateTime();
        // Even steps send the registered 321 and odd steps the unknown 1321, so both a grant and
        // an unknown card must wait.
        QVERIFY(reporter.sendCard(321 + (i % 2) * 1000)); // registered, then unknown, ...
        // Answered while the fault lasts, as if nothing were wrong.
        QTRY_VERIFY_WITH_TIMEOUT(!reporter.commandTexts().isEmpty(), 5000);
        if (i % 2 == 0) {
            QCOMPARE(reporter.commandTexts().first(), QByteArray("~P1"));
            QTRY_COMPARE_WITH_TIMEOUT(lock.commandTexts(), Texts{"~Y1"}, 5000);
        } else {
            QCOMPARE(reporter.commandTexts().first(), QByteArray("~-"));
        }
        // If the fault has already ended, the swipe may have been written directly, and the row
        // would not test the queue.
        QVERIFY2(sabotage.active(), "the fault ended before the swipes were answered; hold it longer");
    }
    QCOMPARE(st.handler.store().pending(), swipes);
    QVERIFY(!waiting.isEmpty());
    // The last signal carries the pending count first and the reason text second.
    QCOMPARE(waiting.last().at(0).toInt(), swipes);
    QVERIFY2(waiting.last().at(1).toString().contains(reason, Qt::CaseInsensitive),
             qPrintable(waiting.last().at(1).toString()));
    QVERIFY(logText(st).contains(QStringLiteral("swipe of card 321 on COM1 not stored, kept until the file takes it")));
    // The grid is told nothing until a row is actually written.
    QCOMPARE(st.panes.stored.size(), 0);

    QVERIFY(sabotage.end(st));
    // 30 s covers the 20 s lock and the retries after it.
    QTRY_COMPARE_WITH_TIMEOUT(st.handler.store().pending(), 0, 30000);
    QCOMPARE(waiting.last().at(0).toInt(), 0);
    const QList<SwipeRow> rows = allRows(st.ds);
    QCOMPARE(rows.size(), swipes);
    for (int i = 0; i < swipes; ++i) {
        QCOMPARE(rows[i].cardNo, 321 + (i % 2) * 1000);
        // Each row carries the time its card was read, not the time it was written.
        QVERIFY2(qAbs(rows[i].time.msecsTo(sent[i])) < 1000,
                 qPrintable(rows[i].time.toString(Qt::ISODateWithMs) + QLatin1Char(' ') + sent[i].toString(Qt::ISODateWithMs)));
        // The 321 swipes opened port 2, and the unknown 1321 swipes recorded no lock.
        QCOMPARE(rows[i].lock, i % 2 == 0 ? 2 : 0);
    }
    // The grid gets the rows once they are written, in order.
    QCOMPARE(st.panes.stored.size(), swipes);
    QCOMPARE(st.panes.stored.first().cardNo, 321);
    QVERIFY(logText(st).contains(QStringLiteral("waiting swipe(s) stored")));
}

void TestSwipeQueue::antiPassbackFollowsTheWaitingSwipes()
{
    StationFixture st;
    ReaderPeer &entry = st.attach(StationFixture::row(1, 1, 3), ReaderPeer::Line::Zt);
    ReaderPeer &exit = st.attach(StationFixture::row(2, 2, 3), ReaderPeer::Line::Zt);
    ReaderRow lockRow = StationFixture::row(3, 1, 0);
    lockRow.antiPassback = true;
    ReaderPeer &lock = st.attach(lockRow, ReaderPeer::Line::Zt);
    QVERIFY(st.load());
    QVERIFY(StaffTable(st.ds.src()).save(holder(77, QStringLiteral("Max"), {1, 2, 3})));
    QVERIFY(st.handler.store().open());
    // Both files refuse writes: the door's decisions live on in memory.
    QSqlQuery att(st.handler.store().attendance());
    QSqlQuery src(st.handler.store().system());
    QVERIFY(att.exec(QStringLiteral("PRAGMA query_only = ON")));
    QVERIFY(src.exec(QStringLiteral("PRAGMA query_only = ON")));

    // Returns false if the card cannot be sent or the reader hears nothing within 5 s. It then
    // waits 100 ms and requires the lock reader to have heard exactly lockHears.
    const auto swipe = [&](ReaderPeer &reader, const Texts &lockHears) {
        lock.clearCommands();
        reader.clearCommands();
        if (!reader.sendCard(77) || !QTest::qWaitFor([&] { return !reader.commandTexts().isEmpty(); }, 5000))
            return false;
        QTest::qWait(100);
        return lock.commandTexts() == lockHears;
    };
    QVERIFY(swipe(entry, Texts{"~Y1"}));  // first passage in
    // The refusal comes from the in-memory state 1 left by the first swipe, because nothing
    // reached the file.
    QVERIFY(swipe(entry, Texts{}));       // in again: refused by the state that waits
    QVERIFY(entry.commandTexts().contains("~N"));
    QVERIFY(swipe(exit, Texts{"~Y1"}));   // out
    // The file still has no state row while the swipes wait.
    QCOMPARE(ApbTable(st.ds.src()).state(77).value_or(-1), -1);

    QVERIFY(att.exec(QStringLiteral("PRAGMA query_only = OFF")));
    QVERIFY(src.exec(QStringLiteral("PRAGMA query_only = OFF")));
    QTRY_COMPARE_WITH_TIMEOUT(st.handler.store().pending(), 0, 10000);
    // Once flushed, the file ends at state 2 from the OUT passage, and the rows' lock columns are
    // 3, 0 and 3.
    QCOMPARE(ApbTable(st.ds.src()).state(77).value_or(-1), 2);
    const QList<SwipeRow> rows = allRows(st.ds);
    QCOMPARE(rows.size(), 3);
    QCOMPARE(rows[0].lock, 3);
    QCOMPARE(rows[1].lock, 0);
    QCOMPARE(rows[2].lock, 3);
}

void TestSwipeQueue::fullQueueDeniesAndLosesNothingKept()
{
    StationFixture st;
    ReaderPeer &reporter = st.attach(StationFixture::row(1, 1, 2), ReaderPeer::Line::Zt);
    ReaderPeer &lock = st.attach(StationFixture::row(2, 1, 0), ReaderPeer::Line::Zt);
    QVERIFY(st.load());
    QVERIFY(StaffTable(st.ds.src()).save(holder(5, QStringLiteral("Ann"), {1, 2})));
    QVERIFY(st.handler.store().open());
    // With room for only two pending swipes, the third cannot be kept.
    st.handler.store().setCapacity(2);
    QSignalSpy refused(&st.handler.store(), &SwipeStore::swipeRefused);
    QSqlQuery q(st.handler.store().attendance());
    QVERIFY(q.exec(QStringLiteral("PRAGMA query_only = ON")));
    for (int i = 0; i < 2; ++i) {
        reporter.clearCommands();
        QVERIFY(reporter.sendCard(5));
        QTRY_VERIFY_WITH_TIMEOUT(!reporter.commandTexts().isEmpty(), 5000);
    }
    // Both kept swipes were granted, so the lock heard one opening for each.
    QTRY_COMPARE_WITH_TIMEOUT(lock.commandTexts().size(), 2, 5000);
    reporter.clearCommands();
    lock.clearCommands();
    // No room to keep it: the card hears a denial and nothing else, the door stays shut.
    QVERIFY(reporter.sendCard(5));
    QTRY_COMPARE_WITH_TIMEOUT(refused.size(), 1, 5000);
    QTest::qWait(200);
    // The third card is refused by the store: its reader hears only "~N" and the lock hears
    // nothing.
    QCOMPARE(reporter.commandTexts(), Texts{"~N"});
    QCOMPARE(lock.commandTexts(), Texts{});

    QVERIFY(q.exec(QStringLiteral("PRAGMA query_only = OFF")));
    QTRY_COMPARE_WITH_TIMEOUT(st.handler.store().pending(), 0, 10000);
    // Only the two kept swipes are written. The refused swipe is never stored.
    QCOMPARE(allRows(st.ds).size(), 2);
    QCOMPARE(st.handler.store().refused(), 0);
}

void TestSwipeQueue::stopTriesOnceMoreThenCountsTheLost()
{
    StationFixture st;
    StationLog::install(st.folder.folder());
    ReaderPeer &reporter = st.attach(StationFixture::row(1, 1, 0), ReaderPeer::Line::Zt);
    // The station is started directly rather than through load(), so the test waits for reader 1
    // to connect before swiping.
    st.station->start();
    QTRY_VERIFY_WITH_TIMEOUT(st.readers.reader(1)->Connected(), 5000);
    QVERIFY(st.handler.store().open());
    QSqlQuery q(st.ds.att());
    QVERIFY(q.exec(QStringLiteral("CREATE TRIGGER full BEFORE INSERT ON recorder "
                                  "BEGIN SELECT RAISE(FAIL, 'database or disk is full'); END")));
    // card doubles as the expected pending count: 1 after the first swipe, 2 after the second and
    // 3 after the third.
    for (int card : {1, 2, 3}) {
        QVERIFY(reporter.sendCard(card));
        QTRY_COMPARE_WITH_TIMEOUT(st.handler.store().pending(), card, 5000);
    }
    // The trigger still refuses every insert, so after stopping the log must count all three
    // swipes as lost.
    st.station->stop();
    QVERIFY2(logText(st).contains(QStringLiteral("3 swipe(s) could not be stored before the station stopped and are lost")),
             qPrintable(logText(st)));
}

PUNCHKEEP_TEST_MAIN(TestSwipeQueue, QCoreApplication)
#include "tst_swipequeue.moc"
