// Offline access tables written into simulated ZT readers on real pseudo-terminals.

#include "accessrecord.h"
#include "offlineupload.h"
#include "stafftable.h"
#include "stationfixture.h"

#include <QTest>

namespace {

// Spaces between the hex pairs are allowed because QByteArray::fromHex skips characters that are
// not hex digits.
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

// Every progress window the upload opened, as lines of text.
class RecordingProgress : public UploadProgress
{
public:
    // Each window adds a new log line. Only stepIt rewrites that line afterwards, so the log ends
    // with one line per window showing its last count, e.g. "Check ZT reader on COM3 (3 of 5)"
    // after three steps.
    void begin(const QString &caption, int maximum) override
    {
        log << QStringLiteral("%1 (0 of %2)").arg(caption).arg(maximum);
        m_position = 0;
        m_maximum = maximum;
        ++open;
    }
    // The text up to the first '(' is kept, including its trailing space, and only the counter is
    // replaced. So a caption that contained '(' itself would be cut short.
    void stepIt() override { log.last() = log.last().section(QLatin1Char('('), 0, 0)
                                         + QStringLiteral("(%1 of %2)").arg(++m_position).arg(m_maximum); }
    void end() override { --open; }

    QStringList log;
    // Goes up on begin and down on end. The tests expect 0 after a run, meaning every window that
    // was opened was also closed, on failure too.
    int open = 0;

private:
    int m_position = 0;
    int m_maximum = 0;
};

// The holder name comes from the card number. Refusal messages quote it, e.g. "Card 16778215
// (Holder 16778215)".
QList<OfflineMember> members(const QList<qint64> &cards)
{
    QList<OfflineMember> list;
    for (qint64 card : cards)
        list << OfflineMember{card, QStringLiteral("Holder %1").arg(card)};
    return list;
}

// Wraps the payload between FF 7E and 7E FF as-is, with no escaping. The expected wire bytes are
// built the same way.
QByteArray frameOf(const QByteArray &text)
{
    return hex("FF 7E") + text + hex("7E FF");
}

// A record command is "~A" followed by the six bytes of the access record, all framed.
QByteArray recordFrame(int card)
{
    const AccessRecord record = MakeAccessRecord(card);
    return frameOf(QByteArray("~A") + QByteArray(record.data(), int(record.size())));
}

// Commands stay on the wire a moment after the upload returns; an upload that
// refused must not have written a byte, so the line is given time to show one.
QByteArray settledBytes(ReaderPeer &peer)
{
    // The 200 ms wait runs the event loop, so bytes still in flight on the pseudo-terminal arrive
    // before they are read.
    QTest::qWait(200);
    return peer.received();
}

// The two middle row arguments are fixed at 0, and the reader is enabled unless the caller says
// otherwise.
ReaderRow ztRow(int port, bool enabled = true)
{
    return StationFixture::row(port, 0, 0, enabled);
}

} // namespace

class TestOfflineUpload : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void accessRecord_data();
    void accessRecord();
    void fortyTwoMembersByteByByte();
    void refusedBeforeAnythingIsSent_data();
    void refusedBeforeAnythingIsSent();
    void emptyTableClearsAndSetsTheDelay();
    void identifyAnsweredOnTheThirdTry();
    void plAndDisabledReadersAreSkipped();
    void readerThatIsNoZt042_data();
    void readerThatIsNoZt042();
    void readerStopsAcknowledgingMidTable();
    void lateAcknowledgementsStillUploadEveryCard();
    void swipeOnAnotherReaderDuringUpload();
    void membersComeFromTheOfflineColumnByName();
};

void TestOfflineUpload::accessRecord_data()
{
    QTest::addColumn<int>("card");
    QTest::addColumn<QByteArray>("record");
    // The card number sits big-endian in bytes 2 to 4, 999 being 00 03 E7. The final byte is
    // pinned per card by each row.
    QTest::newRow("999") << 999 << hex("00 00 00 03 E7 16");
    QTest::newRow("zero") << 0 << hex("00 00 00 00 00 00");
    QTest::newRow("largest") << 0xFFFFFF << hex("00 00 FF FF FF 03");
    // The record holds 7E FF 7E, the frame delimiters, so the frame writer must not treat them
    // specially.
    QTest::newRow("frame bytes inside") << 0x7EFF7E << hex("00 00 7E FF 7E 05");
}

