// The reader driver against a simulated reader on a real pseudo-terminal.

#include "readerpeer.h"
#include "rfidreader.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// QByteArray::fromHex skips the spaces, so frames can be written byte by byte for readability.
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

ReaderPeer::Line lineOf(int model)
{
    // Model 0 is the PL line; every other model value is taken as ZT.
    return model == 0 ? ReaderPeer::Line::Pl : ReaderPeer::Line::Zt;
}

// A reader driver connected to a simulated reader; every event is logged as text.
struct Link
{
    // Port 3 shows up in every logged event, such as "card 3 229 18 999"; LockTime 1 keeps release
    // times short.
    explicit Link(int model, int portNo = 3) : peer(lineOf(model))
    {
        reader.PortNo = portNo;
        reader.Model = model;
        reader.LockTime = 1;
        reader.ApplyPortSettings();
        // The reader is the context object, so these lambdas are disconnected when the reader is
        // destroyed.
        QObject::connect(&reader, &TRfidReader::OnCardCode, &reader, [this](int port, int flag, int maker, int code) {
            events << QStringLiteral("card %1 %2 %3 %4").arg(port).arg(flag).arg(maker).arg(code);
        });
        QObject::connect(&reader, &TRfidReader::OnBypass, &reader, [this](int port, int state) {
            events << QStringLiteral("bypass %1 %2").arg(port).arg(state);
        });
        QObject::connect(&reader, &TRfidReader::OnPowerup, &reader,
                         [this](int port) { events << QStringLiteral("powerup %1").arg(port); });
    }

    // Opens the line; the PL relock that every opening sends is answered and forgotten.
    bool open()
    {
        if (!peer.open())
            return false;
        reader.SetDevice(peer.devicePath());
        if (!reader.SetConnected(true))
            return false;
        // Opening a PL port starts a relock loop of its own; settle waits for it so tests see only
        // their own traffic.
        return settle();
    }

    bool settle()
    {
        QElapsedTimer t;
        t.start();
        // qWait keeps the event loop running, which lets the reader get the peer's status reply
        // that ends the loop.
        while (reader.LockBusy() && t.elapsed() < 5000)
            QTest::qWait(10);
        // Clearing both logs drops the opening relock, so received() and commands() start empty
        // for the test.
        peer.clearCommands();
        peer.clearReceived();
        // False if the relock loop is still running after 5 s.
        return !reader.LockBusy();
    }

    // Commands the peer has decoded, waiting until there are at least count.
    bool waitForCommands(int count, int timeoutMs = 5000)
    {
        QElapsedTimer t;
        t.start();
        // Polls every 10 ms; returns false if fewer than count commands arrived within the
        // timeout.
        while (peer.commands().size() < count && t.elapsed() < timeoutMs)
            QTest::qWait(10);
        return peer.commands().size() >= count;
    }

    ReaderPeer peer;
    TRfidReader reader;
    QStringList events;
};

// Counts exact matches only, so "~?" does not match "~?x".
int countOf(const QList<QByteArray> &texts, const char *text)
{
    return int(texts.count(QByteArray(text)));
}

} // namespace

class TestRfidReader : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void receivedStream_data();
    void receivedStream();
    void handlerPumpingEventsKeepsOrder();
    void autoBeep_data();
    void autoBeep();
    void commandFrames_data();
    void commandFrames();
    void closedPortSendsNothing_data();
    void closedPortSendsNothing();
    void commandsInOneGoShareOneTransmitPeriod();
    void relockLoop_data();
    void relockLoop();
    void statusReplyDuringReleaseCancelsRelock();
    void openingRelocksAPlDoor_data();
    void openingRelocksAPlDoor();
    void closingRelocksAReleasedDoor_data();
    void closingRelocksAReleasedDoor();
    void ztAcknowledgements_data();
    void ztAcknowledgements();
    void identifyReplyWithoutQuery();
    void openFailures_data();
    void openFailures();
    void unpluggedLineClosesPortOnce();
    void stuckLineFailsTheWriteOnce();
    void bytesQueuedWhileClosedAreDiscarded();
    void reopenFromHandlerDropsTheRestOfTheRead();
};

