/*
 * Drives the station end to end through simulated readers on ZT and PL lines and checks, for each
 * card swipe or exit-button press, the row written to the recorder table, the exact commands every
 * reader hears, the anti-passback state and what the panes are told. Each test builds a
 * StationFixture, attaches readers by row, loads it, and seeds staff and anti-passback rows. It
 * then sends a card and waits for the panes' snapshot count to rise, which marks the swipe as
 * handled. Database faults are made by creating SQL triggers or renaming a table on the attendance
 * or system connection. Command lists are read through settledCommands, so an extra command makes
 * the comparison fail.
 */
#include "apbtable.h"
#include "mailqueue.h"
#include "patternformat.h"
#include "recordertable.h"
#include "settings.h"
#include "snapshotname.h"
#include "stafftable.h"
#include "stationfixture.h"
#include "testmain.h"

#include <QElapsedTimer>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

namespace {

using Texts = QList<QByteArray>;

// Waits for a peer to have at least n commands, then a little longer so that a
// command that must not come has had its chance to arrive.
Texts settledCommands(ReaderPeer &peer, int n)
{
    QElapsedTimer t;
    t.start();
    // Polls every 10 ms until n commands have arrived or 10 s have passed. With n = 0 the loop
    // never runs, so a check that a reader hears nothing costs only the 250 ms grace wait below.
    while (peer.commandTexts().size() < n && t.elapsed() < 10000)
        QTest::qWait(10);
    QTest::qWait(250);
    return peer.commandTexts();
}

} // namespace

// Each private slot is one QtTest case, and the _data slots feed rows to the case of the same
// name.
class TestSwipeProcessing : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void outcomes_data();
    void outcomes();
    void plReadersHearBeepAndRelock();
    void antiPassbackInInOut();
    void antiPassbackClockOnlyPassesOnce();
    void disabledLockPortStillRecordsTheGrant();
    void mailRowsForRegisteredAndUnknownCards();
    void failedInsertLeavesTheReaderUsable();
    void failedWritesNeverOpenTheDoor_data();
    void failedWritesNeverOpenTheDoor();
    void bypass_data();
    void bypass();
    void bypassAimedAtADisabledLockPort_data();
    void bypassAimedAtADisabledLockPort();
    void plBypassCommandOrder();
    void repeatShotsUntilReleaseOrPowerUp();
    void eightReadersAtOnceLoseNothing();
    void swipeDuringSnapshotWaitIsHandledAtOnce();
};

// QtTest runs init before every test function, so each starts with mail off and staff-only mailing
// on, whatever an earlier case switched on.
void TestSwipeProcessing::init()
{
    WriteBoolSetting(QStringLiteral("EmailEnabled"), false);
    WriteBoolSetting(QStringLiteral("EmailStaffOnly"), true);
}

// One table row per way a swipe on the reporting reader can end. The columns give the inputs
// (registration, rights, lock port, anti-passback and its prior state) and the expected lock
// column, the commands each reader hears and the anti-passback state afterwards.
void TestSwipeProcessing::outcomes_data()
{
    QTest::addColumn<bool>("registered");
    QTest::addColumn<bool>("rightOnReporter");
    QTest::addColumn<bool>("rightOnLock");
    QTest::addColumn<int>("lockPort");
    QTest::addColumn<bool>("apbOn");
    QTest::addColumn<int>("apbBefore"); // -1: no row
    QTest::addColumn<int>("expectedLock");
    QTest::addColumn<Texts>("reporterHears");
    QTest::addColumn<Texts>("lockHears");
    QTest::addColumn<int>("apbAfter");

    // Reporting ZT reader on port 1 in mode IN; its lock port's ZT reader on port 2.
    QTest::newRow("unregistered card") << false << false << false << 2 << false << -1 << 0 << Texts{"~-"} << Texts{} << -1;
    // A registered card that is refused hears "~P1" and then "~N", and the lock reader hears
    // nothing. The same pattern holds when there is no lock port (port 0) or no right on the lock
    // port.
    QTest::newRow("no right on reporter") << true << false << true << 2 << false << -1 << 0 << Texts{"~P1", "~N"} << Texts{} << -1;
    QTest::newRow("no lock port") << true << true << true << 0 << false << -1 << 0 << Texts{"~P1", "~N"} << Texts{} << -1;
    QTest::newRow("no right on lock port") << true << true << false << 2 << false << -1 << 0 << Texts{"~P1", "~N"} << Texts{} << -1;
    QTest::newRow("granted") << true << true << true << 2 << false << -1 << 2 << Texts{"~P1"} << Texts{"~Y1"} << -1;
    // With anti-passback on and no prior row, the first passage is granted and the state becomes
    // 1, the reporter's mode.
    QTest::newRow("granted, first passage") << true << true << true << 2 << true << -1 << 2 << Texts{"~P1"} << Texts{"~Y1"} << 1;
    // A prior state of 2 (the last passage was OUT) lets an IN passage through, and the state
    // becomes 1.
    QTest::newRow("granted, last passage OUT") << true << true << true << 2 << true << 2 << 2 << Texts{"~P1"} << Texts{"~Y1"} << 1;
    // A prior state of 1 refuses a second IN: the reporter hears "~N", the lock stays silent and
    // the state stays 1.
    QTest::newRow("refused, last passage IN") << true << true << true << 2 << true << 1 << 0 << Texts{"~P1", "~N"} << Texts{} << 1;
}