void TestOfflineUpload::accessRecord()
{
    QFETCH(int, card);
    QFETCH(QByteArray, record);
    const AccessRecord made = MakeAccessRecord(card);
    QCOMPARE(QByteArray(made.data(), int(made.size())), record);
}

void TestOfflineUpload::fortyTwoMembersByteByByte()
{
    StationFixture st;
    ReaderPeer &zt = st.attach(ztRow(3), ReaderPeer::Line::Zt);
    QVERIFY(st.load());
    // Cards whose records hold the frame's own bytes must pass unescaped.
    QList<qint64> cards = {999, 0, 0xFFFFFF, 0x7E7E7E, 0xFF00FF};
    // Pads the five edge cards with numbers 4099 apart from 100000 until the list holds exactly
    // MaxMembers, the full table.
    for (int i = 0; cards.size() < OfflineUpload::MaxMembers; ++i)
        cards << 100000 + i * 4099;

    RecordingProgress progress;
    OfflineUpload upload(st.readers, &progress);
    // The second argument goes to the reader as the "~W" command: 2 gives "~W2", and 9 gives "~W9"
    // in the empty-table test.
    const OfflineUpload::Result result = upload.run(members(cards), 2);
    QVERIFY2(result.ok, qPrintable(result.message));
    QCOMPARE(result.message, QStringLiteral("Access table uploaded successfully."));

    // The order on the wire is identify "~@", then clear "~CC" (7E 43 43), then delay "~W2" (7E 57
    // 32), and then one record frame per card in list order.
    QByteArray expected = frameOf("~@") + hex("FF 7E 7E 43 43 7E FF") + hex("FF 7E 7E 57 32 7E FF");
    for (qint64 card : cards)
        expected += recordFrame(int(card));
    // The bytes are compared as spaced hex text so a mismatch prints readable bytes.
    QCOMPARE(settledBytes(zt).toHex(' '), expected.toHex(' '));
    QVERIFY(expected.contains(hex("FF 7E 7E 41 00 00 00 03 E7 16 7E FF")));
    // The identify was answered on the first of five tries, and the upload window counted one step
    // per acknowledged card, reaching 42 of 42.
    QCOMPARE(progress.log, QStringList({QStringLiteral("Check ZT reader on COM3 (1 of 5)"),
                                        QStringLiteral("Uploading access table to COM3 (42 of 42)")}));
    QCOMPARE(progress.open, 0);
}

void TestOfflineUpload::refusedBeforeAnythingIsSent_data()
{
    QTest::addColumn<QList<qint64>>("cards");
    QTest::addColumn<QString>("message");
    // 43 is one more than the 42 records the table holds.
    QList<qint64> many;
    for (int i = 1; i <= 43; ++i)
        many << i;
    QTest::newRow("43 members") << many
                                << "ZT042 is limited to 42 offline records. Please remove some members and retry.";
    // 0x1000000 + 999 = 16778215, which is past 16777215, the largest 24-bit number. The 999 card
    // fits and is not named.
    QTest::newRow("card above 24 bits")
        << QList<qint64>{999, 0x1000000 + 999}
        << "Card 16778215 (Holder 16778215) does not fit the access table of the ZT series readers, which holds "
           "card numbers up to 16777215. Please remove it from the members and retry.";
    // Only -1 and 5000000000 are listed, 5 being in range. Two offenders switch the wording to
    // "Cards ... them".
    QTest::newRow("several cards that do not fit")
        << QList<qint64>{-1, 5, 5000000000LL}
        << "Cards -1 (Holder -1), 5000000000 (Holder 5000000000) do not fit the access table of the ZT series "
           "readers, which holds card numbers up to 16777215. Please remove them from the members and retry.";
}

void TestOfflineUpload::refusedBeforeAnythingIsSent()
{
    QFETCH(QList<qint64>, cards);
    QFETCH(QString, message);
    StationFixture st;
    ReaderPeer &zt = st.attach(ztRow(2), ReaderPeer::Line::Zt);
    QVERIFY(st.load());
    RecordingProgress progress;
    OfflineUpload upload(st.readers, &progress);
    const OfflineUpload::Result result = upload.run(members(cards), 2);
    QVERIFY(!result.ok);
    QCOMPARE(result.message, message);
    // The static refusal gives the same text as a refused run, so the check can be made without
    // touching any reader.
    QCOMPARE(OfflineUpload::refusal(members(cards)), message);
    // A refusal must come before any byte is written and before any progress window opens.
    QCOMPARE(settledBytes(zt), QByteArray());
    QVERIFY(progress.log.isEmpty());
}