// Bytes from the reader, in chunks with a gap between them, and the events the
// station raises. A power-up frame follows every case, so all of its bytes have
// been handled once that event arrives.
void TestRfidReader::receivedStream_data()
{
    QTest::addColumn<int>("model");
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::addColumn<int>("gapMs");
    QTest::addColumn<QStringList>("expected");

    // A PL frame is start byte, length, data, check, end byte: data 00 12 00 03 E7 add up to FC,
    // the end byte is E5 + 5 = EA, and it stands for maker 0x0012 = 18 and code 0x0003E7 = 999.
    const QByteArray pl = hex("E5 06 00 12 00 03 E7 FC EA");
    // On ZT the check makes the data sum zero modulo 256: FC + 04 = 100.
    const QByteArray zt = hex("E5 06 00 12 00 03 E7 04 EA");
    const QStringList card = {QStringLiteral("card 3 229 18 999")};
    // Cuts bytes into pieces of size; the last piece can be shorter.
    const auto split = [](const QByteArray &bytes, int size) {
        QList<QByteArray> chunks;
        for (int i = 0; i < bytes.size(); i += size)
            chunks << bytes.mid(i, size);
        return chunks;
    };
    // 126 data bytes plus the check give the length byte 127, that is 7F.
    const QByteArray longData(126, char(0x11));
    const QByteArray ztLong = ReaderPeer::frame(ReaderPeer::Line::Zt, longData);

    QTest::newRow("PL example at once") << 0 << QList<QByteArray>{pl} << 0 << card;
    QTest::newRow("ZT example at once") << 1 << QList<QByteArray>{zt} << 0 << card;
    // With 50 ms gaps a frame is still assembled across reads.
    QTest::newRow("PL example in pairs, 50 ms gaps") << 0 << split(pl, 2) << 50 << card;
    QTest::newRow("ZT example byte by byte, 50 ms gaps") << 1 << split(zt, 1) << 50 << card;
    // Two frames in one read must both be raised, in order.
    QTest::newRow("two frames in one read") << 0 << QList<QByteArray>{pl + pl} << 0 << (card + card);
    // Bytes before a start byte are skipped, even ones that equal the end byte EA or 7E.
    QTest::newRow("noise before a frame") << 1 << QList<QByteArray>{hex("00 FF 13 EA 7E") + zt} << 0 << card;
    // The start byte is passed on as the flag, 245, and the end byte follows it as F5 + 5 = FA.
    QTest::newRow("start byte F5") << 0 << QList<QByteArray>{hex("F5 06 00 12 00 03 E7 FC FA")} << 0
                                   << QStringList{QStringLiteral("card 3 245 18 999")};
    QTest::newRow("start byte D5") << 1 << QList<QByteArray>{hex("D5 06 00 12 00 03 E7 04 DA")} << 0
                                   << QStringList{QStringLiteral("card 3 213 18 999")};
    // Maker FF FE is 65534 and code FD FC FB is 16645371; the PL check F1 is the sum FF + FE + FD
    // + FC + FB truncated to a byte.
    QTest::newRow("large maker and code") << 0 << QList<QByteArray>{hex("E5 06 FF FE FD FC FB F1 EA")} << 0
                                          << QStringList{QStringLiteral("card 3 229 65534 16645371")};
    // The rest of an interrupted frame must not complete it: one event, not two.
    QTest::newRow("400 ms gap drops the frame")
        << 0 << QList<QByteArray>{pl.left(4), pl.mid(4) + pl} << 400 << card;
    // A frame missing only its end byte when the gap comes is lost as well.
    QTest::newRow("400 ms gap before the end byte")
        << 1 << QList<QByteArray>{zt.left(8), zt.right(1)} << 400 << QStringList();
    // After the lone E5 the next E5 is taken as a length byte and refused, which swallows the
    // first frame; the second chunk still gives a card.
    QTest::newRow("second start byte is a bad length")
        << 0 << QList<QByteArray>{hex("E5") + pl, pl} << 0 << card;
    // Five data bytes need length 06; 05 is refused.
    QTest::newRow("bad length") << 0 << QList<QByteArray>{hex("E5 05 00 12 00 03 E7 FC EA")} << 0 << QStringList();
    QTest::newRow("PL bad check") << 0 << QList<QByteArray>{hex("E5 06 00 12 00 03 E7 FD EA")} << 0 << QStringList();
    // A PL-style check (sum FC) fails on the ZT line, where the sum must come to zero.
    QTest::newRow("ZT bad check") << 1 << QList<QByteArray>{hex("E5 06 00 12 00 03 E7 FC EA")} << 0 << QStringList();
    QTest::newRow("PL check byte on ZT line") << 1 << QList<QByteArray>{pl} << 0 << QStringList();
    QTest::newRow("ZT check byte on PL line") << 0 << QList<QByteArray>{zt} << 0 << QStringList();
    QTest::newRow("wrong end byte") << 0 << QList<QByteArray>{hex("E5 06 00 12 00 03 E7 FC FA")} << 0 << QStringList();
    // On the PL line a frame with length 7F is refused and the receiver starts over, so the next
    // frame is still read.
    QTest::newRow("PL resets at L = 7F") << 0 << QList<QByteArray>{ztLong + pl} << 0 << card;
    // On ZT the long frame is read whole and raises nothing, so the frame after it is not taken as
    // part of it.
    QTest::newRow("ZT consumes L = 7F silently") << 1 << QList<QByteArray>{ztLong + zt} << 0 << card;
    // Only the power-up added after every row is expected, so the long frame must not turn into an
    // event when it comes in pieces.
    QTest::newRow("ZT L = 7F split, 50 ms gaps") << 1 << split(ztLong, 40) << 50 << QStringList();
    // 50 ('P') reports bypass 0 and 70 ('p') reports bypass 1.
    QTest::newRow("PL bypass press and release")
        << 0 << QList<QByteArray>{hex("E5 02 50 50 EA E5 02 70 70 EA")} << 0
        << QStringList{QStringLiteral("bypass 3 0"), QStringLiteral("bypass 3 1")};
    // ZT checks B0 and 90 bring 50 and 70 up to 100.
    QTest::newRow("ZT bypass press and release")
        << 1 << QList<QByteArray>{hex("E5 02 50 B0 EA E5 02 70 90 EA")} << 0
        << QStringList{QStringLiteral("bypass 3 0"), QStringLiteral("bypass 3 1")};
    // 30, 47 and a status byte F3 raise none of the card, bypass or power-up signals that Link
    // logs.
    QTest::newRow("other single bytes are ignored")
        << 0 << QList<QByteArray>{hex("E5 02 30 30 EA E5 02 47 47 EA E5 02 F3 F3 EA")} << 0 << QStringList();
    // The identify reply, an acknowledgement and F3 on ZT raise none of the logged signals either.
    QTest::newRow("ZT acknowledgements raise no event")
        << 1 << QList<QByteArray>{hex("E5 02 30 D0 EA E5 02 42 BE EA E5 02 F3 0D EA")} << 0 << QStringList();
}

