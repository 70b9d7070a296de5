// The reader simulator program as a person or a script drives it, against the
// station's reader driver.

#include "offlineupload.h"
#include "readerarray.h"
#include "rfidreader.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

// Each test starts the simulator as a separate process, sends it commands on standard input and
// checks what it prints together with what a real TRfidReader sees on the serial link the
// simulator creates.
class TestReaderSim : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void helpListsCommands();
    void drivesTheStationAndLogsItsCommands();
    void scriptRunsAndEnds();
    void badCommandIsReportedAndSkipped();
    void offlineUploadThroughRetries();

private:
    // Full path of the simulator executable, built from the PUNCHKEEP_BIN_DIR environment
    // variable; every test starts this program.
    QString m_program;
};

namespace {

// Waits until the simulator has printed a line containing text.
bool waitForOutput(QProcess &process, QByteArray &output, const QByteArray &text, int timeoutMs = 5000)
{
    // Output read earlier stays in output, so text that was already printed matches at once;
    // callers that need a second occurrence count it themselves, as offlineUploadThroughRetries
    // does.
    QDeadlineTimer deadline(timeoutMs);
    while (!output.contains(text) && !deadline.hasExpired()) {
        process.waitForReadyRead(50);
        // Appending rather than replacing keeps everything printed so far, so later waits can
        // search the whole log.
        output += process.readAllStandardOutput();
        // Lets queued signals run while polling, since the readers under test live in this
        // process.
        QCoreApplication::processEvents();
    }
    return output.contains(text);
}

} // namespace

void TestReaderSim::initTestCase()
{
    m_program = qEnvironmentVariable("PUNCHKEEP_BIN_DIR") + QStringLiteral("/punchkeep-readersim");
    QVERIFY2(QFile::exists(m_program), qPrintable(m_program));
}

void TestReaderSim::helpListsCommands()
{
    QProcess sim;
    // With --help the simulator prints its usage and exits, so no link path is needed.
    sim.start(m_program, {QStringLiteral("--help")});
    QVERIFY(sim.waitForFinished(10000));
    QCOMPARE(sim.exitCode(), 0);
    const QByteArray help = sim.readAllStandardOutput();
    for (const char *word : {"card CODE", "press", "release", "powerup", "answer normal|silent|late", "hangup", "pl[:LINK]"})
        QVERIFY2(help.contains(word), word);
}