void TestSwipeProcessing::outcomes()
{
    QFETCH(bool, registered);
    QFETCH(bool, rightOnReporter);
    QFETCH(bool, rightOnLock);
    QFETCH(int, lockPort);
    QFETCH(bool, apbOn);
    QFETCH(int, apbBefore);
    QFETCH(int, expectedLock);
    QFETCH(Texts, reporterHears);
    QFETCH(Texts, lockHears);
    QFETCH(int, apbAfter);

    StationFixture st;
    ReaderPeer &reporter = st.attach(StationFixture::row(1, 1, lockPort), ReaderPeer::Line::Zt);
    // Anti-passback is switched on for the lock port's reader, not the reporter, because the door
    // it guards decides the check.
    ReaderRow lockRow = StationFixture::row(2, 1, 0);
    lockRow.antiPassback = apbOn;
    ReaderPeer &lock = st.attach(lockRow, ReaderPeer::Line::Zt);
    QVERIFY(st.load());
    if (registered) {
        // The holder starts with no rights. Index 0 then gets the reporter's right and index 1 the
        // lock's, matching ports 1 and 2 in the rows above.
        StaffRow s = holder(777, QStringLiteral("Guard 1"), {});
        s.rights[0] = rightOnReporter;
        s.rights[1] = rightOnLock;
        QVERIFY(StaffTable(st.ds.src()).save(s));
    }
    if (apbBefore >= 0)
        QVERIFY(ApbTable(st.ds.src()).setState(777, apbBefore));

    // The second argument comes back as the row's maker. The site is not passed here, yet the row
    // is expected to hold 255.
    QVERIFY(reporter.sendCard(777, 0x1234));
    // One snapshot on the panes marks the swipe as fully handled. The test waits up to 10 s for it
    // before reading the database.
    QTRY_COMPARE_WITH_TIMEOUT(st.panes.snapshots.size(), 1, 10000);

    const QList<SwipeRow> rows = allRows(st.ds);
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows[0].cardNo, 777);
    QCOMPARE(rows[0].maker, 0x1234);
    QCOMPARE(rows[0].site, std::optional<int>(255));
    QCOMPARE(rows[0].mode, 1);
    QCOMPARE(rows[0].reader, 1);
    QCOMPARE(rows[0].lock, expectedLock);
    // Passing the expected count lets settledCommands return early, and the 250 ms grace wait
    // still catches any extra command.
    QCOMPARE(settledCommands(reporter, int(reporterHears.size())), reporterHears);
    QCOMPARE(settledCommands(lock, int(lockHears.size())), lockHears);
    const std::optional<int> apb = ApbTable(st.ds.src()).state(777);
    QCOMPARE(apb.value_or(-1), apbAfter);
    // Every outcome, including an unknown card or a refusal, raises one alert and asks for the
    // card's photo once.
    QCOMPARE(st.panes.alerts, 1);
    QCOMPARE(st.panes.photos, QList<int>{777});
}