void TestOfflineUpload::emptyTableClearsAndSetsTheDelay()
{
    StationFixture st;
    ReaderPeer &zt = st.attach(ztRow(8), ReaderPeer::Line::Zt);
    QVERIFY(st.load());
    RecordingProgress progress;
    OfflineUpload upload(st.readers, &progress);
    // With no members the run still identifies, clears the table and sets the delay (9), but sends
    // no record frame.
    const OfflineUpload::Result result = upload.run({}, 9);
    QVERIFY2(result.ok, qPrintable(result.message));
    QCOMPARE(settledBytes(zt), frameOf("~@") + frameOf("~CC") + hex("FF 7E 7E 57 39 7E FF"));
    // The upload window still opens, with a maximum of 0.
    QCOMPARE(progress.log.last(), QStringLiteral("Uploading access table to COM8 (0 of 0)"));
}

void TestOfflineUpload::identifyAnsweredOnTheThirdTry()
{
    StationFixture st;
    ReaderPeer &zt = st.attach(ztRow(3), ReaderPeer::Line::Zt);
    QVERIFY(st.load());
    // The peer ignores the first two copies of every command. The log shows each of identify,
    // clear and delay sent three times, and the check window stops at 3 of its 5 tries.
    zt.setAnswerOnTry(3);
    RecordingProgress progress;
    OfflineUpload upload(st.readers, &progress);
    const OfflineUpload::Result result = upload.run({}, 2);
    QVERIFY2(result.ok, qPrintable(result.message));
    QCOMPARE(progress.log.first(), QStringLiteral("Check ZT reader on COM3 (3 of 5)"));
    QCOMPARE(zt.commandTexts(), QList<QByteArray>({"~@", "~@", "~@", "~CC", "~CC", "~CC", "~W2", "~W2", "~W2"}));
}

void TestOfflineUpload::plAndDisabledReadersAreSkipped()
{
    StationFixture st;
    // The PL line on COM1 and the disabled ZT reader on COM2 are both passed over. Only COM4 gets
    // identify, clear, delay and the single record: four commands.
    ReaderPeer &pl = st.attach(ztRow(1), ReaderPeer::Line::Pl);
    ReaderPeer &off = st.attach(ztRow(2, false), ReaderPeer::Line::Zt);
    ReaderPeer &zt = st.attach(ztRow(4), ReaderPeer::Line::Zt);
    QVERIFY(st.load());
    RecordingProgress progress;
    OfflineUpload upload(st.readers, &progress);
    const OfflineUpload::Result result = upload.run(members({999}), 2);
    QVERIFY2(result.ok, qPrintable(result.message));
    QCOMPARE(zt.commandTexts().size(), 4);
    QCOMPARE(settledBytes(pl), QByteArray());
    // Read without a wait because the settledBytes call on the PL peer has already spent 200 ms.
    QCOMPARE(off.received(), QByteArray());
    QCOMPARE(progress.log, QStringList({QStringLiteral("Check ZT reader on COM4 (1 of 5)"),
                                        QStringLiteral("Uploading access table to COM4 (1 of 1)")}));
}

// A ZT reader that never identified itself as a ZT042 fails the check even when
// it acknowledges; one that did once passes later checks answered with "G".
void TestOfflineUpload::readerThatIsNoZt042_data()
{
    QTest::addColumn<bool>("silent");
    QTest::addColumn<char>("identifyByte");
    QTest::addColumn<bool>("identifiedBefore");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("identifyTries");
    const QString notZt = QStringLiteral("It is not a ZT series reader on COM3.");
    // A silent reader uses up all five identify tries, and the identify byte does not matter.
    QTest::newRow("silent") << true << '0' << false << notZt << 5;
    // The reader acknowledges with 'G', but the station has never seen it identify as a ZT042, so
    // one try fails.
    QTest::newRow("acknowledges but never identified") << false << 'G' << false << notZt << 1;
    QTest::newRow("acknowledges, identified earlier")
        << false << 'G' << true << QStringLiteral("Access table uploaded successfully.") << 1;
}