void TestReaderSim::drivesTheStationAndLogsItsCommands()
{
    QTemporaryDir dir;
    const QString pl = dir.filePath(QStringLiteral("com1"));
    const QString zt = dir.filePath(QStringLiteral("com2"));
    QProcess sim;
    // Each argument creates one reader at the given path, numbered in order: the pl: link becomes
    // reader 1 and the zt: link reader 2.
    sim.start(m_program, {QStringLiteral("pl:") + pl, QStringLiteral("zt:") + zt});
    QByteArray out;
    // The second reader's banner is printed last, so both links exist once it appears.
    QVERIFY2(waitForOutput(sim, out, "reader 2: ZT series"), out.constData());

    TRfidReader com1, com2;
    com1.PortNo = 1;
    com2.PortNo = 2;
    com2.Model = 1;
    com2.LockTime = 5;
    for (TRfidReader *r : {&com1, &com2}) {
        r->ApplyPortSettings();
        r->SetDevice(r == &com1 ? pl : zt);
        QVERIFY2(r->SetConnected(true), qPrintable(r->LastError().text()));
    }
    QSignalSpy cards(&com1, &TRfidReader::OnCardCode);
    QSignalSpy bypass(&com2, &TRfidReader::OnBypass);

    // Commands go to the selected reader: the card goes to reader 1, then reader 2 is selected and
    // the press goes to it.
    sim.write("card 999 18\nreader 2\npress\n");
    QTRY_COMPARE_WITH_TIMEOUT(cards.count(), 1, 5000);
    // Arguments are port, start byte, maker and code: E5 is 229, and card 999 18 gives code 999
    // with maker 18.
    QCOMPARE(cards.at(0), (QVariantList{1, 229, 18, 999}));
    QTRY_COMPARE_WITH_TIMEOUT(bypass.count(), 1, 5000);
    // A press reports bypass state 0 on port 2.
    QCOMPARE(bypass.at(0), (QVariantList{2, 0}));

    QVERIFY(com2.ReleaseLock());
    // LockTime 5 on the ZT reader puts the digit 5 after ~Y; each command is framed as FF 7E, the
    // text, then 7E FF.
    QVERIFY2(waitForOutput(sim, out, "reader 2 <- ~Y5 release lock 5 s [FF 7E 7E 59 35 7E FF]"), out.constData());
    QVERIFY(com2.AddAccessCard(999));
    QVERIFY2(waitForOutput(sim, out, "add card 999 [FF 7E 7E 41 00 00 00 03 E7 16 7E FF]"), out.constData());
    // Responsed is set once the simulator acknowledges the added card.
    QTRY_VERIFY_WITH_TIMEOUT(com2.Responsed, 5000);

    // Silent, then late: the acknowledgement comes only after the delay.
    sim.write("answer silent\n");
    QVERIFY(waitForOutput(sim, out, "reader 2: answers silent"));
    QVERIFY(com2.QueryModel());
    QVERIFY(waitForOutput(sim, out, "~@ identify"));
    // 400 ms of silence must not mark the identify request as answered.
    QTest::qWait(400);
    QVERIFY(!com2.Responsed);
    sim.write("answer late 500\n");
    QVERIFY(waitForOutput(sim, out, "reader 2: answers late 500"));
    QElapsedTimer asked;
    asked.start();
    QVERIFY(com2.QueryModel());
    QTRY_VERIFY_WITH_TIMEOUT(com2.Responsed, 5000);
    // A 500 ms delay is asked for; 450 leaves 50 ms for timer slack.
    QVERIFY2(asked.elapsed() >= 450, qPrintable(QString::number(asked.elapsed())));
    QCOMPARE(com2.ModelString, QStringLiteral("ZT042"));

    QVERIFY(com1.QueryStatus());
    // The PL check byte equals the sum of the data, so status F0 carries F0 as its check.
    QVERIFY2(waitForOutput(sim, out, "reader 1 -> reply: status F0 [E5 02 F0 F0 EA]"), out.constData());

    // Hanging up the PL line closes the station's port.
    QSignalSpy failures(&com1, &TCustomComPort::OnFailure);
    sim.write("reader 1\nhangup\n");
    QTRY_VERIFY_WITH_TIMEOUT(!com1.Connected(), 5000);
    // Hanging up must raise exactly one failure, not one per pending operation.
    QCOMPARE(failures.count(), 1);
    QVERIFY(!QFileInfo::exists(pl));

    sim.write("quit\n");
    QVERIFY(sim.waitForFinished(5000));
    QCOMPARE(sim.exitCode(), 0);
    // On quit the simulator removes the ZT link it made as well.
    QVERIFY(!QFileInfo(zt).isSymLink());
}

void TestReaderSim::scriptRunsAndEnds()
{
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("com4"));
    QFile script(dir.filePath(QStringLiteral("swipes.txt")));
    QVERIFY(script.open(QIODevice::WriteOnly));
    // Lines starting with # are skipped, waits are in milliseconds, and card takes code, maker and
    // start byte in hex.
    script.write("# two cards, half a second apart\nwait 500\ncard 1\nwait 500\ncard 16777215 65535 D5\nwait 300\n");
    script.close();

    QProcess sim;
    sim.start(m_program, {QStringLiteral("--script"), script.fileName(), QStringLiteral("zt:") + link});
    QByteArray out;
    // With a single zt: link the ZT reader is reader 1.
    QVERIFY2(waitForOutput(sim, out, "reader 1: ZT series"), out.constData());
    TRfidReader reader;
    reader.PortNo = 4;
    reader.Model = 1;
    reader.ApplyPortSettings();
    reader.SetDevice(link);
    QVERIFY2(reader.SetConnected(true), qPrintable(reader.LastError().text()));
    QSignalSpy cards(&reader, &TRfidReader::OnCardCode);
    QTRY_COMPARE_WITH_TIMEOUT(cards.count(), 2, 5000);
    // card 1 alone gives maker 0 and start byte E5 (229).
    QCOMPARE(cards.at(0), (QVariantList{4, 229, 0, 1}));
    // D5 is 213; the code 16777215 is the largest 24-bit value and the maker 65535 the largest
    // 16-bit one.
    QCOMPARE(cards.at(1), (QVariantList{4, 213, 65535, 16777215}));
    // The simulator exits by itself once the script has run, without a quit command.
    QVERIFY(sim.waitForFinished(5000));
    QCOMPARE(sim.exitCode(), 0);
}