void TestSwipeProcessing::plReadersHearBeepAndRelock()
{
    StationFixture st;
    ReaderPeer &reporter = st.attach(StationFixture::row(1, 0, 2), ReaderPeer::Line::Pl);
    ReaderPeer &lock = st.attach(StationFixture::row(2, 0, 0), ReaderPeer::Line::Pl);
    QVERIFY(st.load());
    QVERIFY(reporter.sendCard(5));
    QTRY_COMPARE_WITH_TIMEOUT(st.panes.snapshots.size(), 1, 10000);
    // An unknown card: the reporter beeps, the lock's reader is locked again at once.
    QCOMPARE(settledCommands(reporter, 1), Texts{"~0"});
    // A PL lock reader may go on hearing further commands, so only the first three are pinned
    // down.
    const Texts relock = settledCommands(lock, 3);
    QVERIFY(relock.size() >= 3);
    QCOMPARE(relock.mid(0, 3), (Texts{"~r", "~l", "~?"}));

    QVERIFY(StaffTable(st.ds.src()).save(holder(6, QStringLiteral("Pat"), {1, 2})));
    reporter.clearCommands();
    lock.clearCommands();
    QVERIFY(reporter.sendCard(6));
    QTRY_COMPARE_WITH_TIMEOUT(st.panes.snapshots.size(), 2, 10000);
    // Registered with rights on ports 1 and 2, the card makes the PL reporter beep and its lock
    // port's reader open. The row's lock column holds 2.
    QCOMPARE(settledCommands(reporter, 3).mid(0, 3), (Texts{"~0", "~r", "~L"}));
    QCOMPARE(settledCommands(lock, 2).mid(0, 2), (Texts{"~R", "~L"}));
    QCOMPARE(allRows(st.ds).last().lock, 2);
}

void TestSwipeProcessing::antiPassbackInInOut()
{
    StationFixture st;
    ReaderPeer &in = st.attach(StationFixture::row(1, 1, 3), ReaderPeer::Line::Zt);
    ReaderPeer &out = st.attach(StationFixture::row(2, 2, 3), ReaderPeer::Line::Zt);
    ReaderRow door = StationFixture::row(3, 0, 0);
    door.antiPassback = true;
    ReaderPeer &doorPeer = st.attach(door, ReaderPeer::Line::Zt);
    QVERIFY(st.load());
    QVERIFY(StaffTable(st.ds.src()).save(holder(42, QStringLiteral("Ann"), {1, 2, 3})));

    // Each step gives the reader to swipe on, the expected lock column and the anti-passback state
    // afterwards. For example, IN grants (state 1), IN again is refused (state stays 1), OUT
    // grants (state 2), OUT again is refused, and IN grants once more.
    const struct { ReaderPeer *peer; int lock; int state; } steps[] = {
        {&in, 3, 1}, {&in, 0, 1}, {&out, 3, 2}, {&out, 0, 2}, {&in, 3, 1},
    };
    int n = 0;
    for (const auto &step : steps) {
        QVERIFY(step.peer->sendCard(42));
        ++n;
        QTRY_COMPARE_WITH_TIMEOUT(st.panes.snapshots.size(), n, 10000);
        QCOMPARE(allRows(st.ds).last().lock, step.lock);
        QCOMPARE(ApbTable(st.ds.src()).state(42).value_or(-1), step.state);
    }
    // The door hears "~Y1" once per grant, which is three times for the five swipes.
    QCOMPARE(settledCommands(doorPeer, 3), (Texts{"~Y1", "~Y1", "~Y1"}));
    // The IN reader was swiped three times. The middle swipe was refused, so it hears "~P1" and
    // "~N" while the other two hear only "~P1".
    QCOMPARE(settledCommands(in, 4), (Texts{"~P1", "~P1", "~N", "~P1"}));
}

// A mode-0 reader on port 4 opens the anti-passback door on port 3. Only the first swipe is
// granted (lock 3), the next two are refused (lock 0), and the stored state ends at 0.
void TestSwipeProcessing::antiPassbackClockOnlyPassesOnce()
{
    StationFixture st;
    ReaderPeer &clock = st.attach(StationFixture::row(4, 0, 3), ReaderPeer::Line::Zt);
    ReaderRow door = StationFixture::row(3, 0, 0);
    door.antiPassback = true;
    st.attach(door, ReaderPeer::Line::Zt);
    QVERIFY(st.load());
    QVERIFY(StaffTable(st.ds.src()).save(holder(9, QStringLiteral("Bo"), {3, 4})));
    for (int i = 1; i <= 3; ++i) {
        QVERIFY(clock.sendCard(9));
        QTRY_COMPARE_WITH_TIMEOUT(st.panes.snapshots.size(), i, 10000);
        QCOMPARE(allRows(st.ds).last().lock, i == 1 ? 3 : 0);
    }
    QCOMPARE(ApbTable(st.ds.src()).state(9).value_or(-1), 0);
}