void TestOfflineUpload::readerThatIsNoZt042()
{
    QFETCH(bool, silent);
    QFETCH(char, identifyByte);
    QFETCH(bool, identifiedBefore);
    QFETCH(QString, message);
    QFETCH(int, identifyTries);

    StationFixture st;
    ReaderPeer &zt = st.attach(ztRow(3), ReaderPeer::Line::Zt);
    ReaderPeer &later = st.attach(ztRow(5), ReaderPeer::Line::Zt);
    QVERIFY(st.load());
    if (identifiedBefore) {
        // The reader sends an unprompted "0" frame, and the station then records its model as
        // ZT042. The wait gives that up to 5 s before the upload starts.
        QVERIFY(zt.sendRaw(ReaderPeer::frame(ReaderPeer::Line::Zt, "0")));
        QTRY_COMPARE_WITH_TIMEOUT(st.readers.reader(3)->ModelString, QStringLiteral("ZT042"), 5000);
    }
    if (silent)
        zt.setAnswer(ReaderPeer::Answer::Silent);
    // The byte the peer puts in its answer to "~@".
    zt.setIdentifyByte(identifyByte);
    RecordingProgress progress;
    OfflineUpload upload(st.readers, &progress);
    const OfflineUpload::Result result = upload.run(members({999}), 2);
    QCOMPARE(result.message, message);
    QCOMPARE(zt.commandTexts().count("~@"), identifyTries);
    QCOMPARE(progress.log.first(), QStringLiteral("Check ZT reader on COM3 (%1 of 5)").arg(identifyTries));
    QCOMPARE(progress.open, 0);
    // On failure the upload stops at COM3 after the identify commands alone, and the ZT reader on
    // COM5 receives nothing.
    if (!result.ok) {
        QCOMPARE(result.port, 3);
        QCOMPARE(zt.commandTexts().size(), identifyTries);
        QCOMPARE(settledBytes(later), QByteArray());
    }
}

void TestOfflineUpload::readerStopsAcknowledgingMidTable()
{
    StationFixture st;
    ReaderPeer &zt = st.attach(ztRow(3), ReaderPeer::Line::Zt);
    ReaderPeer &later = st.attach(ztRow(6), ReaderPeer::Line::Zt);
    QVERIFY(st.load());
    // Identify, clear, delay and the first ten cards are answered.
    zt.setAnswersLeft(13);
    QList<qint64> cards;
    for (int i = 1; i <= 20; ++i)
        cards << i * 1000;
    RecordingProgress progress;
    OfflineUpload upload(st.readers, &progress);
    const OfflineUpload::Result result = upload.run(members(cards), 2);
    QVERIFY(!result.ok);
    QCOMPARE(result.message, QStringLiteral("Cannot upload access table to COM3."));
    QCOMPARE(result.port, 3);
    QList<QByteArray> expected = {"~@", "~CC", "~W2"};
    for (int i = 0; i < 10; ++i)
        expected << QByteArray("~A") + QByteArray(MakeAccessRecord(int(cards[i])).data(), 6);
    // The eleventh card goes out Tries times without an answer before the upload gives up.
    for (int i = 0; i < OfflineUpload::Tries; ++i)
        expected << QByteArray("~A") + QByteArray(MakeAccessRecord(int(cards[10])).data(), 6);
    QCOMPARE(zt.commandTexts(), expected);
    // The window counts only acknowledged cards, so it stops at 10 of 20 and is still closed.
    QCOMPARE(progress.log.last(), QStringLiteral("Uploading access table to COM3 (10 of 20)"));
    QCOMPARE(progress.open, 0);
    QCOMPARE(settledBytes(later), QByteArray());
}

// An acknowledgement 1.5 s late misses its own wait; it then satisfies the wait
// of whatever was sent next, and every card still goes out in order.
void TestOfflineUpload::lateAcknowledgementsStillUploadEveryCard()
{
    StationFixture st;
    ReaderPeer &zt = st.attach(ztRow(3), ReaderPeer::Line::Zt);
    QVERIFY(st.load());
    // Every acknowledgement comes 1500 ms late.
    zt.setAnswer(ReaderPeer::Answer::Late, 1500);
    const QList<qint64> cards = {11, 22, 33};
    // Built without a progress object, so the upload must run with none.
    OfflineUpload upload(st.readers);
    const OfflineUpload::Result result = upload.run(members(cards), 2);
    QVERIFY2(result.ok, qPrintable(result.message));
    // Resends show up as runs of the same command, so consecutive duplicates are dropped to leave
    // the order of distinct commands.
    QList<QByteArray> distinct;
    for (const QByteArray &text : zt.commandTexts()) {
        if (distinct.isEmpty() || distinct.last() != text)
            distinct << text;
    }
    QList<QByteArray> expected = {"~@", "~CC", "~W2"};
    for (qint64 card : cards)
        expected << QByteArray("~A") + QByteArray(MakeAccessRecord(int(card)).data(), 6);
    QCOMPARE(distinct, expected);
    // At least one command was sent more than once, so the late answers really did cause retries.
    QVERIFY(zt.commandTexts().size() > expected.size());
}