void TestRfidReader::receivedStream()
{
    QFETCH(int, model);
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(int, gapMs);
    QFETCH(QStringList, expected);

    Link link(model);
    QVERIFY2(link.open(), qPrintable(link.reader.LastError().text()));
    for (int i = 0; i < chunks.size(); ++i) {
        if (i > 0)
            QTest::qWait(gapMs);
        // Each chunk is written to the pseudo-terminal as a separate write, with the row's gap
        // before all but the first.
        QVERIFY(link.peer.sendRaw(chunks[i]));
    }
    // The power-up frame comes after every chunk, so its event means the chunks have all been
    // handled.
    QVERIFY(link.peer.sendPowerup());
    expected << QStringLiteral("powerup 3");
    QTRY_VERIFY_WITH_TIMEOUT(link.events.contains(QStringLiteral("powerup 3")), 5000);
    // Comparing the whole list also catches extra or repeated events.
    QCOMPARE(link.events, expected);
}

// The swipe handler waits for the camera while pumping events; a frame that
// arrives meanwhile must be raised after the first handler returns, not lost.
void TestRfidReader::handlerPumpingEventsKeepsOrder()
{
    Link link(0);
    QVERIFY(link.open());
    QStringList log;
    // Within the handler for card 1, card 2 is sent and qWait pumps events while it arrives.
    connect(&link.reader, &TRfidReader::OnCardCode, &link.reader, [&](int, int, int, int code) {
        log << QStringLiteral("begin %1").arg(code);
        if (code == 1) {
            QVERIFY(link.peer.sendCard(2));
            QTest::qWait(400);
        }
        log << QStringLiteral("end %1").arg(code);
    });
    QVERIFY(link.peer.sendCard(1));
    // All four entries show that card 2 was neither lost nor raised inside the first handler.
    QTRY_COMPARE_WITH_TIMEOUT(log.size(), 4, 5000);
    QCOMPARE(log, (QStringList{QStringLiteral("begin 1"), QStringLiteral("end 1"), QStringLiteral("begin 2"),
                               QStringLiteral("end 2")}));
}

void TestRfidReader::autoBeep_data()
{
    QTest::addColumn<int>("model");
    QTest::addColumn<bool>("autoBeep");
    QTest::addColumn<QList<QByteArray>>("expected");
    // With AutoBeep on, each of the two cards brings a ~0 beep; the bypass frame in between brings
    // none.
    QTest::newRow("PL, on") << 0 << true << QList<QByteArray>{"~0", "~0"};
    QTest::newRow("PL, off") << 0 << false << QList<QByteArray>{};
    // AutoBeep on a ZT reader sends no beep command.
    QTest::newRow("ZT has no beep") << 1 << true << QList<QByteArray>{};
}

// Only card frames beep, once each; a bypass frame does not.
void TestRfidReader::autoBeep()
{
    QFETCH(int, model);
    QFETCH(bool, autoBeep);
    QFETCH(QList<QByteArray>, expected);

    Link link(model);
    link.reader.AutoBeep = autoBeep;
    QVERIFY(link.open());
    QVERIFY(link.peer.sendCard(999, 18));
    QVERIFY(link.peer.sendBypass(true));
    QVERIFY(link.peer.sendCard(1000, 18));
    QTRY_COMPARE_WITH_TIMEOUT(link.events.size(), 3, 5000);
    // ~l is sent after the three events, so once it arrives any beep would already have been read
    // before it.
    QVERIFY(link.reader.SendCommand("~l")); // end mark
    // Waits for the expected commands plus the end mark.
    QVERIFY(link.waitForCommands(int(expected.size()) + 1));
    QCOMPARE(link.peer.commandTexts(), expected + QList<QByteArray>{"~l"});
}

namespace {

// Runs one named command on the reader.
bool runCommand(TRfidReader &reader, const QString &command)
{
    const QStringList words = command.split(QLatin1Char(' '));
    // A command without an argument gives an empty value, which toInt turns into 0.
    const int arg = words.value(1).toInt();
    const QString &name = words[0];
    if (name == QLatin1String("SignalAccepted")) return reader.SignalAccepted();
    if (name == QLatin1String("ReleaseLock")) return reader.ReleaseLock();
    if (name == QLatin1String("RestoreLock")) return reader.RestoreLock();
    if (name == QLatin1String("SignalDenied")) return reader.SignalDenied();
    if (name == QLatin1String("SignalUnknown")) return reader.SignalUnknown();
    if (name == QLatin1String("Beep")) return reader.Beep();
    if (name == QLatin1String("QueryModel")) return reader.QueryModel();
    if (name == QLatin1String("ClearAccessTable")) return reader.ClearAccessTable();
    if (name == QLatin1String("SetOfflineDelay")) return reader.SetOfflineDelay(arg);
    if (name == QLatin1String("AddAccessCard")) return reader.AddAccessCard(arg);
    if (name == QLatin1String("SetRelay")) return reader.SetRelay(arg != 0);
    if (name == QLatin1String("SetIndicator")) return reader.SetIndicator(arg != 0);
    if (name == QLatin1String("QueryStatus")) return reader.QueryStatus();
    // An unknown name stops the whole test run instead of returning.
    qFatal("unknown command %s", qPrintable(command));
}

// Every command runCommand knows, each with an argument where it needs one.
const QStringList allCommands = {
    QStringLiteral("SignalAccepted"), QStringLiteral("ReleaseLock"),     QStringLiteral("RestoreLock"),
    QStringLiteral("SignalDenied"),   QStringLiteral("SignalUnknown"),   QStringLiteral("Beep"),
    QStringLiteral("QueryModel"),     QStringLiteral("ClearAccessTable"), QStringLiteral("SetOfflineDelay 2"),
    QStringLiteral("AddAccessCard 999"), QStringLiteral("SetRelay 1"),   QStringLiteral("SetIndicator 1"),
    QStringLiteral("QueryStatus")};

} // namespace