void TestSwipeProcessing::disabledLockPortStillRecordsTheGrant()
{
    StationFixture st;
    ReaderPeer &reporter = st.attach(StationFixture::row(1, 1, 2), ReaderPeer::Line::Zt);
    // The fourth argument false leaves reader 2 unconnected, as the next check confirms.
    ReaderPeer &lock = st.attach(StationFixture::row(2, 1, 0, false), ReaderPeer::Line::Zt);
    QVERIFY(st.load());
    QVERIFY(!st.readers.reader(2)->Connected());
    QVERIFY(StaffTable(st.ds.src()).save(holder(77, QStringLiteral("Cy"), {1, 2})));
    QVERIFY(reporter.sendCard(77));
    QTRY_COMPARE_WITH_TIMEOUT(st.panes.snapshots.size(), 1, 10000);
    QCOMPARE(allRows(st.ds).last().lock, 2);
    // The grid is told once, with the grant in the row.
    QCOMPARE(st.panes.stored.size(), 1);
    QCOMPARE(st.panes.stored.last().lock, 2);
    QCOMPARE(settledCommands(reporter, 1), Texts{"~P1"});
    // received() is checked, not the parsed commands, so not even a partial command may reach the
    // switched-off port.
    QVERIFY(lock.received().isEmpty());
}

void TestSwipeProcessing::mailRowsForRegisteredAndUnknownCards()
{
    // These settings override what init wrote: mail is on, and unknown cards are mailed too.
    WriteBoolSetting(QStringLiteral("EmailEnabled"), true);
    WriteBoolSetting(QStringLiteral("EmailStaffOnly"), false);
    StationFixture st;
    ReaderRow front = StationFixture::row(1, 1, 2);
    front.desc = QStringLiteral("Front door");
    ReaderPeer &reporter = st.attach(front, ReaderPeer::Line::Zt);
    ReaderRow relay = StationFixture::row(2, 1, 0);
    relay.desc = QStringLiteral("Door relay");
    st.attach(relay, ReaderPeer::Line::Zt);
    QVERIFY(st.load());
    QVERIFY(StaffTable(st.ds.src()).save(holder(777, QStringLiteral("Guard 1"), {1, 2})));

    QVERIFY(reporter.sendCard(777));
    QTRY_COMPARE_WITH_TIMEOUT(st.panes.snapshots.size(), 1, 10000);
    QVERIFY(reporter.sendCard(778));
    QTRY_COMPARE_WITH_TIMEOUT(st.panes.snapshots.size(), 2, 10000);

    const QList<SwipeRow> rows = allRows(st.ds);
    MailQueue queue(st.ds.src());
    // Both swipes are queued, the registered one first. The unknown card 778 is mailed under its
    // number as its name ("778 [778]").
    QCOMPARE(queue.count(), 2);
    const QueuedMail first = *queue.oldest();
    const QDateTime t = rows[0].time;
    QCOMPARE(first.title, QStringLiteral("[") + FormatDateTime(QStringLiteral("yyyy/mm/dd AM/PMHH:mm:ss"), t)
                              + QStringLiteral("] Guard 1"));
    // The message lines are the holder and card, the long date, the mode word (mode 1 gives IN),
    // the reporter's description and then the lock port reader's description.
    QCOMPARE(first.message, QStringLiteral("Guard 1 [777]\r\n")
                                + FormatDateTime(QStringLiteral("MMMM d, yyyy dddd  AM/PMhh:mm:ss"), t)
                                + QStringLiteral("\r\nIN\r\nFront door\r\nDoor relay\r\n"));
    QCOMPARE(first.attachment, SnapshotFileName(st.ds.photosFolder(), 777, t));
    // After removing the first mail one remains. Card 779 is unknown and staff-only mailing is
    // back on, so the count stays at 1.
    QVERIFY(queue.remove(first.seq));
    QVERIFY(queue.oldest()->message.startsWith(QStringLiteral("778 [778]\r\n")));

    // Only registered cards are mailed by default.
    WriteBoolSetting(QStringLiteral("EmailStaffOnly"), true);
    QVERIFY(reporter.sendCard(779));
    QTRY_COMPARE_WITH_TIMEOUT(st.panes.snapshots.size(), 3, 10000);
    QCOMPARE(queue.count(), 1);
}