void TestReaderSim::badCommandIsReportedAndSkipped()
{
    QProcess sim;
    sim.start(m_program, {QStringLiteral("pl")});
    QByteArray out;
    QVERIFY(waitForOutput(sim, out, "reader 1: PL series"));
    // 99999999 is larger than the 16777215 of the script test and is refused; flip is no command
    // at all.
    sim.write("card 99999999\nflip\ncard 7\n");
    // End of input makes the simulator exit, so all three lines have been handled once it
    // finishes.
    sim.closeWriteChannel();
    QVERIFY(sim.waitForFinished(5000));
    out += sim.readAllStandardOutput();
    const QByteArray err = sim.readAllStandardError();
    // Errors go to standard error, and the lines after them still run.
    QVERIFY2(err.contains("error: card 99999999") && err.contains("error: flip"), err.constData());
    // The PL check of data 00 00 00 00 07 is their sum, 07.
    QVERIFY2(out.contains("card 7 maker 0 [E5 06 00 00 00 00 07 07 EA]"), out.constData());
}

// A ZT reader that answers each command only on its second send, then one that
// stops answering after the identify request.
void TestReaderSim::offlineUploadThroughRetries()
{
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("com3"));
    QProcess sim;
    // With --try 2 the simulator answers a command only on its second send.
    sim.start(m_program, {QStringLiteral("--try"), QStringLiteral("2"), QStringLiteral("zt:") + link});
    QByteArray out;
    QVERIFY2(waitForOutput(sim, out, "reader 1: ZT series"), out.constData());
    ReaderArray readers;
    // Port number 3 is the COM3 named in the failure message below.
    TRfidReader *r = readers.reader(3);
    r->Model = 1;
    r->Enable = true;
    r->ApplyPortSettings();
    r->SetDevice(link);
    QVERIFY2(r->SetConnected(true), qPrintable(r->LastError().text()));

    OfflineUpload upload(readers);
    // The last argument is the offline delay that appears as ~W3.
    OfflineUpload::Result result = upload.run({OfflineMember{999, QStringLiteral("Ann")}}, 3);
    QVERIFY2(result.ok, qPrintable(result.message));
    const char *twice[] = {"~@ identify", "~CC clear access table", "~W3 offline delay 3",
                           "add card 999 [FF 7E 7E 41 00 00 00 03 E7 16 7E FF]"};
    // Waiting for the last command of the upload means the earlier three are already in out.
    QVERIFY(waitForOutput(sim, out, twice[3]));
    for (const char *line : twice)
        QVERIFY2(out.count(line) == 2, line);

    // Now the simulator answers the first send, but only one command before going silent.
    sim.write("answer try 1\nanswer stop 1\n");
    QVERIFY(waitForOutput(sim, out, "reader 1: answers stop 1"));
    result = upload.run({OfflineMember{999, QStringLiteral("Ann")}}, 3);
    QCOMPARE(result.message, QStringLiteral("Cannot upload access table to COM3."));
    // The identify request is the one command that still gets its answer.
    QVERIFY(waitForOutput(sim, out, "reader 1 -> reply: identify reply"));

    sim.write("quit\n");
    QVERIFY(sim.waitForFinished(5000));
}

QTEST_GUILESS_MAIN(TestReaderSim)
#include "tst_readersim.moc"