// The exact bytes each command puts on the wire. A beep frame sent directly
// afterwards marks the end, so commands that send nothing are checked too.
void TestRfidReader::commandFrames_data()
{
    QTest::addColumn<int>("model");
    QTest::addColumn<int>("lockTime");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QByteArray>("expected");

    // Each command is framed as FF 7E, the command text, then 7E FF; PL SignalAccepted sends ~r
    // then ~L.
    QTest::newRow("PL SignalAccepted") << 0 << 1 << "SignalAccepted" << hex("FF7E7E727EFF FF7E7E4C7EFF");
    // PL ReleaseLock sends ~R then ~L, whatever the LockTime.
    QTest::newRow("PL ReleaseLock") << 0 << 3 << "ReleaseLock" << hex("FF7E7E527EFF FF7E7E4C7EFF");
    // RestoreLock sends a ~r ~l ~? tick at once; the peer is silent, but the end mark arrives
    // before the next tick.
    QTest::newRow("PL RestoreLock") << 0 << 3 << "RestoreLock"
                                    << hex("FF7E7E727EFF FF7E7E6C7EFF FF7E7E3F7EFF");
    QTest::newRow("PL Beep") << 0 << 1 << "Beep" << hex("FF7E7E307EFF");
    QTest::newRow("PL SetRelay on") << 0 << 1 << "SetRelay 1" << hex("FF7E7E527EFF");
    QTest::newRow("PL SetRelay off") << 0 << 1 << "SetRelay 0" << hex("FF7E7E727EFF");
    QTest::newRow("PL SetIndicator on") << 0 << 1 << "SetIndicator 1" << hex("FF7E7E4C7EFF");
    QTest::newRow("PL SetIndicator off") << 0 << 1 << "SetIndicator 0" << hex("FF7E7E6C7EFF");
    QTest::newRow("PL QueryStatus") << 0 << 1 << "QueryStatus" << hex("FF7E7E3F7EFF");
    // Commands for ZT readers send nothing on a PL line, but still return true.
    for (const char *zt : {"SignalDenied", "SignalUnknown", "QueryModel", "ClearAccessTable",
                           "SetOfflineDelay 2", "AddAccessCard 999"})
        QTest::newRow(qPrintable(QStringLiteral("PL %1 sends nothing").arg(QLatin1String(zt))))
            << 0 << 1 << zt << QByteArray();

    QTest::newRow("ZT SignalAccepted") << 1 << 1 << "SignalAccepted" << hex("FF7E7E50317EFF");
    // The ZT lock time is sent as a single digit after ~Y.
    QTest::newRow("ZT ReleaseLock 5 s") << 1 << 5 << "ReleaseLock" << hex("FF7E7E59357EFF");
    QTest::newRow("ZT ReleaseLock 9 s") << 1 << 9 << "ReleaseLock" << hex("FF7E7E59397EFF");
    // A lock time of 1000 goes out as 9, the same as 9 s.
    QTest::newRow("ZT ReleaseLock before configuration") << 1 << 1000 << "ReleaseLock" << hex("FF7E7E59397EFF");
    // An offline delay of 78 goes out as 9 and one of 0 goes out as 1.
    QTest::newRow("ZT SetOfflineDelay out of range") << 1 << 1 << "SetOfflineDelay 78" << hex("FF7E7E57397EFF");
    QTest::newRow("ZT SetOfflineDelay 0") << 1 << 1 << "SetOfflineDelay 0" << hex("FF7E7E57317EFF");
    QTest::newRow("ZT SignalDenied") << 1 << 1 << "SignalDenied" << hex("FF7E7E4E7EFF");
    QTest::newRow("ZT SignalUnknown") << 1 << 1 << "SignalUnknown" << hex("FF7E7E2D7EFF");
    QTest::newRow("ZT QueryModel") << 1 << 1 << "QueryModel" << hex("FF7E7E407EFF");
    QTest::newRow("ZT ClearAccessTable") << 1 << 1 << "ClearAccessTable" << hex("FF7E7E43437EFF");
    QTest::newRow("ZT SetOfflineDelay 2") << 1 << 1 << "SetOfflineDelay 2" << hex("FF7E7E57327EFF");
    // After ~A come 00 00, the 24-bit code 00 03 E7 and a check 16 that brings 03 + E7 up to 100.
    QTest::newRow("ZT AddAccessCard 999") << 1 << 1 << "AddAccessCard 999" << hex("FF7E7E410000 0003E716 7EFF");
    // 16778215 is 16777216 + 999, so dropping bit 24 leaves the frame for 999.
    QTest::newRow("ZT AddAccessCard drops bits above 23")
        << 1 << 1 << "AddAccessCard 16778215" << hex("FF7E7E410000 0003E716 7EFF");
    QTest::newRow("ZT AddAccessCard 0") << 1 << 1 << "AddAccessCard 0" << hex("FF7E7E410000 00000000 7EFF");
    // 8322816 is 7EFF00: its bytes go out as they are, and 83 brings 7E + FF up to 100 modulo 256.
    QTest::newRow("ZT AddAccessCard with frame bytes inside")
        << 1 << 1 << "AddAccessCard 8322816" << hex("FF7E7E410000 7EFF0083 7EFF");
    // Commands for PL readers send nothing on a ZT line.
    for (const char *pl : {"RestoreLock", "Beep", "SetRelay 1", "SetIndicator 1", "QueryStatus"})
        QTest::newRow(qPrintable(QStringLiteral("ZT %1 sends nothing").arg(QLatin1String(pl))))
            << 1 << 1 << pl << QByteArray();
}

