// A reader whose line goes away while the station runs, and a PL door when its
// port opens: over real pseudo-terminals, with the station's reader array and
// swipe handling.

#include "readertable.h"
#include "stationfixture.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

using Texts = QList<QByteArray>;

bool rowEnabled(StationFixture &st, int port)
{
    for (const ReaderRow &row : ReaderTable(st.ds.src()).all()) {
        if (row.port == port)
            return row.enabled;
    }
    return false;
}

// Waits until the peer has at least n commands.
bool waitForCommands(ReaderPeer &peer, int n, int timeoutMs = 10000)
{
    QElapsedTimer t;
    t.start();
    while (peer.commandTexts().size() < n && t.elapsed() < timeoutMs)
        QTest::qWait(10);
    return peer.commandTexts().size() >= n;
}

} // namespace

class TestReaderLink : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void unpluggedReaderComesBack_data();
    void unpluggedReaderComesBack();
    void adapterMissingAtStartIsOpenedWhenItAppears();
    void disabledPortIsNotReopened();
    void startUpRelocksEveryPlDoor();
};

// The adapter's stable name disappears with the line and comes back with a new
// pseudo-terminal behind it, as a replugged USB adapter does under /dev/serial/by-id.
void TestReaderLink::unpluggedReaderComesBack_data()
{
    QTest::addColumn<int>("line");
    QTest::addColumn<Texts>("onOpen");
    QTest::addColumn<Texts>("unknownCard");
    QTest::newRow("PL") << int(ReaderPeer::Line::Pl) << Texts{"~r", "~l", "~?"} << Texts{"~0", "~r", "~l", "~?"};
    QTest::newRow("ZT") << int(ReaderPeer::Line::Zt) << Texts{} << Texts{"~-"};
}

void TestReaderLink::unpluggedReaderComesBack()
{
    QFETCH(int, line);
    QFETCH(Texts, onOpen);
    QFETCH(Texts, unknownCard);
    const auto kind = ReaderPeer::Line(line);

    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("usb-Kelvoran_Reader-if00-port0"));
    StationFixture st;
    ReaderPeer &peer = st.attach(StationFixture::row(1, 1, 1), kind);
    QVERIFY2(peer.open(link), qPrintable(peer.errorString()));
    ReaderRow row = StationFixture::row(1, 1, 1);
    row.device = link;
    row.model = kind == ReaderPeer::Line::Pl ? 0 : 1;
    st.store(row);
    QVERIFY(st.load());
    QVERIFY(st.readers.reader(1)->Connected());

    QSignalSpy failed(&st.readers, &ReaderArray::portFailed);
    QSignalSpy recovered(&st.readers, &ReaderArray::portRecovered);
    peer.close(); // hangs up and removes the link
    QVERIFY(failed.wait(5000));
    QVERIFY(!st.readers.reader(1)->Connected());
    QVERIFY(st.readers.awaitingDevice(1));
    // In the operator's words, not the port layer's.
    QCOMPARE(failed.at(0).at(1).toString(), link + QStringLiteral(": the device went away (unplugged?)"));
    // Several tries go by without a word, and the row stays enabled.
    QTest::qWait(2 * ReaderArray::ReopenIntervalMs + 500);
    QCOMPARE(failed.count(), 1);
    QCOMPARE(recovered.count(), 0);
    QVERIFY(rowEnabled(st, 1));
    QVERIFY(!st.readers.failure(1).isEmpty());

    // Plugged back: a new line under the same name.
    QVERIFY2(peer.open(link), qPrintable(peer.errorString()));
    QVERIFY(recovered.wait(3 * ReaderArray::ReopenIntervalMs + 5000));
    QCOMPARE(recovered.at(0).at(0).toInt(), 1);
    QVERIFY(st.readers.reader(1)->Connected());
    QVERIFY(st.readers.failure(1).isEmpty());
    QVERIFY(!st.readers.awaitingDevice(1));
    if (!onOpen.isEmpty()) {
        QVERIFY(waitForCommands(peer, int(onOpen.size())));
        QCOMPARE(peer.commandTexts().mid(0, onOpen.size()), onOpen);
    }
    QTRY_VERIFY_WITH_TIMEOUT(!st.readers.reader(1)->LockBusy(), 5000);

    // And it is answered again.
    peer.clearCommands();
    const int stored = int(st.panes.stored.size());
    QVERIFY(peer.sendCard(4242));
    QTRY_COMPARE_WITH_TIMEOUT(st.panes.stored.size(), stored + 1, 10000);
    QCOMPARE(st.panes.stored.last().cardNo, 4242);
    QVERIFY(waitForCommands(peer, int(unknownCard.size())));
    QCOMPARE(peer.commandTexts().mid(0, unknownCard.size()), unknownCard);
    QTest::qWait(ReaderArray::ReopenIntervalMs + 200);
    QCOMPARE(recovered.count(), 1);
    QCOMPARE(failed.count(), 1);
}