void TestSwipeProcessing::failedInsertLeavesTheReaderUsable()
{
    WriteBoolSetting(QStringLiteral("EmailEnabled"), true);
    WriteBoolSetting(QStringLiteral("EmailStaffOnly"), false);
    StationFixture st;
    ReaderPeer &reporter = st.attach(StationFixture::row(1, 1, 0), ReaderPeer::Line::Zt);
    QVERIFY(st.load());
    QVERIFY(StaffTable(st.ds.src()).save(holder(666, QStringLiteral("Dee"), {1})));
    // The recorder table is reached through the attendance connection, so the trigger that refuses
    // card 666 is created there.
    QSqlQuery q(st.ds.att());
    QVERIFY(q.exec(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON recorder WHEN NEW.CARDNO = 666 "
                                  "BEGIN SELECT RAISE(ABORT, 'disk full'); END")));
    QVERIFY(reporter.sendCard(666));
    QTRY_COMPARE_WITH_TIMEOUT(st.panes.snapshots.size(), 1, 10000);
    // The row is not written, yet the snapshot came, the reader was answered and the mail was
    // queued.
    QCOMPARE(allRows(st.ds).size(), 0);
    // Not written yet, yet judged and answered as usual (no lock port: refused), and kept.
    QCOMPARE(settledCommands(reporter, 2), (Texts{"~P1", "~N"}));
    QCOMPARE(st.handler.store().pending(), 1);
    QVERIFY(MailQueue(st.ds.src()).oldest()->message.startsWith(QStringLiteral("Dee [666]")));
    // The next card waits behind it, so the file gets them in order.
    reporter.clearCommands();
    QVERIFY(reporter.sendCard(667));
    QTRY_COMPARE_WITH_TIMEOUT(st.panes.snapshots.size(), 2, 10000);
    QCOMPARE(settledCommands(reporter, 1), Texts{"~-"});
    // Card 667 is not refused by the trigger, yet it stays pending behind 666 rather than being
    // written out of order.
    QCOMPARE(st.handler.store().pending(), 2);
    QVERIFY(q.exec(QStringLiteral("DROP TRIGGER refuse")));
    // Once the trigger is dropped, both waiting swipes are written within 10 s, with 666 first.
    QTRY_COMPARE_WITH_TIMEOUT(allRows(st.ds).size(), 2, 10000);
    QCOMPARE(allRows(st.ds).first().cardNo, 666);
    QCOMPARE(allRows(st.ds).last().cardNo, 667);
}