void TestRfidReader::commandFrames()
{
    QFETCH(int, model);
    QFETCH(int, lockTime);
    QFETCH(QString, command);
    QFETCH(QByteArray, expected);

    Link link(model);
    link.reader.LockTime = lockTime;
    QVERIFY(link.open());
    // With the peer silent, no reply can end or change the PL relock traffic during the check.
    link.peer.setAnswer(ReaderPeer::Answer::Silent);
    QVERIFY(runCommand(link.reader, command));
    // The ~0 beep frame marks the end; sending it directly also works on ZT, where Beep itself
    // sends nothing.
    QVERIFY(link.reader.SendCommand("~0"));
    const QByteArray end = hex("FF7E7E307EFF");
    QTRY_VERIFY_WITH_TIMEOUT(link.peer.received().endsWith(end), 5000);
    // The whole byte stream is compared, because settle cleared what came before; the spaced hex
    // makes a failure readable.
    QCOMPARE(link.peer.received().toHex(' '), (expected + end).toHex(' '));
}

void TestRfidReader::closedPortSendsNothing_data()
{
    QTest::addColumn<int>("model");
    QTest::newRow("PL") << 0;
    QTest::newRow("ZT") << 1;
}

void TestRfidReader::closedPortSendsNothing()
{
    QFETCH(int, model);
    Link link(model);
    QVERIFY(link.open());
    // Closing before the commands: each must still return true and send nothing.
    link.reader.SetConnected(false);
    for (const QString &command : allCommands)
        QVERIFY2(runCommand(link.reader, command), qPrintable(command));
    // Sending on a closed port is not recorded as an error.
    QVERIFY(!link.reader.LastError().isError());
    // Long enough for a relock tick to have run on the closed port.
    QTest::qWait(400);
    QCOMPARE(link.peer.received().toHex(' '), QByteArray());
    QVERIFY(!link.reader.Connected());
    // No relock loop keeps ticking for a port nobody listens on.
    QVERIFY(!link.reader.LockBusy());
}

// RTS is released once per burst: commands issued in one go share one period.
void TestRfidReader::commandsInOneGoShareOneTransmitPeriod()
{
    Link link(0);
    QVERIFY(link.open());
    // OnTxEmpty is raised once the transmit buffer has drained, once for each burst.
    QSignalSpy txEmpty(&link.reader, &TCustomComPort::OnTxEmpty);
    QVERIFY(link.reader.SetRelay(false));
    QVERIFY(link.reader.SetIndicator(false));
    // Three commands in a row from one call chain form a single burst.
    QVERIFY(link.reader.QueryStatus());
    QVERIFY(txEmpty.wait(5000));
    // The extra 200 ms would let a second OnTxEmpty from the same burst show up.
    QTest::qWait(200);
    QCOMPARE(txEmpty.count(), 1);
    // A command issued later starts a new burst with its own OnTxEmpty.
    QVERIFY(link.reader.Beep());
    QVERIFY(txEmpty.wait(5000));
    QCOMPARE(txEmpty.count(), 2);
}

// The PL relock loop: what starts it, when its first tick comes, its 200 ms
// pace, and that a status reply ends it.
void TestRfidReader::relockLoop_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("lockTime");
    QTest::addColumn<QList<QByteArray>>("first");
    QTest::addColumn<int>("minDelayMs");
    QTest::addColumn<int>("maxDelayMs");

    // ReleaseLock sends ~R ~L, then the loop starts once the 2 s lock time is over.
    QTest::newRow("ReleaseLock, 2 s") << "ReleaseLock" << 2 << QList<QByteArray>{"~R", "~L"} << 1900 << 4000;
    // SignalAccepted starts its loop after about 1 s, even with LockTime 9.
    QTest::newRow("SignalAccepted, 1 s") << "SignalAccepted" << 9 << QList<QByteArray>{"~r", "~L"} << 900 << 3000;
    // RestoreLock starts ticking at once, with nothing sent before.
    QTest::newRow("RestoreLock, at once") << "RestoreLock" << 9 << QList<QByteArray>{} << 0 << 1000;
}

void TestRfidReader::relockLoop()
{
    QFETCH(QString, command);
    QFETCH(int, lockTime);
    QFETCH(QList<QByteArray>, first);
    QFETCH(int, minDelayMs);
    QFETCH(int, maxDelayMs);

    Link link(0);
    link.reader.LockTime = lockTime;
    QVERIFY(link.open());
    link.peer.setAnswer(ReaderPeer::Answer::Silent);
    QVERIFY(runCommand(link.reader, command));

    // Four ticks without an answer.
    const int ticks = 4;
    // Each tick is ~r ~l ~?, so four ticks are 12 commands after the first ones; the timeout
    // allows for the release delay.
    QVERIFY(link.waitForCommands(int(first.size()) + 3 * ticks, maxDelayMs + 5000));
    QList<ReaderPeer::Command> commands = link.peer.commands();
    QCOMPARE(link.peer.commandTexts().mid(0, first.size()), first);
    for (int t = 0; t < ticks; ++t)
        QCOMPARE(link.peer.commandTexts().mid(first.size() + 3 * t, 3), (QList<QByteArray>{"~r", "~l", "~?"}));
    // The peer stamps each command as it reads it.
    const qint64 base = first.isEmpty() ? commands[0].elapsedMs : commands[first.size() - 1].elapsedMs;
    const qint64 firstTick = commands[first.size()].elapsedMs - base;
    // 50 ms below the minimum is allowed for timer slack.
    QVERIFY2(firstTick >= minDelayMs - 50 && firstTick <= maxDelayMs,
             qPrintable(QStringLiteral("first tick after %1 ms").arg(firstTick)));
    for (int t = 1; t < ticks; ++t) {
        // Time between the ~r of two consecutive ticks.
        const qint64 pace = commands[first.size() + 3 * t].elapsedMs - commands[first.size() + 3 * (t - 1)].elapsedMs;
        QVERIFY2(pace <= 1500, qPrintable(QStringLiteral("tick %1 after %2 ms").arg(t).arg(pace)));
    }
    // One tick read late by a busy peer makes the next look early; the pace
    // holds over the whole run.
    const qint64 span = commands[first.size() + 3 * (ticks - 1)].elapsedMs - commands[first.size()].elapsedMs;
    // Three intervals at a 200 ms pace with slack must last at least 450 ms.
    QVERIFY2(span >= 150 * (ticks - 1), qPrintable(QStringLiteral("%1 ticks in %2 ms").arg(ticks).arg(span)));

    // The reader answers the next status query; the loop ends.
    QSignalSpy replies(&link.peer, &ReaderPeer::replySent);
    // From here the peer answers the next ~? with a status reply.
    link.peer.setAnswer(ReaderPeer::Answer::Normal);
    QVERIFY(replies.wait(5000));
    QTest::qWait(300);
    // The 300 ms lets a tick already under way finish before counting starts.
    const int afterReply = countOf(link.peer.commandTexts(), "~?");
    QTest::qWait(800);
    QCOMPARE(countOf(link.peer.commandTexts(), "~?"), afterReply);
    // A tick sent before the first reply was handled can be answered too, so two replies are
    // allowed.
    QVERIFY(replies.count() <= 2);
}

