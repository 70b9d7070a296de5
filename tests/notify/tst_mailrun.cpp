#include "mailqueue.h"
#include "mailrun.h"
#include "settings.h"
#include "smtpsink.h"
#include "stationfolder.h"
#include "tdsrc.h"
#include "testmain.h"

#include <QCoreApplication>
#include <QSqlQuery>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTimer>

// Passes over the queue of a real sysdat.mdb against a real SMTP server.
class TestMailRun : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void threeRowsGoOutInOrderAndEmptyTheQueue();
    void refusedRowStaysAtTheHeadAndIsRetriedFirst();
    void failedPass_data();
    void failedPass();

private:
    static QStringList queuedTitles(Tdsrc &ds);
    static QStringList subjects(const SmtpSink &sink);
    static void setServer(const QString &server);
};

void TestMailRun::init()
{
    WriteStrSetting(QStringLiteral("EmailSender"), QStringLiteral("station@site.test"));
    WriteStrSetting(QStringLiteral("EmailRecipant"), QStringLiteral("boss@site.test"));
}

void TestMailRun::setServer(const QString &server)
{
    WriteStrSetting(QStringLiteral("EmailSmtpServer"), server);
}

QStringList TestMailRun::queuedTitles(Tdsrc &ds)
{
    QStringList out;
    QSqlQuery q(ds.src());
    q.exec(QStringLiteral("SELECT TITLE FROM emails ORDER BY SEQ"));
    while (q.next())
        out << q.value(0).toString();
    return out;
}

QStringList TestMailRun::subjects(const SmtpSink &sink)
{
    QStringList out;
    for (const QJsonObject &m : sink.messages())
        out << m.value(QLatin1String("subject")).toString();
    return out;
}

void TestMailRun::threeRowsGoOutInOrderAndEmptyTheQueue()
{
    StationFolder folder;
    Tdsrc ds(folder.folder());
    QVERIFY(ds.open());
    SmtpSink sink;
    QVERIFY(sink.isListening());
    setServer(sink.server());
    MailQueue queue(ds.src());
    for (const char *title : {"first", "second", "third"})
        QVERIFY(queue.append(QLatin1String(title), QStringLiteral("body\r\n"), folder.path(QStringLiteral("none.jpg"))));

    MailRun run(ds);
    QSignalSpy status(&run, &MailRun::statusChanged);
    QSignalSpy finished(&run, &MailRun::finished);
    QVERIFY(run.start());
    QVERIFY(finished.wait(60000));
    QCOMPARE(subjects(sink), Texts({"first", "second", "third"}));
    QCOMPARE(queue.count(), 0);
    QStringList texts;
    for (const QList<QVariant> &args : status)
        texts << args.at(0).toString();
    QCOMPARE(texts, Texts({"Email sending: first", "", "Email sending: second", "", "Email sending: third", ""}));
    QVERIFY(!run.isRunning());
}

void TestMailRun::refusedRowStaysAtTheHeadAndIsRetriedFirst()
{
    StationFolder folder;
    Tdsrc ds(folder.folder());
    QVERIFY(ds.open());
    SmtpSink sink;
    QVERIFY(sink.isListening());
    setServer(sink.server());
    MailQueue queue(ds.src());
    for (const char *title : {"first", "second", "third"})
        QVERIFY(queue.append(QLatin1String(title), QStringLiteral("body\r\n"), QString()));

    sink.refuse(QStringLiteral("Subject: second"));
    MailRun run(ds);
    QSignalSpy status(&run, &MailRun::statusChanged);
    QSignalSpy finished(&run, &MailRun::finished);
    QVERIFY(run.start());
    QVERIFY(finished.wait(60000));
    QCOMPARE(subjects(sink), Texts({"first"}));
    QCOMPARE(queuedTitles(ds), Texts({"second", "third"}));
    QCOMPARE(status.last().at(0).toString(), QStringLiteral("Email sent failure."));
    QVERIFY(!run.lastError().isEmpty());

    sink.stopRefusing();
    QVERIFY(queue.append(QStringLiteral("fourth"), QStringLiteral("body\r\n"), QString()));
    QVERIFY(run.start());
    QVERIFY(finished.wait(60000));
    QCOMPARE(subjects(sink), Texts({"first", "second", "third", "fourth"}));
    QCOMPARE(queue.count(), 0);
    QCOMPARE(status.last().at(0).toString(), QString());
}

// A pass that cannot deliver keeps every row, says so, and never blocks the
// thread that owns it.
void TestMailRun::failedPass_data()
{
    QTest::addColumn<QString>("server"); // "closed", "stalling", or as given
    QTest::newRow("nobody listening") << "closed";
    QTest::newRow("server stalls in the dialogue") << "stalling";
    QTest::newRow("no server set") << "";
    QTest::newRow("server text with a bad port") << "127.0.0.1:0";
}

void TestMailRun::failedPass()
{
    QFETCH(QString, server);
    StationFolder folder;
    Tdsrc ds(folder.folder());
    QVERIFY(ds.open());
    SmtpSink sink;
    QVERIFY(sink.isListening());
    if (server == QLatin1String("closed")) {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        server = QStringLiteral("127.0.0.1:%1").arg(probe.serverPort());
    } else if (server == QLatin1String("stalling")) {
        sink.stall();
        server = sink.server();
    }
    setServer(server);
    MailQueue queue(ds.src());
    QVERIFY(queue.append(QStringLiteral("first"), QStringLiteral("body\r\n"), QString()));
    QVERIFY(queue.append(QStringLiteral("second"), QStringLiteral("body\r\n"), QString()));

    MailRun run(ds);
    run.setTransferTimeoutMs(3000);
    QSignalSpy status(&run, &MailRun::statusChanged);
    QSignalSpy finished(&run, &MailRun::finished);
    int ticks = 0;
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, this, [&ticks] { ++ticks; });
    ticker.start(10);
    QVERIFY(run.start());
    QCOMPARE(status.first().at(0).toString(), QStringLiteral("Email sending: first"));
    // While the mail is out the owner's event loop keeps turning, and a second
    // pass is refused rather than overlapping.
    QVERIFY(!run.start());
    QVERIFY(finished.wait(60000));
    QCOMPARE(finished.size(), 1);
    QCOMPARE(status.last().at(0).toString(), QStringLiteral("Email sent failure."));
    QCOMPARE(queuedTitles(ds), Texts({"first", "second"}));
    QVERIFY(sink.messages().isEmpty());
    if (server == sink.server())
        QVERIFY2(ticks > 0, "the event loop stood still while the server stalled");
}

PUNCHKEEP_TEST_MAIN(TestMailRun, QCoreApplication)
#include "tst_mailrun.moc"