// A write that fails after the row is stored must not leave the door open or
// the holder told off: the reader only ever hears that the card was recognised.
void TestSwipeProcessing::failedWritesNeverOpenTheDoor_data()
{
    QTest::addColumn<bool>("inAttendance"); // else in the staff database
    QTest::addColumn<QString>("sabotage");
    QTest::addColumn<bool>("apbOn");
    QTest::addColumn<int>("apbBefore"); // -1: no row
    QTest::addColumn<int>("expectedLock");
    QTest::addColumn<Texts>("lockHears");
    QTest::addColumn<int>("apbAfter");

    // %1 is the statement kind and %2 the table, so one template refuses an INSERT or an UPDATE on
    // either table.
    const QString refuse = QStringLiteral("CREATE TRIGGER refuse BEFORE %1 ON %2 "
                                          "BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    QTest::newRow("anti-passback row cannot be created")
        << false << refuse.arg(QStringLiteral("INSERT"), QStringLiteral("apb")) << true << -1 << 0 << Texts{} << -1;
    // Renaming the table makes every read of the anti-passback state fail. The door stays shut and
    // no state is left behind.
    QTest::newRow("anti-passback state cannot be read")
        << false << QStringLiteral("ALTER TABLE apb RENAME TO apb_gone") << true << -1 << 0 << Texts{} << -1;
    // The passage is still granted; the old state stays.
    QTest::newRow("anti-passback update fails")
        << false << refuse.arg(QStringLiteral("UPDATE"), QStringLiteral("apb")) << true << 2 << 2 << Texts{"~Y1"} << 2;
    // The swipe row is stored but the later update of its lock column fails. The row keeps lock 0
    // and the lock reader hears nothing.
    QTest::newRow("LOCK update fails")
        << true << refuse.arg(QStringLiteral("UPDATE"), QStringLiteral("recorder")) << false << -1 << 0 << Texts{} << -1;
    // The anti-passback state is written before the grant is recorded.
    QTest::newRow("LOCK update fails behind anti-passback")
        << true << refuse.arg(QStringLiteral("UPDATE"), QStringLiteral("recorder")) << true << -1 << 0 << Texts{} << 1;
}

void TestSwipeProcessing::failedWritesNeverOpenTheDoor()
{
    QFETCH(bool, inAttendance);
    QFETCH(QString, sabotage);
    QFETCH(bool, apbOn);
    QFETCH(int, apbBefore);
    QFETCH(int, expectedLock);
    QFETCH(Texts, lockHears);
    QFETCH(int, apbAfter);

    StationFixture st;
    ReaderPeer &reporter = st.attach(StationFixture::row(1, 1, 2), ReaderPeer::Line::Zt);
    ReaderRow lockRow = StationFixture::row(2, 1, 0);
    lockRow.antiPassback = apbOn;
    ReaderPeer &lock = st.attach(lockRow, ReaderPeer::Line::Zt);
    QVERIFY(st.load());
    QVERIFY(StaffTable(st.ds.src()).save(holder(321, QStringLiteral("Eve"), {1, 2})));
    if (apbBefore >= 0)
        QVERIFY(ApbTable(st.ds.src()).setState(321, apbBefore));
    // Recorder faults go to the attendance connection, and anti-passback faults go to the system
    // connection that holds the apb table.
    QSqlQuery q(inAttendance ? st.ds.att() : st.ds.src());
    QVERIFY2(q.exec(sabotage), qPrintable(q.lastError().text()));

    QVERIFY(reporter.sendCard(321));
    QTRY_COMPARE_WITH_TIMEOUT(st.panes.snapshots.size(), 1, 10000);
    // Every row expects exactly one stored row, so the swipe row is inserted even when a later
    // write fails.
    QCOMPARE(allRows(st.ds).size(), 1);
    QCOMPARE(allRows(st.ds).last().lock, expectedLock);
    // The grid shows what is stored.
    QCOMPARE(st.panes.stored.size(), 1);
    QCOMPARE(st.panes.stored.last().lock, expectedLock);
    QCOMPARE(settledCommands(reporter, 1), Texts{"~P1"});
    QCOMPARE(settledCommands(lock, int(lockHears.size())), lockHears);
    // The table is renamed back so that ApbTable can read the state for the final check.
    if (sabotage.startsWith(QStringLiteral("ALTER")))
        QVERIFY(q.exec(QStringLiteral("ALTER TABLE apb_gone RENAME TO apb")));
    QCOMPARE(ApbTable(st.ds.src()).state(321).value_or(-1), apbAfter);

    // The failure is not remembered: once the write goes through again, so does the card.
    QVERIFY(q.exec(QStringLiteral("DROP TRIGGER IF EXISTS refuse")));
    // State 2 (OUT) lets the next IN swipe pass anti-passback even where the failed attempt left
    // state 1, as in the last data row.
    QVERIFY(ApbTable(st.ds.src()).setState(321, 2));
    reporter.clearCommands();
    QVERIFY(reporter.sendCard(321));
    QTRY_COMPARE_WITH_TIMEOUT(st.panes.snapshots.size(), 2, 10000);
    QCOMPARE(allRows(st.ds).last().lock, 2);
    QCOMPARE(settledCommands(reporter, 1), Texts{"~P1"});
}

void TestSwipeProcessing::bypass_data()
{
    // Motion -1 stores no shot, 0 stores a single shot, and 5 repeats shots, as the row names say.
    QTest::addColumn<int>("motion");
    QTest::addColumn<int>("rowsStored");
    QTest::addColumn<bool>("repeating");
    QTest::newRow("no shots") << -1 << 0 << false;
    QTest::newRow("single shot") << 0 << 1 << false;
    QTest::newRow("every 5 seconds") << 5 << 1 << true;
}

void TestSwipeProcessing::bypass()
{
    QFETCH(int, motion);
    QFETCH(int, rowsStored);
    QFETCH(bool, repeating);
    StationFixture st;
    // The exit button's reader is on port 1 in mode 2 and aims its bypass at the lock reader on
    // port 2.
    ReaderRow exit = StationFixture::row(1, 2, 0);
    exit.bypassPort = 2;
    exit.motion = motion;
    ReaderPeer &button = st.attach(exit, ReaderPeer::Line::Zt);
    ReaderPeer &lock = st.attach(StationFixture::row(2, 1, 0), ReaderPeer::Line::Zt);
    QVERIFY(st.load());
    // true is the button press and false its release.
    QVERIFY(button.sendBypass(true));
    QCOMPARE(settledCommands(button, 1), Texts{"~P1"});
    QCOMPARE(settledCommands(lock, 1), Texts{"~Y1"});
    const QList<SwipeRow> rows = allRows(st.ds);
    QCOMPARE(rows.size(), rowsStored);
    // A bypass row has card 0, maker 0, lock 0 and no site, and keeps the button reader's port and
    // mode.
    for (const SwipeRow &r : rows) {
        QCOMPARE(r.cardNo, 0);
        QCOMPARE(r.maker, 0);
        QCOMPARE(r.lock, 0);
        QCOMPARE(r.mode, 2);
        QCOMPARE(r.reader, 1);
        QVERIFY(!r.site.has_value());
    }
    QCOMPARE(st.handler.repeatShotsRunning(), repeating);
    // Unlike a card swipe, a button press raises no alert.
    QCOMPARE(st.panes.alerts, 0);
    QVERIFY(button.sendBypass(false));
    // The release must stop any repeating shots within 5 s.
    QTRY_VERIFY_WITH_TIMEOUT(!st.handler.repeatShotsRunning(), 5000);
}

// The exit button of a door whose lock reader is switched off: the button's
// reader still signals the press and the shot is stored, but no beep promises
// an opening that does not come, and the switched-off port hears nothing.
void TestSwipeProcessing::bypassAimedAtADisabledLockPort_data()
{
    QTest::addColumn<int>("line");
    QTest::addColumn<Texts>("buttonHears");
    // A PL reader locks itself again a second after signalling.
    QTest::newRow("PL button") << int(ReaderPeer::Line::Pl) << Texts{"~r", "~L", "~r", "~l", "~?"};
    QTest::newRow("ZT button") << int(ReaderPeer::Line::Zt) << Texts{"~P1"};
}

void TestSwipeProcessing::bypassAimedAtADisabledLockPort()
{
    QFETCH(int, line);
    QFETCH(Texts, buttonHears);
    StationFixture st;
    ReaderRow exit = StationFixture::row(1, 2, 0);
    exit.bypassPort = 2;
    exit.motion = 0;
    ReaderPeer &button = st.attach(exit, ReaderPeer::Line(line));
    ReaderPeer &lock = st.attach(StationFixture::row(2, 1, 0, false), ReaderPeer::Line::Pl);
    QVERIFY(st.load());
    QVERIFY(!st.readers.reader(2)->Connected());

    QVERIFY(button.sendBypass(true));
    QCOMPARE(settledCommands(button, int(buttonHears.size())), buttonHears);
    // The lock reader is PL and switched off, so no bytes at all reach it.
    QVERIFY(lock.received().isEmpty());
    // Motion 0 still stores its single shot, with lock 0.
    QCOMPARE(allRows(st.ds).size(), 1);
    QCOMPARE(allRows(st.ds).last().lock, 0);
}

// The reader is told it was heard, then beeps, then the lock opens: on one
// wire when the button opens its own door, and across two when it opens another.
void TestSwipeProcessing::plBypassCommandOrder()
{
    StationFixture st;
    ReaderRow own = StationFixture::row(1, 2, 0);
    // This button opens its own door, so the acknowledgement, beep, opening and relock all go to
    // port 1.
    own.bypassPort = 1;
    own.motion = -1;
    ReaderPeer &ownDoor = st.attach(own, ReaderPeer::Line::Pl);
    ReaderRow other = StationFixture::row(3, 2, 0);
    // This button opens the door on port 4, so the beep goes to port 3 and the opening to port 4.
    other.bypassPort = 4;
    other.motion = -1;
    ReaderPeer &button = st.attach(other, ReaderPeer::Line::Pl);
    ReaderPeer &lock = st.attach(StationFixture::row(4, 1, 0), ReaderPeer::Line::Pl);
    QVERIFY(st.load());

    QVERIFY(ownDoor.sendBypass(true));
    // Then, after the release time, the relock.
    QCOMPARE(settledCommands(ownDoor, 8), (Texts{"~r", "~L", "~0", "~R", "~L", "~r", "~l", "~?"}));

    QVERIFY(button.sendBypass(true));
    QCOMPARE(settledCommands(button, 6), (Texts{"~r", "~L", "~0", "~r", "~l", "~?"}));
    QCOMPARE(settledCommands(lock, 5), (Texts{"~R", "~L", "~r", "~l", "~?"}));
    // The third command on the button, "~0", must be timed no later than the first command on the
    // lock, "~R", so the beep comes before the opening.
    QVERIFY(button.commands().at(2).at <= lock.commands().at(0).at);
    // Motion -1 on both buttons means neither press stores a row.
    QCOMPARE(allRows(st.ds).size(), 0);
}

void TestSwipeProcessing::repeatShotsUntilReleaseOrPowerUp()
{
    StationFixture st;
    ReaderRow exit = StationFixture::row(1, 0, 0);
    // Motion 1 makes shots repeat while the button is held, and this reader has no bypass port.
    exit.motion = 1;
    ReaderPeer &button = st.attach(exit, ReaderPeer::Line::Pl);
    QVERIFY(st.load());

    QVERIFY(button.sendBypass(true));
    QTRY_COMPARE_WITH_TIMEOUT(allRows(st.ds).size(), 3, 10000);
    QVERIFY(button.sendBypass(false));
    QTRY_VERIFY_WITH_TIMEOUT(!st.handler.repeatShotsRunning(), 5000);
    const qsizetype afterRelease = allRows(st.ds).size();
    // Waiting 1.5 s proves no shot arrives after the release. The same wait is used after the
    // power-up.
    QTest::qWait(1500);
    QCOMPARE(allRows(st.ds).size(), afterRelease);

    QVERIFY(button.sendBypass(true));
    // A second press starts the shots again, and a reader power-up must stop them just as a
    // release does.
    QTRY_COMPARE_WITH_TIMEOUT(allRows(st.ds).size(), afterRelease + 2, 10000);
    QVERIFY(button.sendPowerup());
    QTRY_VERIFY_WITH_TIMEOUT(!st.handler.repeatShotsRunning(), 5000);
    const qsizetype afterPowerUp = allRows(st.ds).size();
    QTest::qWait(1500);
    QCOMPARE(allRows(st.ds).size(), afterPowerUp);
}

void TestSwipeProcessing::eightReadersAtOnceLoseNothing()
{
    StationFixture st;
    std::vector<ReaderPeer *> peers;
    for (int port = 1; port <= 8; ++port)
        peers.push_back(&st.attach(StationFixture::row(port, 1, 0), ReaderPeer::Line::Zt));
    QVERIFY(st.load());
    for (int burst = 0; burst < 20; ++burst)
        for (int port = 1; port <= 8; ++port)
            QVERIFY(peers[port - 1]->sendCard(port * 1000 + burst));
    QTRY_COMPARE_WITH_TIMEOUT(allRows(st.ds).size(), 160, 60000);
    QSet<int> cards;
    for (const SwipeRow &r : allRows(st.ds)) {
        QCOMPARE(r.reader, r.cardNo / 1000);
        cards.insert(r.cardNo);
    }
    // 160 distinct cards among 160 rows means no swipe was lost or written twice.
    QCOMPARE(cards.size(), 160);
}

void TestSwipeProcessing::swipeDuringSnapshotWaitIsHandledAtOnce()
{
    StationFixture st;
    ReaderRow camera = StationFixture::row(1, 1, 0);
    // Capture makes the first swipe wait about a second for a snapshot, during which the second
    // swipe must be handled.
    camera.capture = true;
    ReaderPeer &first = st.attach(camera, ReaderPeer::Line::Zt);
    ReaderPeer &second = st.attach(StationFixture::row(2, 1, 0), ReaderPeer::Line::Zt);
    QVERIFY(st.load());
    // The first swipe waits a second for a snapshot that no camera will take;
    // the second reader's card arrives in the middle of that wait.
    st.panes.onPhoto = [&second](int card) {
        if (card == 1)
            second.sendCard(2);
    };
    QVERIFY(first.sendCard(1));
    QTRY_COMPARE_WITH_TIMEOUT(st.panes.snapshots.size(), 2, 10000);
    // The nested swipe finished first; the outer one ended its wait afterwards.
    QCOMPARE(st.panes.snapshots, (QList<int>{2, 1}));
    QCOMPARE(allRows(st.ds).size(), 2);
}

// Runs the cases under a QCoreApplication, so no GUI is needed.
PUNCHKEEP_TEST_MAIN(TestSwipeProcessing, QCoreApplication)
#include "tst_swipeprocessing.moc"