void TestOfflineUpload::swipeOnAnotherReaderDuringUpload()
{
    StationFixture st;
    ReaderPeer &door = st.attach(StationFixture::row(1, 1, 0), ReaderPeer::Line::Zt);
    ReaderPeer &zt = st.attach(ztRow(3), ReaderPeer::Line::Zt);
    QVERIFY(st.load());
    // Answers 300 ms late keep the upload running long enough for a swipe on COM1 to arrive during
    // it.
    zt.setAnswer(ReaderPeer::Answer::Late, 300);

    QStringList order;
    // Only the first two characters of each upload command are logged, so every record shows as
    // "upload ~A". The clear command triggers a swipe of card 4242 on the door reader.
    QObject::connect(&zt, &ReaderPeer::commandReceived, &zt, [&](const ReaderPeer::Command &c) {
        order << QStringLiteral("upload ") + QString::fromLatin1(c.text.left(2));
        if (c.text == "~CC" && !door.sendCard(4242))
            order << QStringLiteral("door failed");
    });
    // "~-" is what the door reader is sent for the unregistered card.
    QObject::connect(&door, &ReaderPeer::commandReceived, &door, [&](const ReaderPeer::Command &c) {
        order << QStringLiteral("door ") + QString::fromLatin1(c.text);
    });
    OfflineUpload upload(st.readers);
    const OfflineUpload::Result result = upload.run(members({1, 2, 3, 4, 5, 6}), 2);
    QVERIFY2(result.ok, qPrintable(result.message));

    // The swipe was stored exactly once, with its card and the door's reader number.
    QCOMPARE(st.panes.stored.size(), 1);
    QCOMPARE(st.panes.stored[0].cardNo, 4242);
    QCOMPARE(st.panes.stored[0].reader, 1);
    // The unregistered card was answered before the table was done.
    const qsizetype answered = order.indexOf(QStringLiteral("door ~-"));
    QVERIFY2(answered >= 0, qPrintable(order.join(QLatin1Char(','))));
    // The door's answer comes before the last record is sent, so swipes are served while the
    // upload is still running.
    QVERIFY2(answered < order.lastIndexOf(QStringLiteral("upload ~A")), qPrintable(order.join(QLatin1Char(','))));
}

void TestOfflineUpload::membersComeFromTheOfflineColumnByName()
{
    StationFixture st;
    StaffTable staffs(st.ds.src());
    // The rows are saved out of card order, and offlineNames returns them sorted by card number.
    const struct { int card; const char *name; bool offline; } rows[] = {
        {30, "Carol", true}, {10, "Alice", false}, {20, "Bob", true}, {40, "Dave", false},
    };
    for (const auto &r : rows) {
        StaffRow s;
        s.cardNo = r.card;
        s.name = QLatin1String(r.name);
        s.offline = r.offline;
        QVERIFY(staffs.save(s));
    }
    using Names = QList<std::pair<qint64, QString>>;
    QCOMPARE(staffs.offlineNames(true), Names({{20, QStringLiteral("Bob")}, {30, QStringLiteral("Carol")}}));
    // Moving card 10 into the offline set and card 30 out of it changes both results of
    // offlineNames.
    QVERIFY(staffs.setOffline(10, true));
    QVERIFY(staffs.setOffline(30, false));
    QCOMPARE(staffs.offlineNames(true), Names({{10, QStringLiteral("Alice")}, {20, QStringLiteral("Bob")}}));
    QCOMPARE(staffs.offlineNames(false), Names({{30, QStringLiteral("Carol")}, {40, QStringLiteral("Dave")}}));
}

QTEST_MAIN(TestOfflineUpload)
#include "tst_offlineupload.moc"