// A status reply while a release time runs cancels the relock of that release.
void TestRfidReader::statusReplyDuringReleaseCancelsRelock()
{
    Link link(0);
    link.reader.LockTime = 1;
    QVERIFY(link.open());
    QVERIFY(link.reader.ReleaseLock());
    QVERIFY(link.waitForCommands(2));
    // F7 is sent during the 1 s release that follows ~R ~L.
    QVERIFY(link.peer.sendStatus(0xF7));
    // 1800 ms is long enough for the relock tick to have started had it not been cancelled.
    QTest::qWait(1800);
    QCOMPARE(link.peer.commandTexts(), (QList<QByteArray>{"~R", "~L"}));
}

// A relay left on by a crash or a pulled adapter is switched off as soon as
// the port opens, and the station keeps asking until the reader answers.
void TestRfidReader::openingRelocksAPlDoor_data()
{
    QTest::addColumn<int>("model");
    QTest::addColumn<bool>("answering");
    QTest::addColumn<QList<QByteArray>>("expected");
    // One relock tick; the opening of a PL port sends it.
    const QList<QByteArray> tick = {"~r", "~l", "~?"};
    QTest::newRow("PL, reader answers") << 0 << true << tick;
    // With no answer the station keeps ticking, so three ticks arrive within the wait.
    QTest::newRow("PL, reader silent") << 0 << false << (tick + tick + tick);
    // Opening a ZT port sends no relock at all.
    QTest::newRow("ZT times its own lock") << 1 << true << QList<QByteArray>{};
}

void TestRfidReader::openingRelocksAPlDoor()
{
    QFETCH(int, model);
    QFETCH(bool, answering);
    QFETCH(QList<QByteArray>, expected);

    Link link(model);
    // The peer is opened directly: Link::open would settle and clear the very commands checked
    // here.
    QVERIFY(link.peer.open());
    // The answer mode is set before connecting, so the first ~? already gets or misses its reply.
    link.peer.setAnswer(answering ? ReaderPeer::Answer::Normal : ReaderPeer::Answer::Silent);
    link.reader.SetDevice(link.peer.devicePath());
    QVERIFY(link.reader.SetConnected(true));
    QVERIFY(link.waitForCommands(int(expected.size())));
    // Answered, the loop ends; silent, it goes on.
    QTest::qWait(600);
    QCOMPARE(link.peer.commandTexts().mid(0, expected.size()), expected);
    // Only a PL reader left without an answer keeps the loop running.
    QCOMPARE(link.reader.LockBusy(), !answering && model == 0);
    if (answering)
        QCOMPARE(link.peer.commandTexts().size(), expected.size());
}

// Closing a port while its door is released would leave the relay on with
// nobody to switch it off: the relock goes out before the port closes.
void TestRfidReader::closingRelocksAReleasedDoor_data()
{
    QTest::addColumn<int>("model");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QList<QByteArray>>("expected");
    // Closing while released sends one relock tick after the ~R ~L.
    QTest::newRow("PL released") << 0 << "ReleaseLock" << QList<QByteArray>{"~R", "~L", "~r", "~l", "~?"};
    QTest::newRow("PL accepted") << 0 << "SignalAccepted" << QList<QByteArray>{"~r", "~L", "~r", "~l", "~?"};
    // A Beep leaves the door locked, so closing sends nothing more.
    QTest::newRow("PL locked") << 0 << "Beep" << QList<QByteArray>{"~0"};
    // A ZT reader times its own release, so only the ~Y9 of LockTime 9 goes out.
    QTest::newRow("ZT released") << 1 << "ReleaseLock" << QList<QByteArray>{"~Y9"};
}

void TestRfidReader::closingRelocksAReleasedDoor()
{
    QFETCH(int, model);
    QFETCH(QString, command);
    QFETCH(QList<QByteArray>, expected);

    Link link(model);
    link.reader.LockTime = 9;
    QVERIFY(link.open());
    QVERIFY(runCommand(link.reader, command));
    // The port closes straight after the command, before any release time has passed.
    link.reader.SetConnected(false);
    // Closing ends the relock loop at once.
    QVERIFY(!link.reader.LockBusy());
    QVERIFY(link.waitForCommands(int(expected.size())));
    // The wait makes sure nothing more follows the relock.
    QTest::qWait(300);
    QCOMPARE(link.peer.commandTexts(), expected);
}