// After a power cut a USB adapter may enumerate after the station started:
// its door works as soon as it appears, with no visit to Setup.
void TestReaderLink::adapterMissingAtStartIsOpenedWhenItAppears()
{
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("usb-Kelvoran_Reader-if00-port0"));
    StationFixture st;
    ReaderPeer &peer = st.attach(StationFixture::row(3, 1, 0), ReaderPeer::Line::Zt);
    ReaderRow row = StationFixture::row(3, 1, 0);
    row.device = link;
    row.model = 1;
    st.store(row);
    QSignalSpy failed(&st.readers, &ReaderArray::portFailed);
    QSignalSpy recovered(&st.readers, &ReaderArray::portRecovered);
    QVERIFY(st.load());
    QCOMPARE(failed.count(), 1);
    QCOMPARE(failed.at(0).at(1).toString(), link + QStringLiteral(": no such device"));
    QVERIFY(st.readers.awaitingDevice(3));
    QVERIFY(rowEnabled(st, 3));

    QVERIFY2(peer.open(link), qPrintable(peer.errorString()));
    QVERIFY(recovered.wait(3 * ReaderArray::ReopenIntervalMs + 5000));
    QVERIFY(st.readers.reader(3)->Connected());
    QVERIFY(st.readers.failure(3).isEmpty());
    QCOMPARE(failed.count(), 1);
    const int stored = int(st.panes.stored.size());
    QVERIFY(peer.sendCard(4243));
    QTRY_COMPARE_WITH_TIMEOUT(st.panes.stored.size(), stored + 1, 10000);
    QCOMPARE(st.panes.stored.last().reader, 3);
}

// The operator switching a lost port off in Setup ends the search for it.
void TestReaderLink::disabledPortIsNotReopened()
{
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("ttyUSB-door"));
    StationFixture st;
    ReaderPeer &peer = st.attach(StationFixture::row(2, 1, 0), ReaderPeer::Line::Zt);
    QVERIFY(peer.open(link));
    ReaderRow row = StationFixture::row(2, 1, 0);
    row.device = link;
    row.model = 1;
    st.store(row);
    QVERIFY(st.load());

    QSignalSpy failed(&st.readers, &ReaderArray::portFailed);
    QSignalSpy recovered(&st.readers, &ReaderArray::portRecovered);
    peer.close();
    QVERIFY(failed.wait(5000));
    st.readers.CloseReader(2);
    QVERIFY(!st.readers.awaitingDevice(2));
    QVERIFY(peer.open(link));
    QTest::qWait(2 * ReaderArray::ReopenIntervalMs + 500);
    QCOMPARE(recovered.count(), 0);
    QVERIFY(!st.readers.reader(2)->Connected());
}

// At start-up each PL door is locked at once, whatever state its relay was
// left in; a reader that does not answer keeps being asked.
void TestReaderLink::startUpRelocksEveryPlDoor()
{
    StationFixture st;
    ReaderPeer &answering = st.attach(StationFixture::row(1, 1, 1), ReaderPeer::Line::Pl);
    ReaderPeer &silent = st.attach(StationFixture::row(2, 1, 2), ReaderPeer::Line::Pl);
    ReaderPeer &zt = st.attach(StationFixture::row(3, 1, 3), ReaderPeer::Line::Zt);
    silent.setAnswer(ReaderPeer::Answer::Silent);
    QVERIFY(st.readers.LoadReaders(st.ds.src()));

    QVERIFY(waitForCommands(answering, 3));
    QVERIFY(waitForCommands(silent, 9));
    QTRY_VERIFY_WITH_TIMEOUT(!st.readers.reader(1)->LockBusy(), 5000);
    QCOMPARE(answering.commandTexts(), (Texts{"~r", "~l", "~?"}));
    QCOMPARE(silent.commandTexts().mid(0, 9), (Texts{"~r", "~l", "~?", "~r", "~l", "~?", "~r", "~l", "~?"}));
    QVERIFY(st.readers.reader(2)->LockBusy());
    QVERIFY(zt.commandTexts().isEmpty());

    // The station closing the silent door's port sends the relock once more.
    silent.clearCommands();
    st.readers.CloseAllReaders();
    QVERIFY(waitForCommands(silent, 3));
    QCOMPARE(silent.commandTexts().mid(0, 3), (Texts{"~r", "~l", "~?"}));
}

QTEST_GUILESS_MAIN(TestReaderLink)
#include "tst_readerlink.moc"