void TestRfidReader::ztAcknowledgements_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("answer");
    QTest::addColumn<char>("ack");
    QTest::addColumn<bool>("responsed");
    QTest::addColumn<QString>("modelString");

    // The answer modes are stored as int so the enum needs no metatype of its own.
    const int normal = int(ReaderPeer::Answer::Normal);
    const int silent = int(ReaderPeer::Answer::Silent);
    const int late = int(ReaderPeer::Answer::Late);
    // Only an answered identify fills ModelString, with ZT042.
    QTest::newRow("identify") << "QueryModel" << normal << 'G' << true << "ZT042";
    QTest::newRow("identify, late") << "QueryModel" << late << 'G' << true << "ZT042";
    QTest::newRow("identify, silent") << "QueryModel" << silent << 'G' << false << "";
    QTest::newRow("clear, G") << "ClearAccessTable" << normal << 'G' << true << "";
    // Both G and B acknowledgements set ResultOK.
    QTest::newRow("clear, B") << "ClearAccessTable" << normal << 'B' << true << "";
    QTest::newRow("add card, late") << "AddAccessCard 999" << late << 'G' << true << "";
    QTest::newRow("add card, silent") << "AddAccessCard 999" << silent << 'G' << false << "";
    QTest::newRow("offline delay") << "SetOfflineDelay 2" << normal << 'G' << true << "";
    QTest::newRow("denied") << "SignalDenied" << normal << 'G' << true << "";
}

void TestRfidReader::ztAcknowledgements()
{
    QFETCH(QString, command);
    QFETCH(int, answer);
    QFETCH(char, ack);
    QFETCH(bool, responsed);
    QFETCH(QString, modelString);

    Link link(1);
    // In late mode the peer waits 300 ms before answering.
    link.peer.setAnswer(ReaderPeer::Answer(answer), 300);
    link.peer.setAckByte(ack);
    QVERIFY(link.open());
    // A stale acknowledgement must not count for the next command.
    link.reader.Responsed = true;
    QVERIFY(runCommand(link.reader, command));
    // The command clears Responsed before it returns.
    QCOMPARE(link.reader.Responsed, false);
    if (responsed) {
        QTRY_VERIFY_WITH_TIMEOUT(link.reader.Responsed, 5000);
        QVERIFY(link.reader.ResultOK);
    } else {
        QVERIFY(link.waitForCommands(1));
        // 600 ms is twice the late delay, so a reply would have arrived.
        QTest::qWait(600);
        QVERIFY(!link.reader.Responsed);
        QVERIFY(!link.reader.ResultOK);
    }
    // Commands other than identify leave ModelString empty.
    QCOMPARE(link.reader.ModelString, modelString);
}

void TestRfidReader::identifyReplyWithoutQuery()
{
    Link link(1);
    QVERIFY(link.open());
    // Identify reply byte 30 with ZT check D0, which brings it up to 100.
    QVERIFY(link.peer.sendRaw(hex("E5 02 30 D0 EA")));
    // The unsolicited reply still fills ModelString and sets Responsed.
    QTRY_COMPARE_WITH_TIMEOUT(link.reader.ModelString, QStringLiteral("ZT042"), 5000);
    QVERIFY(link.reader.Responsed);
}

void TestRfidReader::openFailures_data()
{
    QTest::addColumn<QString>("situation");
    QTest::addColumn<QString>("reason");
    // The expected reasons come from strerror, so they match the system's own wording.
    QTest::newRow("missing device") << "missing" << QString::fromLocal8Bit(strerror(ENOENT));
    QTest::newRow("held by another port object") << "held" << QString::fromLocal8Bit(strerror(EBUSY));
    QTest::newRow("held, opened through a link") << "held-link" << QString::fromLocal8Bit(strerror(EBUSY));
    QTest::newRow("not a terminal") << "file" << QString::fromLocal8Bit(strerror(ENOTTY));
}

void TestRfidReader::openFailures()
{
    QFETCH(QString, situation);
    QFETCH(QString, reason);

    QTemporaryDir dir;
    // The peer creates a pseudo-terminal with a link at the given path.
    ReaderPeer peer(ReaderPeer::Line::Pl);
    QVERIFY2(peer.open(dir.filePath(QStringLiteral("ttyPK1"))), qPrintable(peer.errorString()));
    // holder is connected only in the held cases; in the others it stays closed.
    TRfidReader holder;
    holder.ApplyPortSettings();
    holder.SetDevice(peer.devicePath());

    TRfidReader reader;
    reader.ApplyPortSettings();
    if (situation == QLatin1String("missing")) {
        reader.SetDevice(dir.filePath(QStringLiteral("ttyUSB9")));
    } else if (situation == QLatin1String("file")) {
        // A plain file opens but is not a terminal, hence ENOTTY.
        QFile file(dir.filePath(QStringLiteral("plain")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        reader.SetDevice(file.fileName());
    } else {
        // The holder takes the port first, so a second open gets EBUSY.
        QVERIFY(holder.SetConnected(true));
        // Opening the same terminal through its link path is refused in the same way.
        reader.SetDevice(situation == QLatin1String("held") ? peer.devicePath() : peer.linkPath());
    }
    QVERIFY(!reader.SetConnected(true));
    QVERIFY(!reader.Connected());
    // Every case gives error code 1, with the reason added only to the text.
    QCOMPARE(reader.LastError().code, 1);
    QCOMPARE(reader.LastError().message(), QStringLiteral("Unable to open com port"));
    QVERIFY2(reader.LastError().text().startsWith(QStringLiteral("Unable to open com port (")),
             qPrintable(reader.LastError().text()));
    // The text is the message, then the system reason in parentheses.
    QVERIFY2(reader.LastError().text().contains(reason), qPrintable(reader.LastError().text()));

    // The holder still works, and the port opens once it is free.
    if (holder.Connected()) {
        QVERIFY(holder.Beep());
        // The newest command the peer read must be the holder's beep.
        QTRY_COMPARE_WITH_TIMEOUT(peer.commandTexts().value(peer.commandTexts().size() - 1), QByteArray("~0"), 5000);
        holder.SetConnected(false);
        // Once the holder closes, the port that was refused opens.
        QVERIFY2(reader.SetConnected(true), qPrintable(reader.LastError().text()));
    }
}

// An unplugged adapter: the port closes and the failure is reported once, even
// with the relock loop ticking, and the loop ends with the line.
void TestRfidReader::unpluggedLineClosesPortOnce()
{
    Link link(0);
    QVERIFY(link.open());
    // With no answer the relock loop keeps ticking during the unplug.
    link.peer.setAnswer(ReaderPeer::Answer::Silent);
    QSignalSpy failures(&link.reader, &TCustomComPort::OnFailure);
    QVERIFY(link.reader.RestoreLock());
    // The first tick, ~r ~l ~?, shows the loop is running.
    QVERIFY(link.waitForCommands(3));
    // Closing the peer's end simulates a pulled adapter.
    link.peer.close();
    QTRY_VERIFY_WITH_TIMEOUT(!link.reader.Connected(), 5000);
    QVERIFY(!link.reader.LockBusy());
    // The 800 ms covers several ticks that could report failure again.
    QTest::qWait(800);
    QCOMPARE(failures.count(), 1);
    const auto error = failures.at(0).at(0).value<SerialError>();
    // Which of the three codes is reported depends on whether a read, a write or a status check
    // first meets the closed line.
    QVERIFY2(error.code == SerialError::ReadFailed || error.code == SerialError::WriteFailed
                 || error.code == SerialError::ClearCommError,
             qPrintable(error.text()));
    // Like every command on a closed port, Beep returns true.
    QVERIFY(link.reader.Beep());
}

// A line that takes no more bytes: the write that times out fails, the port
// closes, and the commands after it send nothing.
void TestRfidReader::stuckLineFailsTheWriteOnce()
{
    Link link(1);
    QVERIFY(link.open());
    // The peer stops reading, so the line fills up and writes stall.
    link.peer.setReading(false);
    QSignalSpy failures(&link.reader, &TCustomComPort::OnFailure);
    int sent = 0;
    // The cap bounds the loop if the line never fills.
    while (link.reader.Connected() && sent < 1000000) {
        if (!link.reader.SignalUnknown())
            break;
        ++sent;
    }
    // At least one command succeeded before the line filled up.
    QVERIFY(sent > 0);
    QVERIFY(!link.reader.Connected());
    QCOMPARE(failures.count(), 1);
    // The stalled write is reported with AsyncStatus.
    QCOMPARE(link.reader.LastError().code, int(SerialError::AsyncStatus));
    QVERIFY2(link.reader.LastError().text().startsWith(QStringLiteral("Unable to get async status (")),
             qPrintable(link.reader.LastError().text()));
    // After the failure the port is closed, so commands return true and send nothing.
    QVERIFY(link.reader.SignalUnknown());
    // The failure is still counted only once.
    QCOMPARE(failures.count(), 1);
}

// A swipe queued on the line while the port was closed, or half a frame
// received before closing, must not surface after the port opens again.
void TestRfidReader::bytesQueuedWhileClosedAreDiscarded()
{
    Link link(0);
    QVERIFY(link.open());
    // First four bytes of a PL card frame.
    QVERIFY(link.peer.sendRaw(hex("E5 06 00 12")));
    // Gives the reader time to read the half frame before closing.
    QTest::qWait(100);
    link.reader.SetConnected(false);
    // The rest of that frame and a whole second card are queued while the port is closed.
    QVERIFY(link.peer.sendRaw(hex("00 03 E7 FC EA") + hex("E5 06 00 12 00 03 E7 FC EA")));
    // Reopening must drop both the half frame and the queued bytes.
    QVERIFY(link.reader.SetConnected(true));
    // The power-up marks the end of what the reopened port reads.
    QVERIFY(link.peer.sendPowerup());
    QTRY_VERIFY_WITH_TIMEOUT(!link.events.isEmpty(), 5000);
    QCOMPARE(link.events, QStringList{QStringLiteral("powerup 3")});
}

// Reconfiguring a port from an event handler closes and reopens it; frames
// that came in the same read as the handled one belong to the old opening.
void TestRfidReader::reopenFromHandlerDropsTheRestOfTheRead()
{
    Link link(0);
    QVERIFY(link.open());
    // The handler for card 1 closes and reopens the port, as reconfiguring from an event handler
    // does.
    connect(&link.reader, &TRfidReader::OnCardCode, &link.reader, [&](int, int, int, int code) {
        if (code == 1) {
            link.reader.SetConnected(false);
            QVERIFY(link.reader.SetConnected(true));
        }
    });
    const QByteArray card1 = ReaderPeer::frame(ReaderPeer::Line::Pl, hex("00 00 00 00 01"));
    const QByteArray card2 = ReaderPeer::frame(ReaderPeer::Line::Pl, hex("00 00 00 00 02"));
    // Both frames go in one write, so they arrive in the same read.
    QVERIFY(link.peer.sendRaw(card1 + card2));
    QTRY_VERIFY_WITH_TIMEOUT(!link.events.isEmpty(), 5000);
    // Sent after the first event, on the reopened port.
    QVERIFY(link.peer.sendPowerup());
    QTRY_COMPARE_WITH_TIMEOUT(link.events.size(), 2, 5000);
    // Card 2 came in the same read as card 1, belongs to the old opening and is dropped.
    QCOMPARE(link.events, (QStringList{QStringLiteral("card 3 229 0 1"), QStringLiteral("powerup 3")}));
}

QTEST_GUILESS_MAIN(TestRfidReader)
#include "tst_rfidreader.moc"
